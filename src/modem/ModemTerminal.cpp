#include "modem/ModemTerminal.h"

#include "modem/Tap.h"
#include "platform/StatusPanes.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListView.h"
#include "monitor/UnattendedFailure.h"
#include "platform/Format.h"
#include "platform/Notifier.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <cstdlib>

TerminalSettings TerminalSettings::FromProgram()
{
    TerminalSettings s;
    s.smsText = g_pMainDoc && IsOn(g_pMainDoc->m_settings.m_strSMSText);
    s.commPort = g_nCommPort;
    s.baudRate = g_strModemBaudRate;
    s.eightNoParity = g_pMainDoc ? g_pMainDoc->m_bEightBitsNoParity : true;
    return s;
}

CModemTerminal::CModemTerminal(QWidget* parent, IModemDialogue* dialogue)
    : QPlainTextEdit(parent), m_pDialogue(dialogue)
{
    setObjectName("CModemTerminal");
    setReadOnly(true);  // the text changes only by our own characters
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setUndoRedoEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    m_flush.setSingleShot(true);
    m_flush.setInterval(0);
    connect(&m_flush, &QTimer::timeout, this, [this] { Flush(); });
}

CModemTerminal::~CModemTerminal()
{
    if (m_pSerial)
        m_pSerial->Shutdown();
}

void CModemTerminal::Create(const TerminalSettings& s)
{
    m_settings = s;
    // The settling wait before the port opens; without a port there is nothing to wait for.
    if (!s.smsText)
        return;
    if (s.openDelayMs > 0)
        WaitPumpingMessages(static_cast<DWORD>(s.openDelayMs));
    m_pSerial = std::make_unique<CSerialPortWnd>(this);
    // Start-up goes on without the port (its pages fail at once): nobody may be there to
    // answer, so the box does not wait and comes once start-up is done.
    if (!OpenPort())
        ReportLater(OpenFailureText() + "\n");
}

bool CModemTerminal::OpenPort()
{
    const int rate = m_settings.baudRate.empty() ? 1200 : std::atoi(m_settings.baudRate.c_str());
    return m_pSerial->Open(plat::Format("COM%d", m_settings.commPort), rate, m_settings.eightNoParity);
}

bool CModemTerminal::PortReady()
{
    if (!m_pSerial)
        return false;
    return m_pSerial->IsOpen() || OpenPort();
}

std::string CModemTerminal::OpenFailureText() const
{
    return plat::Format("* * * Failure! - Unable to Initialize Comm Port %d * * *", m_settings.commPort);
}

void CModemTerminal::Show(char c)
{
    m_strPendingShow += c;
    // Cut in bulk: a flood costs one move per screenful, not one per byte.
    if (m_strPendingShow.size() > static_cast<size_t>(2 * kDisplayKeep))
        m_strPendingShow.erase(0, m_strPendingShow.size() - kDisplayKeep);
    if (!m_flush.isActive())
        m_flush.start();
}

void CModemTerminal::Flush()
{
    m_flush.stop();
    if (m_strPendingShow.empty())
        return;
    const size_t from = m_strPendingShow.size() > static_cast<size_t>(kDisplayKeep) ? m_strPendingShow.size() - kDisplayKeep : 0;
    QTextCursor cur(document());
    cur.movePosition(QTextCursor::End);
    cur.insertText(QString::fromLatin1(m_strPendingShow.data() + from, static_cast<qsizetype>(m_strPendingShow.size() - from)));
    m_strPendingShow.clear();
    if (document()->characterCount() > kDisplayKeep + 4096) {
        QTextCursor head(document());
        head.movePosition(QTextCursor::Start);
        head.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor, document()->characterCount() - kDisplayKeep);
        head.removeSelectedText();
    }
    QScrollBar* sb = verticalScrollBar();
    sb->setValue(sb->maximum());
}

std::string CModemTerminal::Shown()
{
    Flush();
    return toPlainText().toStdString();
}

void CModemTerminal::ReportError(int cause, const std::string& text)
{
    if (m_pDialogue && m_pDialogue->PageRunning()) {
        SetStatusPane(PANE_MESSAGE, text);
        if (m_strPendingError.empty())
            m_strPendingError = text;
        // Nothing more gets through a line that is gone: the page ends on it.
        if (cause == COXSerialCommException::ioError || cause == COXSerialCommException::endOfFile)
            m_pDialogue->LineFailed();
        return;
    }
    ReportLater(text);
}

void CModemTerminal::ReportLater(const std::string& text)
{
    // One cause for the line, whatever its failure says: a port that goes away fails its
    // reads and writes in more than one way, and that is one box.
    ReportFailureWhenIdle("serial", text, "Tolvane", plat::MB_OK | plat::MB_ICONERROR);
}

std::string CModemTerminal::TakePendingError()
{
    std::string s;
    s.swap(m_strPendingError);
    return s;
}

void CModemTerminal::Write(const char* data, int n)
{
    if (!m_pSerial)
        return;
    try {
        if (n == 1)
            m_pSerial->WriteBytes(data, 1);
        else
            m_pSerial->WriteText(std::string(data, static_cast<size_t>(n)));
    } catch (const COXSerialCommException& e) {
        ReportError(e.m_cause, e.what());
    }
}

void CModemTerminal::OnChar(int ch, int repeat, bool masked)
{
    const char c = static_cast<char>(ch);
    if (repeat != 0) {
        if (ch == tap::ESC || ch == tap::STX || ch == tap::ETX || ch == tap::EOT) {
            Write(&c, 1);
        } else if (ch == tap::CR) {
            m_strLine += c;
            std::string line;
            line.swap(m_strLine);
            Write(line.data(), static_cast<int>(line.size()));
        } else {
            m_strLine += c;
        }
    }
    if (ch >= 32 && ch <= 126)
        Show(masked ? '*' : c);
}

void CModemTerminal::OnSerialByte(int b)
{
    if (b == 0)
        return;
    OnChar(b, 0);
    m_strReply += static_cast<char>(b);
    if (m_strReply.size() > static_cast<size_t>(kReplyKeep))
        m_strReply.erase(0, m_strReply.size() - kReplyKeep);
    // The buffer is emptied at every line end, so only this byte can end a line.
    if (b != '\r' && b != '\n')
        return;
    // The line is taken before anything waits, so bytes that arrive meanwhile start the next one.
    std::string line;
    line.swap(m_strReply);
    if (!m_pDialogue || !m_pDialogue->PageRunning())
        return;
    const int state = m_pDialogue->TapStateSent();
    const tap::Match m = tap::MatchReply(line, state);
    if (m.typeCr)
        OnChar(tap::CR, 1);
    if (m.accepted)
        m_pDialogue->MarkPageAccepted();
    if (m.newState > state)
        m_pDialogue->SendModemStep(m.newState);
}

void CModemTerminal::OnSerialBytes()
{
    if (!m_pSerial)
        return;
    int failure = 0;
    const std::string bytes = m_pSerial->TakeReceived(&failure);
    for (unsigned char c : bytes)
        OnSerialByte(c);
    if (failure == 0)
        return;
    // Outside a page nobody waits on the line: the pane tells, the next page meets it.
    const std::string text = SerialCauseText(failure, m_pSerial->PortName());
    if (m_pDialogue && m_pDialogue->PageRunning())
        ReportError(failure, text);
    else
        SetStatusPane(PANE_MESSAGE, text);
}

LRESULT CModemTerminal::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_SERIAL_BYTE)
        return 0;
    if (lParam == kSerialBytesWaiting)
        OnSerialBytes();
    else
        OnSerialByte(static_cast<int>(static_cast<LPARAM>(wParam)));
    return 0;
}

namespace {
int KeyChar(const QKeyEvent* e)
{
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    default: break;
    }
    if (mods & Qt::ControlModifier) {
        switch (e->key()) {
        case Qt::Key_B: return 2;
        case Qt::Key_C: return 3;
        case Qt::Key_D: return 4;
        default: return -1;
        }
    }
    const QString t = e->text();
    if (t.size() == 1 && t[0].unicode() >= 32 && t[0].unicode() < 127)
        return t[0].unicode();
    return -1;
}
} // namespace

bool CModemTerminal::event(QEvent* e)
{
    // Our keys (Ctrl+C among them) are characters for the modem, not shortcuts.
    if (e->type() == QEvent::ShortcutOverride && KeyChar(static_cast<QKeyEvent*>(e)) >= 0) {
        e->accept();
        return true;
    }
    return QPlainTextEdit::event(e);
}

void CModemTerminal::keyPressEvent(QKeyEvent* e)
{
    const int ch = KeyChar(e);
    if (ch < 0) {
        QPlainTextEdit::keyPressEvent(e);  // navigation and selection
        return;
    }
    for (int i = 0; i < std::max(1, e->count()); ++i)
        OnChar(ch, 1);
    e->accept();
}

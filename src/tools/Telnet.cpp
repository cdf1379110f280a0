/*
 * Runs a terminal session as a small state machine driven by keys, a worker and socket notifiers.
 * Four typed answers lead to a queued OnConnectTarget, whose worker job looks up and opens the
 * address and posts the client back to OnConnected on the UI thread. From then on received bytes
 * pass through the command stream's Feed to Show, while keys and refusals share one send queue
 * that WriteQueued empties. CloseConnection is the teardown common to quitting, clearing, errors
 * and a server's close. It leaves the prompt state alone, so a caller that wants a new session
 * follows it with RestartPrompt.
 */
#include "tools/Telnet.h"

#include "monitor/ListReports.h"
#include "monitor/MainDoc.h"
#include "monitor/UnattendedFailure.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/LineEnds.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "platform/UtErr.h"
#include "tools/ColorRichView.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

CTelnetView* g_pTelnetView = nullptr;

namespace {

// Bounds the wait for an earlier job's thread, both in the destructor and before a new connect.
constexpr int kJoinMs = 5000;
// With the limit below, one wake takes at most 64 * 2048 = 131072 bytes.
constexpr int kReceiveMax = 2048;
// A turn of the event loop takes at most this many receives or this long; the rest waits for
// the next turn, so a flood leaves the window answering.
constexpr int kReceivesPerWake = 64;
constexpr int kWakeBudgetMs = 20;
// A longer typed address is cut to this many characters before the lookup.
constexpr int kAddressMax = 79;

// A typed text saved as typed: new files only for the owner (passwords are in it).
bool WriteTypedText(const std::string& path, const std::string& data, bool append, bool message)
{
    const bool ok = append ? plat::AppendToFile(path, data, nullptr, plat::kNewFileMode)
                           : plat::WriteFileAtomic(path, data, plat::kNewFileMode);
    // A failed write is reported even when message is false; that flag silences only the success
    // box.
    if (!ok) {
        ReportFailure(cause::Log(path), "Open Failure", "Tolvane", plat::MB_OK);
        return false;
    }
    if (message)
        plat::MessageBox(plat::Format("Save Completed - %s", path.c_str()), "Tolvane", plat::MB_OK);
    return true;
}

} // namespace

// ---------------------------------------------------------------- command stream

void CTelnetStream::Feed(const char* data, int len, std::string& shown, std::string& answers)
{
    // Counts within this one call: past kMaxAnswers requests are still parsed and removed, but go
    // unanswered. So a call adds at most 64 * 3 = 192 bytes to answers.
    int count = 0;
    auto answer = [&](unsigned char verb, unsigned char option) {
        if (count >= kMaxAnswers)
            return;
        ++count;
        answers += static_cast<char>(IAC);
        answers += static_cast<char>(verb);
        answers += static_cast<char>(option);
    };
    // Example: the bytes 255 253 1 (IAC DO 1) show nothing and append 255 252 1 (IAC WONT 1).
    for (int i = 0; i < len; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        switch (m_state) {
        case State::Data:
            if (b == IAC)
                m_state = State::Iac;
            else
                shown += static_cast<char>(b);
            break;
        case State::Iac:
            if (b == IAC) {
                shown += static_cast<char>(b);
                m_state = State::Data;
            } else if (b >= WILL && b <= DONT) {
                // The verb is a member because its option byte may only come with the next Feed.
                m_verb = b;
                m_state = State::Option;
            } else if (b == SB) {
                m_state = State::Sub;
            } else {
                m_state = State::Data;  // a two-byte command
            }
            break;
        case State::Option:
            // A WONT falls through without an answer: the server is already declining, so there is
            // nothing to refuse.
            if (m_verb == DO || m_verb == DONT)
                answer(WONT, b);
            else if (m_verb == WILL)
                answer(DONT, b);
            m_state = State::Data;
            break;
        case State::Sub:
            // What a subnegotiation carries is dropped, neither shown nor answered.
            if (b == IAC)
                m_state = State::SubIac;
            break;
        case State::SubIac:
            // Only IAC SE ends the subnegotiation. IAC before another byte, a doubled IAC
            // included, goes back to skipping, so a 255 within the data does not let the rest leak
            // onto the screen.
            m_state = b == SE ? State::Data : State::Sub;
            break;
        }
    }
}

// ---------------------------------------------------------------- view

CTelnetView::CTelnetView(QWidget* parent) : QPlainTextEdit(parent)
{
    QFont f("Courier New");
    f.setPixelSize(17);
    f.setWeight(QFont::Normal);
    f.setStyleHint(QFont::TypeWriter);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::black);
    p.setColor(QPalette::Text, QColor(0, 255, 0));
    setPalette(p);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without this the inserted text would also be kept in an undo history.
    setUndoRedoEnabled(false);
    setAcceptDrops(false);
    setMaximumBlockCount(kScrollbackLines);
}

CTelnetView::~CTelnetView()
{
    // The running job captures this, so its posts are made stale and its thread is asked to stop
    // before the members it uses go away.
    m_worker.NextGeneration();
    m_worker.RequestStop();
    m_worker.Join(kJoinMs);
    if (m_client)
        m_client->Disconnect();
    if (g_pTelnetView == this)
        g_pTelnetView = nullptr;
}

void CTelnetView::OnInitialUpdate()
{
    // The global doubles as the mark that the first update has been done.
    if (g_pTelnetView == this)
        return;  // a later update keeps the session
    TypeText(kAddressPrompt);
    setFocus();
    g_pTelnetView = this;
}

void CTelnetView::OnPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        print(&printer);
}

void CTelnetView::keyPressEvent(QKeyEvent* e)
{
    // Tested before the key's text is looked at: Ctrl+C can carry a control character, which would
    // otherwise go to OnChar as typed input.
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll)) {
        QPlainTextEdit::keyPressEvent(e);
        return;
    }
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: OnChar('\r', 1); break;
    case Qt::Key_Backspace: OnChar('\b', 1); break;
    case Qt::Key_Tab: OnChar('\t', 1); break;
    case Qt::Key_Escape: OnChar('\x1b', 1); break;
    default: {
        // A character outside ASCII becomes several OnChar calls, one per UTF-8 byte. Show leaves
        // such bytes out, though they still enter the input line.
        const QByteArray bytes = e->text().toUtf8();
        if (bytes.isEmpty()) {
            QPlainTextEdit::keyPressEvent(e);  // moving about and scrolling
            return;
        }
        for (char c : bytes)
            OnChar(c, 1);
    }
    }
    e->accept();
}

// Prompt states 0 to 3 each take one line as an answer and move to the next; state -1 is the
// session, connecting or connected, where input goes to Send. Enter is handled apart from the
// other keys because it ends the line in either case.
void CTelnetView::OnChar(char c, int repeat)
{
    if (repeat == 0) {
        Show(std::string(1, c));
        return;
    }
    m_chLastTyped = c;
    if (c == '\r') {
        const std::string line = m_strInput;
        // The answers keep a trailing CR, which OnConnectTarget cuts off the address; the other
        // three are read in ways it does not disturb.
        const std::string answer = plat::ToUpper(line) + '\r';
        m_strInput.clear();
        switch (m_nPromptState) {
        case 0:
            m_strAddress = answer;
            TypeText("\nPort (23 = telnet): ");
            m_nPromptState = 1;
            return;
        case 1:
            m_strPort = answer;
            TypeText("\nLine mode (y/n): ");
            m_nPromptState = 2;
            return;
        case 2:
            m_strLineMode = answer;
            TypeText("\nEcho locally (y/n): ");
            m_nPromptState = 3;
            return;
        case 3:
            m_strEcho = answer;
            m_nPromptState = -1;
            // Set before the queued call runs: Send keeps keys in m_pending only while this is
            // true, and OnConnectTarget takes a false here as a cancelled attempt.
            m_bConnecting = true;  // keys typed from now on wait for the connection
            m_pending.clear();
            QMetaObject::invokeMethod(this, [this] { OnConnectTarget(); }, Qt::QueuedConnection);
            return;
        default: break;
        }
        // Only a line that is the word alone ends the session: "cat exit.log" is sent.
        const std::string word = plat::ToUpper(plat::Trim(line));
        // This works during a connect too, since the state is already -1: CloseConnection then
        // makes the attempt's result stale.
        if (word == "QUIT" || word == "EXIT") {
            CloseConnection();
            RestartPrompt("\n");
            return;
        }
        // In line mode "dir" goes out here as "dir" CR LF. In character mode its letters went out
        // as they were typed, so only the CR is left to send.
        m_strSendLine = line + '\r';
        Show("\r");
        if (m_bLineMode)
            Send(m_strSendLine + '\n');
        else
            Send("\r");
        m_chLastTyped = 0;
        return;
    }
    if (c == '\b') {
        if (!m_strInput.empty())
            m_strInput.pop_back();
    } else if (static_cast<int>(m_strInput.size()) < kLineMax) {
        m_strInput += c;
    } else if (m_nPromptState != -1 || m_bLineMode) {
        return;  // the line is full; in character mode the key still goes out
    }
    Show(std::string(1, c));
    if (m_nPromptState == -1) {
        if (m_bLineMode) {
            if (m_bEcho)
                TypeText(c == '\b' ? std::string("\b \b") : std::string(1, c));
        } else {
            if (m_bEcho)
                TypeText(std::string(1, c));
            // Backspace is sent as a byte like other keys; m_strInput is kept in this mode as well
            // so that Enter can recognise QUIT and EXIT.
            Send(std::string(1, c));
        }
    }
    m_chLastTyped = 0;
}

void CTelnetView::TypeText(const std::string& text) { Show(text); }

// Printable characters gather in run and are inserted together, so a receive costs few document
// edits. column follows the length of the last line, text not yet inserted included.
void CTelnetView::Show(const std::string& text)
{
    // A cursor of its own, moved to the end, keeps a click or a selection from deciding where text
    // lands.
    QTextCursor cur(document());
    cur.movePosition(QTextCursor::End);
    int column = cur.positionInBlock();
    QString run;
    auto flush = [&] {
        if (!run.isEmpty()) {
            cur.insertText(run);
            run.clear();
        }
    };
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r' || c == '\n') {
            // CR LF makes one break. The flag is a member, so this holds even when the CR ends one
            // receive and the LF begins the next.
            if (plat::TakesBreak(c, m_bAfterCR)) {
                run += QChar('\n');
                column = 0;
            }
            continue;
        }
        m_bAfterCR = false;
        if (c == '\b') {
            // The character to delete may still be in run, so it has to reach the document first.
            flush();
            cur.deletePreviousChar();
            // Deleting at the start of a line joins it to the one above, so the column is read
            // back, not decremented.
            column = cur.positionInBlock();
        } else if (c == '\t' || (c >= 32 && c <= 126)) {
            // The 1025th character of a line starts a new one; a tab counts as one. Other control
            // bytes and those above 126 are not shown.
            if (column >= kParagraphMax) {
                run += QChar('\n');
                column = 0;
            }
            run += QChar(c);
            ++column;
        }
    }
    flush();
    // Whatever was clicked, typing goes on at the end.
    setTextCursor(cur);
    ensureCursorVisible();
}

// Bytes are queued and tried at once when connected, held while connecting, and dropped otherwise.
// An error here destroys m_client, so a caller that goes on using it must test it again, as
// OnReadable does.
void CTelnetView::Send(const std::string& bytes)
{
    if (m_client) {
        // Checked before appending: a total of exactly 65536 bytes is still accepted.
        if (m_sendQueue.size() + bytes.size() > kSendQueueMax) {
            EndWithError(UTE_SOCK_SEND_ERROR);  // the server has stopped reading
            return;
        }
        m_sendQueue += bytes;
        WriteQueued();
    } else if (m_bConnecting) {
        m_pending += bytes;  // sent once the connection is there
    }
}

void CTelnetView::WriteQueued()
{
    if (!m_client)
        return;
    const int n = m_client->SendAvailable(m_sendQueue.data(), static_cast<int>(m_sendQueue.size()));
    if (n < 0) {
        EndWithError(UTE_SOCK_SEND_ERROR);
        return;
    }
    // Only what the socket took leaves the queue: of 10 bytes with 4 taken, 6 stay in order for
    // the next wake.
    m_sendQueue.erase(0, static_cast<size_t>(n));
    // A writable socket would wake the notifier again and again, so it is on only while bytes
    // remain.
    if (m_pWriteNotifier)
        m_pWriteNotifier->setEnabled(!m_sendQueue.empty());
}

void CTelnetView::CloseConnection()
{
    m_worker.NextGeneration();  // a connect in flight is dropped when it comes
    // Asked to stop but not joined, so the UI thread does not wait here; OnConnectTarget joins
    // before the next job.
    m_worker.RequestStop();
    m_bConnecting = false;
    m_pending.clear();
    m_sendQueue.clear();
    // The notifiers go before the client, so that none still watches the socket handle when
    // Disconnect ends it.
    for (QSocketNotifier** n : {&m_pNotifier, &m_pWriteNotifier})
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();  // it may be the caller
            *n = nullptr;
        }
    if (m_client) {
        m_client->Disconnect();
        m_client.reset();
    }
}

void CTelnetView::OnConnectTarget()
{
    // The call was queued, so Clear or QUIT may have come in between.
    if (m_nPromptState != -1 || !m_bConnecting || m_client)
        return;  // ended before it began
    // A y anywhere means yes: "Y" and "yes" do, while an empty answer means no.
    m_bLineMode = plat::ToLower(m_strLineMode).find('y') != std::string::npos;
    m_bEcho = plat::ToLower(m_strEcho).find('y') != std::string::npos;
    std::string address = m_strAddress.substr(0, m_strAddress.size() - 1);
    address = address.substr(0, kAddressMax);
    // atoi stops at the CR, so "23" CR gives 23; an answer without leading digits gives 0.
    const int port = std::atoi(m_strPort.c_str());
    TypeText("\nLooking up address...");
    // A one-shot job: the earlier attempt's thread ends first.
    m_worker.RequestStop();
    m_worker.Join(kJoinMs);
    // The job's posts carry this number; CloseConnection moves on to the next one, which makes
    // them stale.
    const unsigned gen = m_worker.NextGeneration();
    const bool started = m_worker.Start([this, gen, address, port](plat::Worker& w) {
        // A captured unique_ptr would make the posted lambda move-only. The shared box keeps it
        // copyable, and OnConnected can still take the client out.
        auto client = std::make_shared<std::unique_ptr<CUT_WSClient>>(std::make_unique<CUT_WSClient>());
        (*client)->SetAbortWake(&w.Wake());
        std::string found = address;
        if (!CUT_WSClient::IsDottedAddress(address)) {
            found.clear();
            const int rc = (*client)->ResolveHostName(address, found, 20);
            if (rc != 0)
                found.clear();
            const std::string note = rc == 0 ? "\nTrying " + found : std::string("\nAddress not found");
            w.Post(this, gen, [this, note] { TypeText(note); });
        }
        // A stop asked for during the lookup skips the connect; the nonzero code then counts as a
        // failure.
        const int rc = w.StopRequested() ? 98 : (*client)->OpenConnection(port, found, kConnectTimeoutSec);
        (*client)->SetAbortWake(nullptr);
        // The worker keeps no reference once it posts: the UI thread moves the client out.
        w.Post(this, gen, [this, client = std::move(client), rc] { OnConnected(std::move(*client), rc); });
    });
    if (!started) {
        // The earlier attempt's thread did not end in time: this one fails rather than waits.
        m_worker.NextGeneration();
        // Takes the ordinary failure path, which tests for the null client.
        OnConnected(nullptr, 2);
    }
}

void CTelnetView::OnConnected(std::unique_ptr<CUT_WSClient> client, int rc)
{
    m_bConnecting = false;
    if (rc != 0 || !client || !client->HasSocket()) {
        setFocus();
        EndWithError(rc);
        return;
    }
    TypeText("\nConnect Succeeded...\n");
    m_client = std::move(client);
    // A command cut off when the last connection ended would otherwise swallow the first bytes of
    // this one.
    m_stream.Reset();
    m_pNotifier = new QSocketNotifier(static_cast<qintptr>(m_client->SocketHandle()), QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    m_pWriteNotifier = new QSocketNotifier(static_cast<qintptr>(m_client->SocketHandle()), QSocketNotifier::Write, this);
    // Qt creates notifiers enabled; this one waits until WriteQueued finds bytes left over.
    m_pWriteNotifier->setEnabled(false);
    connect(m_pWriteNotifier, &QSocketNotifier::activated, this, [this] { WriteQueued(); });
    if (!m_pending.empty()) {
        // Sent last, because Send needs m_client, and WriteQueued the write notifier, for whatever
        // does not go out at once. The keys are moved to a local first since a failing Send runs
        // CloseConnection, which clears m_pending.
        const std::string keys = std::move(m_pending);
        m_pending.clear();
        Send(keys);
    }
}

void CTelnetView::EndWithError(int rc)
{
    // Closing comes first, so the queue and notifiers are gone before the next address is asked
    // for.
    CloseConnection();
    TypeText(plat::Format("\nERROR - %s ", CUT_ERR::GetErrorString(rc).c_str()));
    RestartPrompt("\n\n");
}

void CTelnetView::RestartPrompt(const char* lead)
{
    m_nPromptState = 0;
    TypeText(std::string(lead) + kAddressPrompt);
}

void CTelnetView::OnReadable()
{
    char buf[kReceiveMax];
    QElapsedTimer turn;
    turn.start();
    for (int i = 0; i < kReceivesPerWake && m_client && !turn.hasExpired(kWakeBudgetMs); ++i) {
        const int n = m_client->ReceiveBytes(buf, kReceiveMax, 0);
        // Zero bytes alone do not end the session: if the connection still stands, the notifier
        // wakes this again.
        if (n <= 0) {
            // The server closed: the session stays at -1 until QUIT, EXIT or Clear.
            if (n < 0 || !m_client->IsStillConnected())
                CloseConnection();
            return;
        }
        std::string shown, answers;
        m_stream.Feed(buf, n, shown, answers);
        if (!answers.empty())
            Send(answers);  // one send per receive
        if (!m_client)
            return;  // the answers ended it
        Show(shown);
        // With nothing held in the client, the read notifier reports whatever arrives next.
        if (!m_client || !m_client->HasPendingData())
            return;
    }
    // Bytes the client holds already never wake the notifier: take them on the next turn
    // (one call waiting at a time, or the calls would pile up turn after turn).
    if (m_client && !m_bReadQueued) {
        // The flag is cleared just before the delayed call, so that call can queue another if its
        // share runs out too. If the connection has closed by then, it finds no client and does
        // nothing.
        m_bReadQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_bReadQueued = false;
            OnReadable();
        });
    }
}

std::string CTelnetView::WindowText() const { return DocumentWindowText(*document()); }

void CTelnetView::SaveToFile(const std::string& path)
{
    if (g_bMonitoringStarted.load())
        WriteTypedText(path, WindowText(), false, m_bSaveMessage != 0);
    // A caller's 0 silences the success box for one save only; it is restored even when nothing
    // was written.
    m_bSaveMessage = 1;
}

void CTelnetView::FlushToLog()
{
    if (g_bMonitoringStarted.load())
        WriteTypedText(ListLogPath(g_pMainDoc, "telnet"), WindowText(), true, false);
    m_bSaveMessage = 1;
    // The text is emptied only after it went to the log, and before RestartPrompt, so the new
    // prompt is what remains in the view.
    clear();
    // Left set, it would make a LF at the start of the emptied view vanish.
    m_bAfterCR = false;
    CloseConnection();
    RestartPrompt("");
    // A half-typed line must not become the start of the next address.
    m_strInput.clear();
}

/*
 * Draws a label as a link and opens its address on a click. The hover, visited and underline
 * states meet in ApplyLook, which sets the font and colours. A click goes through OnClicked to
 * OpenLink, which runs xdg-open and, if that fails, the desktop's default HTML handler found
 * through the mimeapps.list files. Both run as child processes while messages are pumped, so other
 * events, even the label's destruction, can happen in the middle. Results of 32 or less are
 * errors, worded by OpenErrorText.
 */
#include "controls/LinkLabel.h"

#include "platform/Format.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "platform/Process.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QStandardPaths>
#include <QTextStream>

#include <chrono>
#include <sys/wait.h>

namespace {

struct ErrorText {
    int code;
    const char* text;
};

const ErrorText kErrors[] = {
    {0, "The operating system is out\nof memory or resources."},
    {2, "The specified file was not found."},
    {3, "The specified path was not found."},
    {5, "The operating system denied\naccess to the specified file."},
    {8, "There was not enough memory to complete the operation."},
    {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
    {26, "A sharing violation occurred. "},
    {27, "The filename association is\nincomplete or invalid."},
    {28, "The DDE transaction could not\nbe completed because the request timed out."},
    {29, "The DDE transaction failed."},
    {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."},
    {31, "There is no application associated\nwith the given filename extension."},
    {32, "The specified dynamic-link library was not found."},
};

QColor Q(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Reaps a child left running after the open's wait, so it leaves no zombie.
void ReapLater(int pid)
{
    // The timer has no parent and frees itself once the child has ended or the application is
    // closing.
    auto* t = new QTimer;
    t->setInterval(500);
    QObject::connect(t, &QTimer::timeout, t, [t, pid] {
        if (plat::ChildEnded(pid) || g_bAppClosing.load())
            t->deleteLater();
    });
    t->start();
}

// Runs args and waits (pumping, bounded): 0 when it exited 0 or still runs at the bound,
// -1 when it could not start, else its exit status (128 + signal for a killed one).
int RunOpener(const std::vector<std::string>& args)
{
    int pid = -1;
    if (args.empty() || !plat::SpawnProgram(args, pid))
        return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(CLinkLabel::kOpenWaitMs);
    int status = 0;
    while (!plat::ChildEnded(pid, &status)) {
        // An opener may itself turn into the running browser, so one still alive at the bound
        // counts as success and is left to ReapLater.
        if (std::chrono::steady_clock::now() >= until || g_bAppClosing.load()) {
            ReapLater(pid);
            return 0;
        }
        WaitPumpingMessages(10);
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // A child killed by signal 9 gives 137; OpenLink turns a status above 32 into 4.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 4;
}

// The values of every `key=` line in one group of a small ini-style file, in file order.
QStringList ValuesIn(const QString& file, const QString& group, const QString& key)
{
    QStringList out;
    QFile f(file);
    // A file over 1 MiB (1 << 20 bytes) gives no values, just like one that can't be opened.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text) || f.size() > 1 << 20)
        return out;
    QTextStream in(&f);
    // With the = included and matched at the line's start, Exec= does not take a TryExec= line;
    // "Exec = x" is not matched either.
    const QString prefix = key + '=';
    bool section = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith('[')) {
            section = line == group;
            continue;
        }
        if (section && line.startsWith(prefix))
            out << line.mid(prefix.size());
    }
    return out;
}

// The text/html entry of [Default Applications] in one mimeapps.list, or empty.
std::string DefaultEntryIn(const QString& file)
{
    for (const QString& v : ValuesIn(file, "[Default Applications]", "text/html")) {
        // The value may list several entries: "a.desktop;b.desktop;" gives a.desktop, and a value
        // with none moves on to the next line.
        const QString first = v.split(';', Qt::SkipEmptyParts).value(0).trimmed();
        if (!first.isEmpty())
            return first.toStdString();
    }
    return {};
}

// The Exec line of a desktop entry's [Desktop Entry] group, or empty.
std::string ExecOf(const QString& file)
{
    const QStringList v = ValuesIn(file, "[Desktop Entry]", "Exec");
    return v.isEmpty() ? std::string() : v.first().toStdString();
}

QStringList Dirs(const char* var, const QString& fallback)
{
    // A variable that is set but empty counts as unset.
    const QString v = qEnvironmentVariable(var);
    QStringList out;
    for (const QString& d : (v.isEmpty() ? fallback : v).split(':', Qt::SkipEmptyParts))
        out << d;
    return out;
}

} // namespace

// Code 4, used for a failed opener, isn't in the table and reads "Unknown Error (4) occurred."
std::string OpenErrorText(int code)
{
    for (const ErrorText& e : kErrors)
        if (e.code == code)
            return std::string("Unable to open hyperlink:\n\n") + e.text;
    return "Unable to open hyperlink:\n\n" + plat::Format("Unknown Error (%d) occurred.", code);
}

// Lists are read from the user's configuration to the system's, then those beside the
// applications, and the first entry that leads to an Exec line wins. An entry whose desktop file
// is in none of the applications directories passes the search to the next list.
std::string DefaultHtmlHandlerExec()
{
    const QString home = QDir::homePath();
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME", home + "/.config");
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME", home + "/.local/share");
    QStringList lists;
    lists << configHome + "/mimeapps.list";
    for (const QString& d : Dirs("XDG_CONFIG_DIRS", "/etc/xdg"))
        lists << d + "/mimeapps.list";
    QStringList appDirs;
    appDirs << dataHome + "/applications";
    for (const QString& d : Dirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        appDirs << d + "/applications";
    for (const QString& d : appDirs)
        lists << d + "/mimeapps.list";
    for (const QString& list : lists) {
        const std::string entry = DefaultEntryIn(list);
        // The entry is joined to a directory below, so a name with a slash, which could lead out
        // of it, is passed over.
        if (entry.empty() || entry.find('/') != std::string::npos)
            continue;
        for (const QString& d : appDirs) {
            const std::string exec = ExecOf(d + "/" + QString::fromStdString(entry));
            if (!exec.empty())
                return exec;
        }
    }
    return {};
}

// "browser --new %u" becomes browser, --new and the address, as three arguments.
std::vector<std::string> HandlerCommand(const std::string& exec, const std::string& address)
{
    std::vector<std::string> out;
    for (std::string& a : plat::SplitCommand(exec)) {
        // Field codes stand for the files or addresses; the address goes in alone, at the end.
        if (a.size() == 2 && a[0] == '%')
            continue;
        out.push_back(std::move(a));
    }
    // Without a program the address must not go in, or it would be run as the command itself.
    if (out.empty())
        return out;
    out.push_back(address);
    return out;
}

CLinkLabel::CLinkLabel(QWidget* parent) : QLabel(parent) { Init(); }

CLinkLabel::CLinkLabel(const QString& text, const std::string& url, QWidget* parent) : QLabel(text, parent)
{
    // Set before Init, which fills in the address from the text only when it is empty.
    m_strURL = url;
    Init();
}

void CLinkLabel::Init()
{
    // The address and the text stand in for each other when one is missing.
    if (m_strURL.empty())
        m_strURL = text().toStdString();
    if (text().isEmpty())
        setText(QString::fromStdString(m_strURL));
    // Both fonts come from the font at set-up, and ApplyLook puts one of them back at each change,
    // so a font set later with setFont doesn't last.
    m_plainFont = font();
    m_plainFont.setUnderline(false);
    m_underlinedFont = m_plainFont;
    m_underlinedFont.setUnderline(true);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromStdString(m_strURL));
    setAutoFillBackground(true);
    setTextFormat(Qt::PlainText);
    m_hoverTimer.setInterval(kHoverTimerMs);
    connect(&m_hoverTimer, &QTimer::timeout, this, [this] { CheckHover(); });
    ApplyLook();
    FitToText();
}

void CLinkLabel::SetURL(const std::string& url)
{
    m_strURL = url;
    if (text().isEmpty())
        setText(QString::fromStdString(url));
    FitToText();
    setToolTip(QString::fromStdString(url));
}

void CLinkLabel::MarkVisited(bool visited)
{
    m_bVisited = visited;
    ApplyLook();
}

void CLinkLabel::SetUnderlineMode(int mode)
{
    if (mode == m_nUnderline)
        return;
    m_nUnderline = mode;
    ApplyLook();
}

COLORREF CLinkLabel::CurrentColour() const
{
    return m_bHovering ? kHoverColour : (m_bVisited ? kVisitedColour : kLinkColour);
}

void CLinkLabel::ApplyLook()
{
    // Mode 1 underlines at all times, -1 only while hovering, any other value not at all.
    const bool underline = m_nUnderline == 1 || (m_nUnderline == -1 && m_bHovering);
    setFont(underline ? m_underlinedFont : m_plainFont);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Q(CurrentColour()));
    p.setColor(QPalette::Window, Q(plat::GetSysColor(COLOR_BTNFACE)));
    setPalette(p);
    update();
}

void CLinkLabel::FitToText()
{
    if (!m_bFitToText)
        return;
    // Measured with the underlined font whatever the look, so hovering does not call for another
    // size.
    const QFontMetrics fm(m_underlinedFont);
    const QSize text = fm.size(Qt::TextSingleLine, this->text());
    const QSize border(frameWidth() * 2, frameWidth() * 2);
    const QRect old = geometry();
    QRect r(old.topLeft(), text + border);
    const Qt::Alignment a = alignment();
    // The edge or centre the alignment names stays put: a centred label at x 0, 100 wide, that
    // shrinks to 40 moves to 49 - 20 = 29.
    if (a & Qt::AlignVCenter)
        r.moveTop(old.center().y() - r.height() / 2);
    if (a & Qt::AlignHCenter)
        r.moveLeft(old.center().x() - r.width() / 2);
    else if (a & Qt::AlignRight)
        r.moveRight(old.right());
    setGeometry(r);
}

void CLinkLabel::enterEvent(QEnterEvent* e)
{
    QLabel::enterEvent(e);
    if (m_bHovering)
        return;
    m_bHovering = true;
    ApplyLook();
    m_hoverTimer.start();
}

void CLinkLabel::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    m_hoverTimer.stop();
    if (!m_bHovering)
        return;
    m_bHovering = false;
    ApplyLook();
}

void CLinkLabel::CheckHover()
{
    // A leave that was never reported (a grab elsewhere) still ends the hover.
    if (rect().contains(mapFromGlobal(QCursor::pos())) && underMouse())
        return;
    m_hoverTimer.stop();
    m_bHovering = false;
    ApplyLook();
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        OnClicked();
}

// A 3 from xdg-open (a needed tool is missing) or a failed start becomes 31, no association; it is
// reported only if no handler is found. Otherwise the handler's own run decides: -1, could not
// start, becomes 2, file not found.
int CLinkLabel::OpenLink(const std::string& address)
{
    // The address is one argument: no shell sees it.
    int result = RunOpener({"xdg-open", address});
    if (result == 0)
        return kLinkOpened;
    // A status above 32 would read as opened: it counts as the action failing (4).
    const int shell = (result == 3 || result < 0) ? 31 : (result > 32 ? 4 : result);
    const std::vector<std::string> cmd = HandlerCommand(DefaultHtmlHandlerExec(), address);
    if (cmd.empty())
        return shell;
    result = RunOpener(cmd);
    if (result == 0)
        return kLinkOpened;
    if (result < 0)
        return 2;
    return result > 32 ? 4 : result;
}

void CLinkLabel::ShowOpenError(int code) { plat::MessageBox(OpenErrorText(code), "Tolvane", plat::MB_ICONWARNING); }

void CLinkLabel::OnClicked()
{
    // The open pumps: a second click meanwhile does not start a second one inside it.
    if (m_bOpening)
        return;
    m_bHovering = false;
    m_bOpening = true;
    // OpenLink pumps messages, so the label may be destroyed before it returns; self is then null
    // and no member may be touched.
    QPointer<CLinkLabel> self(this);
    const int result = OpenLink(m_strURL);
    if (!self)
        return;
    m_bOpening = false;
    if (result > 32) {
        // MarkVisited applies the look itself, which also shows the hover state cleared above.
        MarkVisited(true);
        return;
    }
    ApplyLook();
    plat::MessageBeep();
    ShowOpenError(result);
}

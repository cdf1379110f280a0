#include "net/WebServer.h"

#include "net/ServerStatus.h"
#include "platform/Clock.h"
#include "platform/Format.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kMethodNames[] = {"N/A", "GET", "HEAD", "POST", "PUT", "PLACE", "DELETE"};
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kModifiedDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char kNotRecognized[] = "Command Not Reconized\r\n";
// Followed by an empty line, so the reply is a complete header.
const char kNotFound[] = "HTTP/1.0 404 Requested file not found\r\n\r\n";
const char kServerLine[] = "Server: Morvath Software WWW Server\r\n";
const char kMimeLine[] = "MIME-verion: 1.0\r\n";

struct MimeEntry {
    const char* ext;
    const char* type;
};
const MimeEntry kMimeTypes[] = {
    {"HTM", "text/html"},   {"HTML", "text/html"},          {"SHTML", "text/html"},
    {"SHTM", "text/html"},  {"TXT", "text/text"},           {"GIF", "image/gif"},
    {"JPG", "image/jpeg"},  {"JPEG", "image/jpeg"},         {"BMP", "image/xbitmap"},
    {"ZIP", "application/octet-stream"},                    {"EXE", "application/octet-stream"},
    {"DOC", "application/msword"},                          {"AU", "audio/au"},
    {"WAV", "audio/wav"},   {"MPEG", "video/mpeg"},         {"MPG", "video/mpeg"},
    {"AVI", "video/x-msvideo"},
};
const char kDefaultMime[] = "application/octet-stream";

// The index-th run of characters outside seps; false when there is none or it is longer than maxLen.
bool GetToken(const std::string& text, const char* seps, int index, std::string& out, size_t maxLen)
{
    out.clear();
    size_t pos = 0;
    for (int i = 0;; ++i) {
        size_t start = text.find_first_not_of(seps, pos);
        if (start == std::string::npos)
            return false;
        size_t end = text.find_first_of(seps, start);
        if (end == std::string::npos)
            end = text.size();
        if (i == index) {
            if (end - start > maxLen)
                return false;
            out = text.substr(start, end - start);
            return true;
        }
        pos = end;
    }
}

// Removes up to two trailing CR or LF characters.
void StripLineEnd(std::string& s)
{
    for (int i = 0; i < 2 && !s.empty() && (s.back() == '\r' || s.back() == '\n'); ++i)
        s.pop_back();
}

// The extension of the last path element, upper-cased; empty when there is none or it is long.
std::string UpperExtension(const std::string& fileName)
{
    size_t slash = fileName.find_last_of('/');
    size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    std::string ext = fileName.substr(dot + 1);
    if (ext.size() >= 60)
        return std::string();
    return plat::ToUpper(ext);
}

// Configuration files and their template hold the pager password and mail settings.
bool IsPrivateName(const std::string& path)
{
    std::string ext = UpperExtension(path);
    return ext == "TLN" || ext == "TLK";
}

// Whether a part of a relative path begins with "." (an editor's swap file, a page's temporary).
bool HasHiddenPart(const std::string& rel)
{
    for (size_t at = 0; at < rel.size();) {
        if (rel[at] == '.')
            return true;
        const size_t slash = rel.find('/', at);
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    return false;
}

// Finds, in a file's bytes fed piece by piece, a line that makes the file a copy of the
// settings, whatever its name (a backup, a copy kept as text): the header of a section of the
// configuration file, which the open takes as a configuration wherever it stands, or the pager
// password's key. Lines read as the settings reader reads them: blanks and tabs around, names
// in any case, a text marked as UTF-16 as it decodes. Every CR ends a line here, which only
// finds more. One pass, a few bytes of state: it may run over every piece that is sent.
class SettingsLineScan {
public:
    // True once such a line was seen, in this piece or an earlier one.
    bool Feed(const char* data, size_t size)
    {
        const char* const end = data + size;
        for (const char* p = data; p < end && !m_found;) {
            // The rest of a line that is none of ours is passed over at memchr's pace: it is
            // nearly every byte of a page or a log, and each one served goes through here.
            if (m_state == State::Rest && m_coding == Coding::Bytes) {
                const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                const char* stop = lf ? lf : end;
                const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
                p = cr ? cr : stop;
                if (p == end)
                    break;
            }
            Byte(static_cast<unsigned char>(*p++));
        }
        return m_found;
    }

private:
    enum class Coding { Unknown, Bytes, Utf16Le, Utf16Be };
    enum class State { LineStart, Section, Key, Rest };
    // The sections of the configuration file, and the key of its one secret.
    static constexpr const char* kSections[] = {"configuration", "ipaddress", "soundpass", "soundfail", "e-mail",
                                                "runcmd",        "pagerid",   "cellphoneid", "portscan"};
    static constexpr const char* kKey = "pagerpassword";
    static constexpr size_t kLongestName = 13;  // "pagerpassword": a longer name is none of these

    void Byte(unsigned char b)
    {
        if (m_coding == Coding::Unknown) {
            // Three bytes tell a byte-order mark; a file shorter than that holds no such line.
            m_lead[m_leadSize++] = b;
            if (m_leadSize < 3)
                return;
            if (m_lead[0] == 0xEF && m_lead[1] == 0xBB && m_lead[2] == 0xBF) {
                m_coding = Coding::Bytes;
            } else if ((m_lead[0] == 0xFF && m_lead[1] == 0xFE) || (m_lead[0] == 0xFE && m_lead[1] == 0xFF)) {
                m_coding = m_lead[0] == 0xFF ? Coding::Utf16Le : Coding::Utf16Be;
                m_half = m_lead[2];
                m_haveHalf = true;
            } else {
                m_coding = Coding::Bytes;
                for (unsigned char c : m_lead)
                    Char(c);
            }
            return;
        }
        if (m_coding == Coding::Bytes) {
            Char(b);
            return;
        }
        if (!m_haveHalf) {
            m_half = b;
            m_haveHalf = true;
            return;
        }
        m_haveHalf = false;
        const unsigned unit = m_coding == Coding::Utf16Le ? (b << 8) | m_half : (m_half << 8) | b;
        Char(unit < 0x80 ? static_cast<unsigned char>(unit) : 0x80);  // the names are ASCII
    }

    void Char(unsigned char c)
    {
        if (c == '\n' || c == '\r') {
            m_state = State::LineStart;
            m_nameSize = 0;
            m_blanks = false;
            return;
        }
        const bool blank = c == ' ' || c == '\t';
        switch (m_state) {
        case State::LineStart:
            if (blank)
                return;
            m_state = c == '[' ? State::Section : c == ';' ? State::Rest : State::Key;
            if (m_state == State::Key)
                Name(c);
            return;
        case State::Section:
        case State::Key: {
            const char end = m_state == State::Section ? ']' : '=';
            if (c == end) {
                m_found = m_state == State::Section ? IsSection() : NameIs(kKey);
                m_state = State::Rest;
            } else if (blank) {
                m_blanks = m_nameSize > 0;  // blanks before the name are trimmed
            } else if (m_blanks) {
                m_state = State::Rest;  // a name with a blank inside is none of ours
            } else {
                Name(c);
            }
            return;
        }
        case State::Rest:
            return;
        }
    }

    void Name(unsigned char c)
    {
        if (m_nameSize >= kLongestName) {
            m_state = State::Rest;
            return;
        }
        m_name[m_nameSize++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }

    bool NameIs(const char* name) const { return std::string_view(m_name, m_nameSize) == name; }

    bool IsSection() const
    {
        for (const char* s : kSections)
            if (NameIs(s))
                return true;
        return false;
    }

    Coding m_coding = Coding::Unknown;
    unsigned char m_lead[3] = {};
    size_t m_leadSize = 0;
    unsigned char m_half = 0;
    bool m_haveHalf = false;
    State m_state = State::LineStart;
    char m_name[kLongestName] = {};  // lower-cased
    size_t m_nameSize = 0;
    bool m_blanks = false;
    bool m_found = false;
};

// Whether the head of an open file holds settings, read without moving its offset. A
// configuration the program writes, and so a copy of one, has its first section there; a
// line further down is found while the file is sent (SettingsLineScan over every piece), so
// the cost stays one bounded read before the reply and one pass over what is sent.
constexpr size_t kSettingsHead = 64 * 1024;

bool HeadHoldsSettings(int fd)
{
    SettingsLineScan scan;
    char buf[4096];
    for (off_t at = 0; at < static_cast<off_t>(kSettingsHead);) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return true;  // unreadable: served it would be cut anyway
        if (n == 0)
            return false;
        if (scan.Feed(buf, static_cast<size_t>(n)))
            return true;
        at += n;
    }
    return false;
}

// The absolute path, links resolved, of what a descriptor has open; false without /proc.
// A page replaced since it was opened is named as it was, with " (deleted)" added.
bool DescriptorPath(int fd, std::string& path)
{
    char target[PATH_MAX];
    const std::string link = plat::Format("/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || target[0] != '/')
        return false;
    path.assign(target, static_cast<size_t>(n));
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return true;
}

} // namespace

// ---------------------------------------------------------------- texts

int CWebServerThread::ParseMethod(const std::string& word)
{
    std::string upper = plat::ToUpper(word);
    for (int m = METHOD_GET; m <= METHOD_DELETE; ++m)
        if (upper.find(kMethodNames[m]) != std::string::npos)
            return m;
    return METHOD_NONE;
}

const char* CWebServerThread::MethodName(int method)
{
    return method >= 0 && method <= METHOD_DELETE ? kMethodNames[method] : kMethodNames[0];
}

int CWebServerThread::MapRequestPath(std::string& fileName, const std::string& root, const std::string& path)
{
    fileName.clear();
    if (path.find("..") != std::string::npos || root.empty())
        return 1;
    std::string rel = path;
    if (!rel.empty() && (rel[0] == '/' || rel[0] == '\\'))
        rel.erase(0, 1);
    if (rel.empty() && !path.empty())
        rel = "default.shtml";
    // Backslashes of clients that think in drive paths are directory separators here too.
    for (char& c : rel)
        if (c == '\\')
            c = '/';
    // Dot-files are never served: the temporary files of pages being replaced are among them.
    if (HasHiddenPart(rel))
        return 1;
    std::string name = root + rel;
    if (name.size() > static_cast<size_t>(kMaxFileName))
        return 1;
    fileName = name;
    return 0;
}

const char* CWebServerThread::GetMimeType(const std::string& fileName)
{
    std::string ext = UpperExtension(fileName);
    if (ext.empty())
        return kDefaultMime;
    for (const MimeEntry& e : kMimeTypes)
        if (ext == e.ext)
            return e.type;
    return kDefaultMime;
}

std::string CWebServerThread::FormatDate(std::time_t utc)
{
    std::tm tm {};
    if (!gmtime_r(&utc, &tm))
        return std::string();
    return plat::Format("%s, %2.2d %s %d %2.2d:%2.2d:%2.2d GMT", kDayNames[tm.tm_wday], tm.tm_mday,
                        kMonthNames[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string CWebServerThread::FormatLastModified(std::time_t utc)
{
    std::tm tm {};
    if (!gmtime_r(&utc, &tm))
        return std::string();
    return plat::Format("%s, %d %s %d %d:%d:%d %s", kModifiedDayNames[tm.tm_wday], tm.tm_mday,
                        kMonthNames[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, "GMT");
}

// ---------------------------------------------------------------- one request

int CWebServerThread::OpenServable(const std::string& fileName, struct stat& st) const
{
    if (fileName.find('\0') != std::string::npos || IsPrivateName(fileName))
        return -1;
    // Non-blocking, so a FIFO placed under the root cannot hold the thread in open().
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && !m_pWebServer->IsProgramFile(st.st_dev, st.st_ino);
    // Links are followed, but what was opened must lie inside the root and have an innocent
    // name of its own: a link to "/", to a configuration or to a dot-file serves nothing. And
    // it must not hold settings, whatever it is called (a backup or copy of a configuration).
    // The checks are on the descriptor that is served, so a link changed meanwhile cannot
    // slip past them.
    if (ok) {
        std::string served, below;
        ok = DescriptorPath(fd, served) && m_pWebServer->IsInsideRoot(served, &below) && !IsPrivateName(served) &&
             !HasHiddenPart(below) && !HeadHoldsSettings(fd);
    }
    // A regular file never blocks a read, so its non-blocking flag may stay.
    if (!ok) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void CWebServerThread::HandleRequest()
{
    const std::uint64_t start = plat::Clock().TickMs();
    std::string line;
    if (ReceiveLine(line, kMaxRequestLine) <= 0)
        return;
    StripLineEnd(line);

    std::string word;
    if (!GetToken(line, " ", 0, word, kMaxMethodWord)) {
        Send(kNotRecognized);
        return;
    }
    const int method = ParseMethod(word);
    switch (method) {
    case METHOD_GET:
    case METHOD_HEAD:
        HandleGetOrHead(method, line, start);
        return;
    case METHOD_POST:
        HandlePost(start);
        return;
    case METHOD_PUT:
        Send("HTTP/1.0 501 Not Implemented\r\n");
        Send(kServerLine);
        Send(kMimeLine);
        Send("\r\n");
        return;
    case METHOD_PLACE:
        Send("HTTP/1.0 501 Not Implemented\r\n\r\n");
        return;
    case METHOD_DELETE:
        HandleDelete(line);
        return;
    default:
        Send(kNotRecognized);
        return;
    }
}

void CWebServerThread::HandleGetOrHead(int method, const std::string& line, std::uint64_t start)
{
    std::string path;
    if (!GetToken(line, " ?", 1, path, kMaxPath)) {
        Send(kNotRecognized);
        return;
    }
    std::string fileName;
    if (MapRequestPath(fileName, m_pWebServer->GetRootDirectory(), path) != 0) {
        Send(kNotFound);
        return;
    }
    struct stat st {};
    int fd = OpenServable(fileName, st);
    if (fd < 0) {
        Send(kNotFound);
        DrainInput();
        LogRequest(method, fileName.c_str(), FALSE, start);
        return;
    }

    // Every piece but the last is sent with MSG_MORE, so the header lines and the first
    // pieces leave in full segments; the shutdown after the reply pushes anything held.
    const bool body = method == METHOD_GET && st.st_size > 0;
    bool sent = true;
    auto line_out = [&](const std::string& s, bool last = false) {
        if (sent && Send(s, last ? 0 : MSG_MORE) != static_cast<int>(s.size()))
            sent = false;
    };
    line_out("HTTP/1.0 200 OK\r\n");
    line_out("Date:" + FormatDate(plat::Clock().Epoch()) + "\r\n");
    line_out(kServerLine);
    line_out(kMimeLine);
    line_out(plat::Format("Content-type: %s\r\n", GetMimeType(fileName)));
    line_out("Last-modified: " + FormatLastModified(st.st_mtim.tv_sec) + "\r\n");
    line_out(plat::Format("Content-length: %ld\r\n", static_cast<long>(st.st_size)));
    if (!body)
        ReleaseSlot();  // the header is the whole reply
    line_out("\r\n", !body);

    BOOL success = sent ? TRUE : FALSE;
    if (method == METHOD_GET && sent) {
        int bufSize = GetSendBufferSize();
        int piece = bufSize > 0 && bufSize <= kPieceSize ? bufSize : kPieceSize;
        char buf[kPieceSize];
        long long total = 0;
        // Settings past the head, or written into the file since it was looked at, end the
        // reply before the piece that holds them: the body is cut, and logged as failed.
        SettingsLineScan scan;
        for (;;) {
            ssize_t n = ::read(fd, buf, static_cast<size_t>(piece));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || scan.Feed(buf, static_cast<size_t>(n)))
                break;
            const bool last = total + n >= static_cast<long long>(st.st_size);
            if (last)
                ReleaseSlot();
            int s = Send(buf, static_cast<int>(n), last ? 0 : MSG_MORE);
            if (s != n) {
                if (s > 0)
                    total += s;
                break;
            }
            total += n;
        }
        if (total != static_cast<long long>(st.st_size))
            success = FALSE;
    }
    ::close(fd);
    DrainInput();
    LogRequest(method, fileName.c_str(), success, start);
}

void CWebServerThread::HandlePost(std::uint64_t start)
{
    // The lines that are waiting or follow within a moment, bounded in count; a last line
    // without its line end still counts. They are texts only: nothing is read from them.
    constexpr int kMaxLines = 1000;
    constexpr int kNextLineMs = 200;
    for (int i = 0; i < kMaxLines; ++i) {
        std::string text;
        if (ReceiveLine(text, kMaxRequestLine, kNextLineMs) <= 0)
            break;
        StripLineEnd(text);
        m_pWebServer->OnServerStatus(text.c_str());
    }
    LogRequest(METHOD_POST, "", TRUE, start);
}

void CWebServerThread::HandleDelete(const std::string& line)
{
    std::string path;
    if (!GetToken(line, " ", 1, path, kMaxPath)) {
        Send("HTTP/1.0 400 Bad Request\r\n\r\n");
        return;
    }
    if (path.find("..") != std::string::npos) {
        Send(kNotFound);
        return;
    }
    if (!AllowMethod(METHOD_DELETE)) {
        Send("HTTP/1.0 405 Method Not Allowed\r\n");
        Send("Content-Type: text/html\r\n\r\n");
        Send("<html><body>DELETE Method Not Allowed</body></html>");
        DrainInput();
    }
    // No file is ever deleted.
}

void CWebServerThread::LogRequest(int method, const char* fileName, BOOL success, std::uint64_t startTick)
{
    plat::LocalTime now = plat::Clock().Now();
    std::string hhmm = plat::Format("%.2d:%.2d", now.hour, now.minute);
    long duration = static_cast<long>(plat::Clock().TickMs() - startTick);
    std::string text = plat::Format("%d Time=%-6.6s IP=%-15.15s Duration=%-7.7ld %s=%s", success ? 1 : 0,
                                    hhmm.c_str(), GetClientAddress().c_str(), duration, MethodName(method),
                                    fileName ? fileName : "");
    m_pWebServer->OnRequestStatus(text, GetClientAddress());
}

void CWebServerThread::OnTooManyConnections()
{
    Send("Too Many Connections, Please Try Later.");
    m_pWebServer->OnServerStatus(plat::Format("(%d) Max Connections Reached", m_pWebServer->GetConnectionCount()).c_str());
    DrainInput();
}

// ---------------------------------------------------------------- server

CWebServer::CWebServer() : CServerBase(kMaxConnections, kMaxPerAddress)
{
    // The working directory until the frame sets the program directory; a working directory
    // the server cannot take leaves it without a root, and then it does not listen.
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd))
        SetRootDirectory(cwd);
    struct stat st {};
    if (::stat("/proc/self/exe", &st) == 0) {
        m_exeDev = st.st_dev;
        m_exeIno = st.st_ino;
        m_bHaveExe = true;
    }
}

CWebServer::~CWebServer()
{
    // Stops here, while this object's overrides are still the ones the threads call, and
    // until every connection thread has ended: none may call into a half-destroyed server.
    Stop(-1);
}

int CWebServer::SetRootDirectory(const char* dir)
{
    if (!dir)
        return 106;
    std::string root = dir;
    if (root.empty() || root.back() != '/')
        root += '/';
    const bool refused = root.size() > static_cast<size_t>(kMaxRootDirectory) || root.find('\0') != std::string::npos;
    std::lock_guard lock(m_rootMutex);
    // A refused directory leaves no root at all: never an earlier one in its place.
    m_strRootDirectory = refused ? std::string() : root;
    return refused ? 105 : 0;
}

std::string CWebServer::GetRootDirectory() const
{
    std::lock_guard lock(m_rootMutex);
    return m_strRootDirectory;
}

CServerThreadBase* CWebServer::NewConnection() { return new CWebServerThread(this); }

void CWebServer::DeleteConnection(CServerThreadBase* connection) { delete connection; }

int CWebServer::OnServerStatus(const char* text)
{
    g_strServerStatus.Push(text ? text : "");
    return 0;
}

int CWebServer::OnRequestStatus(const std::string& text, const std::string& clientAddress)
{
    g_strServerStatus.Push(text, clientAddress);
    return 0;
}

bool CWebServer::ReadyToListen() const { return !GetRootDirectory().empty(); }

bool CWebServer::IsInsideRoot(const std::string& resolved, std::string* below) const
{
    const std::string root = GetRootDirectory();
    if (root.empty())
        return false;
    // The root as it resolves now: it may be reached through links itself.
    char real[PATH_MAX];
    if (!::realpath(root.c_str(), real))
        return false;
    std::string inside = real;
    if (inside.empty() || inside.back() != '/')
        inside += '/';
    if (resolved.size() <= inside.size() || resolved.compare(0, inside.size(), inside) != 0)
        return false;
    if (below)
        *below = resolved.substr(inside.size());
    return true;
}

bool CWebServer::IsProgramFile(dev_t dev, ino_t ino) const
{
    return m_bHaveExe && dev == m_exeDev && ino == m_exeIno;
}

#include "monitor/PageBuilder.h"

#include "monitor/MainDoc.h"
#include "monitor/UnattendedFailure.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Notifier.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kLineBuffer = 2048;
const char* const kInclude = "<!--# include virtual=";
constexpr size_t kIncludeSkip = 23;  // the directive and its opening quote

struct LinkName {
    const char* from;
    const char* to;
};
const LinkName kLinks[] = {
    {"fails.htm", "fails.shtml"},     {"statistc.htm", "statistc.shtml"}, {"graph.htm", "graph.shtml"},
    {"bandwdth.htm", "bandwdth.shtml"}, {"default.htm", "default.shtml"},
};

// One page at a time: the builder's temporary files are named by base only.
std::mutex g_buildMutex;

std::string FileError(const std::string& path, int err)
{
    return plat::Utf8Truncate(path + ": " + std::strerror(err), 255);
}

// Messages of one build, shown once the build is over: a message box runs an event loop,
// and a page write it lets in must not meet a half-done build.
using Notes = std::vector<plat::Notice>;

void ShowFileError(Notes& notes, const std::string& text)
{
    notes.push_back({plat::Format("Error: %s\r\n", text.c_str()), "Tolvane", plat::MB_OK});
}

void ShowNotes(const Notes& notes)
{
    // Each build runs every pass: a failure that repeats shows one box at a time.
    for (const plat::Notice& n : notes)
        ReportFailure("build:" + n.text, n.text, n.caption, n.flags);
}

// The entry of dir whose name equals name ignoring case, or empty: the exact spelling when it
// is there, else the first of the matches in byte order, so the choice never depends on the
// order the directory lists them in.
std::string FindIgnoringCase(const std::string& dir, const std::string& name)
{
    std::string found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string entry = e->d_name;
            if (!plat::IEquals(entry, name))
                continue;
            if (entry == name) {
                found = entry;
                break;
            }
            if (found.empty() || entry < found)
                found = entry;
        }
        ::closedir(d);
    }
    return found;
}

// Where an included file is: inside dir only, found as written or else ignoring case.
// Empty with *error set when the name leaves dir.
std::string ResolveInclude(const std::string& dir, std::string name, std::string* error)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t slash = name.find('/', pos);
        std::string part = name.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        if (part == ".." || (pos == 0 && slash == 0)) {
            *error = plat::Utf8Truncate(name + ": outside the program directory", 255);
            return std::string();
        }
        if (slash == std::string::npos)
            break;
        pos = slash + 1;
    }
    if (parts.empty()) {
        *error = plat::Utf8Truncate(name + ": " + std::strerror(ENOENT), 255);
        return std::string();
    }
    std::string path = dir;
    for (const std::string& p : parts)
        path = plat::JoinPath(path, p);
    if (plat::FileExists(path))
        return path;
    std::string cur = dir;
    for (const std::string& p : parts) {
        std::string real = FindIgnoringCase(cur, p);
        if (real.empty())
            return path;  // not found: the open reports it with the name as written
        cur = plat::JoinPath(cur, real);
    }
    return cur;
}

// A file the build must never copy into its page: the page itself and its temporary file
// (an include of its own output would grow the page with every build).
struct BuildTargets {
    struct stat page {};
    struct stat temp {};
    bool havePage = false;
    bool haveTemp = false;
    bool Holds(const struct stat& st) const
    {
        return (havePage && st.st_dev == page.st_dev && st.st_ino == page.st_ino) ||
               (haveTemp && st.st_dev == temp.st_dev && st.st_ino == temp.st_ino);
    }
};

// Opens path for reading only when it is a regular file; -1 with *error set otherwise. The
// open does not block, so a FIFO or a device under the name cannot hold the UI thread.
int OpenRegularFile(const std::string& path, struct stat& st, std::string* error)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *error = FileError(path, errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0) {
        *error = FileError(path, errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISDIR(st.st_mode) ? FileError(path, EISDIR)
                                     : plat::Utf8Truncate(path + ": not a regular file", 255);
        ::close(fd);
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Copies one included file into the page; false when it cannot be read whole.
bool CopyInclude(const std::string& dir, const std::string& name, const BuildTargets& targets, std::string& page,
                 Notes& notes)
{
    std::string error;
    std::string path = ResolveInclude(dir, name, &error);
    if (path.empty()) {
        ShowFileError(notes, error);
        return false;
    }
    struct stat st {};
    int fd = OpenRegularFile(path, st, &error);
    if (fd < 0) {
        ShowFileError(notes, error);
        return false;
    }
    if (targets.Holds(st)) {
        ::close(fd);
        ShowFileError(notes, plat::Utf8Truncate(path + ": the page being built", 255));
        return false;
    }
    std::string data(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != data.size())
        return false;  // a short read is dropped without a message
    page += data;
    return true;
}

// Replaces a line holding include directives by the named files, one after the other. The
// directives are found in the lower-cased copy; the names are taken as written in the line.
void ExpandIncludes(const std::string& dir, const std::string& line, const std::string& lowered,
                    const BuildTargets& targets, std::string& page, Notes& notes)
{
    size_t pos = 0;
    for (;;) {
        size_t at = lowered.find(kInclude, pos);
        if (at == std::string::npos)
            return;
        size_t start = at + kIncludeSkip;
        if (start > lowered.size())
            return;
        size_t close = lowered.find("-->", start);
        if (close == std::string::npos)
            return;
        std::string inner = line.substr(start, close - start);
        size_t quote = inner.find('"');
        if (quote == std::string::npos)
            return;
        if (!CopyInclude(dir, inner.substr(0, quote), targets, page, notes))
            return;
        pos = close + 3;
    }
}

} // namespace

// ---------------------------------------------------------------- CTextLineReader

CTextLineReader::CTextLineReader(int bufferSize)
    : m_nBufferSize(bufferSize < 2 ? 2 : bufferSize), m_buffer(static_cast<size_t>(m_nBufferSize))
{
}

CTextLineReader::~CTextLineReader() { Close(); }

BOOL CTextLineReader::Open(const std::string& path)
{
    Close();
    m_strError.clear();
    m_bWarned = false;
    struct stat st {};
    int fd = OpenRegularFile(path, st, &m_strError);
    if (fd < 0)
        return FALSE;
    // Writers that take the lock wait until the template has been read.
    ::flock(fd, LOCK_SH | LOCK_NB);
    m_fd = fd;
    m_nFileLength = st.st_size;
    return TRUE;
}

void CTextLineReader::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_nValid = m_nPos = 0;
    m_nFilePos = 0;
    m_bEof = false;
    m_nLine = 0;
}

bool CTextLineReader::Fill()
{
    if (m_bEof || m_fd < 0)
        return false;
    m_nPos = 0;
    m_nValid = 0;
    for (;;) {
        ssize_t n = ::read(m_fd, m_buffer.data(), m_buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_bEof = true;
            return false;
        }
        m_nValid = static_cast<int>(n);
        m_nFilePos += n;
        return true;
    }
}

int CTextLineReader::Next()
{
    if (m_nPos >= m_nValid && !Fill())
        return -1;
    return static_cast<unsigned char>(m_buffer[static_cast<size_t>(m_nPos++)]);
}

int CTextLineReader::Peek()
{
    if (m_nPos >= m_nValid && !Fill())
        return -1;
    return static_cast<unsigned char>(m_buffer[static_cast<size_t>(m_nPos)]);
}

UINT CTextLineReader::ReadLine(std::string& text)
{
    text.clear();
    const size_t longest = static_cast<size_t>(m_nBufferSize - 1);
    for (;;) {
        int c = Next();
        if (c < 0) {
            if (!text.empty())
                return ++m_nLine;
            m_nLine = 0;
            return 0;
        }
        if (c == '\r' || c == '\n') {
            bool pair = false;
            int d = Peek();
            if (d == '\r' || d == '\n') {
                Next();
                pair = true;
            }
            if (text.empty()) {
                if (pair)
                    ++m_nLine;
                continue;
            }
            return ++m_nLine;
        }
        text.push_back(static_cast<char>(c));
        if (text.size() >= longest) {
            int d = Peek();
            if (d < 0 || d == '\r' || d == '\n')
                continue;  // the line ends right here: nothing is split
            ++m_nLine;
            // One warning per file read: a line of megabytes is split many times.
            if (m_bWarned)
                return m_nLine;
            m_bWarned = true;
            const std::string warning =
                plat::Format("m_pBuffer overflow in line %u (line length over %d chars)", m_nLine, m_nBufferSize);
            if (m_onWarning)
                m_onWarning(warning);
            else
                plat::MessageBox(warning, "Warning !", plat::MB_OK | plat::MB_ICONWARNING);
            return m_nLine;
        }
    }
}

// ---------------------------------------------------------------- the builder

namespace {

BOOL BuildLocked(const std::string& dir, const std::string& base, Notes& notes)
{
    const std::string templ = plat::JoinPath(dir, base + ".htm");
    const std::string temp = plat::JoinPath(dir, base + ".tmp");
    const std::string page = plat::JoinPath(dir, base + ".shtml");

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        ShowFileError(notes, FileError(temp, errno));
        return FALSE;
    }
    BuildTargets targets;
    targets.haveTemp = ::fstat(fd, &targets.temp) == 0;
    targets.havePage = ::stat(page.c_str(), &targets.page) == 0;
    CTextLineReader reader(kLineBuffer);
    reader.m_onWarning = [&notes](const std::string& text) {
        notes.push_back({text, "Warning !", plat::MB_OK | plat::MB_ICONWARNING});
    };
    if (!reader.Open(templ)) {
        ::close(fd);
        ::unlink(temp.c_str());
        notes.push_back({plat::Format("File Open Error - %s", templ.c_str()), "Tolvane", plat::MB_OK});
        return FALSE;
    }

    std::string out;
    std::string line;
    for (;;) {
        const UINT number = reader.ReadLine(line);
        const std::string lowered = plat::ToLower(line);
        bool linked = false;
        for (const LinkName& link : kLinks) {
            size_t at = lowered.find(link.from);
            if (at != std::string::npos) {
                line.replace(at, std::strlen(link.from), link.to);
                out += line;
                out += '\n';
                linked = true;
                break;
            }
        }
        if (!linked) {
            if (lowered.find(kInclude) != std::string::npos) {
                ExpandIncludes(dir, line, lowered, targets, out, notes);
            } else {
                out += line;
                out += '\n';
            }
        }
        if (number == 0)
            break;
    }
    reader.Close();

    bool ok = plat::WriteAllFd(fd, out) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        // A page that could not be written whole never replaces the old one.
        ::unlink(temp.c_str());
        ShowFileError(notes, FileError(temp, err));
        return FALSE;
    }
    if (::rename(temp.c_str(), page.c_str()) != 0) {
        ShowFileError(notes, FileError(page, errno));
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL BuildWebPage(const std::string& dir, const std::string& base)
{
    Notes notes;
    BOOL ok;
    {
        std::lock_guard lock(g_buildMutex);
        ok = BuildLocked(dir, base, notes);
    }
    ShowNotes(notes);
    return ok;
}

BOOL CMainDoc::GenerateWebPage(const std::string& base)
{
    return BuildWebPage(plat::ProgramDirectory(), base);
}

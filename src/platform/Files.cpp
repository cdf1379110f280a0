/*
 * Holds the path helpers and the file reading and writing built on them. Whole-file writes go
 * through AtomicFile: Open creates a temporary file beside the target, Write fills it, and Commit
 * renames it over the target, so readers see the old content or the new, not a mixture. Failures
 * in the read and write functions return false or -1, leave the reason in errno and, when asked, a
 * text with the path. RemoveStaleTempFiles clears up temporary files left by a process that died
 * before its Commit.
 */
#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
std::mutex g_dirMutex;
std::string g_dirOverride;

std::string ErrnoText(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

} // namespace

// Continues after short writes and interruptions. On false, part of the data may already be in the
// file, which AppendToFile has to undo.
bool WriteAllFd(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;  // a write that takes nothing would otherwise be retried for ever
            return false;
        }
        off += static_cast<size_t>(n);
    }
    return true;
}

// The override wins, then the environment variable, then the directory of the running executable.
// Nothing is cached, so a change shows on the next call.
std::string ProgramDirectory()
{
    {
        std::lock_guard lock(g_dirMutex);
        if (!g_dirOverride.empty())
            return g_dirOverride;
    }
    if (const char* home = std::getenv("TOLVANE_HOME"); home && *home) {
        std::string d = home;
        // Trailing slashes go, but a lone "/" stays: "/opt/x//" becomes "/opt/x".
        while (d.size() > 1 && d.back() == '/')
            d.pop_back();
        return d;
    }
    char buf[PATH_MAX];
    // readlink does not terminate the text, hence the byte held back for the 0 below.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    return DirName(buf);
}

void SetProgramDirectory(const std::string& dir)
{
    std::lock_guard lock(g_dirMutex);
    g_dirOverride = dir;
}

// Follows links, so a dangling link counts as missing; a directory counts as existing.
bool FileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string AbsolutePath(const std::string& path)
{
    if (path.empty())
        return path;
    char buf[PATH_MAX];
    // realpath fails for a path that does not exist. Such a path is only joined to the current
    // directory, and its ".." parts stay: "a/../b" in /w gives "/w/a/../b".
    if (::realpath(path.c_str(), buf))
        return buf;
    if (path[0] == '/')
        return path;
    if (::getcwd(buf, sizeof buf))
        return JoinPath(buf, path);
    return path;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", "a" gives ".", and "/a/" gives "/a".
std::string DirName(const std::string& path)
{
    size_t p = path.find_last_of('/');
    if (p == std::string::npos)
        return ".";
    if (p == 0)
        return "/";
    return path.substr(0, p);
}

std::string BaseName(const std::string& path)
{
    size_t p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string JoinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

// On success the caller owns the descriptor and must close it. The type is checked on the open
// descriptor, not on the path, so the file checked is the file that will be read.
int OpenRegularFile(const std::string& path, long long& size, std::string* error)
{
    size = 0;
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = ErrnoText(path, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved because close may overwrite errno; the same pattern recurs below.
        int e = errno;
        ::close(fd);
        if (error) *error = ErrnoText(path, e);
        errno = e;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (error) *error = S_ISDIR(st.st_mode) ? path + ": Is a directory" : path + ": not a regular file";
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    size = static_cast<long long>(st.st_size);
    return fd;
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error, size_t cap)
{
    out.clear();
    long long size = 0;
    int fd = OpenRegularFile(path, size, error);
    if (fd < 0)
        return false;
    auto tooLarge = [&] {
        ::close(fd);
        out.clear();
        if (error) *error = path + ": larger than " + std::to_string(cap) + " bytes";
        errno = EFBIG;
        return false;
    };
    // Refuses an oversized file before memory is reserved for it. A file of exactly cap bytes
    // passes.
    if (size > 0 && static_cast<unsigned long long>(size) > cap)
        return tooLarge();
    out.reserve(static_cast<size_t>(size));
    char buf[65536];
    // Reads to the end of the file, not up to size, which is only a hint: files under /proc report
    // 0 yet have content.
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            out.clear();
            if (error) *error = ErrnoText(path, e);
            errno = e;
            return false;
        }
        if (n == 0)
            break;
        // The file may grow while it is read: the cap holds for what is read.
        if (out.size() + static_cast<size_t>(n) > cap)
            return tooLarge();
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

std::string FollowLinks(const std::string& path)
{
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        char buf[PATH_MAX];
        ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0)
            return p;
        std::string link(buf, static_cast<size_t>(n));
        // A relative link counts from the directory of the link itself: /a/l pointing to b/c leads
        // to /a/b/c. A target that does not exist is returned too, so that it can be created.
        p = link[0] == '/' ? link : JoinPath(DirName(p), link);
    }
    return p;  // a loop: the rename below fails on it and says so
}

namespace {

constexpr const char* kTempMark = ".tlvtmp.";
constexpr size_t kTempNameKeep = 200;  // of the target's name, so the temporary name fits NAME_MAX

bool SyncDirectory(const std::string& dir)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A rename is an entry in the directory, so the directory needs its own fsync to make it last.
    bool ok = ::fsync(fd) == 0;
    int e = errno;
    ::close(fd);
    errno = e;
    return ok;
}

} // namespace

bool AtomicFile::Fail(const std::string& step, std::string* error)
{
    // Taken before Discard, whose close and unlink may change errno. Callers must therefore have
    // errno set when they get here.
    int e = errno;
    Discard();
    if (error)
        *error = m_path + ": " + (step.empty() ? "" : step + ": ") + std::strerror(e);
    errno = e;
    return false;
}

bool AtomicFile::Open(const std::string& path, unsigned newMode, std::string* error)
{
    // Drops an unfinished earlier write, so one object can be opened again.
    Discard();
    m_path = path;
    // The rename must replace the file a link points to; done on the path itself it would replace
    // the link.
    m_target = FollowLinks(path);
    struct stat st;
    m_existed = ::stat(m_target.c_str(), &st) == 0;
    if (m_existed && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return Fail("", error);
    }
    // An existing file keeps its permissions; newMode counts for new files only. Commit applies
    // the mode with fchmod, which ignores the umask.
    m_mode = m_existed ? (st.st_mode & 07777) : (newMode & 07777);
    m_uid = m_existed ? st.st_uid : 0;
    m_gid = m_existed ? st.st_gid : 0;
    std::string base = BaseName(m_target);
    if (base.size() > kTempNameKeep)
        base.resize(kTempNameKeep);
    // It lies in the target's directory because rename cannot cross file systems. For "a.txt" the
    // name is ".a.txt.tlvtmp." plus six characters; the longest is 1 + 200 + 8 + 6 = 215 bytes.
    // IsTempFileName relies on this form.
    std::string name = JoinPath(DirName(m_target), "." + base + kTempMark + "XXXXXX");
    // mkostemp creates it 0600: a kill while it is being written leaves nothing others can read.
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return Fail("", error);
    m_fd = fd;
    m_temp = name;
    return true;
}

bool AtomicFile::Write(const std::string& data, std::string* error)
{
    // A failed step has already discarded the file, so a later Write or Commit ends here as well.
    if (m_fd < 0) {
        errno = EBADF;
        return Fail("", error);
    }
    return WriteAllFd(m_fd, data) || Fail("", error);
}

bool AtomicFile::Commit(Durability durability, std::string* error)
{
    if (m_fd < 0) {
        errno = EBADF;
        return Fail("", error);
    }
    struct stat own;
    if (::fstat(m_fd, &own) != 0)
        return Fail("", error);
    // Owner before mode: a change of owner clears the set-id bits.
    if (m_existed && (own.st_uid != m_uid || own.st_gid != m_gid) && ::fchown(m_fd, m_uid, m_gid) != 0)
        return Fail("keeping the owner", error);
    if (::fchmod(m_fd, m_mode) != 0)
        return Fail("keeping the mode", error);
    // The data must be on disk before the rename; otherwise a crash could leave the target's name
    // on incomplete content.
    if (durability == Durability::Fsync && ::fsync(m_fd) != 0)
        return Fail("", error);
    int fd = m_fd;
    // Cleared before the close, so that Discard after a failed close does not close the number
    // again, which another thread may have been given by then.
    m_fd = -1;
    if (::close(fd) != 0)
        return Fail("", error);
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0)
        return Fail("", error);
    // The temporary name is gone after the rename; forgetting it keeps Discard from unlinking it.
    m_temp.clear();
    // A failure here returns false although the new content is already in place under the target's
    // name.
    if (durability == Durability::Fsync && !SyncDirectory(DirName(m_target))) {
        int e = errno;
        if (error)
            *error = m_path + ": the directory did not reach the disk: " + std::strerror(e);
        errno = e;
        return false;
    }
    return true;
}

void AtomicFile::Discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
}

bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned newMode, std::string* error,
                     Durability durability)
{
    AtomicFile f;
    return f.Open(path, newMode, error) && f.Write(data, error) && f.Commit(durability, error);
}

bool IsTempFileName(const std::string& name)
{
    const size_t mark = std::strlen(kTempMark);
    // The shortest match is a dot, one character of the name, the mark and six random characters:
    // 1 + 1 + 8 + 6 = 16, as in ".a.tlvtmp.Ab3xY9".
    if (name.size() < 1 + 1 + mark + 6 || name[0] != '.')
        return false;
    const size_t at = name.size() - 6 - mark;
    if (name.compare(at, mark, kTempMark) != 0)
        return false;
    for (size_t i = name.size() - 6; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Age is not checked, so a temporary file still being written would go too: call this before
// writing into these directories starts.
int RemoveStaleTempFiles(const std::vector<std::string>& dirs)
{
    int removed = 0;
    std::vector<std::string> seen;
    for (const std::string& d : dirs) {
        if (d.empty())
            continue;
        // Resolving the path first means a directory named twice, or reached through a link, is
        // scanned once.
        const std::string dir = AbsolutePath(d);
        if (std::find(seen.begin(), seen.end(), dir) != seen.end())
            continue;
        seen.push_back(dir);
        DIR* dp = ::opendir(dir.c_str());
        if (!dp)
            continue;
        while (dirent* e = ::readdir(dp)) {
            if (!IsTempFileName(e->d_name))
                continue;
            struct stat st;
            // Links are not followed, and files of other users stay; the count covers only files
            // really unlinked.
            if (::fstatat(::dirfd(dp), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
                st.st_uid == ::geteuid() && ::unlinkat(::dirfd(dp), e->d_name, 0) == 0)
                ++removed;
        }
        ::closedir(dp);
    }
    return removed;
}

bool AppendToFile(const std::string& path, const std::string& data, std::string* error, unsigned mode,
                  const std::string& prefixWhenEmpty)
{
    auto fail = [&](int e) {
        if (error)
            *error = ErrnoText(path, e);
        errno = e;
        return false;
    };
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(errno);
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return fail(e);
    }
    // The prefix goes out together with the data, so a failure takes both back and a retry finds
    // the file empty and writes the prefix again.
    const bool ok = WriteAllFd(fd, st.st_size == 0 ? prefixWhenEmpty + data : data);
    int e = errno;
    if (!ok) {
        // What got in is cut off again, so the caller can keep the data and retry it whole.
        ::ftruncate(fd, st.st_size);
        ::close(fd);
        return fail(e);
    }
    if (::close(fd) != 0)
        return fail(errno);
    return true;
}

// Holds the whole source in memory, within ReadWholeFile's cap. The source's permissions are not
// copied: an existing target keeps its own and a new one gets kNewFileMode.
bool CopyFile(const std::string& from, const std::string& to, std::string* error, Durability durability)
{
    std::string data;
    if (!ReadWholeFile(from, data, error))
        return false;
    return WriteFileAtomic(to, data, kNewFileMode, error, durability);
}

} // namespace plat

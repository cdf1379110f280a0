#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

bool WriteAllFd(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;  // a write that takes nothing would otherwise be retried for ever
        off += static_cast<size_t>(n);
    }
    return true;
}

std::string ProgramDirectory()
{
    {
        std::lock_guard lock(g_dirMutex);
        if (!g_dirOverride.empty())
            return g_dirOverride;
    }
    if (const char* home = std::getenv("TOLVANE_HOME"); home && *home) {
        std::string d = home;
        while (d.size() > 1 && d.back() == '/')
            d.pop_back();
        return d;
    }
    char buf[PATH_MAX];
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
    if (::realpath(path.c_str(), buf))
        return buf;
    if (path[0] == '/')
        return path;
    if (::getcwd(buf, sizeof buf))
        return JoinPath(buf, path);
    return path;
}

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

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error)
{
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = ErrnoText(path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = errno;
        ::close(fd);
        if (error) *error = S_ISDIR(st.st_mode) ? path + ": Is a directory" : ErrnoText(path, e);
        return false;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int e = errno;
            ::close(fd);
            if (error) *error = ErrnoText(path, e);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, unsigned mode, std::string* error)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (error) *error = path + ": Is a directory";
        return false;
    }
    std::string tmpl = JoinPath(DirName(path), "." + BaseName(path) + ".XXXXXX");
    std::string buf = tmpl;
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = ErrnoText(path, errno);
        return false;
    }
    ::fchmod(fd, mode);
    bool ok = WriteAllFd(fd, data) && ::fsync(fd) == 0;
    int e = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && ::rename(buf.c_str(), path.c_str()) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        ::unlink(buf.c_str());
        if (error) *error = ErrnoText(path, e);
    }
    return ok;
}

bool AppendToFile(const std::string& path, const std::string& data, std::string* error, unsigned mode)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, mode);
    if (fd < 0) {
        if (error) *error = ErrnoText(path, errno);
        return false;
    }
    bool ok = WriteAllFd(fd, data);
    int e = errno;
    ::close(fd);
    if (!ok && error) *error = ErrnoText(path, e);
    return ok;
}

bool CopyFile(const std::string& from, const std::string& to, std::string* error)
{
    std::string data;
    if (!ReadWholeFile(from, data, error))
        return false;
    struct stat st;
    unsigned mode = 0644;
    if (::stat(from.c_str(), &st) == 0)
        mode = st.st_mode & 0777;
    return WriteFileAtomic(to, data, mode, error);
}

} // namespace plat

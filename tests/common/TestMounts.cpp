/*
 * Gives the calling thread a mount namespace of its own and makes file targets that fail in it, by
 * filling up or by refusing writes. Each mount is noted in m_mounts for the destructor, and the
 * first error makes ok() false, so later mount calls do nothing. Construct, mount and destroy on
 * one thread, as unshare and setns act on the calling thread alone.
 */
#include "TestMounts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test {

PrivateMounts::PrivateMounts()
{
    if (::geteuid() != 0) {
        m_error = "not root";
        return;
    }
    m_home = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    if (m_home < 0 || ::unshare(CLONE_NEWNS) != 0) {
        m_error = std::string("unshare: ") + std::strerror(errno);
        return;
    }
    // Nothing mounted here may reach the namespace the rest of the process lives in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        m_error = std::string("make-private: ") + std::strerror(errno);
}

PrivateMounts::~PrivateMounts()
{
    // Newest first, so a mount stacked on another's directory goes before the one below it.
    for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
        ::umount2(it->c_str(), MNT_DETACH);
    if (m_home >= 0) {
        ::setns(m_home, CLONE_NEWNS);
        ::close(m_home);
    }
}

bool PrivateMounts::Tmpfs(const std::string& dir, unsigned sizeKb)
{
    if (!ok())
        return false;
    const std::string opts = "size=" + std::to_string(sizeKb) + "k,mode=0755";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) != 0) {
        m_error = "tmpfs " + dir + ": " + std::strerror(errno);
        return false;
    }
    m_mounts.push_back(dir);
    return true;
}

bool PrivateMounts::ReadOnly(const std::string& dir)
{
    if (!ok())
        return false;
    if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        m_error = "bind " + dir + ": " + std::strerror(errno);
        return false;
    }
    // Noted before the remount, so the destructor also undoes a bind that could not be made
    // read-only. The remount is a step of its own because the bind call ignores the read-only
    // flag.
    m_mounts.push_back(dir);
    if (::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        m_error = "read-only " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string FillUp(const std::string& dir)
{
    const std::string path = dir + "/filler";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::string();
    const std::string block(4096, 'f');
    for (int i = 0; i < (1 << 20); ++i) {  // bounded: 4 GB at most
        // A full file system shows as a short write or -1; both end the loop.
        ssize_t n = ::write(fd, block.data(), block.size());
        if (n < static_cast<ssize_t>(block.size()))
            break;
    }
    ::close(fd);
    return path;
}

bool FreeFromFiller(const std::string& filler, long bytes)
{
    // Cutting 8192 bytes off a 65536-byte filler leaves 57344.
    struct stat st;
    if (::stat(filler.c_str(), &st) != 0 || st.st_size < bytes)
        return false;
    return ::truncate(filler.c_str(), st.st_size - bytes) == 0;
}

} // namespace test

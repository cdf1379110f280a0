/*
 * Finds the directory for a user's runtime files, checks that it is private to that user, and
 * holds a lock on a file for as long as a ProcessLock keeps its descriptor open.
 * UserRuntimeDirectory reports no failure, so CheckPrivateDirectory has to pass before anything in
 * that directory is relied on.
 */
#include "platform/ProcessLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

std::string UserRuntimeDirectory()
{
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        return run;
    // A private directory per user; refused when someone else owns it.
    std::string d = "/tmp/tolvane-" + std::to_string(::getuid());
    ::mkdir(d.c_str(), 0700);
    return d;
}

bool CheckPrivateDirectory(const std::string& dir, std::string& error)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        error = "The runtime directory " + dir + " is missing or not owned by this user.";
        return false;
    }
    // Others who may write there could swap the socket for their own.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        error = "The runtime directory " + dir + " is writable by other users.";
        return false;
    }
    return true;
}

ProcessLock::Result ProcessLock::TryLock(const std::string& path, std::string& error)
{
    Release();
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0) {
        error = "Cannot open " + path + ": " + std::strerror(errno);
        return Result::Failed;
    }
    // flock ties the lock to this open descriptor, so a second ProcessLock on the same path gets
    // Busy too, even within one process.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        return Result::Held;
    // Release closes the descriptor, which may overwrite errno, so the reason is kept first.
    const int err = errno;
    Release();
    if (err == EWOULDBLOCK)
        return Result::Busy;
    error = "Cannot lock " + path + ": " + std::strerror(err);
    return Result::Failed;
}

void ProcessLock::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);  // releases the lock
    m_fd = -1;
}

} // namespace plat

#pragma once
// What the single-instance check needs of the system: the user's private runtime directory and
// an exclusive lock that lasts as long as the process holding it (a crash releases it).
#include <string>

namespace plat {

// $XDG_RUNTIME_DIR, else /tmp/tolvane-UID (created 0700 when missing).
std::string UserRuntimeDirectory();

// True when dir is a directory of this user that nobody else may write; else the reason.
bool CheckPrivateDirectory(const std::string& dir, std::string& error);

class ProcessLock {
public:
    enum class Result { Held, Busy, Failed };
    ProcessLock() = default;
    ~ProcessLock() { Release(); }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Opens path (0600, never through a symbolic link) and takes its lock without waiting:
    // Held, Busy when another process holds it, or Failed with the reason.
    Result TryLock(const std::string& path, std::string& error);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace plat

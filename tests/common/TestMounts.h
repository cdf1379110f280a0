#pragma once
// Mounts only the calling thread sees, so file tests can make a real target fail: a tiny
// tmpfs that fills up, a read-only bind mount. The thread moves into a mount namespace of
// its own (root only, as CI runs); the destructor unmounts, moves it back, and the
// namespace goes with it. Declare it after the TempDir it mounts into.
#include <string>
#include <vector>

namespace test {

class PrivateMounts {
public:
    PrivateMounts();
    ~PrivateMounts();
    PrivateMounts(const PrivateMounts&) = delete;
    PrivateMounts& operator=(const PrivateMounts&) = delete;

    bool ok() const { return m_home >= 0 && m_error.empty(); }
    const std::string& error() const { return m_error; }
    // A tmpfs of sizeKb on dir (which must exist).
    bool Tmpfs(const std::string& dir, unsigned sizeKb);
    // dir bound read-only onto itself.
    bool ReadOnly(const std::string& dir);

private:
    int m_home = -1;
    std::string m_error;
    std::vector<std::string> m_mounts;
};

// Writes a filler file in dir until its file system takes no more; the filler's path.
std::string FillUp(const std::string& dir);
// Frees about bytes of a FillUp filler (whole pages) by cutting its end off.
bool FreeFromFiller(const std::string& filler, long bytes);

} // namespace test

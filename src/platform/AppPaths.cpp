/*
 * Keeps one process-wide path string behind a mutex, made absolute when it is set.
 */
#include "platform/AppPaths.h"

#include "platform/Files.h"

#include <climits>
#include <mutex>
#include <unistd.h>

namespace plat {

namespace {
std::mutex g_mutex;
std::string g_configPath;
} // namespace

void SetConfigPath(const std::string& name)
{
    std::string path = name;
    // An empty name stays empty, and a relative one is kept as given when getcwd fails.
    if (!name.empty() && name[0] != '/') {
        char buf[PATH_MAX];
        if (::getcwd(buf, sizeof buf))
            path = JoinPath(buf, name);
    }
    std::lock_guard lock(g_mutex);
    g_configPath = path;
}

std::string ConfigPath()
{
    std::lock_guard lock(g_mutex);
    return g_configPath;
}

} // namespace plat

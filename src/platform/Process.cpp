/*
 * Runs programs directly, without a shell, and learns of their end by polling. The words from
 * SplitCommand can go to SpawnProgram, whose pid is then polled with ChildEnded or waited for with
 * WaitChildPumping, which keeps the thread's events going. Seeing the end also reaps the child, so
 * its status can be had only once and the pid must not be used afterwards.
 */
#include "platform/Process.h"

#include "platform/Messages.h"
#include "platform/QtText.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace plat {

std::vector<std::string> SplitCommand(const std::string& command)
{
    std::vector<std::string> out;
    const QStringList parts = QProcess::splitCommand(Q(command));
    out.reserve(static_cast<size_t>(parts.size()));
    for (const QString& p : parts)
        out.push_back(p.toUtf8().toStdString());
    return out;
}

bool SpawnProgram(const std::vector<std::string>& args, int& pid, std::string* error)
{
    pid = -1;
    if (args.empty() || args[0].empty()) {
        if (error)
            *error = "no program";
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // The pointers borrow the strings in args, which must stay unchanged until the spawn call
    // returns.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Whatever this process holds open (sockets, logs, the event queue) stays with us, and a
    // chatty program does not fill our output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Actions run in the order added: stderr copies the already redirected stdout, then everything
    // from 3 up is closed. Stdin is inherited.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with the default signal dispositions and an empty mask.
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    // Ignored signals and the mask would otherwise survive the exec.
    for (int sig : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        sigaddset(&reset, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &reset);
    // Without these flags the mask and the default set above are not applied.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    // The error comes back as the result, not in errno, so strerror gets rc.
    const int rc = ::posix_spawnp(&child, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error)
            *error = std::strerror(rc);
        return false;
    }
    pid = child;
    return true;
}

bool ChildEnded(int pid, int* status)
{
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0)
        return false;
    if (status)
        *status = st;
    // In the second case *status is 0, which is no proof of a clean exit.
    return true;  // ended, or not our child any more
}

// False means only that waiting stopped: the child is neither killed nor reaped. Closing and
// giveUp are tested before each poll, so they win even over a child that has just ended. Handlers
// may run inside this call.
bool WaitChildPumping(int pid, int* status, const std::function<bool()>& giveUp)
{
    while (!g_bAppClosing.load() && !(giveUp && giveUp())) {
        if (ChildEnded(pid, status))
            return true;
        WaitPumpingMessages(10);
    }
    return false;
}

} // namespace plat

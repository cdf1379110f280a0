// Programs started without a shell: their arguments arrive as text, they inherit nothing
// but the three standard descriptors, and the pumping wait keeps events flowing.
#include "TestSupport.h"
#include "platform/Messages.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The table compares whole argument lists. Inside quotes, three quotes in a row give one literal
// quote, so the third row yields say "hi" as a single argument. Shell signs such as ; and | are
// plain words, and an empty line gives an empty list, not one empty argument.
TEST(SplitCommand, QuotesGroupAndNothingIsInterpreted)
{
    struct Row {
        const char* line;
        std::vector<std::string> args;
    } rows[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog   \"two words\"  x", {"prog", "two words", "x"}},
        {"prog \"say \"\"\"hi\"\"\"\"", {"prog", "say \"hi\""}},
        {"prog ; rm -rf / $(id) `id` | cat", {"prog", ";", "rm", "-rf", "/", "$(id)", "`id`", "|", "cat"}},
        {"", {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(plat::SplitCommand(r.line), r.args) << r.line;
}

// Each test gets a fixture of its own, and with it a directory of its own for the script and its
// output.
class Programs : public ::testing::Test {
protected:
    // A script that writes its arguments, one a line, and its open descriptors to a file.
    std::string Script(const std::string& body)
    {
        // The name is fixed, so a second script in the same test would replace the first.
        const std::string path = m_dir.file("prog.sh");
        test::WriteFile(path, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    test::TempDir m_dir;
};

TEST_F(Programs, ArgumentsArriveAsText)
{
    const std::string out = m_dir.file("out.txt");
    const std::string prog = Script("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out + "'\n");
    int pid = -1;
    // The script's path goes into the command unquoted, so it must hold no blanks or it would be
    // split.
    ASSERT_TRUE(plat::SpawnProgram(plat::SplitCommand(prog + " \"a b\" ; $(id) 'q'"), pid));
    int status = -1;
    ASSERT_TRUE(plat::WaitChildPumping(pid, &status));
    EXPECT_TRUE(WIFEXITED(status));
    // Double quotes group "a b" into one argument, while single quotes mean nothing to the
    // splitter and stay part of 'q'.
    EXPECT_EQ(test::ReadFile(out), "a b\n;\n$(id)\n'q'\n");
}

TEST_F(Programs, TheChildHoldsOnlyTheStandardDescriptors)
{
    // A descriptor of ours without close-on-exec must not reach the child.
    const int leak = ::fcntl(::open("/dev/null", O_RDONLY), F_DUPFD, 50);
    // F_DUPFD picks the lowest free number from 50 up. A failed open passes -1 on and fails here
    // too.
    ASSERT_GE(leak, 50);
    int pid = -1;
    ASSERT_TRUE(plat::SpawnProgram({"sleep", "2"}, pid));
    std::vector<std::string> fds;
    // The child's table, read once it sleeps: right after exec the loader still holds the
    // libraries it maps open, so a table read then shows their descriptor too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::ScaledMs(5000));
    bool asleep = false;
    while (!asleep && std::chrono::steady_clock::now() < deadline) {
        // The kernel puts the number of the system call a blocked process is in first in this
        // file. For a running process it writes a word instead, which does not parse as a number,
        // so the loop tries again.
        std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
        long nr = -1;
        // Either call may be behind sleep, depending on the C library and the architecture.
        asleep = (call >> nr) && (nr == SYS_clock_nanosleep || nr == SYS_nanosleep);
        if (!asleep)
            ::usleep(10000);
    }
    ASSERT_TRUE(asleep) << "the child never reached its sleep";
    DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            fds.push_back(e->d_name);
    ::closedir(d);
    ::close(leak);
    // readdir promises no order, so the names are sorted before they are compared.
    std::sort(fds.begin(), fds.end());
    EXPECT_EQ(fds, (std::vector<std::string> {"0", "1", "2"}));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST_F(Programs, TheChildsOutputGoesToDevNull)
{
    const std::string out = m_dir.file("out.txt");
    // $$ stays the script's own process id inside $(...), so readlink sees the script's
    // descriptors and not the pipe of the substitution. The answers go to a file because the
    // standard output is the thing under test.
    const std::string prog = Script("a=$(readlink /proc/$$/fd/1)\nb=$(readlink /proc/$$/fd/2)\n"
                                    "printf '%s\\n%s\\n' \"$a\" \"$b\" > '" + out + "'\necho noise\necho noise >&2\n");
    int pid = -1;
    ASSERT_TRUE(plat::SpawnProgram({prog}, pid));
    ASSERT_TRUE(plat::WaitChildPumping(pid));
    EXPECT_EQ(test::ReadFile(out), "/dev/null\n/dev/null\n");
}

TEST_F(Programs, AMissingProgramIsNotStarted)
{
    int pid = -1;
    std::string error;
    EXPECT_FALSE(plat::SpawnProgram({m_dir.file("no-such-program")}, pid, &error));
    EXPECT_FALSE(error.empty());
    // An empty argument list names no program and is refused; the error text is optional.
    EXPECT_FALSE(plat::SpawnProgram({}, pid));
}

TEST_F(Programs, TheWaitDispatchesEventsUntilTheChildEndsAndEndsOnClosing)
{
    int pid = -1;
    ASSERT_TRUE(plat::SpawnProgram({"sleep", "1"}, pid));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(plat::WaitChildPumping(pid));
    // The child started before t0 was taken, so slightly less than its full second may be
    // measured.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    // A 50 ms timer fires about 20 times in one second; half of that is enough to prove that
    // events were served.
    EXPECT_GE(ticks, 10);

    // This child outlasts the test by far, so only the closing can end the wait early.
    ASSERT_TRUE(plat::SpawnProgram({"sleep", "30"}, pid));
    plat::AppSession session;
    QTimer::singleShot(200, [&] { session.Close(); });
    const auto t1 = std::chrono::steady_clock::now();
    // False means that the child was still running when the wait gave up, so the test kills and
    // reaps it itself.
    EXPECT_FALSE(plat::WaitChildPumping(pid));
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(200 + test::ScaledMs(1800)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

// The built program on the test network's client side checks a service of the target after
// each pass; SIGTERM at any moment of the check ends the program at once and cleanly.
#include "TestNet.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using namespace std::chrono;

TEST(ServiceCheckProgram, SigtermDuringAServiceCheckEndsTheProgramWithinTwoSeconds)
{
    ASSERT_TRUE(test::IsRoot()) << "the test network and the program's pings need root";
    test::TestNet net;
    ASSERT_TRUE(net.ok()) << net.error();
    test::NetnsScope scope(net.client());  // the program starts in the client's namespace
    ASSERT_TRUE(scope.ok());
    std::mt19937 random(1216);
    std::uniform_int_distribution<int> moment(0, 900);
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Even tries: the service's SYNs vanish and the check waits in its connect. Odd tries:
        // the port refuses at once and the check waits out the rest of its 15 s interval.
        const bool dropped = attempt % 2 == 0;
        SCOPED_TRACE(std::string(dropped ? "connect" : "interval") + " #" + std::to_string(attempt));
        test::TempDir home;
        test::WriteFile(home.file("tolvane.tlk"),
                        test::ReadFile(std::string(TOLVANE_BINARY_DIR) + "/home/tolvane.tlk"));
        ::mkdir(home.file("run").c_str(), 0700);
        ::mkdir(home.file("cfg").c_str(), 0700);
        const std::string port = dropped ? std::to_string(test::TestNet::kDroppedPort) : "10";
        test::WriteFile(home.file("demo.tln"),
                        test::DemoConfig({{"AutoStart", "Y"}, {"WebServer", "N"}, {"ContinuousLoop", "Y"},
                                          {"TimeInterval", "15 Seconds"}, {"CheckService", "Y"},
                                          {"Port00", port}, {"Service00", "FTP"},
                                          {"IP000", std::string(test::TestNet::kTargetAddr) + "~target~N~0~0~Normal"},
                                          {"IP001", ""}, {"IP002", ""}, {"IP003", ""}, {"PS000", "Y"}}));
        const long opens = test::TestNet::SnmpCounter(net.client(), "Tcp:", "ActiveOpens");
        const pid_t pid = test::SpawnProgram(home, home.path(), "offscreen");
        ASSERT_GT(pid, 0);
        // The check is under way once its connect has gone out.
        bool checking = false;
        for (auto until = steady_clock::now() + milliseconds(test::ScaledMs(20000)); !checking && steady_clock::now() < until;) {
            checking = test::TestNet::SnmpCounter(net.client(), "Tcp:", "ActiveOpens") > opens;
            if (!checking)
                std::this_thread::sleep_for(milliseconds(20));
        }
        if (!checking) {
            test::StopProgram(pid, 10000);
            FAIL() << "no service check began\n" << test::ReadFile(home.file("program.log"));
        }
        std::this_thread::sleep_for(milliseconds(moment(random)));
        const test::ProgramEnd end = test::StopProgram(pid, test::ScaledMs(2000), test::ShutdownMark(home));
        const std::string log = test::ReadFile(home.file("program.log"));
        ASSERT_TRUE(end.ended) << log;
        ASSERT_TRUE(WIFEXITED(end.status)) << "signal " << (WIFSIGNALED(end.status) ? WTERMSIG(end.status) : 0)
                                           << "\n" << log;
        ASSERT_EQ(WEXITSTATUS(end.status), 0) << log;
    }
}

} // namespace

#pragma once
// The built program run as an operator would, on a program directory of its own.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

namespace apprun {

// The program directory in home: the demo configuration with keys replaced.
inline void LayOut(const test::TempDir& home, const std::vector<std::pair<std::string, std::string>>& keys)
{
    test::WriteFile(home.file("tolvane.tlk"), test::ReadFile(std::string(TOLVANE_BINARY_DIR) + "/home/tolvane.tlk"));
    ::mkdir(home.file("run").c_str(), 0700);
    ::mkdir(home.file("cfg").c_str(), 0700);
    test::WriteFile(home.file("demo.tln"), test::DemoConfig(keys));
}

// The built program on that directory, its output in program.log; -1 when it did not start.
inline pid_t Spawn(const test::TempDir& home)
{
    return test::SpawnProgram(home, home.path(), "offscreen");
}

// SIGTERM: the program's shutdown must be over within 2 s (scaled), and it must end with status
// 0, the sanitizers' exit checks passed.
inline void End(const test::TempDir& home, pid_t pid)
{
    const int bound = test::ScaledMs(2000);
    const test::ProgramEnd end = test::StopProgram(pid, bound, test::ShutdownMark(home));
    EXPECT_TRUE(end.ended) << "SIGTERM did not end the program within " << bound << " ms";
    EXPECT_TRUE(end.ended && WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0)
        << "status " << end.status << "\n" << test::ReadFile(home.file("program.log"));
    EXPECT_LT(end.tookMs, bound + 100);
}

// Waits until pred holds, at most limit times the test-time scale.
inline bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit * test::TimeScale();
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace apprun

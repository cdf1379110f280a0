// The libraries' arrows run down only: nothing below the application includes its headers
// (the views reach the command ids they handle below them).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

TEST(Layers, NothingBelowTheApplicationIncludesIt)
{
    const fs::path src = fs::path(TOLVANE_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src / "views"));
    const std::regex include(R"re(^\s*#\s*include\s*"app/)re");
    std::vector<std::string> upward;
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(src)) {
        const fs::path rel = fs::relative(e.path(), src);
        if (!e.is_regular_file() || rel.begin()->string() == "app")
            continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".h" && ext != ".cpp")
            continue;
        ++files;
        std::ifstream in(e.path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (std::regex_search(line, include))
                upward.push_back(rel.string() + ":" + std::to_string(n) + ": " + line);
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(upward.empty()) << ::testing::PrintToString(upward);
}

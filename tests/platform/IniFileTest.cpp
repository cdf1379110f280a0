#include "platform/IniFile.h"
#include "platform/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using plat::IniText;

TEST(IniText, ReadsCaseInsensitiveFirstOccurrence)
{
    IniText ini("[Config]\r\nRetry=3\r\nretry=9\r\n[config]\r\nTimeOut=700\r\n");
    EXPECT_EQ(ini.Get("CONFIG", "RETRY", "x"), "3");
    // Only the first section of a name counts.
    EXPECT_EQ(ini.Get("config", "TimeOut", "def"), "def");
}

TEST(IniText, EmptyValueIsNotTheDefault)
{
    IniText ini("[A]\nKey=\nOther = spaced value  \n");
    EXPECT_EQ(ini.Get("A", "Key", "default"), "");
    EXPECT_EQ(ini.Get("A", "Missing", "default"), "default");
    EXPECT_EQ(ini.Get("A", "Other", ""), "spaced value");
}

TEST(IniText, ValueLimitKeepsUtf8Whole)
{
    std::string v(253, 'a');
    v += "\xC3\xA9";  // a two-byte sequence that would straddle byte 254
    IniText ini("[A]\nK=" + v + "\n");
    std::string got = ini.Get("A", "K", "");
    EXPECT_EQ(got.size(), 253u);
    EXPECT_EQ(ini.Get("A", "K", "", 255), v);
    IniText plain("[A]\nK=" + std::string(300, 'b') + "\n");
    EXPECT_EQ(plain.Get("A", "K", "").size(), 254u);
}

struct SetCase {
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

class IniSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(IniSet, WritesInPlaceOrAppends)
{
    const auto& c = GetParam();
    IniText ini(c.before);
    ini.Set(c.section, c.key, c.value);
    EXPECT_EQ(ini.Text(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniSet, ::testing::Values(
    SetCase {"[A]\r\nK=1\r\nL=2\r\n", "a", "k", "5", "[A]\r\nk=5\r\nL=2\r\n"},
    SetCase {"[A]\r\nK=1\r\n\r\n[B]\r\nX=1\r\n", "A", "New", "v", "[A]\r\nK=1\r\nNew=v\r\n\r\n[B]\r\nX=1\r\n"},
    SetCase {"[A]\nK=1\n", "B", "X", "", "[A]\nK=1\n[B]\nX=\n"},
    SetCase {"[A]\nK=1", "A", "L", "2", "[A]\nK=1\nL=2\n"},
    SetCase {"", "S", "K", "v", "[S]\r\nK=v\r\n"},
    SetCase {"; note\n[A]\n", "A", "K", "v", "; note\n[A]\nK=v\n"}));

TEST(ProfileFile, WriteThenReadBack)
{
    test::TempDir dir;
    std::string path = dir.file("x.tln");
    ASSERT_TRUE(plat::WriteProfileString("Configuration", "Retry", "4", path));
    ASSERT_TRUE(plat::WriteProfileString("Configuration", "TimeOut", "900", path));
    EXPECT_EQ(plat::GetProfileString("configuration", "retry", "3", path), "4");
    EXPECT_EQ(test::ReadFile(path), "[Configuration]\r\nRetry=4\r\nTimeOut=900\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProfileFile, FailedWriteLeavesOldFile)
{
    test::TempDir dir;
    std::string path = dir.file("dir.tln");
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    std::string err;
    EXPECT_FALSE(plat::WriteProfileString("A", "K", "v", path, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(plat::FileExists(path));
}

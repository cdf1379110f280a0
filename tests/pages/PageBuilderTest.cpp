// Page builder: template to page, byte for byte.
#include "monitor/MainDoc.h"
#include "monitor/PageBuilder.h"
#include "platform/Files.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace {

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores. A slash in a key of `files` asks for a subdirectory, and
// the notices must match in number and order.
struct PageCase {
    const char* name;
    std::string templ;
    std::map<std::string, std::string> files;  // beside the template
    std::string expected;
    std::vector<std::string> notices;          // "{dir}" stands for the directory
};

// Each search starts again from the front, so `dir` must not contain "{dir}" itself or the loop
// would not end.
std::string Expand(std::string s, const std::string& dir)
{
    for (size_t p; (p = s.find("{dir}")) != std::string::npos;)
        s.replace(p, 5, dir);
    return s;
}

// The longest piece of a line that is written whole; one more character splits it. It must stay
// above kCases, whose initialisers use it and run in order of definition.
const std::string kX2047(2047, 'X');

const PageCase kCases[] = {
    {"LinkCaseFolding", "<a href=\"Fails.HTM\">Fails</a> <a href=\"DEFAULT.htm\">x</a>\n", {},
     "<a href=\"fails.shtml\">Fails</a> <a href=\"DEFAULT.htm\">x</a>\n\n", {}},
    {"LinksTriedInOrder", "<a href=\"default.htm\"></a><a href=\"graph.htm\"></a>\n", {},
     "<a href=\"default.htm\"></a><a href=\"graph.shtml\"></a>\n\n", {}},
    {"LinkAndIncludeOnOneLine", "<a href=\"statistc.htm\">S</a><!--# include virtual=\"pinglist.htm\" -->\n",
     {{"pinglist.htm", "ROWS"}}, "<a href=\"statistc.shtml\">S</a><!--# include virtual=\"pinglist.htm\" -->\n\n", {}},
    {"TwoIncludes", "<html>\n<b><!--# include virtual=\"a.htm\" --> and <!--# include virtual=\"b.htm\" --></b>\n</html>\n",
     {{"a.htm", "AAA\n"}, {"b.htm", "BBB"}}, "<html>\nAAA\nBBB</html>\n\n", {}},
    {"BlankLinesDropped", "a\n\n\nb\r\n\r\n\r\nc\n", {}, "a\nb\nc\n\n", {}},
    {"LastLineWithoutEnd", "only line", {}, "only line\n\n", {}},
    {"EmptyTemplate", "", {}, "\n", {}},
    {"MissingInclude", "x\n<!--# include virtual=\"None.htm\" --><!--# include virtual=\"a.htm\" -->\ny\n",
     {{"a.htm", "A"}}, "x\ny\n\n", {"Error: {dir}/None.htm: No such file or directory\r\n"}},
    {"LongLineSplit", std::string(2048, 'X') + "\nz\n", {}, kX2047 + "\nX\nz\n\n",
     {"m_pBuffer overflow in line 1 (line length over 2048 chars)"}},
    {"LongestLineKeptWhole", kX2047 + "\n" + kX2047, {}, kX2047 + "\n" + kX2047 + "\n\n", {}},
    {"BlankPairsCountInWarning", "a\r\n\r\n" + std::string(2050, 'Y'), {},
     "a\n" + std::string(2047, 'Y') + "\nYYY\n\n", {"m_pBuffer overflow in line 3 (line length over 2048 chars)"}},
    {"FourLineEndPairs", "a\r\nb\n\rc\r\rd\n\ne\rf\ng", {}, "a\nb\nc\nd\ne\nf\ng\n\n", {}},
    {"IncludeKeepsCrLf", "<table>\n<!--# include virtual=\"rows.htm\"-->\n</table>\n",
     {{"rows.htm", "<tr><td>1\r\n<tr><td>2\r\n"}}, "<table>\n<tr><td>1\r\n<tr><td>2\r\n</table>\n\n", {}},
    {"IncludeNameIgnoresCase", "<!--# include virtual=\"PingList.htm\" -->\n",
     {{"PingList.HTM", "P"}}, "P\n", {}},
    {"IncludeBackslashFolder", "<!--# include virtual=\"Sub\\Rows.htm\" -->\n", {{"sub/ROWS.htm", "R"}}, "R\n", {}},
    {"IncludeOutsideRefused", "<!--# include virtual=\"../outside.htm\" -->\nok\n", {}, "ok\n\n",
     {"Error: ../outside.htm: outside the program directory\r\n"}},
    {"LongLineWarnsOnce", std::string(5000, 'L') + "\n" + std::string(2100, 'M') + "\n", {},
     std::string(2047, 'L') + "\n" + std::string(2047, 'L') + "\n" + std::string(906, 'L') + "\n" +
         std::string(2047, 'M') + "\n" + std::string(53, 'M') + "\n\n",
     {"m_pBuffer overflow in line 1 (line length over 2048 chars)"}},
    {"OwnPageNeverIncluded", "a\n<!--# include virtual=\"default.shtml\" -->\nb\n", {}, "a\nb\n\n",
     {"Error: {dir}/default.shtml: the page being built\r\n"}},
    {"OwnTemporaryNeverIncluded", "a\n<!--# include virtual=\"default.tmp\" -->\nb\n", {}, "a\nb\n\n",
     {"Error: {dir}/default.tmp: the page being built\r\n"}},
    {"IncludeOfADirectoryRefused", "<!--# include virtual=\"sub/\" -->\nz\n", {{"sub/x", "x"}}, "z\n\n",
     {"Error: {dir}/sub: Is a directory\r\n"}},
    {"SeveralCaseMatchesTakeTheFirstInByteOrder", "<!--# include virtual=\"Pinglist.htm\" -->\n",
     {{"PingList.htm", "second"}, {"PINGLIST.htm", "first"}, {"pingList.htm", "third"}}, "first\n", {}},
    {"TheNameAsWrittenWinsOverOtherCases", "<!--# include virtual=\"PingList.htm\" -->\n",
     {{"PingList.htm", "second"}, {"PINGLIST.htm", "first"}, {"pinglist.htm", "lower"}}, "second\n", {}},
    {"IncludeWithoutCloseDropped", "<!--# include virtual=\"a.htm\"\nnext\n", {{"a.htm", "A"}}, "next\n\n", {}},
};

// Runs each row in a new directory with its own recorder of notices.
class PageBuilderGolden : public ::testing::TestWithParam<PageCase> {
protected:
    void SetUp() override { plat::SetNotifier(&m_notes); }
    // The notifier is a global pointer to a member, so it must be cleared before the fixture is
    // destroyed.
    void TearDown() override { plat::SetNotifier(nullptr); }
    plat::RecordingNotifier m_notes;
    test::TempDir m_dir;
};

TEST_P(PageBuilderGolden, WritesExactBytes)
{
    const PageCase& c = GetParam();
    test::WriteFile(m_dir.file("default.htm"), c.templ);
    for (const auto& [name, data] : c.files) {
        // Creates a single directory level, which is enough for names such as sub/x; deeper paths
        // would need more calls.
        if (name.find('/') != std::string::npos)
            ::mkdir(plat::DirName(m_dir.file(name)).c_str(), 0755);
        test::WriteFile(m_dir.file(name), data);
    }
    // With an old page in place, a build that wrote nothing would fail the comparison. It also
    // gives OwnPageNeverIncluded a file that exists, so its refusal cannot come from a missing
    // one.
    test::WriteFile(m_dir.file("default.shtml"), "OLD PAGE");
    ASSERT_TRUE(BuildWebPage(m_dir.path(), "default"));
    EXPECT_EQ(test::ReadFile(m_dir.file("default.shtml")), c.expected);
    // The page is written under this name first and then renamed, so nothing may be left here
    // after success.
    EXPECT_FALSE(plat::FileExists(m_dir.file("default.tmp")));
    std::vector<std::string> texts;
    for (const auto& n : m_notes.Notices())
        texts.push_back(n.text);
    std::vector<std::string> expected;
    for (const auto& n : c.notices)
        expected.push_back(Expand(n, m_dir.path()));
    // Comparing whole lists catches an extra, missing or reordered notice, including any in rows
    // that expect none.
    EXPECT_EQ(texts, expected);
}

// The generator makes a failing row show up by name, as in WritesExactBytes/EmptyTemplate, where
// gtest would otherwise print an index.
INSTANTIATE_TEST_SUITE_P(Table, PageBuilderGolden, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// For builds that need their own setup or are meant to fail. TearDown undoes both the notifier and
// the program directory, since these are global and would carry over into later tests.
class PageBuilderFailure : public ::testing::Test {
protected:
    void SetUp() override { plat::SetNotifier(&m_notes); }
    void TearDown() override
    {
        plat::SetNotifier(nullptr);
        plat::SetProgramDirectory("");
    }
    plat::RecordingNotifier m_notes;
    test::TempDir m_dir;
};

// A template that cannot be opened must end the build before the old page is touched, with exactly
// one notice and no temporary file.
TEST_F(PageBuilderFailure, MissingTemplateKeepsOldPage)
{
    test::WriteFile(m_dir.file("fails.shtml"), "OLD PAGE");
    EXPECT_FALSE(BuildWebPage(m_dir.path(), "fails"));
    EXPECT_EQ(test::ReadFile(m_dir.file("fails.shtml")), "OLD PAGE");
    EXPECT_FALSE(plat::FileExists(m_dir.file("fails.tmp")));
    auto notes = m_notes.Notices();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "File Open Error - " + m_dir.file("fails.htm"));
}

TEST_F(PageBuilderFailure, UnwritableDirectoryShowsErrorAndKeepsPage)
{
    test::WriteFile(m_dir.file("graph.htm"), "x\n");
    // A directory where the temporary page would go cannot be opened for writing.
    ::mkdir(m_dir.file("graph.tmp").c_str(), 0755);
    // A directory in the way stops root too, for whom taking away write permission would change
    // nothing.
    EXPECT_FALSE(BuildWebPage(m_dir.path(), "graph"));
    EXPECT_FALSE(plat::FileExists(m_dir.file("graph.shtml")));
    auto notes = m_notes.Notices();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].text, "Error: " + m_dir.file("graph.tmp") + ": Is a directory\r\n");
}

TEST_F(PageBuilderFailure, RenameFailureKeepsTemporaryAndReports)
{
    test::WriteFile(m_dir.file("bandwdth.htm"), "x\n");
    ::mkdir(m_dir.file("bandwdth.shtml").c_str(), 0755);
    // A file cannot be renamed onto a directory, and this entry also keeps the directory from
    // being removed with a plain rmdir.
    test::WriteFile(m_dir.file("bandwdth.shtml/keep"), "k");
    EXPECT_FALSE(BuildWebPage(m_dir.path(), "bandwdth"));
    // The finished page survives in the temporary file, so only the last step is lost.
    EXPECT_EQ(test::ReadFile(m_dir.file("bandwdth.tmp")), "x\n\n");
    auto notes = m_notes.Notices();
    ASSERT_EQ(notes.size(), 1u);
    // rfind from position 0 tests for a prefix; the system's error text after it is left open.
    EXPECT_EQ(notes[0].text.rfind("Error: " + m_dir.file("bandwdth.shtml") + ": ", 0), 0u);
}

TEST_F(PageBuilderFailure, DocumentBuildsInProgramDirectory)
{
    // GenerateWebPage takes only a page name, so this setting is what tells it where to find the
    // template and its include.
    plat::SetProgramDirectory(m_dir.path());
    test::WriteFile(m_dir.file("remotetl.htm"), "<!--# include virtual=\"pingfail.htm\" -->\n");
    test::WriteFile(m_dir.file("pingfail.htm"), "<table></table>\n");
    CMainDoc doc;
    EXPECT_TRUE(doc.GenerateWebPage("remotetl"));
    EXPECT_EQ(test::ReadFile(m_dir.file("remotetl.shtml")), "<table></table>\n\n");
    EXPECT_TRUE(m_notes.Notices().empty());
}

TEST_F(PageBuilderFailure, OverLongLineWarnsWithItsTitleAndIcon)
{
    test::WriteFile(m_dir.file("statistc.htm"), std::string(3000, 'w'));
    // An over-long line is a warning and not a failure: the build still returns TRUE.
    EXPECT_TRUE(BuildWebPage(m_dir.path(), "statistc"));
    auto notes = m_notes.Notices();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].caption, "Warning !");
    EXPECT_EQ(notes[0].flags, plat::MB_OK | plat::MB_ICONWARNING);
}

// A message box runs an event loop; a page write let in by it must find no build half done.
class RebuildingNotifier : public plat::INotifier {
public:
    explicit RebuildingNotifier(std::string dir) : m_dir(std::move(dir)) {}
    int Show(const plat::Notice& n) override
    {
        // Recorded before the nested build starts, so a box opened by that build would find a size
        // of 2 and not start another one. Without this order the builds would nest without end.
        texts.push_back(n.text);
        if (texts.size() == 1)
            nested = BuildWebPage(m_dir, "default");
        return plat::IDOK;
    }
    std::vector<std::string> texts;
    BOOL nested = FALSE;
private:
    std::string m_dir;
};

TEST_F(PageBuilderFailure, PageWriteDuringMessageBoxBuildsWhole)
{
    RebuildingNotifier rebuild(m_dir.path());
    // Takes the place of the fixture's recorder, so this test's notices land in rebuild.texts.
    plat::SetNotifier(&rebuild);
    // The missing include is what opens the box, and with it the nested build of the same page.
    test::WriteFile(m_dir.file("default.htm"), "a\n<!--# include virtual=\"gone.htm\" -->\nb\n");
    EXPECT_TRUE(BuildWebPage(m_dir.path(), "default"));
    // Both builds share one page and one temporary name; both succeeding, with no temporary left,
    // shows that neither disturbed the other.
    EXPECT_TRUE(rebuild.nested);
    // The nested build fails the same way; its box would open on top of the first one.
    EXPECT_EQ(rebuild.texts.size(), 1u);
    EXPECT_EQ(test::ReadFile(m_dir.file("default.shtml")), "a\nb\n\n");
    EXPECT_FALSE(plat::FileExists(m_dir.file("default.tmp")));
}

// A FIFO never blocks the build: it is refused after a non-blocking open. Before that, an open
// of a FIFO without a writer hung for ever; the alarm turns such a hang into a failure.
TEST_F(PageBuilderFailure, FifoIncludeAndFifoTemplateAreRefusedAtOnce)
{
    // The same kind of file is tried in both roles: as an include it is left out and the page is
    // still built, as a template it fails the build.
    ASSERT_EQ(::mkfifo(m_dir.file("pinglist.htm").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(m_dir.file("fails.htm").c_str(), 0644), 0);
    test::WriteFile(m_dir.file("default.htm"), "a\n<!--# include virtual=\"pinglist.htm\" -->\nb\n");
    ::alarm(static_cast<unsigned>(test::ScaledMs(20000) / 1000));
    // The alarm covers both builds, 20 seconds before scaling, and its signal ends the whole test
    // process unless it is cancelled below.
    EXPECT_TRUE(BuildWebPage(m_dir.path(), "default"));
    EXPECT_FALSE(BuildWebPage(m_dir.path(), "fails"));
    ::alarm(0);
    EXPECT_EQ(test::ReadFile(m_dir.file("default.shtml")), "a\nb\n\n");
    auto notes = m_notes.Notices();
    ASSERT_EQ(notes.size(), 2u);
    // The notices follow the order of the two builds, and their wording differs: the include gives
    // the reason, the template only the name.
    EXPECT_EQ(notes[0].text, "Error: " + m_dir.file("pinglist.htm") + ": not a regular file\r\n");
    EXPECT_EQ(notes[1].text, "File Open Error - " + m_dir.file("fails.htm"));
}

// A page that names itself stays the same size however often it is built.
TEST_F(PageBuilderFailure, SelfIncludingTemplateDoesNotGrow)
{
    // The name differs in case from the page on disk, so the refusal has to work on the file that
    // was found and not on the text as written.
    test::WriteFile(m_dir.file("graph.htm"), "<p>\n<!--# include virtual=\"Graph.shtml\" -->\n</p>\n");
    // The first round finds no earlier page. From the second on there is one, and copying it in
    // would add another pair of tags each time.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(BuildWebPage(m_dir.path(), "graph"));
    EXPECT_EQ(test::ReadFile(m_dir.file("graph.shtml")), "<p>\n</p>\n\n");
}

TEST(TextLineReader, NumbersLinesAndResetsAtEnd)
{
    test::TempDir dir;
    test::WriteFile(dir.file("t.txt"), "one\r\n\r\ntwo\nthree");
    CTextLineReader r(16);
    ASSERT_TRUE(r.Open(dir.file("t.txt")));
    // The length in bytes, line ends included: 3 + 2 + 2 + 3 + 1 + 5.
    EXPECT_EQ(r.FileLength(), 16);
    std::string line;
    EXPECT_EQ(r.ReadLine(line), 1u);
    EXPECT_EQ(line, "one");
    EXPECT_EQ(r.ReadLine(line), 3u);
    EXPECT_EQ(line, "two");
    EXPECT_EQ(r.ReadLine(line), 4u);
    EXPECT_EQ(line, "three");
    // Numbers start at 1, which leaves 0 free to mark the end; the string is cleared as well, so
    // no old text remains.
    EXPECT_EQ(r.ReadLine(line), 0u);
    EXPECT_EQ(line, "");
    r.Close();
    // The same reader is opened again after Close, and the reason for a failed open can be read
    // afterwards.
    EXPECT_FALSE(r.Open(dir.file("missing.txt")));
    EXPECT_NE(r.OpenError().find("No such file"), std::string::npos);
}

} // namespace

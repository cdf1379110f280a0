/*
 * Checks INI reading and writing at two levels: IniText works on a text in memory, and the profile
 * functions load a file, change one key and write it back. The rule behind most cases is that what
 * was written must read back the same, both from the changed object and from its text parsed
 * again. Lookups ignore case and take the first section and the first key of a name. Whether the
 * text holds an LF decides if a lone CR ends a line. The tests share no state; those that need a
 * file make it in a temporary directory of their own.
 */
#include "platform/IniFile.h"
#include "platform/Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using plat::IniText;

TEST(IniText, ReadsCaseInsensitiveFirstOccurrence)
{
    IniText ini("[Config]\r\nRetry=3\r\nretry=9\r\n[config]\r\nTimeOut=700\r\n");
    // Retry=3 stands before retry=9 in the same section, and the names differ only in case, so the
    // first one wins.
    EXPECT_EQ(ini.Get("CONFIG", "RETRY", "x"), "3");
    // Only the first section of a name counts.
    EXPECT_EQ(ini.Get("config", "TimeOut", "def"), "def");
}

TEST(IniText, EmptyValueIsNotTheDefault)
{
    IniText ini("[A]\nKey=\nOther = spaced value  \n");
    EXPECT_EQ(ini.Get("A", "Key", "default"), "");
    EXPECT_EQ(ini.Get("A", "Missing", "default"), "default");
    // Blanks around the key and at both ends of the value are dropped; the one inside the value
    // stays.
    EXPECT_EQ(ini.Get("A", "Other", ""), "spaced value");
}

TEST(IniText, ValueLimitKeepsUtf8Whole)
{
    // 253 letters and a two-byte character make 255 bytes. The default limit of 254 would keep
    // half of the character, so the cut moves back to 253. With a limit of 255 the whole value
    // fits, and 300 single-byte letters are cut at exactly 254.
    std::string v(253, 'a');
    v += "\xC3\xA9";  // a two-byte sequence that would straddle byte 254
    IniText ini("[A]\nK=" + v + "\n");
    std::string got = ini.Get("A", "K", "");
    EXPECT_EQ(got.size(), 253u);
    EXPECT_EQ(ini.Get("A", "K", "", 255), v);
    IniText plain("[A]\nK=" + std::string(300, 'b') + "\n");
    EXPECT_EQ(plain.Get("A", "K", "").size(), 254u);
}

// One call of Set: the text before it, its three arguments, and the whole text after it, so a
// change to any other byte fails the case too.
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

// A key that exists is replaced where it stands and takes the caller's spelling, K becoming k,
// while the header [A] keeps its own. A new key goes after the section's last key, ahead of the
// blank line before [B]. A missing section is added at the end, and a last line without a line end
// gets one first. Texts keep their own kind of line end; an empty one gets CR LF.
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
    // No file exists yet, so the first write creates it along with its section; the second adds to
    // that section.
    ASSERT_TRUE(plat::WriteProfileString("Configuration", "Retry", "4", path));
    ASSERT_TRUE(plat::WriteProfileString("Configuration", "TimeOut", "900", path));
    EXPECT_EQ(plat::GetProfileString("configuration", "retry", "3", path), "4");
    EXPECT_EQ(test::ReadFile(path), "[Configuration]\r\nRetry=4\r\nTimeOut=900\r\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The file was made by the first write, and the second one must not have widened its mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file whose text, once its mark is read, starts with what reads as another mark: every
// write leaves a file that reads as the same text, the keys it had included.
TEST(ProfileFile, WritesKeepATextThatStartsWithAMarkAsItReads)
{
    test::TempDir dir;
    for (const std::string second : {"\xFF\xFE", "\xFE\xFF", "\xEF\xBB\xBF"}) {
        const std::string text = second + "; note\r\n[A]\r\nK=1\r\n";
        // The text begins with bytes that would be taken for a mark if written bare: FF FE, for
        // one, would turn the rest into UTF-16. The encoder must therefore put something in front
        // that the decoder takes off again, and no more than that.
        EXPECT_EQ(plat::DecodeIniBytes(plat::EncodeIniText(text)), text);
        const std::string path = dir.file("marks.tln");
        // The first mark belongs to the file and the second to its text. Reading takes off the
        // first only.
        test::WriteFile(path, "\xEF\xBB\xBF" + text);
        // The second round starts from a file the writer itself made, so a mark lost or added at
        // each write would show up there.
        for (const char* value : {"2", "3"}) {
            ASSERT_TRUE(plat::WriteProfileString("A", "L", value, path));
            EXPECT_EQ(plat::GetProfileString("A", "K", "<none>", path), "1");
            EXPECT_EQ(plat::GetProfileString("A", "L", "<none>", path), value);
        }
    }
    EXPECT_EQ(plat::EncodeIniText("[A]\r\nK=1\r\n"), "[A]\r\nK=1\r\n") << "a plain text is written as it is";
}

// A value read from a file and written back reads as it did, with a lone CR anywhere in it:
// the reader takes a value as the writer writes it, without its CRs.
TEST(ProfileFile, AValueWrittenBackReadsAsItDid)
{
    test::TempDir dir;
    // The CR is dropped wherever it stands in the value: a, CR, b reads as "ab". Blanks are
    // trimmed as well, even those that only a CR parts from the end, so " CR a CR" reads as "a".
    // In the last case the CR splits a two-byte character, whose halves come together again.
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {
        {"[A]\r\nK=\r\r\nL=1\r\n", ""},
        {"[A]\nK=a\rb\nL=1\n", "ab"},
        {"[A]\nK= \r a \r\n", "a"},
        {"[A]\r\nK=a\r", "a"},
        {"[A]\nK=\xC3\r\xA9\n", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        // PrintToString writes CR and LF as escapes, so the trace shows which case failed.
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        const std::string path = dir.file("cr.tln");
        test::WriteFile(path, c.text);
        const std::string read = plat::GetProfileString("A", "K", "<none>", path);
        EXPECT_EQ(read, c.value);
        ASSERT_TRUE(plat::WriteProfileString("A", "K", read, path));
        EXPECT_EQ(plat::GetProfileString("A", "K", "<none>", path), read);
        // After one write the file has settled: writing back the value it reads as must leave the
        // same bytes.
        const std::string once = test::ReadFile(path);
        ASSERT_TRUE(plat::WriteProfileString("A", "K", plat::GetProfileString("A", "K", "<none>", path), path));
        EXPECT_EQ(test::ReadFile(path), once);
    }
}

TEST(ProfileFile, FailedWriteLeavesOldFile)
{
    test::TempDir dir;
    std::string path = dir.file("dir.tln");
    // A directory in the file's place makes the write fail even for root, whom permission bits
    // would not stop.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    std::string err;
    EXPECT_FALSE(plat::WriteProfileString("A", "K", "v", path, &err));
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(plat::FileExists(path));
}

// The same settings as UTF-8 with a mark, UTF-16 (both byte orders) with a mark, and with
// CR-only line ends all read alike.
namespace {

// Gives the text as UTF-16 bytes with the mark in front. Each char of ascii becomes one unit,
// which is right for ASCII only; other characters go in extra as ready units, which also allows
// half a surrogate pair.
std::string Utf16(const std::string& ascii, bool bigEndian, const std::u16string& extra = u"")
{
    std::u16string units(ascii.begin(), ascii.end());
    units += extra;
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        // The letter A, 0x41, becomes 00 41 in big-endian order and 41 00 in little-endian. The
        // braces build a string of exactly two chars, so the zero byte is kept.
        out += bigEndian ? std::string {hi, lo} : std::string {lo, hi};
    }
    return out;
}

} // namespace

TEST(IniText, MarksAndLineEndsReadAlike)
{
    const std::string body = "[Configuration]\r\nRetry=5\r\nHostName=st\r\n[IPAddress]\r\nIP000=10.0.0.1~gw~N~0~0~High\r\n";
    std::string crOnly = body;
    // Each pass removes the LF of one CR LF and leaves the CR, so the loop ends when no pair is
    // left.
    for (size_t p; (p = crOnly.find("\r\n")) != std::string::npos;)
        crOnly.erase(p + 1, 1);
    const std::vector<std::string> files = {"\xEF\xBB\xBF" + body, Utf16(body, false), Utf16(body, true), crOnly,
                                            "\xEF\xBB\xBF" + crOnly};
    for (const std::string& bytes : files) {
        IniText ini(bytes);
        EXPECT_EQ(ini.Get("Configuration", "Retry", "3"), "5");
        EXPECT_EQ(ini.Get("Configuration", "HostName", ""), "st");
        EXPECT_EQ(ini.Get("IPAddress", "IP000", ""), "10.0.0.1~gw~N~0~0~High");
        // The mark belongs to the file's bytes and must not turn up in the text, where it would
        // hide the first header.
        EXPECT_EQ(ini.Text().find("\xEF\xBB\xBF"), std::string::npos);
    }
    // A CR-only file keeps its line ends when written.
    IniText cr(crOnly);
    EXPECT_EQ(cr.LineEnd(), "\r");
    cr.Set("Configuration", "TimeOut", "700");
    // The new key ends the first section, right before [IPAddress], and its line ends in a CR like
    // the rest. A single LF added here would change how the whole text splits into lines.
    EXPECT_NE(cr.Text().find("HostName=st\rTimeOut=700\r[IPAddress]\r"), std::string::npos) << cr.Text();
    EXPECT_EQ(cr.Text().find('\n'), std::string::npos);
}

TEST(IniText, Utf16TextBecomesUtf8)
{
    // e acute, and a character outside the basic plane (a surrogate pair).
    IniText ini(Utf16("[A]\r\nName=caf", false, u"\u00E9 \U0001F600\r\n"));
    // U+00E9 takes two bytes in UTF-8. U+1F600 comes as two UTF-16 units but must become one
    // four-byte sequence, not two of three bytes.
    EXPECT_EQ(ini.Get("A", "Name", ""), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    IniText broken(Utf16("[A]\r\nName=x", true, u"\xD800\r\n"));  // half a pair
    // A lone surrogate has no UTF-8 form, so U+FFFD, the bytes EF BF BD, stands in its place.
    EXPECT_EQ(broken.Get("A", "Name", ""), "x\xEF\xBF\xBD");
}

TEST(IniText, ALineBreakInAValueCannotMakeAKey)
{
    IniText ini("[Configuration]\r\nRetry=3\r\n");
    // Set drops CR and LF and joins what is left, so the value becomes evilRetry=9TimeOut=1 on one
    // line. The next call shows the same for section and key names.
    ini.Set("Configuration", "HostName", "evil\r\nRetry=9\nTimeOut=1\r");
    ini.Set("Configuration\r\n[X]", "Key\n", "v");
    EXPECT_EQ(ini.Text(), "[Configuration]\r\nRetry=3\r\nHostName=evilRetry=9TimeOut=1\r\n[Configuration[X]]\r\nKey=v\r\n");
    // Parsed afresh, since the point is what a later reader of the written text finds: Retry is
    // still 3, and neither a TimeOut key nor a section X has come about.
    IniText again(ini.Text());
    EXPECT_EQ(again.Get("Configuration", "Retry", ""), "3");
    EXPECT_EQ(again.Get("Configuration", "TimeOut", "def"), "def");
    EXPECT_FALSE(again.HasSection("X"));
}

TEST(IniText, ReadsAfterChangesWithoutTheParsedIndex)
{
    IniText ini("[A]\nK=1\n[a]\nL=2\n");
    EXPECT_EQ(ini.Get("a", "L", "none"), "none");  // only the first [A] counts
    // Reads have already been answered from the old text, so whatever the object keeps for lookups
    // has to follow these changes. L under the second [a] must stay hidden after them.
    ini.Set("A", "K", "5");
    ini.Set("B", "M", "6");
    EXPECT_EQ(ini.Get("a", "k", ""), "5");
    EXPECT_EQ(ini.Get("b", "m", ""), "6");
    EXPECT_EQ(ini.Get("a", "L", "none"), "none");
    EXPECT_TRUE(ini.HasSection("B"));
}

// The index a text keeps across changes reads exactly what parsing the changed text afresh reads.
TEST(IniText, ChangesReadAsTheirTextParsedAfresh)
{
    // Texts that make offsets easy to get wrong: no line end at the end, a section name that
    // occurs twice, CR alone as line end, nothing at all, a header without keys, and lone CRs amid
    // LFs.
    const std::vector<std::string> starts = {
        "; top\r\n[A]\r\nK=1\r\n; note\r\n\r\n[B]\r\nX=long value here\r\n[a]\r\nK=dup\r\n[C]\r\nLast=1",
        "[A]\rK=1\r\r[B]\rX=2\r",
        "",
        "[B]\nX=1\n[A]\n",
        "[A]\nK=a\rx=b\r\n[B]\rX=1\n[C]\nLast=1\r",
    };
    const std::vector<std::string> sections = {"A", "b", "C", "New", "a"};
    const std::vector<std::string> keys = {"K", "x", "Last", "Fresh", "k2"};
    for (const std::string& start : starts) {
        IniText ini(start);
        for (int step = 0; step < 60; ++step) {
            // Both indexes depend on step modulo 5, so the same five pairs come round twelve
            // times: A/K, C/Fresh, a/x, b/k2 and New/Last. The first round may add a key and the
            // later ones replace it. The order is fixed, so a failure can be repeated.
            const std::string& sec = sections[static_cast<size_t>(step * 7 % 5)];
            const std::string& key = keys[static_cast<size_t>(step * 3 % 5)];
            // The lengths run unevenly from 0 to 22, so a replaced value both grows and shrinks
            // and moves all the text behind it. Step 0 writes an empty value.
            const std::string value = std::string(static_cast<size_t>(step * 13 % 23), static_cast<char>('a' + step % 26));
            ini.Set(sec, key, value);
            IniText fresh(ini.Text());
            ASSERT_EQ(ini.Text(), fresh.Text());
            for (const std::string& s : sections)
                for (const std::string& k : keys)
                    ASSERT_EQ(ini.Get(s, k, "<none>"), fresh.Get(s, k, "<none>"))
                        << "step " << step << " [" << s << "] " << k << "\n" << ini.Text();
            // The comparison with fresh would pass if both were wrong in the same way; this checks
            // the value itself.
            ASSERT_EQ(ini.Get(sec, key, "<none>"), value);
            // Offsets are compared too, since one that was not moved along with the text could
            // still go unnoticed by the lookups. A missing section must give the same answer on
            // both sides.
            for (const std::string& s : sections)
                ASSERT_EQ(ini.SectionHeaderEnd(s), fresh.SectionHeaderEnd(s)) << "step " << step << " [" << s << "]";
        }
    }
}

// A CR alone ends a line only in a text without any LF; elsewhere it stays inside its line,
// so a value cannot smuggle in a key or a section (and the value reads without it).
struct LoneCrCase {
    const char* text;
    const char* key;
    const char* value;  // nullptr: the key is absent
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter. Going
// through std::string prints CR and LF as escapes, which keeps a case on one line.
void PrintTo(const LoneCrCase& c, std::ostream* os) { *os << ::testing::PrintToString(std::string(c.text)) << " " << c.key; }

class IniLoneCr : public ::testing::TestWithParam<LoneCrCase> {};

TEST_P(IniLoneCr, EndsALineOnlyWithoutAnyLf)
{
    const auto& c = GetParam();
    IniText ini(c.text);
    // Has tells an absent key from an empty one without relying on a default value.
    EXPECT_EQ(ini.Has("Configuration", c.key), c.value != nullptr) << c.key;
    if (c.value) {
        EXPECT_EQ(ini.Get("Configuration", c.key, "<none>"), c.value);
    }
}

// The same CR counts differently by the rest of the text. With an LF anywhere, "HostName=evil CR
// WebPortNum=28199" is one line and one value; with CRs alone it is two keys. In the sixth case
// the header itself sits inside the HostName line, so there is no [Configuration] and its key is
// not found.
INSTANTIATE_TEST_SUITE_P(Cases, IniLoneCr, ::testing::Values(
    LoneCrCase {"[Configuration]\nHostName=evil\rWebPortNum=28199\n", "WebPortNum", nullptr},
    LoneCrCase {"[Configuration]\nHostName=evil\rWebPortNum=28199\n", "HostName", "evilWebPortNum=28199"},
    LoneCrCase {"[Configuration]\r\nHostName=evil\rWebPortNum=28199\r\nRetry=4\r\n", "WebPortNum", nullptr},
    LoneCrCase {"[Configuration]\r\nHostName=evil\rWebPortNum=28199\r\nRetry=4\r\n", "Retry", "4"},
    LoneCrCase {"[Configuration]\nHostName=evil\rWebPortNum=28199", "WebPortNum", nullptr},
    LoneCrCase {"HostName=x\r[Configuration]\nWebPortNum=28199\n", "WebPortNum", nullptr},
    LoneCrCase {"[Configuration]\rHostName=a\rWebPortNum=28199\r", "WebPortNum", "28199"},
    LoneCrCase {"[Configuration]\rHostName=a\r\rWebPortNum=28199", "WebPortNum", "28199"},
    LoneCrCase {"[Configuration]\nA=1\r\nWebPortNum=28199\n", "WebPortNum", "28199"},
    LoneCrCase {"[Configuration]\nA=1\r\nWebPortNum=28199\n", "A", "1"}));

TEST(IniText, ALoneCrInAnLfTextHidesNoSectionAndNewKeysStartTheirOwnLine)
{
    // This text has LFs, so everything from HostName to High is a single line of [Configuration],
    // and the [IPAddress] in it is part of a value.
    IniText ini("[Configuration]\nHostName=x\r[IPAddress]\rIP000=10.0.0.9~h~N~0~0~High\n[B]\nK=v\r");
    EXPECT_FALSE(ini.HasSection("IPAddress"));
    EXPECT_EQ(ini.SectionHeaderEnd("IPAddress"), std::string::npos);
    // The header's end is the offset just past its closing bracket, three characters after the
    // start of [B].
    EXPECT_EQ(ini.SectionHeaderEnd("b"), ini.Text().find("[B]") + 3);
    EXPECT_EQ(ini.LineEnd(), "\n");
    // The text ends in a lone CR, which ends no line here. Set has to put an LF before the new
    // key; otherwise New=1 would become part of K's value.
    ini.Set("B", "New", "1");
    EXPECT_EQ(IniText(ini.Text()).Get("B", "New", "<none>"), "1");
    EXPECT_EQ(IniText(ini.Text()).Get("B", "K", "<none>"), "v");
}

// Every line as the reader takes it: which section it stands in, whether that is the first of
// its name, and whether Get reads it; lines split as Get splits them (a lone CR in an LF text
// stays inside its line). A line of blanks, CRs and no-break spaces is blank.
TEST(IniText, LinesTellWhatTheReaderReadsOfEach)
{
    using K = plat::IniLine::Kind;
    struct Expect {
        K kind;
        const char* section;
        // first tells whether the line's section is the first of its name, read whether Get would
        // return this very line. The second key k in [A] has the one without the other.
        bool first, read;
        const char* key;      // or a line's text
        const char* value;
    };
    // In the first text, top=1 stands before any header and so has an empty section name and is
    // not read. K=4 is not read either, because [a] repeats [A]. In the second text, what follows
    // the bracket up to the LF belongs to the header line and does not change the section's name.
    struct Case {
        const char* text;
        std::vector<Expect> lines;
    } cases[] = {
        {"top=1\n[A]\nK=1\nk = 2\n; c\n\n[B]\nK=3\n[a]\nK=4\nx\r",
         {{K::Key, "", true, false, "top", "1"},
          {K::Header, "A", true, false, "", ""},
          {K::Key, "A", true, true, "K", "1"},
          {K::Key, "A", true, false, "k", "2"},
          {K::Other, "A", true, false, "; c", ""},
          {K::Blank, "A", true, false, "", ""},
          {K::Header, "B", true, false, "", ""},
          {K::Key, "B", true, true, "K", "3"},
          {K::Header, "a", false, false, "", ""},
          {K::Key, "a", false, false, "K", "4"},
          {K::Other, "a", false, false, "x", ""}}},
        {"[A]\r0PI\nK=a\rb\r\n",
         {{K::Header, "A", true, false, "", ""}, {K::Key, "A", true, true, "K", "ab"}}},
        {"[A]\rK=1\r[A]\rK=2",
         {{K::Header, "A", true, false, "", ""},
          {K::Key, "A", true, true, "K", "1"},
          {K::Header, "A", false, false, "", ""},
          {K::Key, "A", false, false, "K", "2"}}},
        // Blanks, a lone CR and no-break spaces hold nothing.
        {"[A]\n \t\n\r\r\n \r \n\xC2\xA0\n\t\xC2\xA0\xE3\x80\x80 \r\r\nK=1\n",
         {{K::Header, "A", true, false, "", ""},
          {K::Blank, "A", true, false, "", ""},
          {K::Blank, "A", true, false, "", ""},
          {K::Blank, "A", true, false, "", ""},
          {K::Blank, "A", true, false, "", ""},
          {K::Blank, "A", true, false, "", ""},
          {K::Key, "A", true, true, "K", "1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        const IniText ini(c.text);
        const std::vector<plat::IniLine> lines = ini.Lines();
        // Must hold before the loop, which uses the same index for both lists.
        ASSERT_EQ(lines.size(), c.lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const plat::IniLine& l = lines[i];
            const Expect& e = c.lines[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(l.number, i + 1);
            EXPECT_EQ(l.kind, e.kind);
            EXPECT_EQ(l.section, e.section);
            EXPECT_EQ(l.firstSection, e.first);
            EXPECT_EQ(l.read, e.read);
            // A line of kind Other is compared by its content, the rest by their key. Headers and
            // blank lines must have an empty key.
            EXPECT_EQ(l.kind == K::Other ? l.content : l.key, l.kind == K::Key || l.kind == K::Other ? e.key : "");
            EXPECT_EQ(l.value, e.value);
            if (l.read) {
                // Without a limit, because Get would otherwise cut a long value that the line
                // holds in full.
                EXPECT_EQ(ini.Get(l.section, l.key, "<none>", std::string::npos), l.value);
            }
            // The next line starts where this one's line end stops.
            EXPECT_EQ(ini.LineNext(l.begin), i + 1 < lines.size() ? lines[i + 1].begin : ini.Text().size());
            EXPECT_EQ(l.next, ini.LineNext(l.begin));
        }
    }
}

/*
 * Checks a grid cell's setters, getters and text conversions, and how cells copy and merge. What
 * ties them together is the property mask: a setter stores a value and turns on its bit, and a
 * getter whose bit is off gives a default, null or a status of 1. Copying takes over the source's
 * mask, while merging adds the source's set properties to the target's. Some conversions run again
 * under a locale with a decimal comma, as the results must not depend on it.
 */
#include "grid/GridCell.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(GridCell, NewCellReadsDefaults)
{
    CGridCell c;
    EXPECT_EQ(c.GetPropertyMask(), 0u);
    EXPECT_EQ(c.GetDataType(), GDT_TEXT);
    EXPECT_EQ(c.GetCellType(), 0);
    EXPECT_EQ(c.GetTextColor(), plat::GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(c.GetBackColor(), plat::GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(c.GetHighlightTextColor(), plat::GetSysColor(COLOR_HIGHLIGHTTEXT));
    EXPECT_EQ(c.GetHighlightBackColor(), plat::GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_EQ(c.GetDecimals(), 6);
    EXPECT_EQ(c.GetTextPtr(), nullptr);
    EXPECT_EQ(c.GetLabelPtr(), nullptr);
    EXPECT_EQ(c.GetInputMask(), nullptr);
    EXPECT_EQ(c.GetFont(), nullptr);
    EXPECT_EQ(c.GetTextLength(), 0);
    EXPECT_EQ(c.GetNumber(), 0.0);
    // A getter with an out parameter returns 1 for an unset property and must leave the caller's
    // variable as it was.
    std::string keep = "unchanged";
    EXPECT_EQ(c.GetText(keep), 1);
    EXPECT_EQ(keep, "unchanged");
    EXPECT_EQ(c.GetLabel(keep), 1);
    int o = 7;
    long cv = 8, rv = 9;
    EXPECT_EQ(c.GetJoin(&o, &cv, &rv), 1);
    EXPECT_EQ(o, 7);
    EXPECT_EQ(cv, 8);
    EXPECT_EQ(rv, 9);
}

TEST(GridCell, TextAndNumberSetTheirBits)
{
    CGridCell c;
    c.SetText("abc");
    EXPECT_EQ(c.GetPropertyMask(), DWORD(GCP_TEXT | GCP_DATATYPE));
    EXPECT_EQ(c.GetDataType(), GDT_TEXT);
    c.SetNumber(2.5);
    EXPECT_STREQ(c.GetTextPtr(), "2.500000");
    EXPECT_EQ(c.GetDataType(), GDT_NUMBER);
    c.SetDecimals(2);
    c.SetNumber(5);
    EXPECT_STREQ(c.GetTextPtr(), "5.00");
    c.SetDecimals(0);
    c.SetNumber(5);
    EXPECT_STREQ(c.GetTextPtr(), "5");
}

TEST(GridCell, NullTextIsEmptyTextWithItsBit)
{
    CGridCell c;
    c.SetText(nullptr);
    EXPECT_TRUE(c.IsPropertySet(GCP_TEXT));
    EXPECT_STREQ(c.GetTextPtr(), "");
    std::string s = "x";
    EXPECT_EQ(c.GetText(s), 0);
    EXPECT_EQ(s, "");
    c.SetLabel(nullptr);
    EXPECT_STREQ(c.GetLabelPtr(), "");
}

TEST(GridCell, WildDecimalsStayBounded)
{
    CGridCell c;
    // Decimals are held between 0 and 100 for the formatting: -3 works as 0, which rounds 1.5 to
    // 2, and 32000 works as 100, which gives "1." and 100 digits, 102 characters.
    c.SetDecimals(-3);
    c.SetNumber(1.5);
    EXPECT_STREQ(c.GetTextPtr(), "2");
    c.SetDecimals(32000);
    c.SetNumber(1.0);
    EXPECT_EQ(c.GetTextLength(), 2 + 100);
}

struct NumberCase {
    const char* text;
    double value;
};

class GridCellNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(GridCellNumber, ReadsDecimalOnly)
{
    CGridCell c;
    c.SetText(GetParam().text);
    EXPECT_DOUBLE_EQ(c.GetNumber(), GetParam().value) << GetParam().text;
}

// The number is the longest decimal prefix after blanks and a sign. An exponent without digits is
// dropped, so 4e+ gives 4; 0x10 stops at the x and gives 0; 2,5 stops at the comma and gives 2;
// words such as inf and nan are not numbers.
INSTANTIATE_TEST_SUITE_P(Texts, GridCellNumber,
                         ::testing::Values(NumberCase{"12abc", 12.0}, NumberCase{"abc", 0.0}, NumberCase{"", 0.0},
                                           NumberCase{"  -3.25", -3.25}, NumberCase{"+7", 7.0},
                                           NumberCase{"1.5e3x", 1500.0}, NumberCase{"2E-2", 0.02},
                                           NumberCase{"4e", 4.0}, NumberCase{"4e+", 4.0}, NumberCase{"5.", 5.0},
                                           NumberCase{"0x10", 0.0}, NumberCase{"inf", 0.0}, NumberCase{"nan", 0.0},
                                           NumberCase{"-", 0.0}, NumberCase{"\t 9", 9.0}, NumberCase{"2,5", 2.0}));

struct BoolCase {
    const char* text;
    BOOL value;
};

class GridCellBool : public ::testing::TestWithParam<BoolCase> {};

TEST_P(GridCellBool, LeadingIntegerOrT)
{
    CGridCell c;
    c.SetText(GetParam().text);
    EXPECT_EQ(c.GetBool(), GetParam().value) << GetParam().text;
}

// Only the leading integer counts: 0.5 stops at the point, reads 0 and is false. Without one, a T
// or t makes it true, and Yes does not. The two long digit strings show that a number too big for
// an integer type stays true while as many zeros stay false.
INSTANTIATE_TEST_SUITE_P(Texts, GridCellBool,
                         ::testing::Values(BoolCase{"1", TRUE}, BoolCase{"1.000000", TRUE}, BoolCase{"True", TRUE},
                                           BoolCase{"t", TRUE}, BoolCase{"2", TRUE}, BoolCase{"0001", TRUE},
                                           BoolCase{"0", FALSE}, BoolCase{"0.5", FALSE}, BoolCase{"Yes", FALSE},
                                           BoolCase{"", FALSE}, BoolCase{"-0", FALSE}, BoolCase{"  -3", TRUE},
                                           BoolCase{"99999999999999999999999999999", TRUE},
                                           BoolCase{"00000000000000000000000000000", FALSE}));

TEST(GridCell, BoolWithoutTextIsFalse)
{
    CGridCell c;
    EXPECT_EQ(c.GetBool(), FALSE);
}

// A fresh comma-decimal locale, built into a private directory so the test needs nothing installed.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(test::Run("localedef -i de_DE -c -f UTF-8 " + m_dir.path() + "/de_DE.UTF-8 >/dev/null 2>&1"), 0);
        const char* old = std::getenv("LOCPATH");
        m_hadLocPath = old != nullptr;
        if (old)
            m_oldLocPath = old;
        // The C library looks in LOCPATH when setlocale loads a locale, so it must be set first.
        setenv("LOCPATH", m_dir.path().c_str(), 1);
        // setlocale returns a pointer that a later call may invalidate, so the name is copied into
        // a string before the locale is changed.
        m_oldLocale = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
        // Without the comma in force, the test below would pass and prove nothing.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    void TearDown() override
    {
        // Locale and environment belong to the whole process, so both are put back for the tests
        // that run later.
        std::setlocale(LC_ALL, m_oldLocale.c_str());
        if (m_hadLocPath)
            setenv("LOCPATH", m_oldLocPath.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    test::TempDir m_dir;
    std::string m_oldLocale;
    std::string m_oldLocPath;
    // Tells an unset LOCPATH from an empty one, as the first must be removed again and the second
    // restored.
    bool m_hadLocPath = false;
};

TEST_F(CommaLocale, ConversionsStayLocaleFree)
{
    CGridCell c;
    c.SetNumber(2.5);
    EXPECT_STREQ(c.GetTextPtr(), "2.500000");
    c.SetText("1.25");
    EXPECT_DOUBLE_EQ(c.GetNumber(), 1.25);
    c.SetText("12abc");
    EXPECT_DOUBLE_EQ(c.GetNumber(), 12.0);
    c.SetText("0x10");
    EXPECT_DOUBLE_EQ(c.GetNumber(), 0.0);
    c.SetText("-0");
    EXPECT_EQ(c.GetBool(), FALSE);
    c.SetText("0001");
    EXPECT_EQ(c.GetBool(), TRUE);
}

TEST(GridCell, MergeTakesOnlySetProperties)
{
    CGridCell src;
    src.SetBackColor(RGB(1, 2, 3));
    CGridCell dst;
    dst.SetText("keep");
    dst.SetLabel("lbl");
    // src has only its background bit set, so only that value crosses over and the mask becomes
    // the union of both.
    dst.MergeFrom(&src);
    EXPECT_EQ(dst.GetBackColor(), RGB(1, 2, 3));
    EXPECT_STREQ(dst.GetTextPtr(), "keep");
    EXPECT_STREQ(dst.GetLabelPtr(), "lbl");
    EXPECT_EQ(dst.GetPropertyMask(), DWORD(GCP_TEXT | GCP_DATATYPE | GCP_LABEL | GCP_BACKCOLOR));

    CGridCell other;
    other.SetText("old");
    src.MergeInto(&other);
    EXPECT_EQ(other.GetBackColor(), RGB(1, 2, 3));
    EXPECT_STREQ(other.GetTextPtr(), "old");
}

TEST(GridCell, CopyReplacesTheMask)
{
    CGridCell src;
    src.SetBackColor(RGB(1, 2, 3));
    CGridCell dst;
    dst.SetText("gone");
    dst.SetTextColor(RGB(9, 9, 9));
    // The target ends with the source's mask alone: its text and text colour go back to unset,
    // even though src has no values to put there.
    dst.CopyFrom(&src);
    EXPECT_EQ(dst.GetPropertyMask(), DWORD(GCP_BACKCOLOR));
    EXPECT_EQ(dst.GetTextPtr(), nullptr);
    EXPECT_EQ(dst.GetTextColor(), plat::GetSysColor(COLOR_WINDOWTEXT));

    CGridCell third;
    third.SetLabel("x");
    src.CopyTo(&third);
    EXPECT_EQ(third.GetLabelPtr(), nullptr);
    EXPECT_EQ(third.GetBackColor(), RGB(1, 2, 3));
}

TEST(GridCell, CopyFromEmptyHidesButKeepsTheFields)
{
    CGridCell c;
    c.SetText("hidden");
    c.SetTextColor(RGB(4, 5, 6));
    const DWORD mask = c.GetPropertyMask();
    CGridCell empty;
    c.CopyFrom(&empty);
    EXPECT_EQ(c.GetPropertyMask(), 0u);
    EXPECT_EQ(c.GetTextPtr(), nullptr);
    // Turning the old bits on again brings the values back, so copying from an empty cell cleared
    // only the mask. SetPropertyMask itself moves no data.
    c.SetPropertyMask(mask);
    EXPECT_STREQ(c.GetTextPtr(), "hidden");
    EXPECT_EQ(c.GetTextColor(), RGB(4, 5, 6));
}

TEST(GridCell, CopyAndMergeFromItselfDoNothing)
{
    CGridCell c;
    c.SetText("self");
    c.SetExtraBytes("abc", 3);
    const DWORD mask = c.GetPropertyMask();
    // Extra bytes are included since a copy that released the target's buffer first would lose the
    // source's bytes too when both are one cell.
    EXPECT_EQ(c.CopyFrom(&c), 0);
    EXPECT_EQ(c.CopyTo(&c), 0);
    EXPECT_EQ(c.MergeFrom(&c), 0);
    EXPECT_EQ(c.MergeInto(&c), 0);
    EXPECT_EQ(c.GetPropertyMask(), mask);
    EXPECT_STREQ(c.GetTextPtr(), "self");
    ASSERT_EQ(c.GetExtraBytesLength(), 3);
    EXPECT_EQ(std::memcmp(c.GetExtraBytes(), "abc", 3), 0);
}

TEST(GridCell, EveryPropertyTravels)
{
    CGridCell style;
    // Invented addresses that are compared and never followed: the cell must carry these pointers
    // as they are.
    CFont* font = reinterpret_cast<CFont*>(0x10);
    CPen* pen = reinterpret_cast<CPen*>(0x20);
    CBitmap* bmp = reinterpret_cast<CBitmap*>(0x30);
    CGridCell s;
    s.SetText("t");
    s.SetInputMask("99");
    s.SetLabel("l");
    s.SetStyleCell(&style);
    s.SetDataType(GDT_NUMBER);
    s.SetCellType(3);
    s.SetCellTypeStyle(0x200);
    s.SetTextColor(1);
    s.SetBackColor(2);
    s.SetHighlightTextColor(3);
    s.SetHighlightBackColor(4);
    s.SetBorderStyle(5);
    s.SetBorderPen(pen);
    s.SetFont(font);
    s.SetBitmap(bmp);
    s.SetAlignment(GA_RIGHT);
    s.SetExtraBytes("xyz", 3);
    s.SetJoin(0, -2, -1);
    s.SetDecimals(3);
    s.SetReadOnly(1);
    CGridCell d;
    s.CopyTo(&d);
    EXPECT_EQ(d.GetPropertyMask(), s.GetPropertyMask());
    EXPECT_STREQ(d.GetTextPtr(), "t");
    EXPECT_STREQ(d.GetInputMask(), "99");
    EXPECT_STREQ(d.GetLabelPtr(), "l");
    EXPECT_EQ(d.GetStyleCell(), &style);
    EXPECT_EQ(d.GetDataType(), GDT_NUMBER);
    EXPECT_EQ(d.GetCellType(), 3);
    EXPECT_EQ(d.GetCellTypeStyle(), 0x200);
    EXPECT_EQ(d.GetTextColor(), 1u);
    EXPECT_EQ(d.GetBackColor(), 2u);
    EXPECT_EQ(d.GetHighlightTextColor(), 3u);
    EXPECT_EQ(d.GetHighlightBackColor(), 4u);
    EXPECT_EQ(d.GetBorderStyle(), 5);
    EXPECT_EQ(d.GetBorderPen(), pen);
    EXPECT_EQ(d.GetFont(), font);
    EXPECT_EQ(d.GetBitmap(), bmp);
    EXPECT_EQ(d.GetAlignment(), GA_RIGHT);
    ASSERT_EQ(d.GetExtraBytesLength(), 3);
    EXPECT_EQ(std::memcmp(d.GetExtraBytes(), "xyz", 3), 0);
    // The starting values differ from those expected, so the check shows that all three are
    // written.
    int o = 9;
    long cv = 0, rv = 0;
    EXPECT_EQ(d.GetJoin(&o, &cv, &rv), 0);
    EXPECT_EQ(o, 0);
    EXPECT_EQ(cv, -2);
    EXPECT_EQ(rv, -1);
    EXPECT_EQ(d.GetDecimals(), 3);
    EXPECT_EQ(d.GetReadOnly(), 1);
    // The copy owns its own bytes.
    s.SetExtraBytes("q", 1);
    EXPECT_EQ(std::memcmp(d.GetExtraBytes(), "xyz", 3), 0);
}

TEST(GridCell, IsPropertySetAnyBit)
{
    CGridCell c;
    c.SetLabel("x");
    // One matching bit is enough for true.
    EXPECT_TRUE(c.IsPropertySet(GCP_INPUTMASK | GCP_LABEL));
    EXPECT_FALSE(c.IsPropertySet(GCP_INPUTMASK | GCP_TEXT));
}

TEST(GridCell, ClearAllEmptiesEverything)
{
    CGridCell c;
    c.SetText("a");
    c.SetLabel("b");
    c.SetExtraBytes("cd", 2);
    c.ClearAll();
    EXPECT_EQ(c.GetPropertyMask(), 0u);
    std::string s;
    EXPECT_EQ(c.GetLabel(s), 1);
    // Unlike the copy from an empty cell above, ClearAll empties the fields themselves, so turning
    // the bits on shows empty values and not the old ones.
    c.SetPropertyMask(GCP_TEXT | GCP_LABEL | GCP_EXTRABYTES);
    EXPECT_STREQ(c.GetTextPtr(), "");
    EXPECT_STREQ(c.GetLabelPtr(), "");
    EXPECT_EQ(c.GetExtraBytesLength(), 0);
}

} // namespace

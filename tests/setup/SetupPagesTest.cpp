// The pages without the program: each field's range or list with its fall-back, the up-down
// field's steps and separators, the typing limits, the Server page's cut.
#include "SetupSupport.h"
#include "controls/UpDownEdit.h"
#include "monitor/MainDoc.h"
#include "setup/ScheduleGrid.h"
#include "setup/SetupPages.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using setuptest::Field;

namespace {

// One row of the table: typed goes into the field, and stored is what the setting must hold after
// Commit. The pointer to member lets one loop check different settings.
struct Case {
    const char* field;  // object name on the General page
    const char* typed;
    std::string CConfigSettings::*setting;
    const char* stored;
};

// Replaces the text by key events, as a user would, so that typing limits and key handling apply;
// setText would not send any keys. An empty text leaves the field cleared.
void Type(QLineEdit* e, const QString& text)
{
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
}

// A combo box is tried first because its text lives in an inner line edit. The result is null when
// the page has neither kind under that id, or when the combo box is not editable.
QLineEdit* EditOf(QWidget* page, const char* id)
{
    if (auto* c = Field<QComboBox>(page, id))
        return c->lineEdit();
    return Field<QLineEdit>(page, id);
}

TEST(GeneralPage, EachFieldKeepsWhatLiesInItsRangeOrListAndElseTakesItsFallBack)
{
    // Numbers are judged by their leading digits but stored as typed: "7ab" stays "7ab", while
    // "15" falls back to "3". A thousands comma is dropped, so "1,000" is stored as "1000". List
    // fields complete a prefix whatever its case, so "1 m" gives "1 Minute", and text without a
    // match takes the default.
    const Case cases[] = {
        {"1061", "", &CConfigSettings::m_strHostName, "Local"},
        {"1061", "pinger", &CConfigSettings::m_strHostName, "pinger"},
        {"1062", "15", &CConfigSettings::m_strRetry, "3"},
        {"1062", "7ab", &CConfigSettings::m_strRetry, "7ab"},
        {"1062", "0", &CConfigSettings::m_strRetry, "3"},
        {"1063", "1,000", &CConfigSettings::m_strTimeOut, "1000"},
        {"1063", "99", &CConfigSettings::m_strTimeOut, "500"},
        {"1063", "3001", &CConfigSettings::m_strTimeOut, "500"},
        {"1064", "4", &CConfigSettings::m_strLogEntry, "50"},
        {"1064", "250", &CConfigSettings::m_strLogEntry, "250"},
        {"1065", "51", &CConfigSettings::m_strMaxHops, "32"},
        {"1067", "11", &CConfigSettings::m_strPlotIP, "1"},
        {"1068", "1,000", &CConfigSettings::m_strMaxSize, "1000"},
        {"1068", "1001", &CConfigSettings::m_strMaxSize, "100"},
        {"1091", "1 m", &CConfigSettings::m_strTimeInterval, "1 Minute"},
        {"1091", "5 SEC", &CConfigSettings::m_strTimeInterval, "5 Seconds"},
        {"1091", "zz", &CConfigSettings::m_strTimeInterval, "15 Seconds"},
        {"1091", "", &CConfigSettings::m_strTimeInterval, "15 Seconds"},
        {"1101", "gb", &CConfigSettings::m_strUnits, "GB"},
        {"1101", "", &CConfigSettings::m_strUnits, "KB"},
        {"1092", "2", &CConfigSettings::m_strTimeSpan, "24 Hours"},
        {"1092", "7", &CConfigSettings::m_strTimeSpan, "6 Hours"},
        {"1066", "07", &CConfigSettings::m_strResetTime, "7AM"},
        {"1066", "7ab", &CConfigSettings::m_strResetTime, "7AM"},
        {"1066", "13", &CConfigSettings::m_strResetTime, "12AM"},
        {"1093", "p", &CConfigSettings::m_strResetTime, "5PM"},
        {"1093", "x", &CConfigSettings::m_strResetTime, "5AM"},
    };
    for (const Case& c : cases) {
        // Each case gets its own document and page, so no value carries over from the one before.
        CMainDoc doc;
        // The reset time is put together from two fields, the hour and the half of the day.
        // Starting from 5AM, typing "07" as the hour gives 7AM and typing "p" as the half gives
        // 5PM, each keeping the other part. The value is set before Make, which loads it into the
        // page.
        doc.m_settings.m_strResetTime = "5AM";
        CGeneralPge page(&doc, nullptr);
        page.Make();
        QLineEdit* e = EditOf(&page, c.field);
        ASSERT_NE(e, nullptr) << c.field;
        Type(e, QString::fromUtf8(c.typed));
        page.Commit();
        EXPECT_EQ(doc.m_settings.*c.setting, c.stored) << c.field << " \"" << c.typed << "\"";
    }
}

// No Commit is called here: Make alone must write the corrected values back to the settings.
TEST(GeneralPage, OpeningStoresTheNormalisedValuesAndShowsThem)
{
    CMainDoc doc;  // every setting empty, as after a reset
    // An empty reset time becomes 12PM, unlike the out-of-range hour 13 in the table above, which
    // gives 12AM when the stored half is AM.
    doc.m_settings.m_strResetTime = "";
    doc.m_settings.m_strTimeOut = "2,500";
    CGeneralPge page(&doc, nullptr);
    page.Make();
    const CConfigSettings& s = doc.m_settings;
    EXPECT_EQ(s.m_strHostName, "Local");
    EXPECT_EQ(s.m_strTimeInterval, "15 Seconds");
    EXPECT_EQ(s.m_strRetry, "3");
    EXPECT_EQ(s.m_strTimeOut, "2500");
    EXPECT_EQ(s.m_strResetTime, "12PM");
    EXPECT_EQ(s.m_strUnits, "KB");
    EXPECT_EQ(Field<QLineEdit>(&page, "1066")->text(), "12");
    EXPECT_EQ(Field<QLineEdit>(&page, "1063")->text(), "2500");
    // The host name takes no more than 15 typed characters.
    Type(Field<QLineEdit>(&page, "1061"), "abcdefghijklmnopqrst");
    // Twenty letters are typed and the first fifteen, a to o, remain.
    EXPECT_EQ(Field<QLineEdit>(&page, "1061")->text(), "abcdefghijklmno");
}

TEST(GeneralPage, StripSeparatorTakesTheCommaAndTheShownGroupSeparator)
{
    EXPECT_EQ(CGeneralPge::StripSeparator("1,000"), "1000");
    // Only the first separator is removed, so a number with two of them keeps the second.
    EXPECT_EQ(CGeneralPge::StripSeparator("1,000,000"), "1000,000");
    // The default locale is shared by the whole process, so it is put back at the end of the test.
    // In German the group separator is the dot, and the comma is still stripped as well.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(CGeneralPge::StripSeparator("1.000"), "1000");
    EXPECT_EQ(CGeneralPge::StripSeparator("1,000"), "1000");
    QLocale::setDefault(QLocale::system());
}

TEST(UpDownField, StepsWithinItsRangeAndWritesTheGroupSeparatorFromAThousand)
{
    // Two locales with different separators: 999 steps up to "1,000" in one and "1.000" in the
    // other, and the next step must read that text back as a number to reach 1001.
    for (const char* locale : {"en_US", "de_DE"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        CUpDownEdit e;
        e.SetRange(100, 3000);
        e.setText("999");
        QTest::keyClick(&e, Qt::Key_Up);
        EXPECT_EQ(e.text(), QLocale().toString(1000)) << locale;
        QTest::keyClick(&e, Qt::Key_Up);  // from the number shown, separator and all
        EXPECT_EQ(e.text(), QLocale().toString(1001)) << locale;
        QTest::keyClick(&e, Qt::Key_Down);
        QTest::keyClick(&e, Qt::Key_Down);
        EXPECT_EQ(e.text(), "999");
        e.setText("3000");
        e.UpButton()->click();
        // Already at the upper end, the step keeps the value but rewrites the plain text with its
        // separator.
        EXPECT_EQ(e.text(), QLocale().toString(3000));
        e.setText("12");  // below the range: from its lower end
        e.DownButton()->click();
        EXPECT_EQ(e.text(), "100");
        // A button without focus policy takes focus neither by click nor by Tab, so the keyboard
        // stays with the edit.
        EXPECT_EQ(e.UpButton()->focusPolicy(), Qt::NoFocus);
        // Typed text stays as typed.
        e.setText("");
        QTest::keyClicks(&e, "250x");
        EXPECT_EQ(e.text(), "250x");
    }
    QLocale::setDefault(QLocale::system());
}

TEST(TypingLimit, StopsTypingOnlyAndKeepsALongerTextPutInWhole)
{
    QLineEdit e;
    // The limit acts on typed keys only. Eight characters set by the program stay although the
    // limit is 5; a further key is refused, and Backspace still works while the text is too long.
    LimitTyping(&e, 5, false);
    e.setText("abcdefgh");  // as loaded
    EXPECT_EQ(e.text(), "abcdefgh");
    e.setFocus();
    e.end(false);
    QTest::keyClicks(&e, "z");
    EXPECT_EQ(e.text(), "abcdefgh");
    QTest::keyClick(&e, Qt::Key_Backspace);
    EXPECT_EQ(e.text(), "abcdefg");
    QLineEdit d;
    // With digits only, the letter and the dash are dropped. A limit of 0 does not block typing,
    // as all three digits get in.
    LimitTyping(&d, 0, true);
    QTest::keyClicks(&d, "1a2-3");
    EXPECT_EQ(d.text(), "123");
}

TEST(ServerPage, TheCutKeepsSixtyWholeCharactersAndAnUnlistedPortIsTwo)
{
    CMainDoc doc;
    std::string from;
    for (int i = 0; i < 70; ++i)
        from += "\xC3\xA9";  // e with an acute accent, two bytes each
    doc.m_settings.m_strFrom = from;
    doc.m_settings.m_strCommPort = "7";
    doc.m_settings.m_strNoParity = "N";
    CServerPge page(&doc, nullptr);
    page.Make();
    // The cut counts characters, not bytes: 70 characters of two bytes are cut to 60, which is 120
    // bytes, so no character is split.
    EXPECT_EQ(doc.m_settings.m_strFrom, from.substr(0, 120));
    EXPECT_EQ(doc.m_settings.m_strCommPort, "2");
    EXPECT_EQ(doc.m_settings.m_strNoParity, "N");
    EXPECT_EQ(FirstCharacters("abc", 60), "abc");
    // Thirty characters typed at most into a server name.
    auto* mail = Field<QLineEdit>(&page, "1061");
    // Emptied first, so that text loaded by Make does not use up part of the limit.
    mail->clear();
    QTest::keyClicks(mail, QString(40, 'm'));
    EXPECT_EQ(mail->text().size(), 30);
}

} // namespace

namespace {

// The schedule sheet on its own: Delete empties a value and keeps the cell's kind, a day keeps
// its name, and nothing opens a text editor.
TEST(ScheduleSheet, DeleteKeepsEachCellsKindAndNoTextEditorOpens)
{
    // Everything is put in row 2, so the grid row and the index into the schedule settings are the
    // same number.
    CMainDoc doc;
    doc.m_settings.m_strSchedUse[2] = "Y";
    doc.m_settings.m_strSchedFilename[2] = "/cfg/wed.tln";
    doc.m_settings.m_strSchedLoadTime[2] = "9";
    CSchedulePge page(&doc, nullptr);
    page.resize(440, 360);
    page.Make();
    CScheduleGrid* g = page.Grid();
    ASSERT_NE(g, nullptr);
    QWidget* editor = nullptr;
    // Each column must refuse to open an editor: the call returns 0 and leaves the pointer null.
    for (int c = 0; c < CScheduleGrid::kColumns; ++c)
        EXPECT_EQ(g->BeginCellEdit(c, 2, &editor), 0) << c;
    EXPECT_EQ(editor, nullptr);
    for (int c = 0; c < CScheduleGrid::kColumns; ++c) {
        g->GotoCell(c, 2);
        // The key is passed by address, so it is set afresh for each cell and a change made
        // through the pointer cannot carry over.
        UINT del = 46;
        g->KeyPressed(&del, FALSE);
    }
    CGridCell cell;
    g->GetCellData(CScheduleGrid::COL_FILE, 2, &cell);
    EXPECT_EQ(cell.GetCellType(), g->ButtonType());
    EXPECT_EQ(g->StoredText(CScheduleGrid::COL_FILE, 2), "");
    g->GetCellData(CScheduleGrid::COL_TIME, 2, &cell);
    EXPECT_EQ(cell.GetCellType(), g->SpinType());
    // An emptied time shows midnight instead of a blank, because the cell stays a spin cell.
    EXPECT_STREQ(cell.GetLabelPtr(), "12:00AM");
    // Qt numbers the days from 1 for Monday, while rows start at 0, so row 2 is day 3, Wednesday.
    EXPECT_EQ(g->StoredText(CScheduleGrid::COL_DAY, 2), QLocale::system().dayName(3).toStdString());
    // The grid is checked first; Commit then carries the deletions into the settings.
    page.Commit();
    EXPECT_EQ(doc.m_settings.m_strSchedUse[2], "N");
    EXPECT_EQ(doc.m_settings.m_strSchedFilename[2], "");
    // Compared as a number, so an empty text and "0" both pass as midnight.
    EXPECT_EQ(std::atoi(doc.m_settings.m_strSchedLoadTime[2].c_str()), 0);
}

} // namespace

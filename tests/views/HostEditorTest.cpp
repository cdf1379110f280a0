// The host editor: the sheet filled from a file, edited, and saved back through the document's
// real save; every refusal leaves the sheet and the files as they were.
#include "views/IPAddressEditView.h"

#include "monitor/MainDoc.h"
#include "platform/FileDialogs.h"
#include "platform/AppPaths.h"
#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"
#include "RecordingNotifier.h"
#include "platform/Process.h"

#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <clocale>
#include <regex>

namespace {

// The value of KEY in a file's text, or "<none>".
std::string Value(const std::string& text, const std::string& key)
{
    // The key goes into the pattern unescaped, so it must hold no regex characters. It counts only
    // at the start of the text or right after a line feed, and sections are ignored: if two
    // sections hold the same key, the first one is returned.
    std::smatch m;
    // Group 1 is the start of the line, group 2 the text after the equals sign up to a CR or LF.
    if (std::regex_search(text, m, std::regex("(^|\n)" + key + "=([^\r\n]*)")))
        return m[2];
    // A missing key must differ from a key with nothing after it, which returns "".
    return "<none>";
}

std::string HostLines(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "IP" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + "=10.0.0." + std::to_string(i + 1) +
             "~host" + std::to_string(i) + "~N~8~17~Normal\n";
    return s;
}

// Stands in for the file dialogs. A test sets the answer beforehand; an empty answer acts as a
// cancelled dialog.
class FakeDialogs : public plat::IFileDialogs {
public:
    bool OpenFile(const plat::OpenFileRequest& r, std::string& path) override
    {
        // The request is recorded before the answer is looked at, so a cancelled dialog can be
        // examined too.
        requests.push_back(r);
        if (answer.empty())
            return false;
        path = answer;
        return true;
    }
    bool PickDirectory(const plat::PickDirectoryRequest&, std::string&) override { return false; }
    std::string answer;
    std::vector<plat::OpenFileRequest> requests;
};

// Gives each test a temporary directory, a notifier that records, a document and, once OpenAndShow
// has run, a view on it. The helpers reach the sheet through the view, so they need OpenAndShow
// first.
class HostEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::SetNotifier(&m_notes);
        plat::SetProgramDirectory(m_dir.path());
        // The document under test becomes the global one before a file is opened or a view is
        // built.
        g_pMainDoc = &m_doc;
    }
    void TearDown() override
    {
        // The view holds a pointer to the document and is destroyed first, while the document, the
        // notifier and the program directory are still set.
        m_view.reset();
        // The dialogs are a local of the test that set them, so the pointer must not reach the
        // next test.
        plat::SetFileDialogs(nullptr);
        g_pMainDoc = nullptr;
        plat::SetConfigPath("");
        plat::SetProgramDirectory("");
        plat::SetNotifier(nullptr);
    }
    // Writes a document file into the temporary directory and returns its path. The text in more
    // follows the host lines directly, so it has to open its own section, and the hosts before it
    // must end in a line feed.
    std::string Write(const std::string& name, const std::string& hosts, const std::string& more = "")
    {
        const std::string path = m_dir.file(name);
        // The print test looks for this host name on its pages.
        test::WriteFile(path, "[Configuration]\nHostName=bench-7\n[IPAddress]\n" + hosts + more);
        return path;
    }
    // Opens a file and, on the first call, builds and shows the view. Later calls keep the same
    // view, so a test can see how an existing sheet takes another file. A failed ASSERT here
    // leaves this helper, not the test that called it.
    void OpenAndShow(const std::string& path)
    {
        ASSERT_TRUE(m_doc.OnOpenDocument(path));
        if (!m_view) {
            m_view = std::make_unique<CIPAddressEditFormView>(&m_doc);
            // The geometry test counts on exactly this size.
            m_view->resize(900, 600);
            m_view->OnInitialUpdate();
            m_view->show();
            QApplication::processEvents();
        }
    }
    CHostListGrid& Grid() { return m_view->Grid(); }
    // The text the sheet stores for a cell, which can differ from what it displays: an hour is
    // stored as "9.000000" and labelled " 9:00AM".
    std::string Cell(int col, long row) { return Grid().StoredText(col, row); }
    std::string Label(int col, long row)
    {
        CGridCell c;
        Grid().GetCellData(col, row, &c);
        // A cell without a label gives a null pointer, from which a std::string must not be built.
        return c.GetLabelPtr() ? c.GetLabelPtr() : "";
    }
    int Type(int col, long row)
    {
        CGridCell c;
        Grid().GetCellData(col, row, &c);
        return c.GetCellType();
    }
    // Joins the recorded notices, closing each with "|". One comparison then checks the texts,
    // their number and their order, and "" means that nothing was told.
    std::string Notices()
    {
        std::string all;
        for (const auto& n : m_notes.Notices())
            all += n.text + "|";
        return all;
    }
    // Starts an edit of (col, row) and types text into it; the edit stays open.
    void BeginTyping(int col, long row, const std::string& text)
    {
        // StartEdit reports success with 0. The ASSERTs leave only this helper, so a caller goes
        // on even when no edit was opened.
        ASSERT_EQ(Grid().StartEdit(col, row, 0), 0);
        // The current editor is a widget; its text is reached through the editor interface, hence
        // the cast across and the null check after it.
        auto* ed = dynamic_cast<IGridCellEditor*>(Grid().GetCurrentEditor());
        ASSERT_NE(ed, nullptr);
        ed->SetEditText(text);
    }
    void PressReturn()
    {
        // The key goes straight to the open editor, so the test does not depend on window focus.
        // An edit must be open. The events are then run so that follow-up work is done before the
        // caller looks at the cells.
        QKeyEvent k(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(Grid().GetCurrentEditor(), &k);
        QApplication::processEvents();
    }
    void RangeAdd(const std::string& from, const std::string& to, long row)
    {
        // The range is written from the current row downwards, so the current cell has to be set
        // before OnAddRange.
        Grid().GotoCell(1, row);
        m_view->findChild<QLineEdit*>("1063")->setText(QString::fromStdString(from));
        m_view->findChild<QLineEdit*>("1064")->setText(QString::fromStdString(to));
        m_view->OnAddRange();
    }

    test::TempDir m_dir;
    plat::RecordingNotifier m_notes;
    CMainDoc m_doc;
    // Declared last and therefore destroyed first, even without TearDown: the view must not
    // outlive the document it points to.
    std::unique_ptr<CIPAddressEditFormView> m_view;
};

TEST_F(HostEditorTest, FillShowsTheFileAndAnUntouchedSaveKeepsItsHostLines)
{
    // The first host has both hours out of range (24 and -3), the second has "^" for its name and
    // no priority. PS000 lists two flags, PS001 all fifteen.
    const std::string path = Write("a.tln",
                                   "IP000=10.0.0.1~alpha~N~24~-3~High\nIP001=10.0.0.2~^~Y~9~23~\n",
                                   "[PortScan]\nPS000=Y~N~\nPS001=N~Y~Y~N~N~N~N~N~N~N~N~N~N~N~Y~\n");
    OpenAndShow(path);
    // Hours outside 0..23 show midnight as number 0.
    EXPECT_EQ(Label(3, 0), "12:00AM");
    // Hours are stored as numbers with six decimals, while the label shows a twelve-hour clock
    // padded with a space to two digits.
    EXPECT_EQ(Cell(3, 0), "0.000000");
    EXPECT_EQ(Cell(4, 0), "0.000000");
    EXPECT_EQ(Label(3, 1), " 9:00AM");
    EXPECT_EQ(Label(4, 1), "11:00PM");
    // Column 0 is the reverse of the letter in the file: N in IP000 gives "1", Y in IP001 gives
    // "0".
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(0, 1), "0");
    // The "^" in the file stands for an empty name and is not shown.
    EXPECT_EQ(Cell(2, 1), "");
    // A short flag text leaves the missing services unchecked, whatever the row above shows.
    EXPECT_EQ(Cell(12, 0), "1");
    EXPECT_EQ(Cell(13, 0), "0");
    // The services take columns 12 to 26. Column 26 is the fifteenth flag, which PS000 lacks and
    // PS001 has as Y.
    EXPECT_EQ(Cell(26, 0), "0");
    EXPECT_EQ(Cell(26, 1), "1");
    EXPECT_EQ(Label(12, 0), "1. FTP");
    EXPECT_EQ(Label(21, 0), "10. SNPP");
    CGridCell h;
    // Row -1 is the heading row.
    Grid().GetCellData(12, -1, &h);
    EXPECT_STREQ(h.GetTextPtr(), "Service Ports");

    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    const std::string saved = test::ReadFile(path);
    // The hours come back as the sheet shows them: 24 and -3 are written as 0 and 0, while the
    // other fields stay as they were.
    EXPECT_EQ(Value(saved, "IP000"), "10.0.0.1~alpha~N~0~0~High");
    EXPECT_EQ(Value(saved, "IP001"), "10.0.0.2~^~Y~9~23~");
    EXPECT_EQ(Value(saved, "IP002"), "<none>");
    // The two flags read are filled up with N to fifteen.
    EXPECT_EQ(Value(saved, "PS000"), "Y~N~N~N~N~N~N~N~N~N~N~N~N~N~N~");
    EXPECT_EQ(Value(saved, "PS001"), "N~Y~Y~N~N~N~N~N~N~N~N~N~N~N~Y~");
    // A second save of what the program wrote changes nothing.
    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    EXPECT_EQ(test::ReadFile(path), saved);
    EXPECT_EQ(Notices(), "");
}

TEST_F(HostEditorTest, HourNineSavesAsNineUnderACommaDecimalLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The text setlocale returns may be overwritten by the next setlocale call, so it is copied
    // before the locale changes.
    const std::string keep = old ? old : "C";
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.utf8"), nullptr) << "the de_DE locale is installed";
    const std::string path = Write("de.tln", "IP000=10.0.0.1~alpha~N~9~21~Low\n");
    OpenAndShow(path);
    // This locale writes a comma as the decimal sign; the stored hour must still have a point, or
    // its text would no longer be the one the other tests expect.
    EXPECT_EQ(Cell(3, 0), "9.000000");
    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    std::setlocale(LC_ALL, keep.c_str());
    EXPECT_EQ(Value(test::ReadFile(path), "IP000"), "10.0.0.1~alpha~N~9~21~Low");
}

TEST_F(HostEditorTest, AClearedAddressEndsTheHostTable)
{
    const std::string path = Write("ten.tln", HostLines(10));
    OpenAndShow(path);
    Grid().GotoCell(1, 3);
    UINT del = 46;
    // KeyPressed takes the key code by address, which is why it sits in a variable.
    Grid().KeyPressed(&del, FALSE);
    EXPECT_EQ(Cell(1, 3), "");
    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    // Rows 0 to 2 come before the cleared row 3, so three hosts are left of ten.
    EXPECT_EQ(m_doc.m_nHostCount, 3);
    const std::string saved = test::ReadFile(path);
    EXPECT_EQ(Value(saved, "IP002"), "10.0.0.3~host2~N~8~17~Normal");
    EXPECT_EQ(Value(saved, "IP003"), "<none>");
    // Row 4 still had an address when the save began; its line goes as well, because the table
    // ends at row 3.
    EXPECT_EQ(Value(saved, "IP004"), "<none>");
    // After the reload the rows past the count show what their slots still hold.
    EXPECT_EQ(Cell(1, 3), "");
}

// Hosts in rows after the first empty address are not saved; the save says how many and
// from which row, in a box nobody waits for and in the message pane.
TEST_F(HostEditorTest, HostsAfterAnEmptyRowAreToldAtSaveWithoutWaiting)
{
    test::UnwaitedNotifier boxes;
    // The notifier is replaced for this test, since the way the box is shown matters here and not
    // just its text.
    plat::SetNotifier(&boxes);
    test::MessagePaneTexts pane;
    const std::string path = Write("gap.tln", HostLines(10));
    OpenAndShow(path);
    auto* ip = m_view->findChild<QLineEdit*>("1061");
    // The cases build on one another and must run in this order. The first empties row 3 (row 4 in
    // the notice), leaving rows 4 to 9, six hosts, behind the gap. The save drops these, so the
    // next case counts just the host it adds in row 5, and the last just the three in rows 7 to 9.
    struct Case {
        std::function<void()> edit;
        const char* notice;
    } cases[] = {
        {[&] {
             Grid().GotoCell(1, 3);
             UINT del = 46;
             Grid().KeyPressed(&del, FALSE);
         },
         "6 hosts after row 4 are not saved: the host list ends at the first empty address."},
        // Row 3 was saved empty: Add below it shows in the sheet and goes no further.
        {[&] {
             Grid().GotoCell(1, 5);
             ip->setText("192.168.1.9");
             m_view->OnAddSingle();
         },
         "1 host after row 4 is not saved: the host list ends at the first empty address."},
        {[&] { RangeAdd("10.1.1.1", "10.1.1.3", 7); },
         "3 hosts after row 4 are not saved: the host list ends at the first empty address."},
    };
    for (const Case& c : cases) {
        // Boxes from the case before must not count for this one.
        boxes.Reset();
        c.edit();
        ASSERT_TRUE(m_doc.OnSaveDocument(path)) << c.notice;
        const std::string saved = test::ReadFile(path);
        EXPECT_EQ(Value(saved, "IP002"), "10.0.0.3~host2~N~8~17~Normal");
        EXPECT_EQ(Value(saved, "IP003"), "<none>");
        EXPECT_EQ(m_doc.m_nHostCount, 3);
        // An empty result means the notice was told as expected; otherwise the result says what
        // differed.
        EXPECT_EQ(boxes.ToldUnwaited(c.notice), "");
        EXPECT_EQ(pane.Last(), c.notice);
    }
    // Without a gap the save has nothing to tell.
    boxes.Reset();
    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    EXPECT_TRUE(boxes.Unwaited().empty());
    // boxes ends with this function, before TearDown destroys the view, so the fixture's notifier
    // has to be back by then.
    plat::SetNotifier(&m_notes);
}

// The file reads 254 bytes of a host line back: the sheet refuses a name or an address that,
// with the widest hours and priority, would push its line past them, and writes nothing.
TEST_F(HostEditorTest, ANameThatWouldPushItsHostLinePastWhatTheFileReadsIsRefused)
{
    const std::string path = Write("long.tln", HostLines(2));
    OpenAndShow(path);
    const std::string before = test::ReadFile(path);
    const std::string nameRefused = "Error - Name too long : at most 230 bytes with this IP address|";
    // Typed: the edit stays open, the cell keeps its name, a save over it writes nothing.
    BeginTyping(2, 0, std::string(231, 'n'));
    PressReturn();
    EXPECT_EQ(Notices(), nameRefused);
    EXPECT_TRUE(Grid().IsEditing());
    EXPECT_EQ(Cell(2, 0), "host0");
    m_notes.Clear();
    // The save first tries to end the open edit. The edit is refused with the same notice, and the
    // save stops there.
    EXPECT_FALSE(m_doc.OnSaveDocument(path));
    EXPECT_EQ(Notices(), nameRefused);
    EXPECT_EQ(test::ReadFile(path), before);
    // The edit has to be cancelled before the cases below, which start from a sheet with no open
    // editor.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Grid().GetCurrentEditor(), &esc);
    QApplication::processEvents();
    EXPECT_EQ(Cell(2, 0), "host0");

    struct Case {
        std::function<void()> entry;
        std::string notice;
    } cases[] = {
        {[&] {
             Grid().GotoCell(2, 0);
             Grid().PasteChecked(std::string(231, 'n'));
         },
         nameRefused},
        // A pasted address counts with the name pasted beside it.
        {[&] {
             Grid().GotoCell(1, 1);
             Grid().PasteChecked("10.0.0.200\t" + std::string(229, 'n'));
         },
         "Error - Name too long : at most 228 bytes with this IP address|"},
        {[&] {
             Grid().GotoCell(1, 1);
             m_view->findChild<QLineEdit*>("1061")->setText("10.0.0.9");
             m_view->findChild<QLineEdit*>("1062")->setText(QString(231, 'n'));
             m_view->OnAddSingle();
         },
         nameRefused},
        {[&] {
             // Here the address is limited by the name beside it: "host0" takes 5 bytes, the
             // separator 1 and the widest ending 15, so 254 - 21 = 233 remain.
             BeginTyping(1, 0, std::string(234, 'a'));
             PressReturn();
             // A refused entry keeps its editor open; it is cancelled so that the checks below see
             // the cell without it.
             QKeyEvent cancel(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(Grid().GetCurrentEditor(), &cancel);
             QApplication::processEvents();
         },
         "Error - IP address too long : at most 233 bytes with this name|"},
    };
    for (const Case& c : cases) {
        m_notes.Clear();
        c.entry();
        EXPECT_EQ(Notices(), c.notice);
        // The cases aim at row 0 or row 1, so both rows are checked after each one.
        EXPECT_EQ(Cell(1, 0), "10.0.0.1");
        EXPECT_EQ(Cell(2, 0), "host0");
        EXPECT_EQ(Cell(1, 1), "10.0.0.2");
        EXPECT_EQ(Cell(2, 1), "host1");
    }
    EXPECT_EQ(test::ReadFile(path), before);

    // The longest name the sheet takes gives a full line, read back whole.
    m_notes.Clear();
    // With the hours 8 and 17 the value comes to 9 + 230 + 14 = 253 bytes. The limit keeps room
    // for a two-digit first hour, so changing the hour later cannot push the line past 254.
    BeginTyping(2, 0, std::string(230, 'n'));
    PressReturn();
    EXPECT_EQ(Notices(), "");
    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    EXPECT_EQ(Value(test::ReadFile(path), "IP000"), "10.0.0.1~" + std::string(230, 'n') + "~N~8~17~Normal");
    EXPECT_EQ(m_doc.m_hosts[0].m_strPriority, "Normal");
}

// Addresses that leave a host line no room for a name (243 characters is a legal name): the
// sheet's "^" for an empty name is no name that the save cuts. Only a name the file held is
// named as cut, once; the saves after it have nothing to tell.
TEST_F(HostEditorTest, AnEmptyNameAtALongAddressIsNotToldAsCut)
{
    // Four labels of 60 characters and three dots make the 243.
    auto address = [](char c) {
        return std::string(60, c) + "." + std::string(60, c) + "." + std::string(60, c) + "." + std::string(60, c);
    };
    const std::string a = address('a'), b = address('b');
    const std::string path = Write("long.tln", "IP000=" + a + "~^~N~8~17~High\nIP001=" + b + "~Router~N~8~17~High\n"
                                               "IP002=10.0.0.3~gw~N~8~17~High\n");
    OpenAndShow(path);
    ASSERT_EQ(m_doc.m_nHostCount, 3);
    EXPECT_EQ(Notices(), "");
    // The expected notice of the first save and of the second. Host 2 is IP001, counted from one;
    // IP000 is not named, as it had no name to lose. By the second save the name is already gone,
    // so nothing is expected.
    const char* const told[] = {"The name of host 2 (", ""};
    for (const char* expect : told) {
        m_notes.Clear();
        ASSERT_TRUE(m_doc.OnSaveDocument(path));
        const std::string notice = *expect ? expect + b + ") is cut: a host line holds at most 254 bytes.|" : "";
        EXPECT_EQ(Notices(), notice);
        const std::string saved = test::ReadFile(path);
        // The "^" is left out here and the name field stays empty, unlike at a short address,
        // where an empty name is written as "^".
        EXPECT_EQ(Value(saved, "IP000"), a + "~~N~8~17~High");
        EXPECT_EQ(Value(saved, "IP001"), b + "~~N~8~17~High");
        // A host with room for its name is untouched by the cuts beside it.
        EXPECT_EQ(Value(saved, "IP002"), "10.0.0.3~gw~N~8~17~High");
    }
}

TEST_F(HostEditorTest, RangesFromTheCurrentRow)
{
    const std::string path = Write("r.tln", "");
    OpenAndShow(path);
    RangeAdd("10.0.0.250", "10.0.1.3", 0);
    EXPECT_EQ(Notices(), "");
    EXPECT_EQ(Cell(1, 0), "10.0.0.250");
    EXPECT_EQ(Cell(1, 5), "10.0.0.255");
    EXPECT_EQ(Cell(1, 6), "10.0.1.0");
    EXPECT_EQ(Cell(1, 9), "10.0.1.3");
    EXPECT_EQ(Cell(1, 10), "");
    // These labels show the progress and the last address written.
    EXPECT_EQ(m_view->findChild<QLabel*>("1041")->text(), "100%");
    EXPECT_EQ(m_view->findChild<QLabel*>("1042")->text(), "10.0.1.3");
    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    const std::string saved = test::ReadFile(path);
    // A range sets just the address. A new row otherwise saves with an empty name, Y, both hours 0
    // and no priority.
    EXPECT_EQ(Value(saved, "IP009"), "10.0.1.3~^~Y~0~0~");
    EXPECT_EQ(Value(saved, "IP010"), "<none>");

    // Row 45 recorded: rows 45 to 49, then the sheet ends.
    RangeAdd("10.9.9.1", "10.9.9.20", 45);
    EXPECT_EQ(Cell(1, 44), "");
    EXPECT_EQ(Cell(1, 45), "10.9.9.1");
    EXPECT_EQ(Cell(1, 49), "10.9.9.5");
}

TEST_F(HostEditorTest, RangeRefusalsChangeNothing)
{
    const std::string path = Write("r.tln", HostLines(2));
    OpenAndShow(path);
    struct Case {
        const char* from;
        const char* to;
        const char* notices;
    } cases[] = {
        {"10.0.0.5", "10.0.1.6", "Error - Maximum IP address range exceeded|"},
        {"10.1.0.1", "10.2.0.1", "Error - Maximum IP address range exceeded|"},
        {"10.0.3.1", "10.0.1.1", "Error - Invalid IP address range|"},
        {"10.0.1.1", "10.0.3.1", "Error - Maximum IP address range exceeded|"},
        {"10.0.0.9", "10.0.0.2", ""},
        {"10.0.0", "bad", "Error - Invalid starting IP address|Error - Invalid ending IP address|"},
        {"10.0.0.1", "10.0.0.300", "Error - Invalid ending IP address|"},
    };
    const std::string before = test::ReadFile(path);
    for (const Case& c : cases) {
        m_notes.Clear();
        RangeAdd(c.from, c.to, 0);
        EXPECT_EQ(Notices(), c.notices) << c.from << " - " << c.to;
        EXPECT_EQ(Cell(1, 0), "10.0.0.1") << c.from << " - " << c.to;
        // Row 2 is the first free row under the two hosts; an address there would mean that part
        // of a range was written.
        EXPECT_EQ(Cell(1, 2), "") << c.from << " - " << c.to;
    }
    EXPECT_EQ(test::ReadFile(path), before);
}

TEST_F(HostEditorTest, AddSingleWritesTheCurrentRowAndKeepsTheColumnRules)
{
    const std::string path = Write("s.tln", HostLines(3));
    OpenAndShow(path);
    // The current cell is in the name column; Add still fills both the address and the name of its
    // row.
    Grid().GotoCell(2, 1);
    // Painting fetches other rows after the current one: Add goes by the current cell.
    Grid().RedrawAll();
    QApplication::processEvents();
    // Were the last fetched row also row 1, the test could not tell whether Add used that row or
    // the current cell.
    ASSERT_NE(g_nHostGridRow, 1) << "the last fetch is some other row";
    auto* ip = m_view->findChild<QLineEdit*>("1061");
    auto* name = m_view->findChild<QLineEdit*>("1062");
    ip->setText("192.168.5.5");
    name->setText("printer");
    m_view->OnAddSingle();
    EXPECT_EQ(Cell(1, 1), "192.168.5.5");
    EXPECT_EQ(Cell(2, 1), "printer");
    EXPECT_EQ(Cell(1, 0), "10.0.0.1");
    EXPECT_EQ(Notices(), "");

    // In the last two cases the "~", which separates the fields of a host line, gets a notice
    // naming the column. In the last one the address is good, yet it is not written either: a
    // refused name holds back both cells.
    struct Case {
        const char* ip;
        const char* name;
        const char* notice;
    } cases[] = {
        {"", "x", "Error - Invalid IP address|"},
        {"bad address!", "x", "Error - Invalid IP address|"},
        {"1234", "x", "Error - Invalid IP address|"},
        {"10.0.0.1~x", "x", "Error - Invalid entry : IP Address|"},
        {"10.0.0.9", "a~b", "Error - Invalid entry : Name|"},
    };
    for (const Case& c : cases) {
        m_notes.Clear();
        ip->setText(c.ip);
        name->setText(c.name);
        m_view->OnAddSingle();
        EXPECT_EQ(Notices(), c.notice) << c.ip;
        EXPECT_EQ(Cell(1, 1), "192.168.5.5") << c.ip;
        EXPECT_EQ(Cell(2, 1), "printer") << c.ip;
    }
    // A host name is an address entry too.
    m_notes.Clear();
    // Letters, digits, hyphens, dots and underscores pass, and the name may be empty. Digits
    // alone, as in "1234" above, do not pass.
    ip->setText("gate-1.example_net");
    name->setText("");
    m_view->OnAddSingle();
    EXPECT_EQ(Notices(), "");
    EXPECT_EQ(Cell(1, 1), "gate-1.example_net");
}

TEST_F(HostEditorTest, TypedRefusalsKeepTheEditOpenAndTheCellAsItWas)
{
    const std::string path = Write("t.tln", HostLines(2));
    OpenAndShow(path);
    // A "~" would split the field and a line break the line of the file, so both are refused in
    // text columns. The 255 bytes are one more than a field takes.
    struct Case {
        int col;
        std::string text;
        std::string notice;
    } cases[] = {
        {1, "10.0.0.1 x", "Error - Invalid IP address|"},
        {1, "10.0.0~1", "Error - Invalid entry : IP Address|"},
        {2, "a~b", "Error - Invalid entry : Name|"},
        {2, "two\nlines", "Error - Invalid entry : Name|"},
        {9, std::string(255, 'm'), "Error - Invalid entry : E-Mail|"},
        {11, "x\ry", "Error - Invalid entry : Pager ID (Modem)|"},
    };
    for (const Case& c : cases) {
        m_notes.Clear();
        // The columns differ in what they hold, so each case keeps its own text to compare with.
        const std::string before = Cell(c.col, 0);
        BeginTyping(c.col, 0, c.text);
        PressReturn();
        EXPECT_EQ(Notices(), c.notice) << c.col;
        EXPECT_TRUE(Grid().IsEditing()) << c.col;
        EXPECT_EQ(Cell(c.col, 0), before) << c.col;
        // A cancelled end is not checked.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(Grid().GetCurrentEditor(), &esc);
        QApplication::processEvents();
        EXPECT_FALSE(Grid().IsEditing()) << c.col;
        EXPECT_EQ(Cell(c.col, 0), before) << c.col;
        // The notice is still the single one from Return, so the cancel added none.
        EXPECT_EQ(Notices(), c.notice) << c.col;
    }
    // A good entry ends the edit and is stored; 254 bytes still fit.
    m_notes.Clear();
    BeginTyping(9, 0, std::string(254, 'm'));
    PressReturn();
    EXPECT_EQ(Notices(), "");
    EXPECT_EQ(Cell(9, 0), std::string(254, 'm'));
}

TEST_F(HostEditorTest, ASaveOverABadEditWritesNothing)
{
    const std::string path = Write("b.tln", HostLines(2));
    OpenAndShow(path);
    const std::string before = test::ReadFile(path);
    // The edit is left open on purpose: the save itself has to end it and meets the bad address
    // there.
    BeginTyping(1, 1, "no good!");
    EXPECT_FALSE(m_doc.OnSaveDocument(path));
    EXPECT_EQ(Notices(), "Error - Invalid IP address|");
    EXPECT_EQ(test::ReadFile(path), before);
    // The refusal comes before the sheet is copied into the document, so the host list keeps its
    // old address too.
    EXPECT_EQ(m_doc.m_hosts[1].m_strIPAddress, "10.0.0.2");
    EXPECT_TRUE(Grid().IsEditing());
    // Save As: not even the copy of the current file is made.
    const std::string other = m_dir.file("copy.tln");
    EXPECT_FALSE(m_doc.OnSaveDocument(other));
    EXPECT_FALSE(plat::FileExists(other));
    EXPECT_EQ(Cell(1, 1), "10.0.0.2");
    // Mended, the save goes through with the edit.
    auto* ed = dynamic_cast<IGridCellEditor*>(Grid().GetCurrentEditor());
    // The editor from the refused save is still open and just gets a new text; the next save ends
    // the edit and stores it.
    ed->SetEditText("10.0.0.77");
    EXPECT_TRUE(m_doc.OnSaveDocument(other));
    EXPECT_EQ(Value(test::ReadFile(other), "IP001"), "10.0.0.77~host1~N~8~17~Normal");
    // Saving under another name leaves the first file as it was.
    EXPECT_EQ(test::ReadFile(path), before);
}

TEST_F(HostEditorTest, APasteIsCheckedWholeAndWrittenWhole)
{
    const std::string path = Write("p.tln", HostLines(2));
    OpenAndShow(path);
    Grid().GotoCell(1, 0);
    // Tabs separate columns and line feeds rows, starting from the current cell in column 1. The
    // fields therefore fall on address, name, the two hours and the priority.
    const std::string bad[] = {
        "10.0.0.50\tfifty\n10.0.0.51\tfif~ty",  // the last field refuses the whole paste
        "10.0.0.50\tfifty\t25",                 // an hour past 23
        "10.0.0.50\tfifty\t9\t9\tSoon",         // not a priority
        "a b",                                  // not an address
    };
    for (const std::string& text : bad) {
        m_notes.Clear();
        EXPECT_NE(Grid().PasteChecked(text), 0) << text;
        // One notice for each paste: the check ends at the first bad field.
        EXPECT_EQ(m_notes.Notices().size(), 1u) << text;
        EXPECT_EQ(Cell(1, 0), "10.0.0.1") << text;
        EXPECT_EQ(Cell(2, 0), "host0") << text;
        // The first text reaches into row 1, so that row is checked too.
        EXPECT_EQ(Cell(1, 1), "10.0.0.2") << text;
    }
    // Through the clipboard: hours as numbers or labels, boxes, a priority.
    m_notes.Clear();
    // The first row fills columns 1 to 5; the hour may be a label (" 9:00PM", stored as 21) or a
    // number (7). The second row has one field, so its name "host1" stays.
    QGuiApplication::clipboard()->setText("10.0.0.50\tfifty\t 9:00PM\t7\tZero\r\n10.0.0.51");
    EXPECT_EQ(Grid().Paste(), 0);
    EXPECT_EQ(Notices(), "");
    EXPECT_EQ(Cell(1, 0), "10.0.0.50");
    EXPECT_EQ(Label(3, 0), " 9:00PM");
    EXPECT_EQ(Cell(3, 0), "21.000000");
    EXPECT_EQ(Label(4, 0), " 7:00AM");
    EXPECT_EQ(Cell(5, 0), "Zero");
    EXPECT_EQ(Cell(1, 1), "10.0.0.51");
    EXPECT_EQ(Cell(2, 1), "host1");
    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    EXPECT_EQ(Value(test::ReadFile(path), "IP000"), "10.0.0.50~fifty~N~21~7~Zero");
}

TEST_F(HostEditorTest, DeleteAndCutEmptyTheValueAndKeepTheKind)
{
    const std::string path = Write("d.tln", HostLines(2), "[PortScan]\nPS000=Y~Y~\n");
    OpenAndShow(path);
    // The cell types are read before the deletes, to show afterwards that just the values were
    // emptied.
    const int spin = Type(3, 0);
    const int box = Type(12, 0);
    const int list = Type(5, 0);
    UINT del = 46;
    // One column of each kind: an hour, the priority and a check box.
    for (int col : {3, 5, 12}) {
        Grid().GotoCell(col, 0);
        Grid().KeyPressed(&del, FALSE);
    }
    EXPECT_EQ(Type(3, 0), spin);
    EXPECT_EQ(Label(3, 0), "12:00AM");
    EXPECT_EQ(Cell(3, 0), "0.000000");
    EXPECT_EQ(Type(12, 0), box);
    EXPECT_EQ(Cell(12, 0), "0");
    EXPECT_EQ(Label(12, 0), "1. FTP");
    EXPECT_EQ(Type(5, 0), list);
    EXPECT_EQ(Cell(5, 0), "");
    // Row 1 has no flags in the file, so the box in column 13 is already unchecked and "0" is what
    // its cut puts on the clipboard.
    for (int col : {4, 13}) {
        Grid().GotoCell(col, 1);
        EXPECT_EQ(Grid().Cut(), 0);
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "0");  // the last cut: an empty box
    EXPECT_EQ(Type(4, 1), spin);
    EXPECT_EQ(Label(4, 1), "12:00AM");
    EXPECT_EQ(Type(13, 1), box);
    // Column 0 is not cut.
    Grid().GotoCell(0, 0);
    // Cut returns 0 when it has worked, so anything else is a refusal.
    EXPECT_NE(Grid().Cut(), 0);
    EXPECT_EQ(Cell(0, 0), "1");
    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    const std::string saved = test::ReadFile(path);
    EXPECT_EQ(Value(saved, "IP000"), "10.0.0.1~host0~N~0~17~");
    EXPECT_EQ(Value(saved, "IP001"), "10.0.0.2~host1~N~8~0~Normal");
    EXPECT_EQ(Value(saved, "PS000"), "N~Y~N~N~N~N~N~N~N~N~N~N~N~N~N~");
}

TEST_F(HostEditorTest, TheSheetBelowTheBandTypingStartsAnEditHeadingsStay)
{
    const std::string path = Write("k.tln", HostLines(2));
    OpenAndShow(path);
    // The sheet takes the full width and whatever height the band leaves.
    EXPECT_EQ(Grid().geometry(), QRect(0, CIPAddressEditFormView::kBandHeight, 900, 600 - CIPAddressEditFormView::kBandHeight));
    m_view->resize(700, 400);
    QApplication::processEvents();
    // Too narrow for the band's two groups side by side: they stack and the sheet moves down.
    EXPECT_GT(m_view->BandHeight(), 2 * 80);
    EXPECT_EQ(Grid().geometry(), QRect(0, m_view->BandHeight(), 700, 400 - m_view->BandHeight()));
    EXPECT_EQ(Grid().GetLockedColumns(), 2);
    EXPECT_EQ(Grid().GetColumnWidth(1), 105);
    EXPECT_EQ(Grid().GetColumnWidth(21), 115);
    EXPECT_EQ(Grid().AllowColumnResize(0), 0);
    EXPECT_NE(Grid().AllowColumnResize(3), 0);
    // The other tests find these fields by the same object names, so renaming one breaks them as
    // well.
    for (const char* id : {"1001", "1002", "1003", "1011", "1041", "1042", "1061", "1062", "1063", "1064"})
        EXPECT_NE(m_view->findChild<QWidget*>(id), nullptr) << id;
    // A heading double-click asks for an edit the sheet refuses.
    RECT rc {};
    POINT pt {};
    // Row -1 is the heading.
    Grid().TopHeadingDoubleClick(1, -1, &rc, &pt, FALSE);
    EXPECT_FALSE(Grid().IsEditing());
    CGridCell h;
    Grid().GetCellData(1, -1, &h);
    EXPECT_STREQ(h.GetTextPtr(), "IP Address");
    // Hours and priority are never edited as text.
    Grid().GotoCell(3, 0);
    UINT ch = '7';
    Grid().CharTyped(&ch, FALSE);
    EXPECT_FALSE(Grid().IsEditing());
    // A character nobody took starts an edit of the current cell with it.
    Grid().GotoCell(2, 1);
    ch = 'z';
    Grid().CharTyped(&ch, FALSE);
    ASSERT_TRUE(Grid().IsEditing());
    EXPECT_EQ(dynamic_cast<IGridCellEditor*>(Grid().GetCurrentEditor())->GetEditText(), "z");
    PressReturn();
    EXPECT_EQ(Cell(2, 1), "z");
}

TEST_F(HostEditorTest, SpinWrapsRoundTheClock)
{
    // The hours start at the two ends of the day, so a single step each way has to wrap.
    const std::string path = Write("w.tln", "IP000=10.0.0.1~a~N~23~0~\n");
    OpenAndShow(path);
    const int spin = Type(3, 0);
    Grid().CellTypeEvent(spin, 3, 0, CTE_SPIN_UP, 0);
    EXPECT_EQ(Label(3, 0), "12:00AM");
    EXPECT_EQ(Cell(3, 0), "0.000000");
    Grid().CellTypeEvent(spin, 4, 0, CTE_SPIN_DOWN, 0);
    EXPECT_EQ(Label(4, 0), "11:00PM");
    EXPECT_EQ(Cell(4, 0), "23.000000");
    // Two steps up from 23 go through 0 to 1.
    Grid().CellTypeEvent(spin, 4, 0, CTE_SPIN_UP, 0);
    Grid().CellTypeEvent(spin, 4, 0, CTE_SPIN_UP, 0);
    EXPECT_EQ(Label(4, 0), " 1:00AM");
}

TEST_F(HostEditorTest, FileButtonsGoThroughTheDialogSeam)
{
    const std::string path = Write("f.tln", HostLines(1));
    OpenAndShow(path);
    FakeDialogs dialogs;
    plat::SetFileDialogs(&dialogs);
    // The file columns share one button type, so the type read from column 8 also serves for
    // column 6.
    const int button = Type(8, 0);
    dialogs.answer = "/opt/my tools/notify host";
    Grid().CellTypeEvent(button, 8, 0, CTE_BUTTON_PRESSED, 0);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].filter, "Run Files (*)");
    EXPECT_EQ(dialogs.requests[0].defaultSuffix, "");
    // The path has spaces. It is stored in quotes so that SplitCommand, two lines on, gives one
    // word and not three.
    EXPECT_EQ(Cell(8, 0), "\"/opt/my tools/notify host\"");
    EXPECT_EQ(plat::SplitCommand(Cell(8, 0)), std::vector<std::string> {"/opt/my tools/notify host"});

    dialogs.answer = "/sounds/pass.wav";
    Grid().CellTypeEvent(button, 6, 0, CTE_BUTTON_PRESSED, 0);
    EXPECT_EQ(dialogs.requests[1].filter, "Sound Files (*.wav)");
    EXPECT_EQ(dialogs.requests[1].defaultSuffix, "wav");
    // A sound file is a plain path and not a command, so it gets no quotes.
    EXPECT_EQ(Cell(6, 0), "/sounds/pass.wav");
    // Cancelled: the cell stays.
    dialogs.answer.clear();
    Grid().CellTypeEvent(button, 8, 0, CTE_BUTTON_PRESSED, 0);
    EXPECT_EQ(Cell(8, 0), "\"/opt/my tools/notify host\"");
    // The cancelled dialog was still recorded. It was asked to start in the directory of the
    // present command, with the quotes taken off.
    EXPECT_EQ(dialogs.requests[2].start, "/opt/my tools");

    ASSERT_TRUE(m_doc.OnSaveDocument(path));
    const std::string saved = test::ReadFile(path);
    EXPECT_EQ(Value(saved, "RC000"), "\"/opt/my tools/notify host\"");
    EXPECT_EQ(Value(saved, "SP000"), "/sounds/pass.wav");
}

TEST_F(HostEditorTest, AnotherFileOpenedSavesItsOwnHosts)
{
    const std::string a = Write("a.tln", HostLines(3));
    const std::string b = Write("b.tln", "IP000=172.16.0.1~bee~Y~1~2~Low\n");
    OpenAndShow(a);
    // This edit is never saved; it must show up neither in the other file nor in this one.
    Grid().SetCellText(2, 0, "edited-in-a");
    OpenAndShow(b);  // every later open refills the sheet
    EXPECT_EQ(Cell(1, 0), "172.16.0.1");
    // The first file had three hosts, so an address left in row 1 would be saved into the second
    // file.
    EXPECT_EQ(Cell(1, 1), "");
    ASSERT_TRUE(m_doc.OnSaveDocument(b));
    const std::string saved = test::ReadFile(b);
    EXPECT_EQ(Value(saved, "IP000"), "172.16.0.1~bee~Y~1~2~Low");
    EXPECT_EQ(Value(saved, "IP001"), "<none>");
    EXPECT_EQ(Value(test::ReadFile(a), "IP000"), "10.0.0.1~host0~N~8~17~Normal");
    // Refills keep the two types they registered once: no slot past them.
    EXPECT_EQ(Grid().GetCellType(std::max(Grid().ButtonType(), Grid().SpinType()) + 1), Grid().GetCellType(0));
    EXPECT_EQ(Type(3, 0), Grid().SpinType());
    EXPECT_EQ(Type(6, 0), Grid().ButtonType());
}

// Runs a command line tool and returns its output. If it does not start, runs longer than 30
// seconds or exits with an error, the text names the program instead, so the caller's checks fail
// with a readable message.
QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QString("failed: ") + program;
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(HostEditorTest, PrintsTheWholeSheetInLandscapeWithItsPageLines)
{
    const std::string path = Write("print.tln", HostLines(12));
    OpenAndShow(path);
    const QString pdf = QString::fromStdString(m_dir.file("sheet.pdf"));
    int asked = 0;
    // Takes the place of the print dialog: it sends the output to a PDF file and returns true, as
    // if the user had accepted.
    Grid().m_printDialog = [&](QPrinter& printer, QWidget*) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        return true;
    };
    m_view->OnPrint();
    EXPECT_EQ(asked, 1);
    const QString info = RunTool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Tolvane\\n"))) << info.toStdString();
    const auto size = QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+)").match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    // The callback sets the paper to A4 but no orientation, so a page wider than high shows that
    // the printing code chose landscape itself.
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble()) << "landscape";
    const auto pages = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    ASSERT_TRUE(pages.hasMatch());
    const int n = pages.captured(1).toInt();
    // The columns do not fit on one page, and the checks below need a second page to show that
    // each page gets its own lines.
    EXPECT_GE(n, 2);
    for (int p = 1; p <= n; ++p) {
        // Both page options get the same number, so the text is that of a single page; the final
        // "-" sends it to standard output.
        const QString text = RunTool("pdftotext", {"-f", QString::number(p), "-l", QString::number(p), "-layout", pdf, "-"});
        EXPECT_TRUE(text.contains("Tolvane")) << p;
        // The name comes from the HostName line that Write puts into each file, and is expected
        // twice on a page.
        EXPECT_EQ(text.count("Host Name: bench-7"), 2) << p << ":\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QString("Page: %1").arg(p))) << p;
    }
    const QString first = RunTool("pdftotext", {"-f", "1", "-l", "1", pdf, "-"});
    // This is the address of the last of the twelve hosts, so all rows fit on the first page.
    EXPECT_TRUE(first.contains("10.0.0.12")) << first.toStdString();
    EXPECT_TRUE(first.contains("IP Address"));

    // Cancel prints nothing.
    const QString second = QString::fromStdString(m_dir.file("cancelled.pdf"));
    // The output file is set up just as before; only the false return may keep it from being
    // written.
    Grid().m_printDialog = [&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(second);
        return false;
    };
    m_view->OnPrint();
    EXPECT_FALSE(plat::FileExists(second.toStdString()));
}

} // namespace

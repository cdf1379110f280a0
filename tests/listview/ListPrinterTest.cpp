// List printer: printed to PDF and read back with pdfinfo and pdftotext.
#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "platform/Clock.h"

#include "PdfWords.h"
#include "TestSupport.h"

#include <QPainter>
#include <QPrinter>
#include <gtest/gtest.h>

#include <regex>

namespace {

// Prints lists through CListPrinter into PDF files and checks the page count, the words on the
// pages and the computed layout. The fixture joins the list, the printer, a fixed clock and a
// temporary directory. PrintList gets its QPrinter from the m_printDialog hook and keeps it
// between runs, while PrintFramework is handed one by the test. Layout values are read by calling
// OnPreparePrinting, then OnBeginPrinting with a painter, and OnEndPrinting last. Expected page
// counts build on a measured number of rows per page, so they don't depend on fonts or paper size.
int PdfPages(const std::string& pdf)
{
    std::string out;
    if (test::Run("pdfinfo '" + pdf + "'", &out) != 0)
        return -1;
    size_t p = out.find("Pages:");
    // Skips the 6 characters of "Pages:"; atoi then passes over the padding, so "Pages:     2"
    // gives 2.
    return p == std::string::npos ? -1 : std::atoi(out.c_str() + p + 6);
}

// Equal -f and -l limit the output to one page, "-" sends it to standard output, and -layout keeps
// the cells of a row on one line. The exit status is dropped, so a check that a word is absent
// means something only beside one that finds a word.
std::string PdfText(const std::string& pdf, int page)
{
    std::string out;
    test::Run("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -", &out);
    return out;
}

class ListPrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_clock.SetLocal(2026, 3, 7, 14, 5, 9);
        // The clock is held by pointer to a fixture member, so TearDown has to unset it before the
        // fixture is destroyed.
        plat::SetClock(&m_clock);
        m_printer.SetDocumentInfo("station-7", "03/07/2026 02:05 PM");
        m_list.InsertColumn(0, "IP Address", LVCFMT_LEFT, 135);
        m_list.InsertColumn(1, "Name", LVCFMT_LEFT, 125);
        // Width 0 makes this column hidden; its title and its cells must not reach the paper.
        m_list.InsertColumn(2, "Secret", LVCFMT_LEFT, 0);
        m_list.InsertColumn(3, "RTT", LVCFMT_RIGHT, 60);
        // As the views set it up.
        m_printer.m_hwndList = &m_list;
        m_printer.m_bAutoSizeColumns = FALSE;
        m_printer.m_bWholeColumnsOnly = FALSE;
        m_printer.m_bColumnLines = FALSE;
        m_printer.m_bRowLines = FALSE;
        m_printer.m_szTitleFont = m_printer.m_szFooterFont = m_printer.m_szBodyFont = "Courier New";
        m_printer.m_nTitleFontSize = m_printer.m_nFooterFontSize = m_printer.m_nBodyFontSize = 18;
        m_printer.SetTitle("", 1);
        m_printer.SetSubtitle("Ping List", 1);
        m_printer.SetLandscape(TRUE);
        // Takes the place of the print dialog: it counts each call, directs the output to m_pdf
        // and returns true for "accepted".
        m_printer.m_printDialog = [this](QPrinter& printer, QWidget*) {
            ++m_dialogs;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(m_pdf));
            return true;
        };
    }
    void TearDown() override
    {
        plat::SetClock(nullptr);
    }
    void AddRows(int n)
    {
        for (int i = 0; i < n; ++i) {
            int r = m_list.InsertItem(m_list.GetItemCount(), "10.0.0." + std::to_string(m_list.GetItemCount() + 1));
            m_list.SetItemText(r, 1, "host" + std::to_string(r));
            m_list.SetItemText(r, 2, "hidden");
            m_list.SetItemText(r, 3, std::to_string(r));
        }
    }
    // The rows one page holds in a run of PrintList.
    int Capacity()
    {
        // 120 rows must overflow the first page, otherwise the result would be 120 and not the
        // capacity. The run also opens the dialog once and leaves the printer kept, which callers
        // counting dialogs must allow for.
        AddRows(120);
        EXPECT_TRUE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
        int c = m_printer.LastPageRows().at(0);
        m_list.DeleteAllItems();
        return c;
    }

    test::TempDir m_dir;
    // Initialized from m_dir, so it has to stay declared after it.
    std::string m_pdf = m_dir.file("list.pdf");
    plat::FakeClock m_clock;
    CListViewEx m_list;
    // Declared after m_list, so it is destroyed first, while the list it points to still exists.
    CListPrinter m_printer;
    int m_dialogs = 0;
};

TEST_F(ListPrinterTest, EmptyListPrintsOnePageWithTitleHeaderAndFooter)
{
    ASSERT_TRUE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
    EXPECT_EQ(PdfPages(m_pdf), 1);
    const std::string text = PdfText(m_pdf, 1);
    EXPECT_NE(text.find("Tolvane"), std::string::npos) << text;
    EXPECT_NE(text.find("Ping List"), std::string::npos);
    EXPECT_NE(text.find("Host Name: station-7"), std::string::npos);
    EXPECT_NE(text.find("Date: 03/07/2026 02:05 PM"), std::string::npos);
    EXPECT_NE(text.find("IP Address"), std::string::npos);
    EXPECT_NE(text.find("Page : 1"), std::string::npos);
    EXPECT_EQ(text.find("Secret"), std::string::npos);  // a hidden column is not printed
}

TEST_F(ListPrinterTest, OneRowMoreThanAPageContinuesWithHeaderAndSecondRunOpensNoDialog)
{
    const int capacity = Capacity();
    ASSERT_GT(capacity, 5);
    AddRows(capacity);
    ASSERT_TRUE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
    EXPECT_EQ(PdfPages(m_pdf), 1);
    // Adds to the full page already in the list: with a capacity of 30, this makes 31 rows.
    AddRows(1);
    ASSERT_TRUE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
    EXPECT_EQ(m_dialogs, 1);  // the printer was kept since the first run
    EXPECT_EQ(PdfPages(m_pdf), 2);
    const std::string second = PdfText(m_pdf, 2);
    EXPECT_NE(second.find("IP Address"), std::string::npos) << second;
    EXPECT_NE(second.find("Host Name: station-7"), std::string::npos);
    EXPECT_NE(second.find("Page : 2"), std::string::npos);
    EXPECT_NE(second.find("10.0.0." + std::to_string(capacity + 1)), std::string::npos);
    // The last, right-aligned column prints its whole text.
    const std::string n = std::to_string(capacity);
    // With a capacity of 30 the row on page 2 has index 30, so the pattern is "host30", blanks,
    // "30". The closing \b rejects a longer number.
    EXPECT_TRUE(std::regex_search(second, std::regex("host" + n + "\\s+" + n + "\\b"))) << second;
    EXPECT_EQ(second.find("Secret"), std::string::npos);
    EXPECT_EQ(second.find("hidden"), std::string::npos);
    EXPECT_EQ(m_printer.LastPageRows(), (std::vector<int> {capacity, 1}));
}

TEST_F(ListPrinterTest, CancelledDialogPrintsNothingAndAsksAgain)
{
    // Counts the call, then returns false through the comma operator, which stands for a cancelled
    // dialog.
    m_printer.m_printDialog = [this](QPrinter&, QWidget*) { return ++m_dialogs, false; };
    EXPECT_FALSE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
    EXPECT_FALSE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
    EXPECT_EQ(m_dialogs, 2);
    // "test -e" exits with 0 only if the file exists, so this demands that no PDF was written.
    EXPECT_FALSE(test::Run("test -e '" + m_pdf + "'") == 0);
}

TEST_F(ListPrinterTest, ListWithoutColumnsPrintsNothing)
{
    CListViewEx bare;
    m_printer.m_hwndList = &bare;
    EXPECT_FALSE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
    CPrintInfo info;
    EXPECT_FALSE(m_printer.OnPreparePrinting(&info, "Tolvane"));
}

struct FrameworkCase {
    int pagesOfRows;  // rows = pagesOfRows * rows per page + extra
    int extra;
    int pages;
};

// ListPrinterTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FrameworkPath : public ListPrinterTest, public ::testing::WithParamInterface<FrameworkCase> {};

// Pages are max(1, ceil(rows / rows per page)); no empty last page.
TEST_P(FrameworkPath, PageCount)
{
    const FrameworkCase c = GetParam();
    // Rows per page for this printer, from a first layout.
    QPrinter probe(QPrinter::HighResolution);
    // The probe gets the same resolution, format and orientation as the printer used below, so
    // that the measured rows per page hold for both.
    probe.setOutputFormat(QPrinter::PdfFormat);
    probe.setOutputFileName(QString::fromStdString(m_dir.file("probe.pdf")));
    probe.setPageOrientation(QPageLayout::Landscape);
    CPrintInfo info;
    ASSERT_TRUE(m_printer.OnPreparePrinting(&info, "Tolvane"));
    {
        // The painter ends with this block, so OnEndPrinting is called without one.
        QPainter p(&probe);
        m_printer.OnBeginPrinting(&p, &info);
    }
    const int rpp = m_printer.GetRowsPerPage();
    m_printer.OnEndPrinting(nullptr, &info);
    ASSERT_GT(rpp, 5);

    // With 30 rows per page, {1, 1} gives 31 rows and 2 pages, {2, 0} gives 60 rows and still 2,
    // and {0, 0} gives an empty list that takes 1 page.
    AddRows(c.pagesOfRows * rpp + c.extra);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(m_pdf));
    printer.setPageOrientation(QPageLayout::Landscape);
    ASSERT_TRUE(m_printer.PrintFramework(printer, "Tolvane"));
    EXPECT_EQ(PdfPages(m_pdf), c.pages);
    const std::string last = PdfText(m_pdf, c.pages);
    EXPECT_NE(last.find("Page : " + std::to_string(c.pages)), std::string::npos);
    EXPECT_NE(last.find("IP Address"), std::string::npos);
    EXPECT_EQ(static_cast<int>(m_printer.LastPageRows().size()), c.pages);
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameworkPath,
                         ::testing::Values(FrameworkCase {0, 0, 1}, FrameworkCase {1, 0, 1}, FrameworkCase {1, 1, 2},
                                           FrameworkCase {2, 0, 2}));

TEST_F(ListPrinterTest, FrameworkPrintDropsKeptPrinterSoNextRunAsksAgain)
{
    AddRows(3);
    ASSERT_TRUE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
    EXPECT_TRUE(m_printer.HasPrinter());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(m_dir.file("fw.pdf")));
    ASSERT_TRUE(m_printer.PrintFramework(printer, "Tolvane"));
    EXPECT_FALSE(m_printer.HasPrinter());
    ASSERT_TRUE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
    // One dialog for the first PrintList and one for the last; PrintFramework between them opens
    // none but drops the kept printer.
    EXPECT_EQ(m_dialogs, 2);
}

// Column widths come from the longest text, at least 5 characters, plus one.
TEST_F(ListPrinterTest, ColumnWidthsFromLongestText)
{
    CListViewEx list;
    list.InsertColumn(0, "A", LVCFMT_LEFT, 50);        // "abc": 3 -> 5 + 1
    list.InsertColumn(1, "Longer", LVCFMT_LEFT, 50);   // header 6 + 1
    list.InsertColumn(2, "B", LVCFMT_LEFT, 0);         // hidden
    list.InsertColumn(3, "C", LVCFMT_CENTER, 50);      // 9 + 1
    list.InsertItem(0, "abc");
    list.SetItemText(0, 3, "123456789");
    m_printer.m_hwndList = &list;
    CPrintInfo info;
    ASSERT_TRUE(m_printer.OnPreparePrinting(&info, "Tolvane"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(m_dir.file("w.pdf")));
    QPainter p(&printer);
    m_printer.OnBeginPrinting(&p, &info);
    const int x = m_printer.BodyCharWidth();
    // A zero width would make all the products below zero and the comparisons meaningless.
    ASSERT_GT(x, 0);
    EXPECT_EQ(m_printer.LayoutWidth(0), 6 * x);
    EXPECT_EQ(m_printer.LayoutWidth(1), 7 * x);
    // The minimum of 5 characters is not applied to a hidden column.
    EXPECT_EQ(m_printer.LayoutWidth(2), 0);
    EXPECT_EQ(m_printer.LayoutWidth(3), 10 * x);
    m_printer.OnEndPrinting(&p, &info);
    p.end();
}

// A body font taller than a page still prints each row once, clipped, one page per row.
TEST_F(ListPrinterTest, RowTallerThanPagePrintsClippedWithoutEndlessPages)
{
    // With a single row higher than the page, each page must still advance by one row, hence two
    // pages for two rows.
    m_printer.m_nBodyFontSize = 900;
    AddRows(2);
    ASSERT_TRUE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
    EXPECT_EQ(m_printer.LastPageRows(), (std::vector<int> {1, 1}));
    EXPECT_EQ(PdfPages(m_pdf), 2);
}

// A right-aligned column keeps a gap before the next one, in the heading and in the rows (as
// words, "Min" and "When" come out apart even when they touch: the gap is measured).
TEST_F(ListPrinterTest, RightAlignedColumnsKeepAGapBeforeTheNext)
{
    CListViewEx list;
    const struct {
        const char* title;
        int align;
    } columns[] = {{"Name", LVCFMT_LEFT}, {"Date", LVCFMT_LEFT},    {"Min", LVCFMT_RIGHT},    {"When", LVCFMT_LEFT},
                   {"Max", LVCFMT_RIGHT}, {"Fails", LVCFMT_RIGHT}, {"Comments", LVCFMT_LEFT}};
    for (int c = 0; c < 7; ++c)
        list.InsertColumn(c, columns[c].title, columns[c].align, 60);
    // The words looked up below differ from each other, and 03/08/2026 also differs from the
    // document date 03/07/2026, so a search can't hit the wrong text.
    const char* row[] = {"gw", "03/07/2026", "12345", "03/08/2026", "99999", "77777", "Pass"};
    list.InsertItem(0, row[0]);
    for (int c = 1; c < 7; ++c)
        list.SetItemText(0, c, row[c]);
    m_printer.m_hwndList = &list;
    // One fixed-pitch and one proportional face, as the gap must not rely on equal character
    // widths. The second pass overwrites the same PDF through the kept printer.
    for (const char* face : {"Courier New", "DejaVu Sans"}) {
        m_printer.m_szBodyFont = face;
        ASSERT_TRUE(m_printer.PrintList(nullptr, "Tolvane", FALSE));
        const std::vector<test::PdfWord> words = test::PdfWords(m_pdf);
        // Each pair is a right-aligned column and the left-aligned one after it, first as
        // headings, then as cells.
        for (const auto& [left, right] : std::vector<std::pair<std::string, std::string>> {
                 {"Min", "When"}, {"Fails", "Comments"}, {"12345", "03/08/2026"}, {"77777", "Pass"}}) {
            const test::PdfWord* a = test::FindPdfWord(words, left);
            const test::PdfWord* b = test::FindPdfWord(words, right);
            // Stops the test here because both pointers are dereferenced next.
            ASSERT_TRUE(a && b) << face << ": " << left << " " << right;
            EXPECT_NEAR(a->yMin, b->yMin, 1.0) << face << ": " << left << " and " << right << " on one line";
            // 1.0 keeps the division in floating point; 1 / 3 would be 0 and let touching words
            // pass.
            EXPECT_GE(test::LinesBetween(*a, *b), 1.0 / 3) << face << ": " << left << " then " << right;
        }
    }
}

} // namespace

// The ping list's printer set-up, printed to PDF and read back.
#include "PdfWords.h"
#include "TestSupport.h"

#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "monitor/MainDoc.h"
#include "monitor/PingListPrint.h"

#include <gtest/gtest.h>

#include <QPrinter>

namespace {

// Fills a five-column list with two rows, lets the set-up configure a printer from the document's
// font settings, and prints to a PDF through a replaced print dialog. The checks of text, gaps and
// page size all read that one PDF with outside tools, so a failed print ends the test at once.
TEST(PingListPrint, LandscapeWithItsSubtitleAndRows)
{
    ASSERT_EQ(test::Run("command -v pdftotext >/dev/null && command -v pdfinfo >/dev/null"), 0)
        << "poppler-utils is needed";
    test::TempDir dir;
    CListViewEx list;
    // The ping list's columns: the round trip and the fails right-aligned.
    const char* titles[] = {"IP Address", "Name", "RTT(ms)", "Fails", "Comments"};
    const int widths[] = {135, 180, 70, 50, 260};
    const int aligns[] = {LVCFMT_LEFT, LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_RIGHT, LVCFMT_LEFT};
    for (int c = 0; c < 5; ++c)
        list.InsertColumn(c, titles[c], aligns[c], widths[c]);
    list.InsertItem(0, "10.0.0.1");
    list.SetItemText(0, 1, "gateway");
    list.SetItemText(0, 2, "1");
    list.SetItemText(0, 4, "Pass");
    list.InsertItem(1, "10.0.0.12");
    list.SetItemText(1, 1, "silent-host");
    // The right-aligned 12345 ends next to the left-aligned comments, which makes this the row
    // whose gap is measured below.
    list.SetItemText(1, 3, "12345");
    list.SetItemText(1, 4, "Request Timed Out");

    // The font must be in the document before the set-up call, which carries its name and size
    // over to the printer.
    CMainDoc doc;
    doc.m_strPrintFontName = "DejaVu Sans Mono";
    doc.m_nPrintFontSize = 12;
    CListPrinter printer;
    SetUpPingListPrinter(printer, &list, &doc);
    EXPECT_EQ(printer.m_szBodyFont, "DejaVu Sans Mono");
    EXPECT_EQ(printer.m_nFooterFontSize, 12);
    EXPECT_EQ(printer.m_szTitle, "");

    const std::string pdf = dir.file("list.pdf");
    int dialogs = 0;
    // Returning true counts as the user accepting. The lambda holds pdf and dialogs by reference,
    // so both must outlive the print call.
    printer.m_printDialog = [&](QPrinter& p, QWidget*) {
        ++dialogs;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf));
        return true;
    };
    ASSERT_TRUE(PrintPingList(printer, &list));
    EXPECT_EQ(dialogs, 1) << "asked through the print dialog";
    // The screen's columns keep their widths: printing sizes nothing on the screen.
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(list.GetColumnWidth(c), widths[c]) << titles[c];

    std::string text, info;
    ASSERT_EQ(test::Run("pdftotext -layout '" + pdf + "' -", &text), 0);
    for (const char* want : {"Ping List", "Tolvane", "10.0.0.12", "silent-host", "Request Timed Out", "Page : 1"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
    // The right-aligned fails keep a gap before the comments, heading and row alike.
    const std::vector<test::PdfWord> words = test::PdfWords(pdf);
    // Words are looked up singly, so Request stands for the start of Request Timed Out.
    for (const auto& [left, right] :
         std::vector<std::pair<std::string, std::string>> {{"Fails", "Comments"}, {"12345", "Request"}}) {
        const test::PdfWord* a = test::FindPdfWord(words, left);
        const test::PdfWord* b = test::FindPdfWord(words, right);
        ASSERT_TRUE(a && b) << left << " " << right;
        EXPECT_GE(test::LinesBetween(*a, *b), 1.0 / 3) << left << " then " << right;
    }
    // sed prints just the two numbers, so "Page size: 842 x 595 pts" becomes "842 595". The
    // pipeline's status is that of sed; if pdfinfo finds no size, the output is empty and the
    // sscanf check below fails.
    ASSERT_EQ(test::Run("pdfinfo '" + pdf + "' | sed -n 's/^Page size: *\\([0-9.]*\\) x \\([0-9.]*\\).*/\\1 \\2/p'", &info), 0);
    double w = 0, h = 0;
    ASSERT_EQ(std::sscanf(info.c_str(), "%lf %lf", &w, &h), 2) << info;
    EXPECT_GT(w, h) << "landscape";
}

} // namespace

// The host sheet's shape printed through a real printer to PDF, read back with poppler.
#include "grid/CellGrid.h"
#include "platform/Format.h"
#include "TestSupport.h"

#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Through popen rather than QProcess: under the thread sanitizer, these short QProcess runs left
// the test program marked as a forked child, and the next thread it started was stopped.
QString RunTool(const QString& program, const QStringList& args)
{
    std::string cmd = program.toStdString();
    for (const QString& a : args) {
        std::string q = a.toStdString();
        for (size_t at = 0; (at = q.find('\'', at)) != std::string::npos; at += 4)
            q.replace(at, 1, "'\\''");
        cmd += " '" + q + "'";
    }
    std::string out;
    const int status = test::Run(cmd, &out);
    if (status != 0)
        return QString("failed: %1 (status %2)").arg(QString::fromStdString(cmd)).arg(status);
    return QString::fromStdString(out);
}

TEST(GridPrintPdf, HostSheetOnA4Landscape)
{
    CCellGrid g;
    static const int widths[12] = {20, 105, 120, 85, 85, 85, 105, 105, 100, 110, 95, 95};
    g.SetColumnCount(27);
    g.SetRowCount(50);
    g.SetSideHeadingWidth(0);
    g.SetTopHeadingRowHeight(-1, 16);
    for (int c = 0; c < 27; ++c) {
        g.SetColumnWidth(c, c < 12 ? widths[c] : (c <= 20 ? 85 : 115));
        if (c < 12)
            g.SetCellText(c, -1, plat::Format("Head%d", c).c_str());
    }
    for (long r = 0; r < 50; ++r) {
        g.SetRowHeight(r, 22);
        g.SetCellText(1, r, plat::Format("10.0.0.%ld", r + 1).c_str());
    }
    g.JoinCells(12, -1, 26, -1);
    g.SetCellText(12, -1, "Service Ports");
    g.SetPrintOption(GPO_TOP_HEADING, 1);

    QTemporaryDir dir;
    if (qEnvironmentVariableIsSet("GRID_PDF_KEEP"))
        dir.setAutoRemove(false);
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath("sheet.pdf");
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setFullPage(true);
        ASSERT_EQ(printer.widthMM(), 297);
        ASSERT_EQ(printer.heightMM(), 210);
        CDC dc(&printer);
        ASSERT_TRUE(dc.IsDrawing());
        const int pages = g.PrintInit(&dc, 0, 0, 26, 49);
        ASSERT_EQ(pages, 6);
        for (int p = 1; p <= pages; ++p) {
            if (p > 1)
                printer.newPage();
            EXPECT_EQ(g.PrintPage(&dc, p), 0);
        }
        dc.Detach();
    }
    const QString info = RunTool("pdfinfo", {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+6\\b"))) << info.toStdString();
    const auto size = QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+)").match(info);
    ASSERT_TRUE(size.hasMatch()) << info.toStdString();
    EXPECT_GT(size.captured(1).toDouble(), size.captured(2).toDouble()) << "wider than high";
    for (int p = 1; p <= 6; ++p) {
        const QString text = RunTool("pdftotext", {"-f", QString::number(p), "-l", QString::number(p), pdf, "-"});
        const bool expected = p != 1 && p != 4;
        EXPECT_EQ(text.contains("Service Ports"), expected) << "page " << p << ":\n" << text.toStdString();
        EXPECT_EQ(text.contains("10.0.0.1\n") || text.contains("10.0.0.1 "), p == 1) << "page " << p;
    }
    const QString first = RunTool("pdftotext", {"-f", "1", "-l", "1", "-layout", pdf, "-"});
    EXPECT_TRUE(first.contains("Head1")) << first.toStdString();
    EXPECT_TRUE(first.contains("10.0.0.26")) << "rows 0-25 on the first band";
    EXPECT_FALSE(first.contains("10.0.0.27"));
    const QString fourth = RunTool("pdftotext", {"-f", "4", "-l", "4", "-layout", pdf, "-"});
    EXPECT_TRUE(fourth.contains("10.0.0.27")) << fourth.toStdString();
    EXPECT_TRUE(fourth.contains("Head1")) << "the heading repeats";
}

} // namespace

// Alert table: the rows a refill gives, the threshold table in the stored cells and on the
// drawn cells, the fonts, the fit of the four columns, and the picture in docs/.
#include "views/GraphAlertView.h"

#include "monitor/MainDoc.h"
#include "platform/Files.h"

#include "TestSupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include <map>
#include <numeric>

namespace {

// Fills a document with hand-made hosts, builds the alert table view on it, and checks what the
// grid stores and what it paints. The fixture publishes its document through g_pMainDoc; each test
// adds its hosts before Make, because the rows are filled when the view initialises and again when
// the document updates its views. Percentages then go in through UpdateRow and come back two ways:
// as cell data, or as pixels of the grid's backing image. Pixels are converted to COLORREF so that
// they compare directly with RGB values.
COLORREF Ref(QRgb v) { return RGB(qRed(v), qGreen(v), qBlue(v)); }

class AlertTableTest : public ::testing::Test {
protected:
    void SetUp() override { g_pMainDoc = &m_doc; }
    void TearDown() override
    {
        // The view is destroyed while g_pMainDoc is still set and the document it was built on
        // still exists.
        m_view.reset();
        g_pMainDoc = nullptr;
    }
    void AddHost(const std::string& name, const std::string& excluded = "N")
    {
        // The slot index is the old count and the address uses the raised one, so the first host
        // sits in slot 0 with 10.0.0.1.
        CHostRecord& h = m_doc.m_hosts[static_cast<size_t>(m_doc.m_nHostCount++)];
        h.m_strIPAddress = "10.0.0." + std::to_string(m_doc.m_nHostCount);
        h.m_strName = name;
        h.m_strExcluded = excluded;
    }
    void Make(int w = 600, int h = 400)
    {
        m_view = std::make_unique<CGraphAlertFormView>(&m_doc);
        m_view->resize(w, h);
        m_view->OnInitialUpdate();
        m_view->show();
        // Delivers the pending show and resize events, so tests read sizes and cells after the
        // layout has settled.
        QApplication::processEvents();
    }
    CGraphAlertGrid& Grid() { return m_view->Grid(); }
    // Column -1 is the side heading with the host name, column 0 holds the percentage and column 3
    // the status.
    CGridCell Stored(int col, long row)
    {
        CGridCell cell;
        Grid().GetCellData(col, row, &cell);
        return cell;
    }
    std::string Text(int col, long row)
    {
        std::string t;
        Stored(col, row).GetText(t);
        return t;
    }
    // The colour most pixels around the centre of a body cell have, as drawn.
    COLORREF CentreColour(int col, long row)
    {
        // Cell changes reach the backing image only by painting, so a full redraw is forced and
        // its events run before the pixels are read.
        Grid().RedrawAll();
        QApplication::processEvents();
        RECT rc;
        Grid().GetCellRect(col, row, &rc);
        const QImage& img = Grid().GetCellArea().GetBacking();
        const int cx = (rc.left + rc.right) / 2, cy = (rc.top + rc.bottom) / 2;
        std::map<COLORREF, int> counts;
        // Samples 9 by 9 pixels, 81 in all. Taking the majority lets the background win even where
        // a letter stroke crosses the centre.
        for (int y = cy - 4; y <= cy + 4; ++y)
            for (int x = cx - 4; x <= cx + 4; ++x)
                ++counts[Ref(img.pixel(x, y))];
        COLORREF best = 0;
        int most = -1;
        // The map runs in ascending colour order and the comparison is strict, so a tie goes to
        // the lowest colour value.
        for (auto [c, n] : counts)
            if (n > most)
                most = n, best = c;
        return best;
    }
    // Pixels of exactly this colour inside a body cell.
    int CountInCell(int col, long row, COLORREF colour)
    {
        RECT rc;
        Grid().GetCellRect(col, row, &rc);
        // Reads the image as last painted, without a redraw of its own; call CentreColour first,
        // as the threshold test does.
        const QImage& img = Grid().GetCellArea().GetBacking();
        int n = 0;
        // The outermost pixels of the rectangle are skipped so that lines along the cell's edge
        // are not counted.
        for (int y = rc.top + 1; y < rc.bottom - 1; ++y)
            for (int x = rc.left + 1; x < rc.right - 1; ++x)
                n += Ref(img.pixel(x, y)) == colour;
        return n;
    }

    CMainDoc m_doc;
    std::unique_ptr<CGraphAlertFormView> m_view;
};

TEST_F(AlertTableTest, FillsFromTheDocumentItWasMadeForWhileAnotherIsTheOpenOne)
{
    AddHost("alpha");
    AddHost("bravo");
    // This second document has no hosts, so a view that read g_pMainDoc instead of its own
    // document would show no rows.
    CMainDoc open;
    g_pMainDoc = &open;
    Make();
    EXPECT_EQ(Grid().MonitoredRows(), 2);
    EXPECT_EQ(Text(-1, 1), "bravo");
    // Ends the view while the local document that g_pMainDoc points to still exists; TearDown runs
    // only after that local is gone.
    m_view.reset();
}

TEST_F(AlertTableTest, SheetShapeAndFonts)
{
    AddHost("gateway");
    Make();
    EXPECT_EQ(g_pGraphAlertFormView, m_view.get());
    CGraphAlertGrid& g = Grid();
    EXPECT_EQ(g.objectName(), "grid123");
    EXPECT_EQ(g.GetColumnCount(), 4);
    EXPECT_EQ(g.GetRowCount(), 50);
    EXPECT_TRUE(g.GetUniformRowHeight());
    EXPECT_EQ(g.GetRowHeight(17), 39);
    EXPECT_EQ(g.GetTopHeadingHeight(), 0);
    EXPECT_EQ(g.GetSideHeadingWidth(), 130);
    EXPECT_NE(g.GetDoubleBuffer(), 0);
    EXPECT_EQ(g.GetDefaultFont(), &g.SheetFont());

    std::string sans;
    // Asks fontconfig which family stands for sans on this machine, so the expected name is not
    // tied to one installed font.
    ASSERT_EQ(test::Run("fc-match -f '%{family[0]}' sans", &sans), 0);
    for (auto [font, px] : {std::pair<CFont*, int> {&g.SheetFont(), 12}, {&g.StatusFont(), 16}}) {
        const QFont& f = font->GetQFont();
        EXPECT_EQ(f.pixelSize(), px);
        EXPECT_EQ(f.weight(), QFont::Medium);
        EXPECT_EQ(QFontInfo(f).family().toStdString(), sans);
    }
    CGridCell status = Stored(3, 0);
    EXPECT_EQ(status.GetFont(), &g.StatusFont());
    int origin = 0;
    long dc = 0, dr = 0;
    Stored(0, 0).GetJoin(&origin, &dc, &dr);
    EXPECT_EQ(origin, 1);
    EXPECT_EQ(dc, 2);  // columns 0-2 are one cell
    EXPECT_EQ(Stored(0, 0).GetCellType(), g.BarType());
    m_view.reset();
    EXPECT_EQ(g_pGraphAlertFormView, nullptr);
}

TEST_F(AlertTableTest, ExcludedHostsGetNoRowAndRefillResetsToFail)
{
    AddHost("first");
    AddHost("skipped", "Y");
    AddHost("third");
    Make();
    EXPECT_EQ(Grid().MonitoredRows(), 2);
    EXPECT_EQ(Text(-1, 0), "first");
    // Rows are packed: the excluded host in slot 1 leaves no gap, so slot 2 appears in row 1. Row
    // numbers are therefore not host indexes.
    EXPECT_EQ(Text(-1, 1), "third");
    EXPECT_EQ(Text(-1, 2), "");
    EXPECT_EQ(Stored(-1, 0).GetAlignment() & (GA_CENTER | GA_RIGHT), 0);  // left-aligned
    for (long r = 0; r < 2; ++r) {
        EXPECT_EQ(Text(0, r), "100");
        EXPECT_EQ(Text(3, r), "Fail");
    }

    m_view->UpdateRow(0, 0);
    m_view->UpdateRow(1, 95);
    // Only rows 0 and 1 are monitored. Updates on either side of that range must change nothing,
    // which the empty texts of row 2 confirm below.
    m_view->UpdateRow(2, 0);   // past the monitored rows
    m_view->UpdateRow(-1, 0);
    EXPECT_EQ(Text(3, 0), "Pass");
    EXPECT_EQ(Text(3, 1), "Warning");
    EXPECT_EQ(Text(3, 2), "");
    EXPECT_EQ(Text(-1, 2), "");

    // A reload with one host less: its old row goes, every row reads "Fail" again.
    m_doc.m_hosts[2].m_strExcluded = "Y";
    // Row 0 read "Pass" before this call, so finding "Fail" afterwards shows that the refill
    // discards earlier results rather than keeping them.
    m_doc.UpdateAllViews(nullptr, 0);
    EXPECT_EQ(Grid().MonitoredRows(), 1);
    EXPECT_EQ(Text(0, 0), "100");
    EXPECT_EQ(Text(3, 0), "Fail");
    EXPECT_EQ(Stored(3, 0).GetBackColor(), RGB(255, 0, 0));
    EXPECT_EQ(Text(-1, 1), "");
    EXPECT_EQ(Text(3, 1), "");
}

// One percentage with the status text, background and text colour it must produce.
struct ThresholdCase {
    int p;
    const char* text;
    COLORREF back, textColour;
};
class AlertThreshold : public AlertTableTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(AlertThreshold, StoredAndDrawn)
{
    const ThresholdCase& c = GetParam();
    AddHost("gateway");
    Make();
    m_view->UpdateRow(0, c.p);
    EXPECT_EQ(std::atoi(Text(0, 0).c_str()), c.p);
    const CGridCell s = Stored(3, 0);
    EXPECT_EQ(Text(3, 0), c.text);
    EXPECT_EQ(s.GetBackColor(), c.back);
    EXPECT_EQ(s.GetTextColor(), c.textColour);
    EXPECT_EQ(CentreColour(3, 0), c.back) << c.p;
    // Only exact matches count, so blended pixels at the letter edges are left out; more than ten
    // full-colour pixels is enough to show that text was painted.
    EXPECT_GT(CountInCell(3, 0, c.textColour), 10) << "the text is drawn in its colour";
}
// The values sit on both sides of each limit: 90 is the last "Pass", 91 the first "Warning", 99
// the last "Warning", and 100 alone is "Fail".
INSTANTIATE_TEST_SUITE_P(Table, AlertThreshold,
                         ::testing::Values(ThresholdCase {0, "Pass", RGB(0, 128, 0), RGB(0, 0, 0)},
                                           ThresholdCase {90, "Pass", RGB(0, 128, 0), RGB(0, 0, 0)},
                                           ThresholdCase {91, "Warning", RGB(255, 255, 0), RGB(0, 0, 0)},
                                           ThresholdCase {99, "Warning", RGB(255, 255, 0), RGB(0, 0, 0)},
                                           ThresholdCase {100, "Fail", RGB(255, 0, 0), RGB(255, 255, 255)}));

TEST_F(AlertTableTest, WideningScalesTheFourColumnsAndKeepsTheSideHeading)
{
    AddHost("gateway");
    Make(600, 300);
    auto widths = [&] {
        std::vector<int> w;
        for (int c = 0; c < 4; ++c)
            w.push_back(Grid().GetColumnWidth(c));
        return w;
    };
    auto area = [&] { return Grid().GetSheet()->m_nCellAreaWidth; };
    const std::vector<int> narrow = widths();
    int sum = 0;
    for (int w : narrow)
        sum += w;
    // The four columns together fill the cell area except for one pixel.
    EXPECT_EQ(sum, area() - 1);
    m_view->resize(1200, 300);
    QApplication::processEvents();
    const std::vector<int> wide = widths();
    sum = 0;
    for (int w : wide)
        sum += w;
    EXPECT_EQ(sum, area() - 1);
    // Confirms that the resize took effect: 1200 less the 130 of the side heading leaves about
    // 1070.
    EXPECT_GT(area(), 1000);
    // The area is the widened one here and the sum is the old one. Sums of 400 and 1000, for
    // example, would give 2.5, and a column of 80 would have to end within 1 of 200.
    const double ratio = static_cast<double>(area() - 1) / (std::accumulate(narrow.begin(), narrow.end(), 0));
    // Column 3 is left out of the scaling check, so it may absorb the rounding of the others; the
    // sum check above still fixes its width.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(wide[c], narrow[c] * ratio, 1.0) << c;
    EXPECT_EQ(Grid().GetSideHeadingWidth(), 130);
    EXPECT_EQ(Grid().GetSideHeading().width(), 130);
    EXPECT_EQ(Grid().geometry(), m_view->rect());
}

// The picture in docs/alert-table.png is made from this one.
TEST_F(AlertTableTest, Picture)
{
    const char* names[] = {"gateway", "mail-server", "web-front", "backup-nas", "printer-2f", "vpn-edge"};
    // Chosen to show every status in one picture: three rows pass, 93 and 99 warn, and 100 fails.
    const int percents[] = {4, 38, 62, 93, 99, 100};
    for (const char* n : names)
        AddHost(n);
    Make(560, 300);
    for (int r = 0; r < 6; ++r)
        m_view->UpdateRow(r, percents[r]);
    QApplication::processEvents();
    const QImage img = m_view->grab().toImage();
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(QString::fromStdString(std::string(TOLVANE_BINARY_DIR) + "/alert-table.png")));
}

} // namespace

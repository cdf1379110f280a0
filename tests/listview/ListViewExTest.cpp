// Report list base: text shortening and the full-row highlight.
#include "listview/ListViewEx.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Every byte is 10 units wide, so widths in the tables are easy to follow.
int TenPerByte(std::string_view s) { return static_cast<int>(s.size()) * 10; }

struct ShortenCase {
    const char* text;
    int width;
    int offset;
    const char* expected;
};

class ShortenTextTest : public ::testing::TestWithParam<ShortenCase> {};

TEST_P(ShortenTextTest, MatchesTable)
{
    const ShortenCase& c = GetParam();
    EXPECT_EQ(CListViewEx::ShortenText(TenPerByte, c.text, c.width, c.offset), c.expected);
}

// The ellipsis counts as four characters (40 units) with its terminating zero.
INSTANTIATE_TEST_SUITE_P(Table, ShortenTextTest,
    ::testing::Values(
        ShortenCase {"", 0, 12, ""},                     // empty stays empty
        ShortenCase {"abcdef", 72, 12, "abcdef"},         // 60 + 12 fits exactly
        ShortenCase {"abcdefg", 72, 12, "ab..."},         // 20 + 12 + 40 = 72
        ShortenCase {"abcdefg", 71, 12, "a..."},          // only one fits
        ShortenCase {"abcdefg", 10, 12, "a..."},          // nothing fits: first character stays
        ShortenCase {"x", 5, 4, "x..."},                  // one character keeps itself
        ShortenCase {"abcdefghij", 100, 4, "abcde..."},   // 50 + 4 + 40 = 94 <= 100, 6 chars = 104
        ShortenCase {"10.0.0.1", 80, 4, "10...."},
        ShortenCase {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 500, 12,
                     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa..."},  // 44 of 100: 440 + 12 + 40 = 492        // dots of the text are kept as they are
        ShortenCase {"\xC3\xA9\xC3\xA9\xC3\xA9x", 72, 12, "\xC3\xA9..."}  // UTF-8 never split
        ));

TEST(ListViewEx, AFirstColumnInsertedAfterTheRowsLeavesThemUsable)
{
    CListViewEx list;
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    list.InsertItem(0, "alpha");
    list.InsertColumn(0, "First", LVCFMT_LEFT, 50);
    list.SetItemState(0, LVIS_CUT, LVIS_CUT);
    EXPECT_EQ(list.GetItemState(0, LVIS_CUT), 0u);
    EXPECT_EQ(list.GetItemImage(0), -1);
    EXPECT_EQ(list.GetItemText(0, 1), "alpha");
    list.resize(200, 100);
    QImage img(list.size(), QImage::Format_RGB32);
    list.render(&img);  // paints the row without its first-column item
    EXPECT_FALSE(list.RowSelected(0));
}

TEST(ListViewEx, RowsCellsAndColumns)
{
    CListViewEx list;
    EXPECT_TRUE(list.GetFullRowSelect());
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
    list.InsertColumn(1, "RTT", LVCFMT_RIGHT, 60);
    EXPECT_EQ(list.GetColumnCount(), 2);
    EXPECT_EQ(list.GetColumnWidth(1), 60);
    EXPECT_EQ(list.GetColumnFormat(1), LVCFMT_RIGHT);
    EXPECT_EQ(list.GetColumnTitle(0), "Name");
    EXPECT_EQ(list.InsertItem(0, "alpha", 1), 0);
    EXPECT_EQ(list.InsertItem(5, "beta"), 1);  // past the end goes last
    EXPECT_EQ(list.InsertItem(0, "gamma"), 0);
    EXPECT_TRUE(list.SetItemText(2, 1, "12"));
    EXPECT_FALSE(list.SetItemText(3, 1, "x"));
    EXPECT_FALSE(list.SetItemText(0, 2, "x"));
    EXPECT_EQ(list.GetItemText(2, 0), "beta");
    EXPECT_EQ(list.GetItemText(2, 1), "12");
    EXPECT_EQ(list.GetItemText(9, 9), "");
    EXPECT_EQ(list.GetItemImage(1), 1);
    list.SetItemData(0, 30);
    list.SetItemData(1, 10);
    list.SetItemData(2, 20);
    list.SelectRow(2);
    list.SortItems([](LPARAM a, LPARAM b) { return a < b ? -1 : a > b ? 1 : 0; });
    EXPECT_EQ(list.GetItemText(0, 0), "alpha");
    EXPECT_EQ(list.GetItemText(1, 0), "beta");
    EXPECT_EQ(list.GetItemText(1, 1), "12");
    EXPECT_EQ(list.GetItemText(2, 0), "gamma");
    EXPECT_EQ(list.GetSelectedRow(), 1);  // the selection follows its row
    EXPECT_TRUE(list.DeleteItem(0));
    EXPECT_FALSE(list.DeleteItem(7));
    EXPECT_EQ(list.GetItemCount(), 2);
    list.DeleteAllItems();
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(list.GetSelectedRow(), -1);
}

class ListRender : public ::testing::TestWithParam<bool> {};

// A selected row is highlighted beyond its last column up to the right edge, with or without focus.
TEST_P(ListRender, SelectedRowHighlightedToRightEdge)
{
    const bool withFocus = GetParam();
    QWidget other;
    CListViewEx list;
    list.resize(500, 200);
    // An unfocused list must not fall back to the inactive selection colour.
    QPalette pal = list.palette();
    pal.setColor(QPalette::Active, QPalette::Highlight, QColor(10, 60, 200));
    pal.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 200, 200));
    list.setPalette(pal);
    list.InsertColumn(0, "Address", LVCFMT_LEFT, 120);
    list.InsertColumn(1, "Name", LVCFMT_LEFT, 100);
    for (int i = 0; i < 3; ++i) {
        list.InsertItem(i, "10.0.0." + std::to_string(i + 1));
        list.SetItemText(i, 1, "host");
    }
    list.show();
    other.show();
    list.SelectRow(1);
    QWidget* target = withFocus ? static_cast<QWidget*>(&list) : &other;
    target->activateWindow();
    target->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(list.hasFocus(), withFocus);

    QImage img = list.viewport()->grab().toImage();
    const QRect r1 = list.ItemRect(1, 0);
    const QRect r0 = list.ItemRect(0, 0);
    ASSERT_GT(r1.height(), 0);
    const int y = r1.center().y();
    const int yUnselected = r0.center().y();
    const int xBeyond = list.viewport()->width() - 3;  // right of the 220 units of columns
    ASSERT_GT(xBeyond, 240);
    const QColor hl(10, 60, 200);
    EXPECT_EQ(QColor(img.pixel(xBeyond, y)).rgb(), hl.rgb());
    EXPECT_EQ(QColor(img.pixel(230, y)).rgb(), hl.rgb());
    EXPECT_EQ(QColor(img.pixel(xBeyond, yUnselected)).rgb(), list.GetTextBkColor().rgb());

    // Widened, the new strip belongs to the highlight as well.
    list.resize(800, 200);
    QApplication::processEvents();
    img = list.viewport()->grab().toImage();
    const int xWide = list.viewport()->width() - 3;
    ASSERT_GT(xWide, xBeyond + 200);
    EXPECT_EQ(QColor(img.pixel(xWide, y)).rgb(), hl.rgb());
    EXPECT_EQ(QColor(img.pixel(xWide, yUnselected)).rgb(), list.GetTextBkColor().rgb());
}

INSTANTIATE_TEST_SUITE_P(Focus, ListRender, ::testing::Values(true, false));

// A cut text ends in "..." and a right-aligned text that fits keeps to the right.
TEST(ListViewEx, RightAlignedTextDrawnRight)
{
    CListViewEx list;
    list.resize(400, 120);
    list.InsertColumn(0, "A", LVCFMT_LEFT, 80);
    list.InsertColumn(1, "B", LVCFMT_RIGHT, 150);
    list.InsertItem(0, "x");
    list.SetItemText(0, 1, "1");
    list.show();
    QApplication::processEvents();
    QImage img = list.viewport()->grab().toImage();
    const QRect r = list.ItemRect(0, 1);
    const QRgb back = list.GetTextBkColor().rgb();
    int firstInk = -1;
    for (int x = r.left(); x < r.right() && firstInk < 0; ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (QColor(img.pixel(x, y)).rgb() != back) {
                firstInk = x;
                break;
            }
    ASSERT_GE(firstInk, 0);
    EXPECT_GT(firstInk, r.left() + r.width() / 2);
}

} // namespace

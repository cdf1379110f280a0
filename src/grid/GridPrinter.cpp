/*
 * Breaks a range of grid cells into printed pages and draws them on a paint device. Paginate
 * measures the paper, works out the scale from screen to printer pixels, splits columns and rows
 * separately and records each crossing of the two as a numbered page. PrintPage looks up such a
 * record, lays out headings and cells as bands in printer pixels and has DrawPrintCell paint them
 * through their cell types. The steps share the options, scales and origins, so options are set
 * first, then Paginate runs, then PrintPage.
 */
#include "grid/GridPrinter.h"
#include "grid/CellGrid.h"
#include "grid/GridThread.h"

#include <QPaintDevice>

#include <algorithm>
#include <utility>

namespace {

// Splits first..last into pages of at most `room` screen pixels, each page's sum
// starting at `head` (the printed heading); a cell as large as a page gets one alone.
template <typename Size>
std::vector<std::pair<long, long>> Split(long first, long last, long room, long head, Size size)
{
    // With room 100, head 20 and sizes 40, 40, 30 and 90, the first two cells fill the sum to
    // exactly 100 and share a page. The third starts a new page at 50. The fourth would fit
    // neither there nor beside a heading, as 20 + 90 is over 100, so it gets its own page.
    std::vector<std::pair<long, long>> out;
    long sum = head;
    long start = first;
    for (long k = first; k <= last; ++k) {
        const long w = size(k);
        if (sum + w > room) {
            // Nothing has been collected when start equals k, and the test avoids an empty page.
            if (start < k)
                out.emplace_back(start, k - 1);
            if (w >= room || head + w > room) {
                out.emplace_back(k, k);
                start = k + 1;
                sum = head;
            } else {
                start = k;
                sum = head + w;
            }
            continue;
        }
        sum += w;
    }
    // After a last cell with a page of its own, start is already past last and nothing is added.
    if (start <= last)
        out.emplace_back(start, last);
    return out;
}

// One printed column or row. A negative index is a heading, as in the grid.
struct Band {
    long index;
    int from; // printer pixels
    int size;
};

} // namespace

// Margins are in millimetres, since Paginate subtracts them from the paper size in that unit.
// Margins and heading flags belong before Paginate, which sizes the pages with them; PrintPage
// reads the heading flags again. An unknown option is ignored with result 0, whereas GetOption
// answers 1 for it.
int CGridPrinter::SetOption(int option, long value)
{
    switch (option) {
    case GPO_TOP_HEADING: m_bTopHeading = value ? TRUE : FALSE; break;
    case GPO_SIDE_HEADING: m_bSideHeading = value ? TRUE : FALSE; break;
    case GPO_LEFT_MARGIN: m_nLeftMargin = static_cast<int>(value); break;
    case GPO_TOP_MARGIN: m_nTopMargin = static_cast<int>(value); break;
    case GPO_RIGHT_MARGIN: m_nRightMargin = static_cast<int>(value); break;
    case GPO_BOTTOM_MARGIN: m_nBottomMargin = static_cast<int>(value); break;
    case GPO_FRAME_LINES: m_bFrameLines = value ? TRUE : FALSE; break;
    default: break;
    }
    return 0;
}

int CGridPrinter::GetOption(int option, long* value) const
{
    long v = 0;
    int result = 0;
    switch (option) {
    case GPO_TOP_HEADING: v = m_bTopHeading; break;
    case GPO_SIDE_HEADING: v = m_bSideHeading; break;
    case GPO_LEFT_MARGIN: v = m_nLeftMargin; break;
    case GPO_TOP_MARGIN: v = m_nTopMargin; break;
    case GPO_RIGHT_MARGIN: v = m_nRightMargin; break;
    case GPO_BOTTOM_MARGIN: v = m_nBottomMargin; break;
    case GPO_FRAME_LINES: v = m_bFrameLines; break;
    default: result = 1; break;
    }
    if (value)
        *value = v;
    return result;
}

// Keeps one record per page number: a second call with the same number replaces the first.
int CGridPrinter::SetPage(int page, int c1, int c2, long r1, long r2)
{
    for (Page& p : m_pages)
        if (p.page == page) {
            p = Page{page, c1, c2, r1, r2};
            return 1;
        }
    m_pages.push_back(Page{page, c1, c2, r1, r2});
    return 1;
}

// Returns 1 if the page is recorded. Otherwise it returns 0 and leaves the outputs unchanged; null
// outputs are skipped.
int CGridPrinter::GetPage(int page, int* c1, int* c2, long* r1, long* r2) const
{
    for (const Page& p : m_pages)
        if (p.page == page) {
            if (c1) *c1 = p.firstCol;
            if (c2) *c2 = p.lastCol;
            if (r1) *r1 = p.firstRow;
            if (r2) *r2 = p.lastRow;
            return 1;
        }
    return 0;
}

int CGridPrinter::ClearPages()
{
    m_pages.clear();
    return 1;
}

// Prepares a job and returns its number of pages, or 0 if there is nothing to print or to print
// on. The early exits leave no page records, so a later PrintPage draws nothing.
int CGridPrinter::Paginate(CDC* dc, int c1, long r1, int c2, long r2)
{
    GRID_UI();
    // Records of an earlier, larger job would print stale ranges.
    ClearPages();
    m_nColPages = 0;
    m_nRowPages = 0;
    m_nPrintableWidth = 0;
    m_nPrintableHeight = 0;
    if (!dc || !dc->GetDevice() || !m_pGrid)
        return 0;
    QPaintDevice* dev = dc->GetDevice();
    const int W = dev->width(), H = dev->height();
    const int Wmm = dev->widthMM(), Hmm = dev->heightMM();
    const int aw = Wmm - m_nLeftMargin - m_nRightMargin;
    const int ah = Hmm - m_nTopMargin - m_nBottomMargin;
    // No paper, or margins that take it all, leave nothing to print on.
    if (W <= 0 || H <= 0 || Wmm <= 0 || Hmm <= 0 || aw <= 0 || ah <= 0)
        return 0;
    // The printable area in the screen pixels that grid sizes use: 190 mm across give 718.
    const int Cw = static_cast<int>(aw * 3.78);
    const int Ch = static_cast<int>(ah * 3.79);
    if (Cw <= 0 || Ch <= 0)
        return 0;
    m_nPrintableWidth = Cw;
    m_nPrintableHeight = Ch;
    const float pxPerMmX = static_cast<float>(W) / static_cast<float>(Wmm);
    const float pxPerMmY = static_cast<float>(H) / static_cast<float>(Hmm);
    // Printer pixels per screen pixel. At 10 printer pixels per mm, 190 mm are 1900, and 1900 /
    // 718 is about 2.65. Dividing by the rounded Cw lets a full page fill the space between the
    // margins.
    m_fXScale = pxPerMmX * static_cast<float>(aw) / static_cast<float>(Cw);
    m_fYScale = pxPerMmY * static_cast<float>(ah) / static_cast<float>(Ch);
    m_nLeftOrigin = static_cast<int>(pxPerMmX * static_cast<float>(m_nLeftMargin));
    m_nTopOrigin = static_cast<int>(pxPerMmY * static_cast<float>(m_nTopMargin));
    m_nRightLimit = W - static_cast<int>(pxPerMmX * static_cast<float>(m_nRightMargin));
    m_nBottomLimit = H - static_cast<int>(pxPerMmY * static_cast<float>(m_nBottomMargin));
    m_nPageWidth = W;
    m_nPageHeight = H;

    const int cols = m_pGrid->GetColumnCount();
    const long rows = m_pGrid->GetRowCount();
    // The range is cut to the body cells; headings are chosen by their options.
    c1 = std::max(0, c1);
    r1 = std::max(0L, r1);
    c2 = std::min(cols - 1, c2);
    r2 = std::min(rows - 1, r2);
    if (c2 < c1 || r2 < r1)
        return 0;
    // Headings repeat on every page, so their size is taken from the room of each one.
    const long sideHead = m_bSideHeading ? m_pGrid->GetSideHeadingWidth() : 0;
    const long topHead = m_bTopHeading ? m_pGrid->GetTopHeadingHeight() : 0;
    const auto colPages = Split(c1, c2, Cw, sideHead, [&](long c) { return static_cast<long>(m_pGrid->GetColumnWidth(static_cast<int>(c))); });
    const auto rowPages = Split(r1, r2, Ch, topHead, [&](long r) { return static_cast<long>(m_pGrid->GetRowHeight(r)); });
    m_nColPages = static_cast<int>(colPages.size());
    m_nRowPages = static_cast<int>(rowPages.size());
    // Pages are numbered from 1, across the columns first and then down: with 3 column pages, the
    // second band of rows starts at page 4.
    for (size_t b = 0; b < rowPages.size(); ++b)
        for (size_t p = 0; p < colPages.size(); ++p)
            SetPage(static_cast<int>(p + 1 + b * colPages.size()), static_cast<int>(colPages[p].first),
                    static_cast<int>(colPages[p].second), rowPages[b].first, rowPages[b].second);
    return m_nColPages * m_nRowPages;
}

void CGridPrinter::DrawPrintCell(CDC* dc, RECT* rc, int col, long row)
{
    GRID_UI();
    if (!dc || !rc || !m_pGrid)
        return;
    RECT r = *rc;
    // The corner ignores the rectangle passed in and covers all heading columns and rows as one
    // cell.
    if (col < 0 && row < 0)
        r = RECT{m_nLeftOrigin, m_nTopOrigin,
                 m_nLeftOrigin + static_cast<int>(m_pGrid->GetSideHeadingWidth() * m_fXScale),
                 m_nTopOrigin + static_cast<int>(m_pGrid->GetTopHeadingHeight() * m_fYScale)};
    CGridCell cell;
    m_pGrid->GetCell(col, row, &cell);
    // Whatever PrintDraw changes in the device context is undone before the next cell; -1 goes
    // back to the latest save.
    dc->SaveDC();
    m_pGrid->GetCellType(cell.GetCellType())->PrintDraw(dc, &r, col, row, &cell);
    dc->RestoreDC(-1);
}

// Draws one page recorded by Paginate. The result is 0 whether or not anything was drawn, so it
// does not tell an unknown page from a printed one.
int CGridPrinter::PrintPage(CDC* dc, int page)
{
    GRID_UI();
    int c1 = 0, c2 = 0;
    long r1 = 0, r2 = 0;
    if (!dc || !m_pGrid || !GetPage(page, &c1, &c2, &r1, &r2))
        return 0;
    std::vector<Band> rows, cols;
    int y = m_nTopOrigin;
    if (m_bTopHeading)
        for (long r = -m_pGrid->GetTopHeadingRowCount(); r < 0; ++r) {
            // The scaled size is cut to whole pixels and the next band starts where this one ends,
            // so rounding leaves no gaps between cells.
            const int h = static_cast<int>(m_pGrid->GetTopHeadingRowHeight(r) * m_fYScale);
            rows.push_back(Band{r, y, h});
            y += h;
        }
    // Marks where the headings end in the list; the frame lines start from here.
    const size_t firstBodyRow = rows.size();
    for (long r = r1; r <= r2; ++r) {
        const int h = static_cast<int>(m_pGrid->GetRowHeight(r) * m_fYScale);
        rows.push_back(Band{r, y, h});
        y += h;
    }
    int x = m_nLeftOrigin;
    if (m_bSideHeading)
        for (int c = -m_pGrid->GetSideHeadingColumnCount(); c < 0; ++c) {
            const int w = static_cast<int>(m_pGrid->GetSideHeadingColumnWidth(c) * m_fXScale);
            cols.push_back(Band{c, x, w});
            x += w;
        }
    const size_t firstBodyCol = cols.size();
    for (int c = c1; c <= c2; ++c) {
        const int w = static_cast<int>(m_pGrid->GetColumnWidth(c) * m_fXScale);
        cols.push_back(Band{c, x, w});
        x += w;
    }
    // The first printed band at or after `from` within [lo, hi], and the last one.
    auto span = [](const std::vector<Band>& v, long lo, long hi, size_t* first, size_t* last) {
        // The outputs keep their values if no band lies in the range, so the caller presets them
        // with its own position.
        bool any = false;
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i].index >= lo && v[i].index <= hi) {
                if (!any)
                    *first = i;
                *last = i;
                any = true;
            }
        return any;
    };
    bool cornerDone = false;
    for (size_t ri = 0; ri < rows.size(); ++ri) {
        const Band& rb = rows[ri];
        if (rb.size <= 0)
            continue;
        for (size_t ci = 0; ci < cols.size(); ++ci) {
            const Band& cb = cols[ci];
            if (cb.size <= 0)
                continue;
            const int c = static_cast<int>(cb.index);
            const long r = rb.index;
            if (c < 0 && r < 0) {
                // The first corner pair paints the whole corner, so the remaining ones are passed
                // over.
                if (!cornerDone) {
                    RECT rc{cb.from, rb.from, cb.from + cb.size, rb.from + rb.size};
                    DrawPrintCell(dc, &rc, c, r);
                    cornerDone = true;
                }
                continue;
            }
            int oc = c, lc = c;
            long orow = r, lr = r;
            if (m_pGrid->GetJoinedBlock(c, r, &oc, &orow, &lc, &lr)) {
                // The block is reduced to the bands on this page: one over columns 3 to 6, on a
                // page that starts at column 5, is drawn across 5 and 6.
                size_t fc = ci, lcI = ci, fr = ri, lrI = ri;
                span(cols, oc, lc, &fc, &lcI);
                span(rows, orow, lr, &fr, &lrI);
                // Only the block's first cell on this page prints it, with the origin's contents.
                if (fc != ci || fr != ri)
                    continue;
                RECT rc{cb.from, rb.from, cols[lcI].from + cols[lcI].size, rows[lrI].from + rows[lrI].size};
                DrawPrintCell(dc, &rc, oc, orow);
                continue;
            }
            RECT rc{cb.from, rb.from, cb.from + cb.size, rb.from + rb.size};
            DrawPrintCell(dc, &rc, c, r);
        }
    }
    // Horizontal lines run from the first body column to the right edge. Vertical ones start at
    // the top of the first band, and so run through the top heading when it is printed.
    if (m_bFrameLines && firstBodyRow < rows.size() && firstBodyCol < cols.size()) {
        const int xl = cols[firstBodyCol].from;
        const int xr = cols.back().from + cols.back().size;
        const int yt = rows[firstBodyRow].from;
        const int yb = rows.back().from + rows.back().size;
        const int yTop = rows.front().from;
        dc->MoveTo(xl, yt);
        dc->LineTo(xr, yt);
        // Band ends are exclusive, so one pixel is taken off to keep the closing lines inside the
        // last row and column.
        dc->MoveTo(xl, yb - 1);
        dc->LineTo(xr, yb - 1);
        dc->MoveTo(xl, yTop);
        dc->LineTo(xl, yb);
        dc->MoveTo(xr - 1, yTop);
        dc->LineTo(xr - 1, yb);
    }
    return 0;
}

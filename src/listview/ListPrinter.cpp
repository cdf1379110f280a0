/*
 * Draws a list's columns and rows onto printer pages through two paths that share the same drawing
 * code. Both take the list's shape, build fonts for the device, lay out the columns and then draw
 * each page with PageFrame and RowLine. PrintList opens a new page when a row no longer fits,
 * while OnBeginPrinting fixes the rows per page and OnPrint works out its rows from the page
 * number. Fonts must come before the layout, because column widths are multiples of the body
 * font's character width. Fonts and columns are released when a run ends.
 */
#include "listview/ListPrinter.h"

#include "listview/ListViewEx.h"
#include "platform/Format.h"
#include "platform/QtText.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>

#include <algorithm>

namespace {

Qt::Alignment HAlign(int code)
{
    switch (code) {
    case 1: return Qt::AlignHCenter;
    case 2: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

// Column format to print alignment: 0 left, 1 centred, 2 right.
int PrintAlignOf(int format)
{
    return format == LVCFMT_CENTER ? 1 : format == LVCFMT_RIGHT ? 2 : 0;
}

// Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. A two-byte
// letter such as "é" counts as 1, so accented text doesn't make a column wider than it needs to
// be.
size_t Utf8Chars(const std::string& s)
{
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}

// MakeFonts divides by this value, so it must not be zero: without a screen, or with one that
// reports no usable resolution, it is 96.
int ScreenDpiY()
{
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        int dpi = static_cast<int>(s->logicalDotsPerInchY());
        if (dpi > 0)
            return dpi;
    }
    return 96;
}

bool DefaultDialog(QPrinter& printer, QWidget* owner)
{
    QPrintDialog dlg(&printer, owner);
    // Printing to a file stays: many machines have only PDF output.
    dlg.setOption(QAbstractPrintDialog::PrintToFile, true);
    // PrintList prints all rows and reads no page range or selection back from the printer, so the
    // dialog doesn't offer those choices.
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dlg.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dlg.exec() == QDialog::Accepted;
}

// The same limit cuts a text when MakeLayout measures it and when RowLine draws it, so a column is
// sized for what gets printed.
constexpr int kCellText = 255;

} // namespace

CListPrinter::CListPrinter() : m_printDialog(DefaultDialog) {}

CListPrinter::~CListPrinter() = default;

void CListPrinter::SetTitle(const char* text, UINT align)
{
    m_szTitle = text ? plat::Utf8Truncate(text, 511) : std::string();
    m_nTitleAlign = static_cast<int>(align);
}

void CListPrinter::SetSubtitle(const char* text, UINT align)
{
    m_szSubtitle = text ? plat::Utf8Truncate(text, 511) : std::string();
    m_nSubtitleAlign = static_cast<int>(align);
}

// Only remembers the choice. PrintList applies it when it creates a printer for the dialog, so a
// printer that is already kept isn't changed.
BOOL CListPrinter::SetLandscape(BOOL landscape)
{
    m_devOrientation = landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    m_bDevOrientationSet = true;
    return TRUE;
}

// The columns are filled by the layout and cleared at the end of a run, so outside a run this
// gives 0 for any column.
int CListPrinter::LayoutWidth(int col) const
{
    if (col < 0 || col >= static_cast<int>(m_columns.size()))
        return 0;
    return m_columns[static_cast<size_t>(col)].width;
}

// Treats font sizes as pixels on the screen and scales them to the device: size 10 with a 96 dpi
// screen and a 1200 dpi printer becomes 10 * 1200 / 96 = 125 pixels. It is all or nothing: one
// empty face name or one size of 0 or less drops all three fonts, and callers can then test for
// missing fonts.
bool CListPrinter::MakeFonts(QPaintDevice* dev)
{
    FreeFonts();
    const int printerDpi = dev->logicalDpiY();
    const int screenDpi = ScreenDpiY();
    auto make = [&](const std::string& face, int size) -> std::optional<QFont> {
        if (face.empty() || size <= 0)
            return std::nullopt;
        QFont f(plat::Q(face));
        f.setPixelSize(std::max(1, size * printerDpi / screenDpi));
        f.setWeight(QFont::Normal);
        return f;
    };
    m_titleFont = make(m_szTitleFont, m_nTitleFontSize);
    m_bodyFont = make(m_szBodyFont, m_nBodyFontSize);
    m_footerFont = make(m_szFooterFont, m_nFooterFontSize);
    if (!m_titleFont || !m_bodyFont || !m_footerFont) {
        FreeFonts();
        return false;
    }
    // Measured against dev and not the screen, because these heights are added up in the device's
    // own pixels.
    m_nTitleHeight = QFontMetrics(*m_titleFont, dev).height();
    m_nBodyHeight = QFontMetrics(*m_bodyFont, dev).height();
    m_nFooterHeight = QFontMetrics(*m_footerFont, dev).height();
    m_nCharWidth = QFontMetrics(*m_bodyFont, dev).horizontalAdvance(QLatin1Char('X'));
    return true;
}

void CListPrinter::FreeFonts()
{
    m_titleFont.reset();
    m_bodyFont.reset();
    m_footerFont.reset();
}

// Resizes the columns of the list on screen, using the list's own font. Printed widths come from
// MakeLayout, which only asks whether a column's width on screen is 0. Such a column counts as
// hidden and is left that way.
void CListPrinter::AutoSizeColumns()
{
    const QFontMetrics fm(m_hwndList->font());
    for (int c = 0; c < m_hwndList->GetColumnCount(); ++c) {
        if (m_hwndList->GetColumnWidth(c) == 0)
            continue;
        int w = fm.horizontalAdvance(plat::Q(m_hwndList->GetColumnTitle(c)));
        for (int r = 0; r < m_hwndList->GetItemCount(); ++r)
            w = std::max(w, fm.horizontalAdvance(plat::Q(m_hwndList->GetItemText(r, c))));
        m_hwndList->SetColumnWidth(c, w + 16);
    }
}

// Sizes a column by its longest text in characters, the title included, with a floor of 5 and one
// spare character. If "X" is 60 wide, a longest text of 12 characters gives 13 * 60 = 780, and a
// column of two-letter codes gives 6 * 60 = 360.
void CListPrinter::MakeLayout(QPaintDevice* dev)
{
    m_columns.assign(static_cast<size_t>(m_nColumnCount), Column());
    for (int c = 0; c < m_nColumnCount; ++c) {
        Column& col = m_columns[static_cast<size_t>(c)];
        col.title = plat::Utf8Truncate(m_hwndList->GetColumnTitle(c), kCellText);
        col.align = PrintAlignOf(m_hwndList->GetColumnFormat(c));
        // A hidden column keeps its place with width 0, so column numbers still match the list and
        // the texts passed to DrawCells.
        if (m_hwndList->GetColumnWidth(c) == 0) {
            col.width = 0;
            continue;
        }
        size_t longest = Utf8Chars(col.title);
        for (int r = 0; r < m_nRowCount; ++r)
            longest = std::max(longest, Utf8Chars(plat::Utf8Truncate(m_hwndList->GetItemText(r, c), kCellText)));
        longest = std::max<size_t>(longest, 5);
        col.width = static_cast<int>(longest + 1) * m_nCharWidth;
    }
    m_nPageWidth = dev->width();
    m_nPageHeight = dev->height();
}

int CListPrinter::FooterLineHeight() const { return m_nFooterHeight + 4; }

// Must equal what TitleBlock adds to y, since OnBeginPrinting reserves this much when it counts
// the rows per page.
int CListPrinter::TitleBlockHeight() const { return 4 * m_nTitleHeight + 20; }

// Splits a box of four title lines: the title takes the first, the document name at double size
// the next two, and the host name, date and subtitle share the fourth. With a line height of 100
// and y at 0, these start at 0, 100 and 300, and the result is 420.
int CListPrinter::TitleBlock(QPainter& p, int y, const std::string& docName)
{
    const int h = m_nTitleHeight;
    const int w = m_nPageWidth - 1;
    const QRect block(0, y, w, 4 * h);
    if (m_bFillTitle)
        p.fillRect(block, m_crTitleFill);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(Qt::black);
    p.setFont(*m_titleFont);
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    p.drawText(QRect(0, y, w, h), flags | HAlign(m_nTitleAlign), plat::Q(m_szTitle));

    QFont big = *m_titleFont;
    // Doubling works because MakeFonts sets sizes in pixels; pixelSize() is -1 for a font sized in
    // points.
    big.setPixelSize(m_titleFont->pixelSize() * 2);
    p.setFont(big);
    p.drawText(QRect(0, y + h, w, 2 * h), flags | Qt::AlignHCenter, plat::Q(docName));

    p.setFont(*m_titleFont);
    const QRect line3(0, y + 3 * h, w, h);
    p.drawText(line3, flags | Qt::AlignLeft, plat::Q(plat::Format(" Host Name: %s ", m_strHostName.c_str())));
    p.drawText(line3, flags | Qt::AlignRight, plat::Q(plat::Format("Date: %s ", m_strDate.c_str())));
    p.drawText(line3, flags | HAlign(m_nSubtitleAlign), plat::Q(m_szSubtitle));

    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(block);
    return y + 4 * h + 20;
}

// Draws one line of cells for both the header and the rows, so the two share their offsets and
// line up. Cells after the first are shifted by 35, the last by another 35, and 40 more follow the
// third column. Four columns of 600 thus start at 0, 635, 1235 and 1910.
void CListPrinter::DrawCells(QPainter& p, int y, int h, const std::vector<std::string>& texts, bool header)
{
    const int count = static_cast<int>(m_columns.size());
    // A cell's padding grows with the printer's resolution: four units on a fine printer leave a
    // right-aligned text touching the next column's. A third of a character each side keeps the
    // text inside the column's spare character.
    const int pad = std::max(4, m_nCharWidth / 3);
    int x = 0;
    p.setPen(Qt::black);
    for (int c = 0; c < count; ++c) {
        const Column& col = m_columns[static_cast<size_t>(c)];
        if (x > m_nPageWidth)
            break;
        // The first column that doesn't fit ends the line; a narrower one after it isn't tried.
        // The test depends on the widths alone, so header and rows stop at the same column.
        if (m_bWholeColumnsOnly && x + col.width > m_nPageWidth)
            break;
        if (col.width > 0) {
            int left = x;
            int right = header ? x + col.width - 1 : x + col.width;
            if (c > 0) {
                left += 35;
                right += 35;
            }
            if (c == count - 1) {
                left += 35;
                // Room to run on; never narrower than the column, whose width fits its longest text.
                right = header ? left + col.width - 1 : left + std::max(col.width, col.align == 0 ? 1000 : 160);
            }
            const QRect cell(left, y, right - left, h);
            p.drawText(cell.adjusted(pad, 0, -pad, 0), Qt::AlignVCenter | Qt::TextSingleLine | HAlign(col.align),
                       plat::Q(texts[static_cast<size_t>(c)]));
            // The line runs on through the gap below the cell, 10 under the header and 6 under a
            // row, which is the distance to the next line. The pieces therefore join into one line
            // down the page.
            if (m_bColumnLines && c > 0)
                p.drawLine(left - 2, y, left - 2, y + h + (header ? 10 : 6));
        }
        x += col.width;
        if (c == 2)
            x += 40;
    }
}

int CListPrinter::HeaderLine(QPainter& p, int y)
{
    const int h = m_nBodyHeight;
    p.setFont(*m_bodyFont);
    std::vector<std::string> titles;
    for (const Column& c : m_columns)
        titles.push_back(c.title);
    DrawCells(p, y, h, titles, true);
    p.fillRect(QRect(0, y + h - 1, m_nPageWidth, 3), Qt::black);
    return y + h + 10;
}

// Only the text height has to fit; the gap of 6 below a row may run past rowsEnd.
bool CListPrinter::RowFits(int y, int rowsEnd) const { return y + m_nBodyHeight <= rowsEnd; }

int CListPrinter::RowLine(QPainter& p, int y, int row, int rowsEnd, bool clipped)
{
    const int h = m_nBodyHeight;
    p.setFont(*m_bodyFont);
    std::vector<std::string> texts;
    for (int c = 0; c < static_cast<int>(m_columns.size()); ++c)
        texts.push_back(plat::Utf8Truncate(m_hwndList->GetItemText(row, c), kCellText));
    // The clip keeps a row that is too tall from drawing over the footer. Save and restore confine
    // it to this row.
    if (clipped) {
        p.save();
        p.setClipRect(QRect(0, y, m_nPageWidth, std::max(0, rowsEnd - y)));
    }
    DrawCells(p, y, h, texts, false);
    if (m_bRowLines)
        p.drawLine(0, y + h + 3, m_nPageWidth, y + h + 3);
    if (clipped)
        p.restore();
    return y + h + 6;
}

void CListPrinter::Footer(QPainter& p, int y, int page)
{
    const int h = m_nFooterHeight;
    const QRect box(0, y, m_nPageWidth - 1, h + 4);
    if (m_bFillFooter)
        p.fillRect(box, m_crFooterFill);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    p.setBackgroundMode(Qt::TransparentMode);
    p.setFont(*m_footerFont);
    p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, plat::Q(plat::Format("Page : %d", page)));
}

bool CListPrinter::TakeListShape()
{
    if (!m_hwndList || m_hwndList->GetColumnCount() == 0)
        return false;
    if (m_bAutoSizeColumns)
        AutoSizeColumns();
    m_nColumnCount = m_hwndList->GetColumnCount();
    m_nRowCount = m_hwndList->GetItemCount();
    return true;
}

// With a page height of 6600 and a footer font height of 96, the footer box is 100 high and starts
// at 6500, and rows end at 6490.
int CListPrinter::PageFrame(QPainter& p, int page, const std::string& docName, int& rowsEnd)
{
    int y = m_bPrintTitle ? TitleBlock(p, 0, docName) : 0;
    y = HeaderLine(p, y);
    rowsEnd = m_nPageHeight;
    if (m_bPrintFooter) {
        Footer(p, m_nPageHeight - FooterLineHeight(), page);
        rowsEnd = m_nPageHeight - FooterLineHeight() - 10;
    }
    return y;
}

// A cancelled dialog keeps no printer, so the next call asks again. Once chosen, the printer stays
// even if a later step fails, for example because the list has no columns.
BOOL CListPrinter::PrintList(QWidget* owner, const char* docName, BOOL useDefaultPrinter)
{
    if (!m_hPrinterDC) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        if (useDefaultPrinter) {
            const QPrinterInfo def = QPrinterInfo::defaultPrinter();
            if (def.isNull())
                return FALSE;
            printer->setPrinterName(def.printerName());
        } else {
            if (m_bDevOrientationSet)
                printer->setPageOrientation(m_devOrientation);
            if (!m_printDialog || !m_printDialog(*printer, owner))
                return FALSE;
            // What the dialog chose is where the next dialog starts.
            m_devOrientation = printer->pageLayout().orientation();
            m_bDevOrientationSet = true;
        }
        m_hPrinterDC = std::move(printer);
    }
    if (!TakeListShape())
        return FALSE;
    QPrinter& printer = *m_hPrinterDC;
    if (!MakeFonts(&printer))
        return FALSE;
    MakeLayout(&printer);

    const std::string name = docName ? docName : "";
    printer.setDocName(plat::Q(name));
    QPainter p;
    if (!p.begin(&printer)) {
        FreeFonts();
        m_columns.clear();
        return FALSE;
    }
    m_lastPageRows.clear();
    int page = 0;
    int y = 0;
    int rowsEnd = m_nPageHeight;
    bool pageOpen = false;
    auto startPage = [&] {
        // Starting the painter already opens the first page, so newPage comes only between pages;
        // calling it earlier would put out a blank sheet.
        if (page > 0)
            printer.newPage();
        ++page;
        m_lastPageRows.push_back(0);
        y = PageFrame(p, page, name, rowsEnd);
        pageOpen = true;
    };
    // An empty list still gives one page with its title, header and footer.
    if (m_nRowCount == 0)
        startPage();
    for (int row = 0; row < m_nRowCount; ++row) {
        if (!pageOpen)
            startPage();
        // A page without rows is never left for a new one, as the row would fit no better there.
        if (!RowFits(y, rowsEnd) && m_lastPageRows.back() > 0)
            startPage();
        // A row too tall for an empty page is printed clipped rather than paging forever.
        y = RowLine(p, y, row, rowsEnd, !RowFits(y, rowsEnd));
        ++m_lastPageRows.back();
    }
    p.end();
    FreeFonts();
    m_columns.clear();
    return TRUE;
}

// No device is known yet, so the columns are only placeholders of width 0 until OnBeginPrinting
// measures them.
BOOL CListPrinter::OnPreparePrinting(CPrintInfo* info, const std::string& title)
{
    m_strDocTitle = title;
    if (!TakeListShape())
        return FALSE;
    m_columns.assign(static_cast<size_t>(m_nColumnCount), Column());
    if (info)
        info->m_strPageDesc.clear();
    return TRUE;
}

// Must run before the page range is read, since it sets the last page. If the fonts can't be made
// it returns early, and OnPrint takes the missing fonts as the sign to stop.
void CListPrinter::OnBeginPrinting(QPainter* dc, CPrintInfo* info)
{
    // The framework's device takes the kept printer's place; the next PrintList asks again.
    m_hPrinterDC.reset();
    m_lastPageRows.clear();
    if (!dc || !dc->device() || !m_hwndList || !MakeFonts(dc->device()))
        return;
    m_nColumnCount = m_hwndList->GetColumnCount();
    m_nRowCount = m_hwndList->GetItemCount();
    MakeLayout(dc->device());
    int space = m_nPageHeight;
    if (m_bPrintFooter)
        space -= FooterLineHeight() + 10;
    if (m_bPrintTitle)
        space -= TitleBlockHeight();
    space -= m_nBodyHeight + 10;
    // With a page of 6600, a footer taking 110, a title block of 420 and a header of 110, 5960 is
    // left. At 106 a row that makes 56 rows, so 112 rows need 2 pages and 113 need 3. The floor of
    // 1 also keeps the next division from dividing by zero.
    m_nRowsPerPage = std::max(1, space / (m_nBodyHeight + 6));
    // No empty last page when the rows fill the pages exactly.
    const int pages = std::max(1, (m_nRowCount + m_nRowsPerPage - 1) / m_nRowsPerPage);
    if (info) {
        info->SetMinPage(1);
        info->SetMaxPage(pages);
    }
}

void CListPrinter::OnPrint(QPainter* dc, CPrintInfo* info)
{
    if (!dc || !info)
        return;
    if (!m_titleFont || !m_bodyFont || !m_footerFont || !m_hwndList) {
        FreeFonts();
        info->m_bContinuePrinting = false;
        return;
    }
    QPainter& p = *dc;
    const int page = info->m_nCurPage;
    int rowsEnd = 0;
    int y = PageFrame(p, page, m_strDocTitle, rowsEnd);
    // The list may have lost rows since OnBeginPrinting counted them, so the smaller count wins.
    // Pages start at 1: with 56 rows a page, page 2 covers rows 56 to 111.
    const int rowCount = std::min(m_nRowCount, m_hwndList->GetItemCount());
    const int first = (page - 1) * m_nRowsPerPage;
    const int last = std::min(page * m_nRowsPerPage, rowCount);
    int printed = 0;
    for (int row = first; row < last; ++row) {
        const bool fits = RowFits(y, rowsEnd);
        if (!fits && printed > 0)
            break;
        y = RowLine(p, y, row, rowsEnd, !fits);
        ++printed;
    }
    m_lastPageRows.push_back(printed);
}

void CListPrinter::OnEndPrinting(QPainter* dc, CPrintInfo* info)
{
    FreeFonts();
    m_columns.clear();
    m_hPrinterDC.reset();
}

BOOL CListPrinter::PrintFramework(QPrinter& printer, const std::string& title)
{
    CPrintInfo info;
    if (!OnPreparePrinting(&info, title))
        return FALSE;
    QPainter p;
    if (!p.begin(&printer))
        return FALSE;
    OnBeginPrinting(&p, &info);
    // The limits are read after OnBeginPrinting has set them. If that step gave up, the last page
    // is still 0xFFFF, and the loop ends because OnPrint clears m_bContinuePrinting, which also
    // turns the result into FALSE.
    for (int page = info.GetMinPage(); page <= info.GetMaxPage() && info.m_bContinuePrinting; ++page) {
        if (page > info.GetMinPage())
            printer.newPage();
        info.m_nCurPage = page;
        OnPrint(&p, &info);
    }
    OnEndPrinting(&p, &info);
    p.end();
    return info.m_bContinuePrinting ? TRUE : FALSE;
}

/*
 * Shows how close the monitored hosts are to their time-out, as a percent bar and a coloured
 * status. The form owns the grid and registers as a row sink; a result arrives through
 * UpdateAlertRow and ends in UpdateRow, which changes two cells. A refill rebuilds the table from
 * the document and sets the row count that UpdateRow checks against. Until OnInitialUpdate has
 * created the grid, updates, resizes and results are ignored.
 */
#include "views/GraphAlertView.h"

#include "monitor/Cycle.h"
#include "platform/Fonts.h"
#include "platform/Format.h"

#include <QResizeEvent>

#include <mutex>

CGraphAlertFormView* g_pGraphAlertFormView = nullptr;

namespace {
constexpr DWORD kChildVisibleBorder = 0x40000000 | 0x10000000 | 0x00800000;
}

// Both limits matter: 90 is still "Pass", 91 to 99 is "Warning", and 100 or more is "Fail". The
// colours travel with the text, so a fill and an update look the same.
AlertStatus AlertStatusFor(double p)
{
    if (p <= 90)
        return {"Pass", RGB(0, 128, 0), RGB(0, 0, 0)};
    if (p < 100)
        return {"Warning", RGB(255, 255, 0), RGB(0, 0, 0)};
    return {"Fail", RGB(255, 0, 0), RGB(255, 255, 255)};
}

CGraphAlertGrid::CGraphAlertGrid(QWidget* parent) : CCellGrid(parent) {}

void CGraphAlertGrid::SetupGrid()
{
    // The bar type is registered before FillRows runs at the end, since the cells are given its
    // index.
    m_nBarType = AddCellType(&m_barType);
    m_sheetFont.SetQFont(plat::SansFont(12, 500));
    m_statusFont.SetQFont(plat::SansFont(16, 500));
    SetDefaultFont(&m_sheetFont);
    SetUniformRowHeight(TRUE);
    SetDefaultRowHeight(kRowHeight);
    SetColumnCount(kColumns);
    SetRowCount(kRows);
    SetTopHeadingHeight(0);
    SetDoubleBuffer(1);
    SetSideHeadingWidth(kSideHeadingWidth);
    FillRows();
}

void CGraphAlertGrid::FillRows()
{
    CMainDoc* doc = Doc();
    // Rows a host had before the reload go first: past the monitored hosts rows stay empty.
    for (long r = 0; r < kRows; ++r)
        for (int c = -1; c < kColumns; ++c)
            DeleteCell(c, r);
    m_nMonitoredRows = 0;
    if (doc) {
        cycle::ForEachMonitoredHost(*doc, kMaxHosts, [&](int, const std::string& name) {
            // Rows are handed out without gaps: if only slots 0 and 2 are monitored, they get rows
            // 0 and 1. UpdateRow expects this row number, not the slot.
            const long row = m_nMonitoredRows++;
            CGridCell cell;
            cell.SetText(plat::Format("%s", name.c_str()).c_str());
            cell.SetAlignment(GA_LEFT | GA_VCENTER);
            SetCell(-1, row, &cell);

            JoinCells(0, row, 2, row);
            // Read back after the join, so that SetCell stores the cell as the join left it.
            GetCellData(0, row, &cell);
            cell.SetCellType(m_nBarType);
            cell.SetAlignment(GA_CENTER | GA_VCENTER);
            cell.SetTextColor(RGB(0, 0, 0));
            cell.SetHighlightTextColor(RGB(0, 0, 0));
            cell.SetText("100");
            SetCell(0, row, &cell);

            const AlertStatus fail = AlertStatusFor(100);
            // The same cell object is reused; without the clearing, the status cell would inherit
            // the bar type.
            cell.ClearAll();
            cell.SetText(fail.text);
            cell.SetAlignment(GA_CENTER | GA_VCENTER);
            cell.SetFont(&m_statusFont);
            cell.SetBackColor(fail.back);
            cell.SetTextColor(fail.textColor);
            SetCell(kStatusColumn, row, &cell);
        });
    }
    RedrawAll();
}

CGraphAlertFormView::CGraphAlertFormView(CMainDoc* doc, QWidget* parent) : QWidget(parent), m_docLink(this, doc)
{
    setObjectName("CGraphAlertFormView");
    m_grid.SetDocument(doc);
    m_rowSink = cycle::StatusRowSinks().Add(this);
}

CGraphAlertFormView::~CGraphAlertFormView()
{
    // The registration ends first, before the rest of the view is taken down.
    m_rowSink.Reset();
    if (g_pGraphAlertFormView == this)
        g_pGraphAlertFormView = nullptr;
}

void CGraphAlertFormView::OnInitialUpdate()
{
    if (!m_bFirstUpdate) {
        OnUpdate(nullptr, 0);
        return;
    }
    m_bFirstUpdate = false;
    // After the ping list: a reload's refill comes after the ping list's own fill.
    m_docLink.Join();
    m_grid.CreateGrid(kChildVisibleBorder, RECT {0, 0, width(), height()}, this, IDC_GRID);
    // Set only once the grid exists; the other entry points test it before touching the grid.
    m_bGridCreated = true;
    m_grid.FitColumnsToWindow(0, CGraphAlertGrid::kColumns - 1);
    g_pGraphAlertFormView = this;
}

void CGraphAlertFormView::OnUpdate(IDocumentView*, LPARAM)
{
    if (!m_bGridCreated)
        return;
    m_grid.FillRows();
    update();
}

void CGraphAlertFormView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (!m_bGridCreated)
        return;
    m_grid.setGeometry(rect());
    m_grid.LayoutChildren();
    m_grid.FitColumnsToWindow(0, CGraphAlertGrid::kColumns - 1);
}

// Both cells are read, changed and written back, which keeps their type, font and alignment from
// the fill.
void CGraphAlertFormView::UpdateRow(int row, double p)
{
    if (!m_bGridCreated || row < 0 || row >= m_grid.MonitoredRows())
        return;
    CGridCell cell;
    m_grid.GetCellData(0, row, &cell);
    cell.SetNumber(p);
    m_grid.SetCell(0, row, &cell);
    m_grid.RedrawCell(0, row);

    const AlertStatus s = AlertStatusFor(p);
    m_grid.GetCellData(CGraphAlertGrid::kStatusColumn, row, &cell);
    cell.SetBackColor(s.back);
    cell.SetTextColor(s.textColor);
    cell.SetText(s.text);
    m_grid.SetCell(CGraphAlertGrid::kStatusColumn, row, &cell);
    m_grid.RedrawCell(CGraphAlertGrid::kStatusColumn, row);
}

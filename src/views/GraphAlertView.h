#pragma once
// The alert table: one row per monitored host, headed by its name, with a percent bar of the
// last round-trip time against the time-out and a status cell ("Pass", "Warning", "Fail").
// The ping list updates a row after every result; a refill resets every row to "Fail".
// UI thread only: the ping list's hand-over runs here, so updates and refills never meet.
#include "grid/CellGrid.h"
#include "monitor/ViewBase.h"
#include "monitor/CycleParts.h"
#include "monitor/DocumentLink.h"
#include "monitor/MainDoc.h"

#include <QWidget>

// The status cell for a percent p.
struct AlertStatus {
    const char* text;
    COLORREF back;
    COLORREF textColor;
};
AlertStatus AlertStatusFor(double percent);

class CGraphAlertGrid : public CCellGrid {
    Q_OBJECT
public:
    static constexpr int kRows = kMaxHosts;
    static constexpr int kColumns = 4;
    static constexpr int kRowHeight = 39;
    static constexpr int kSideHeadingWidth = 130;
    static constexpr int kStatusColumn = 3;

    explicit CGraphAlertGrid(QWidget* parent = nullptr);

    void SetupGrid() override;
    // Walks the 50 host slots: each monitored host gets the next row, at 100 and "Fail".
    void FillRows();
    // The rows the last fill gave hosts.
    int MonitoredRows() const { return m_nMonitoredRows; }
    void SetDocument(CMainDoc* doc) { m_pDoc = doc; }

    int BarType() const { return m_nBarType; }
    CFont& StatusFont() { return m_statusFont; }
    CFont& SheetFont() { return m_sheetFont; }

private:
    CMainDoc* Doc() const { return m_pDoc; }

    CPercentBarCellType m_barType;
    int m_nBarType = -1;
    CFont m_sheetFont;
    CFont m_statusFont;
    CMainDoc* m_pDoc = nullptr;
    int m_nMonitoredRows = 0;
};

class CGraphAlertFormView : public QWidget, public IDocumentView, public IStatusRowSink, public CViewBase {
    Q_OBJECT
public:
    static constexpr UINT IDC_GRID = 123;

    explicit CGraphAlertFormView(CMainDoc* doc, QWidget* parent = nullptr);
    ~CGraphAlertFormView() override;

    // The first: the sheet over the whole client area, the process-wide pointer. Later ones
    // (every open) refill it.
    void OnInitialUpdate() override;
    void OnUpdate(IDocumentView* sender, LPARAM hint) override;
    // Bar and status of one row; a row outside the monitored rows is ignored.
    void UpdateRow(int row, double p);

    // The ping list's hand-over after every result (UI thread).
    void UpdateAlertRow(int row, int percent) override { UpdateRow(row, percent); }

    CGraphAlertGrid& Grid() { return m_grid; }
    bool GridCreated() const { return m_bGridCreated; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    bool m_bGridCreated = false;
    bool m_bFirstUpdate = true;
    CGraphAlertGrid m_grid;
    plat::Registry<IStatusRowSink>::Registration m_rowSink;
    CDocumentLink m_docLink;
};

extern CGraphAlertFormView* g_pGraphAlertFormView;

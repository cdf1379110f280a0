/*
 * Turns host records into the rows of the statistics list and writes those rows to the log, the
 * web page, a chosen file or the printer. FillList makes a row for each monitored host, and
 * UpdateRow fills it with texts that ComputeStatisticRow derives under the host lock; the same
 * UpdateRow serves later single-row refreshes. The outputs read the list's cells, not the records,
 * so they show what was last written there. On a document update the old rows are logged and
 * dropped before new ones are built, an order the code relies on because filling does not clear
 * the list.
 */
#include "views/StatisticListView.h"

#include "monitor/CommandIds.h"
#include "listview/RowImages.h"
#include "monitor/Cycle.h"
#include "monitor/ListReports.h"
#include "monitor/PingListFiles.h"
#include "monitor/UnattendedFailure.h"
#include "platform/DefaultPrinter.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Notifier.h"
#include "platform/TextCells.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>
#include <mutex>

CStatisticListView* g_pStatisticListView = nullptr;

// One width for each column, in the order of kColumnDefs; the log, the saved file and the web page
// share them, so a changed column order has to be followed here.
const std::array<int, CStatisticListView::kColumns> CStatisticListView::kFieldWidths = {25, 23, 5, 23, 5, 5, 5, 5};

namespace {

struct ColumnDef {
    const char* title;
    int width;
    int align;
};
const ColumnDef kColumnDefs[CStatisticListView::kColumns] = {
    {"Name", 150, LVCFMT_LEFT}, {"Date", 155, LVCFMT_LEFT},   {"Min", 50, LVCFMT_RIGHT},
    {"Date", 155, LVCFMT_LEFT}, {"Max", 60, LVCFMT_RIGHT},    {"Mean", 50, LVCFMT_RIGHT},
    {"Std Dev", 60, LVCFMT_RIGHT}, {"% Fail", 50, LVCFMT_RIGHT},
};

} // namespace

// An empty date of the highest time is the sign that no result has passed. It is tested instead of
// the counts, so such a host shows "100.0" even before any result is classified.
StatisticRowTexts ComputeStatisticRow(const CHostRecord& h)
{
    StatisticRowTexts t;
    // a counts the classified results (the fill adds one), b those that did not pass.
    const float a = static_cast<float>(h.m_nResults - 1);
    // With 11 results and 8 passes, a is 10 and b is 2, which gives "20.0". The test on a avoids a
    // division by zero while only the initial result is there.
    const float b = a - static_cast<float>(h.m_nPasses);
    const float share = a > 0 ? b / a * 100.0f : 0.0f;
    t.failPercent = h.m_strMaxRTTDate.empty() ? std::string("100.0") : plat::Format("%.1f", static_cast<double>(share));
    if (h.m_strMaxRTTDate.empty())
        return t;
    t.passed = true;
    t.minDate = h.m_strMinRTTDate;
    t.minRtt = h.m_strMinRTT;
    t.maxDate = h.m_strMaxRTTDate;
    t.maxRtt = h.m_strMaxRTT;
    // The cast drops the fraction: a total of 100 over 3 passes gives 33. The standard deviation
    // is then asked for with this whole-number mean.
    const int mean = h.m_nPasses > 0
                         ? static_cast<int>(static_cast<double>(h.m_nTotalRTT) / static_cast<double>(h.m_nPasses))
                         : 0;
    t.mean = plat::Format("%d", mean);
    // Running sums: constant time, and nothing is dispatched meanwhile.
    t.stdDev = h.m_rttSums.StdDevText(mean);
    return t;
}

int StatisticSlotCount(const std::string& plotIP)
{
    // Clamping happens on the long, before the cast, so a huge setting becomes kMaxHosts instead
    // of wrapping, and a negative one becomes 0.
    const long n = plat::ParseLong(plotIP);
    return static_cast<int>(std::clamp<long>(n, 0, kMaxHosts));
}

CStatisticListView::CStatisticListView(CMainDoc* doc, QWidget* parent) : CListViewEx(parent), m_docLink(this, doc)
{
    setObjectName("CStatisticListView");
    LoadRowImages(m_smallImages, m_stateImages);
    // From here on the registries can reach the view: one to have its page written, the other to
    // hand over single rows.
    m_pageWriter = cycle::PageWriters().Add(this, PAGE_ORDER_STATISTICS);
    m_rowSink = cycle::StatusRowSinks().Add(this);
}

CStatisticListView::~CStatisticListView()
{
    // The registrations go first, so that neither registry can call into a view that is being
    // taken down.
    m_rowSink.Reset();
    m_pageWriter.Reset();
    // The pointer is cleared only if it still names this view; another instance may have taken it
    // over.
    if (g_pStatisticListView == this)
        g_pStatisticListView = nullptr;
}

CMainDoc* CStatisticListView::Doc() const { return m_docLink.Doc(); }

void CStatisticListView::OnInitialUpdate()
{
    // Only repeated calls go through OnUpdate. The first goes straight to FillList, so a list
    // still empty does not replace the day's log.
    if (!m_bFirstUpdate) {
        OnUpdate(nullptr, 0);
        return;
    }
    m_bFirstUpdate = false;
    // After the ping list: a reload refills this list once the ping list has restarted.
    CMainDoc* doc = m_docLink.Join();

    SetUpListPrinter(m_printer, this, doc, "Ping Statistics");

    SetImageList(&m_smallImages, LVSIL_SMALL);
    SetImageList(&m_stateImages, LVSIL_STATE);
    // The columns have to exist before the samples and the rows, since both address them by index.
    for (int c = 0; c < kColumns; ++c)
        InsertColumn(c, kColumnDefs[c].title, kColumnDefs[c].align, kColumnDefs[c].width);
    // The widest texts the columns can get besides the names: dates, round-trip times of five
    // digits, "100.0".
    SetColumnSamples({{}, DateTimeSamples(), {"00000"}, DateTimeSamples(), {"00000"}, {"00000"}, {"00000"}, {"100.0"}});
    FillList();
    g_pStatisticListView = this;
}

void CStatisticListView::OnUpdate(IDocumentView*, LPARAM)
{
    if (m_bFirstUpdate)
        return;  // the first initial update builds the list
    // FlushToLog also empties the list. Without it FillList would insert the hosts again beside
    // the old rows.
    FlushToLog();
    FillList();
}

LRESULT CStatisticListView::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    UI_THREAD_ONLY();
    // A return of 1 tells the sender that the command was handled, 0 that it was not. Both print
    // commands lead to the same unattended print.
    if (msg != WM_COMMAND_MSG)
        return 0;
    switch (wParam) {
    case ID_FILE_PRINT:
    case ID_FILE_PRINT_DIRECT:
        OnFilePrint();
        return 1;
    case ID_FILE_PRINT_PREVIEW:
        OnFilePrintPreview();
        return 1;
    default:
        return 0;
    }
}

void CStatisticListView::FillList()
{
    CMainDoc* doc = Doc();
    if (!doc)
        return;
    int row = 0;
    // The row and the host slot differ as soon as a slot is skipped: with slots 0, 2 and 5
    // monitored, the rows are 0, 1 and 2. InsertItem comes first because UpdateRow ignores a row
    // that does not exist yet.
    cycle::ForEachMonitoredHost(*doc, StatisticSlotCount(doc->m_settings.m_strPlotIP),
                                [&](int k, const std::string& name) {
                                    InsertItem(row, name);
                                    UpdateRow(row, k);
                                    ++row;
                                });
    // The names are known now; the other columns fit their widest texts already.
    FitColumns();
}

void CStatisticListView::UpdateRow(int item, int host)
{
    CMainDoc* doc = Doc();
    // A hand-over can name a row that a flush has just removed, so both indexes are checked
    // against the present list and the host table.
    if (!doc || host < 0 || host >= kMaxHosts || item < 0 || item >= GetItemCount())
        return;
    StatisticRowTexts t;
    {
        // The lock covers only the reading of the record; the texts are copies, and the cells are
        // written after its release.
        std::lock_guard lock(cycle::HostLock());
        t = ComputeStatisticRow(doc->m_hosts[static_cast<size_t>(host)]);
    }
    // Without a pass, columns 1 to 6 are not touched: they stay blank in a new row and keep their
    // former texts in an old one.
    if (t.passed) {
        SetItemText(item, 1, t.minDate);
        SetItemText(item, 2, t.minRtt);
        SetItemText(item, 3, t.maxDate);
        SetItemText(item, 4, t.maxRtt);
        SetItemText(item, 5, t.mean);
        SetItemText(item, 6, t.stdDev);
    }
    SetItemText(item, 7, t.failPercent);
}

std::string CStatisticListView::FixedWidthRow(int row) const { return ::FixedWidthRow(*this, row, kFieldWidths); }

void CStatisticListView::WriteWebPage()
{
    // These headings repeat the titles of kColumnDefs by hand, so a renamed or moved column has to
    // be changed in both places.
    std::string page = ListPageHead(CMainDoc::GetDateTimeString(true),
                                    "<th>Name<th>Date<th>Min<th>Date<th>Max<th>Mean<th>Std Dev<th>% Fail");
    // Each row ends with the tag that opens the next one.
    for (int r = 0; r < GetItemCount(); ++r)
        page += ListPageCells(*this, r, kFieldWidths) + "<tr>\n";
    page += kListPageTail;
    WriteListPage("pingstat.htm", page, Doc(), {"statistc"});
}

bool CStatisticListView::WriteRows(const std::string& path, bool completionMessage)
{
    // Replaced whole, also in the log: the list is the statistics as they stand.
    return WriteListRows(g_bMonitoringStarted.load(), path, FixedWidthRows(*this, kFieldWidths), false,
                         completionMessage);
}

void CStatisticListView::SaveToFile(const std::string& path) { WriteRows(path, true); }

std::string CStatisticListView::LogPath() const { return ListLogPath(Doc(), "pingstat"); }

void CStatisticListView::FlushToLog()
{
    // The rows must be written before they are deleted, as the log is made from the list's cells.
    WriteRows(LogPath(), false);
    // Whether or not the log took them: the rows are rebuilt from the host records.
    DeleteAllItems();
}

void CStatisticListView::PrintList() { PrintReportList(m_printer, this); }

// The daily reset prints unattended: the default printer, no dialog.
void CStatisticListView::OnFilePrint() { FrameworkPrintList(m_printer, this, ListPrintChoice::DefaultPrinter); }

void CStatisticListView::OnFilePrintPreview() { FrameworkPreviewList(m_printer, this, true); }

void CStatisticListView::OnColumnClick(int col)
{
    // Rows follow the ping list's indexes, so a click sorts nothing and marks nothing.
    if (col < 0 || col >= kColumns)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Every title is set back to its plain text and every heading image removed, so no heading is
    // left with a sort mark. The range check returns before the wait cursor is set, which keeps
    // setting and restoring it in pairs.
    for (int c = 0; c < kColumns; ++c) {
        SetColumnTitle(c, kColumnDefs[c].title);
        SetColumnImage(c, QPixmap());
    }
    QApplication::restoreOverrideCursor();
}

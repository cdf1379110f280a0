/*
 * Shows one list row per host that is not excluded and keeps the hosts' ping statistics as results
 * come in. The cycle object runs the monitoring and reaches the list back through this view:
 * ReplaceRow drops a row and InsertHostRow writes it again, updating the host's figures and the
 * statistic and alert tables. FillList uses the same InsertHostRow with STATUS_SCHEDULE_OFF, which
 * leaves the pass and fail figures alone. A refresh runs FlushToLog, ApplySettings and FillList in
 * that order, so the old rows are saved before they are rebuilt. Messages go to the cycle first
 * and the view handles what it leaves.
 */
#include "monitor/PingListView.h"

#include "listview/RowImages.h"
#include "monitor/PingListPrint.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/LocalAddress.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

CPingListView* g_pPingListView = nullptr;

namespace {

struct ColumnDef {
    const char* title;
    int align;
    int width;
};
// The order is shared with texts in InsertHostRow and the columns in Rows, which use the same
// indexes 0 to 4; a moved or added column has to change in all of them.
const ColumnDef kColumns[5] = {
    {"IP Address", LVCFMT_LEFT, 135}, {"Name", LVCFMT_LEFT, 180}, {"RTT(ms)", LVCFMT_RIGHT, 70},
    {"Fails", LVCFMT_RIGHT, 50},      {"Comments", LVCFMT_LEFT, 260},
};

} // namespace

CPingListView::CPingListView(CMainDoc* doc, QWidget* parent, std::unique_ptr<IPinger> pinger)
    : CListViewEx(parent), m_pDoc(doc), m_cycle(std::make_unique<CPingCycle>(*this, std::move(pinger), this))
{
    m_cycle->SetDocument(doc);
    LoadRowImages(m_smallImages, m_stateImages);
    m_pageWriter = cycle::PageWriters().Add(this, PAGE_ORDER_PING_LIST);

    g_pPingListView = this;
    g_strServerStatus.SetReceiver(this);
}

CPingListView::~CPingListView()
{
    // The cycle's worker ends first, while everything it reaches through this view (the
    // cycle itself among it) is still whole; it gives up a send queued to this view.
    m_cycle->Shutdown();
    g_strServerStatus.ClearReceiver(this);
    // From here on OnMessage finds no cycle and answers only the view's own messages.
    m_cycle.reset();
    m_peers.reset();
    if (CMainDoc* doc = Doc())
        doc->RemoveView(this);
    // A view made or first shown later may have taken the pointer over; then it stays.
    if (g_pPingListView == this)
        g_pPingListView = nullptr;
}

void CPingListView::SetPeerQuery(PeerQueryFn query, int waitMs)
{
    m_peers = std::make_unique<CPeerNotifier>(std::move(query), waitMs);
}

// ---------------------------------------------------------------- rows and statistics

void CPingListView::OnInitialUpdate()
{
    // Only the first call builds columns and images; a repeated one is a plain refresh.
    if (!m_bFirstUpdate) {
        OnUpdate(nullptr, 0);
        return;
    }
    m_bFirstUpdate = false;
    if (m_pDoc)
        m_pDoc->AddView(this);
    ApplySettings();
    for (int c = 0; c < 5; ++c)
        InsertColumn(c, kColumns[c].title, kColumns[c].align, kColumns[c].width);
    // Set once the columns exist: an OnUpdate arriving after AddView but before this returns
    // without filling.
    m_bColumns = true;
    SetUpPrinter();
    SetImageList(&m_smallImages, LVSIL_SMALL);
    SetImageList(&m_stateImages, LVSIL_STATE);
    g_pPingListView = this;
    FlushToLog();
    ApplySettings();
    FillList();
    m_cycle->SetCurrent(m_cycle->CurrentRow());
    m_szLocalAddress = FindLocalAddress();
    if (m_pDoc)
        m_pDoc->m_settings.m_strAppVersion = "V3.8";
}

void CPingListView::OnUpdate(IDocumentView*, LPARAM)
{
    if (!m_bColumns)
        return;  // the first showing builds the list
    m_graph.Free();
    FlushToLog();
    ApplySettings();
    FillList();
    m_cycle->SetCurrent(m_cycle->CurrentRow());
}

void CPingListView::InsertHostRow(int row, int status, int host)
{
    CMainDoc* doc = Doc();
    if (!doc || host < 0 || host >= kMaxHosts)
        return;
    // A reference into the document's table, so the changes below are made in the stored record
    // and need the host lock.
    CHostRecord& h = doc->m_hosts[static_cast<size_t>(host)];
    int value;
    std::string texts[5];
    {
        std::lock_guard lock(cycle::HostLock());
        texts[0] = h.m_strIPAddress;
        texts[1] = h.m_strName;
        // The cell is blank, but the stored round trip is still parsed into value below and
        // reaches the alert percentage.
        texts[2] = status == STATUS_SCHEDULE_OFF ? std::string() : h.m_strRTT;
        texts[3] = h.m_strFailCount;
        texts[4] = h.m_strComment;

        ++h.m_nResults;
        value = static_cast<int>(plat::ParseLong(h.m_strRTT));
        if (status == STATUS_FAIL)
            ++h.m_nPeriodFails;
        if (status == STATUS_PASS) {
            std::string date = CMainDoc::GetDateTimeString(true);
            // Compared as numbers, not as text. With a minimum of 12 and a maximum of 40, a pass
            // at 9 makes the minimum "9" with a new date and leaves the maximum; a pass equal to
            // either keeps the older date.
            if (value < plat::ParseLong(h.m_strMinRTT)) {
                h.m_strMinRTTDate = date;
                h.m_strMinRTT = plat::Format("%d", value);
            }
            if (value > plat::ParseLong(h.m_strMaxRTT)) {
                h.m_strMaxRTTDate = date;
                h.m_strMaxRTT = plat::Format("%d", value);
            }
            h.m_nPeriodMinRTT = std::min(h.m_nPeriodMinRTT, value);
            h.m_nPeriodMaxRTT = std::max(h.m_nPeriodMaxRTT, value);
            ++h.m_nPasses;
            h.m_nTotalRTT += value;
            ++h.m_nPeriodPasses;
            h.m_nPeriodTotalRTT += value;
            h.m_rttSums.Add(value);
        }
    }
    // The lock guards the host table only; the list is the UI thread's own.
    row = InsertItem(row, texts[0], status);
    for (int c = 1; c < 5; ++c)
        SetItemText(row, c, texts[c]);
    const int percent = cycle::AlertTablePercent(value, status, cycle::TimeOutMs(doc->m_settings.m_strTimeOut));
    // A pass refreshes the statistic row before the alert row; any other status touches the alert
    // row only.
    cycle::StatusRowSinks().ForEach([&](IStatusRowSink& sink) {
        if (status == STATUS_PASS)
            sink.UpdateStatisticRow(row, host);
        sink.UpdateAlertRow(row, percent);
    });
}

// Appends without clearing, so the list has to be empty first; both callers run FlushToLog before
// it.
void CPingListView::FillList()
{
    CMainDoc* doc = Doc();
    if (!doc)
        return;
    for (int i = 0; i < m_cycle->Hosts(); ++i) {
        if (doc->m_hosts[static_cast<size_t>(i)].m_strExcluded != "N")
            continue;
        // Excluded hosts take no row, so row and host numbers drift apart. With host 1 of 0, 1, 2
        // excluded, the rows map to hosts 0 and 2.
        int row = GetItemCount();
        InsertHostRow(row, STATUS_SCHEDULE_OFF, i);
        if (row < kMaxHosts)
            m_nRowHost[row] = i;
    }
}

int CPingListView::RowHost(int row) const
{
    // Checking the item count also hides map entries left from a longer list, since emptying the
    // list does not reset the map.
    if (row < 0 || row >= GetItemCount() || row >= kMaxHosts)
        return -1;
    return m_nRowHost[row];
}

void CPingListView::SelectRow(int row, BOOL selected)
{
    // Row -1 stands for the whole list.
    if (row == -1) {
        for (int r = 0; r < GetItemCount(); ++r)
            SetItemState(r, selected ? UINT(LVIS_SELECTED) : 0u, LVIS_SELECTED);
        return;
    }
    if (row < 0 || row >= GetItemCount())
        return;
    if (selected)
        CListViewEx::SelectRow(row);  // one selected row: the list selects singly
    else
        SetItemState(row, 0, LVIS_SELECTED);
}

std::vector<PingListRow> CPingListView::Rows() const
{
    std::vector<PingListRow> rows;
    const int n = GetItemCount();
    rows.reserve(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        PingListRow row;
        row.image = GetItemImage(r);
        for (int c = 0; c < 5; ++c)
            row.columns[static_cast<size_t>(c)] = GetItemText(r, c);
        rows.push_back(std::move(row));
    }
    return rows;
}

void CPingListView::SaveToFile(const std::string& path)
{
    SavePingListSnapshot(Rows(), path, m_bSaveMessage);
}

void CPingListView::WriteWebPage()
{
    WritePingListPage(Rows(), Doc());
}

void CPingListView::SetUpPrinter() { SetUpPingListPrinter(m_printer, this, Doc()); }

void CPingListView::PrintList() { PrintPingList(m_printer, this); }

void CPingListView::FlushToLog()
{
    if (CMainDoc* doc = Doc()) {
        // Silences the completion message for this automatic save only; SaveToFile passes the flag
        // on.
        m_bSaveMessage = false;
        SaveToFile(doc->DailyLogPath("pinglist"));
        m_bSaveMessage = true;
    }
    // Runs without a document too; the rows are then dropped unsaved.
    DeleteAllItems();
    m_cycle->SetCurrent(0);
    SelectRow(0, FALSE);
}

void CPingListView::mousePressEvent(QMouseEvent* e)
{
    CListViewEx::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
}

// ---------------------------------------------------------------- settings

void CPingListView::ApplySettings()
{
    CMainDoc* doc = Doc();
    if (!doc)
        return;
    m_strPagerServer = doc->m_settings.m_strPagerServer;
    m_cycle->ApplySettings();
}

// ---------------------------------------------------------------- messages

LRESULT CPingListView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    UI_THREAD_ONLY();
    bool handled = false;
    // Without a cycle, handled stays false and the switch below decides.
    LRESULT r = m_cycle ? m_cycle->OnMessage(msg, wParam, lParam, &handled) : 0;
    if (handled)
        return r;
    switch (msg) {
    case WM_SERVER_STATUS:
        OnServerStatus();
        return 0;
    case WM_NOTIFY_PEERS:
        return OnNotifyPeers();
    case WM_GRAPH_SAMPLE:
        OnGraphSample();
        return 0;
    default:
        return 0;
    }
}

// The host must be the one the row already shows: the row-to-host map is filled by FillList alone
// and is not updated here.
void CPingListView::ReplaceRow(int row, int status, int host)
{
    DeleteItem(row);
    InsertHostRow(row, status, host);
}

void CPingListView::Redraw()
{
    // Repaints the whole top-level window, not just this list.
    if (QWidget* w = window())
        w->update();
}

void CPingListView::OnServerStatus() { TakeServerStatus(g_strServerStatus, m_recentClients, plat::Clock().Epoch()); }

LRESULT CPingListView::OnNotifyPeers()
{
    CMainDoc* doc = Doc();
    // Zero is also the answer when there is no document or the notifier is already gone.
    if (!doc || !m_peers)
        return 0;
    return m_peers->Notify(doc->m_settings, m_recentClients, plat::Clock().Epoch());
}

void CPingListView::OnGraphSample()
{
    if (CMainDoc* doc = Doc())
        m_graph.Sample(*doc);
}

std::string CPingListView::FindLocalAddress() { return plat::LocalIPv4Address(); }

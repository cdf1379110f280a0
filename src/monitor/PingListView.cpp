#include "monitor/PingListView.h"

#include "monitor/CycleIcmpPinger.h"
#include "monitor/PingListPrint.h"
#include "platform/Clock.h"
#include "platform/Format.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include <arpa/inet.h>
#include <chrono>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

CPingListView* g_pPingListView = nullptr;
std::atomic<bool> g_bModemPagePending {false};
std::atomic<bool> g_bBandwidthSampled {false};
int g_nCommPort = 2;
std::string g_strPagerDial, g_strPagerPassword, g_strModemInit, g_strModemBaudRate;

namespace {

constexpr int kEchoTimeoutMs = 2500;
constexpr int kEchoDataBytes = 64;
constexpr int kBandwidthWaitMs = 10000;
constexpr int kAlertPauseTicks = 10;

struct ColumnDef {
    const char* title;
    int align;
    int width;
};
const ColumnDef kColumns[5] = {
    {"IP Address", LVCFMT_LEFT, 135}, {"Name", LVCFMT_LEFT, 180}, {"RTT(ms)", LVCFMT_RIGHT, 70},
    {"Fails", LVCFMT_RIGHT, 50},      {"Comments", LVCFMT_LEFT, 260},
};

// Three 16x16 status pictures (not pinged, passed, failed) on a magenta ground.
QImage StatusStrip()
{
    QImage img(48, 16, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 255));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor fills[3] = {QColor(160, 160, 160), QColor(0, 160, 0), QColor(200, 0, 0)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(Qt::black);
        p.setBrush(fills[i]);
        p.drawEllipse(i * 16 + 2, 2, 11, 11);
    }
    return img;
}

// One plain state picture on a red ground.
QImage StateStrip()
{
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 0));
    return img;
}

} // namespace

CPingListView::CPingListView(QWidget* parent, std::unique_ptr<IPinger> pinger)
    : CListViewEx(parent), m_pinger(std::move(pinger))
{
    if (!m_pinger)
        m_pinger = std::make_unique<CCycleIcmpPinger>();
    m_pinger->SetAbort(&m_abortWake, [this] { return m_bRunning.load(); });
    m_smallImages.Create(StatusStrip(), 16, qRgb(255, 0, 255));
    m_stateImages.Create(StateStrip(), 16, qRgb(255, 0, 0));
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });

    g_pPingListView = this;
    g_strServerStatus.SetReceiver(this);
    DocHooks& dh = GetDocHooks();
    dh.stopMonitoring = [] {
        if (g_pPingListView)
            g_pPingListView->StopAndWait();
    };
    dh.pingListViewExists = [] { return g_pPingListView != nullptr; };
}

CPingListView::~CPingListView()
{
    // Closing first: every pumping wait ends and every send from the worker is refused, so
    // the worker can be joined before any member it uses goes.
    SetAppClosing(true);
    g_strServerStatus.SetReceiver(nullptr);
    m_bRunning = false;
    m_timer.stop();
    m_stop.Set();
    m_go.Set();
    m_abortWake.Signal();
    if (m_worker.joinable())
        m_worker.join();
    if (CMainDoc* doc = Doc())
        doc->RemoveView(this);
    if (g_pPingListView == this) {
        g_pPingListView = nullptr;
        GetDocHooks().stopMonitoring = nullptr;
        GetDocHooks().pingListViewExists = nullptr;
    }
}

CMainDoc* CPingListView::Doc() const { return m_pDoc ? m_pDoc : g_pMainDoc; }

void CPingListView::SetPinger(std::unique_ptr<IPinger> pinger)
{
    std::lock_guard lock(m_workerLock);
    if (!m_bWorkerEnded || !pinger)
        return;  // never swapped under a running worker
    m_pinger = std::move(pinger);
    m_pinger->SetAbort(&m_abortWake, [this] { return m_bRunning.load(); });
}

bool CPingListView::WorkerAlive() const
{
    std::lock_guard lock(m_workerLock);
    return !m_bWorkerEnded;
}

// ---------------------------------------------------------------- rows and statistics

void CPingListView::OnInitialUpdate()
{
    if (!m_bFirstUpdate) {
        OnUpdate(nullptr, 0);
        return;
    }
    m_bFirstUpdate = false;
    m_pDoc = g_pMainDoc;
    if (m_pDoc)
        m_pDoc->AddView(this);
    ApplySettings();
    for (int c = 0; c < 5; ++c)
        InsertColumn(c, kColumns[c].title, kColumns[c].align, kColumns[c].width);
    m_bColumns = true;
    SetUpPrinter();
    SetImageList(&m_smallImages, LVSIL_SMALL);
    SetImageList(&m_stateImages, LVSIL_STATE);
    g_pPingListView = this;
    FlushToLog();
    ApplySettings();
    FillList();
    SetCurrent(m_nCurrentRow);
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
    SetCurrent(m_nCurrentRow);
}

void CPingListView::InsertHostRow(int row, int status, int host)
{
    CMainDoc* doc = Doc();
    if (!doc || host < 0 || host >= kMaxHosts)
        return;
    CHostRecord& h = doc->m_hosts[static_cast<size_t>(host)];
    int value;
    std::string texts[5];
    {
        std::lock_guard lock(cycle::HostLock());
        texts[0] = h.m_strIPAddress;
        texts[1] = h.m_strName;
        texts[2] = status == STATUS_SCHEDULE_OFF ? std::string() : h.m_strRTT;
        texts[3] = h.m_strFailCount;
        texts[4] = h.m_strComment;

        ++h.m_nResults;
        value = static_cast<int>(plat::ParseLong(h.m_strRTT));
        if (status == STATUS_FAIL)
            ++h.m_nPeriodFails;
        if (status == STATUS_PASS) {
            std::string date = CMainDoc::GetDateTimeString(true);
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
            h.m_rttHistory.push_back(value);
        }
    }
    // The lock guards the host table only; the list is the UI thread's own.
    row = InsertItem(row, texts[0], status);
    for (int c = 1; c < 5; ++c)
        SetItemText(row, c, texts[c]);
    const CycleHooks& hooks = GetCycleHooks();
    if (status == STATUS_PASS && hooks.updateStatisticRow)
        hooks.updateStatisticRow(row, host);
    int percent = cycle::AlertTablePercent(value, status, doc->m_settings.m_strTimeOut);
    if (percent >= 0 && hooks.updateAlertRow)
        hooks.updateAlertRow(row, percent);
}

void CPingListView::FillList()
{
    CMainDoc* doc = Doc();
    if (!doc)
        return;
    for (int i = 0; i < m_nHosts; ++i) {
        if (doc->m_hosts[static_cast<size_t>(i)].m_strExcluded != "N")
            continue;
        int row = GetItemCount();
        InsertHostRow(row, STATUS_SCHEDULE_OFF, i);
        if (row < kMaxHosts)
            m_nRowHost[row] = i;
    }
}

int CPingListView::RowHost(int row) const
{
    if (row < 0 || row >= GetItemCount() || row >= kMaxHosts)
        return -1;
    return m_nRowHost[row];
}

void CPingListView::SelectRow(int row, BOOL selected)
{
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
        m_bSaveMessage = false;
        SaveToFile(doc->DailyLogPath("pinglist"));
        m_bSaveMessage = true;
    }
    DeleteAllItems();
    SetCurrent(0);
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
    const CConfigSettings& s = doc->m_settings;
    m_strPagerServer = s.m_strPagerServer;
    g_strPagerDial = s.m_strPagerDial;
    g_strPagerPassword = s.m_strPagerPassword;
    g_strModemInit = s.m_strModemInit;
    g_strModemBaudRate = s.m_strBaudRate;
    m_nHosts = std::clamp(doc->m_nHostCount, 0, kMaxHosts);
    m_settings = cycle::ParseSettings(s);
    g_nCommPort = m_settings.commPort;
    std::lock_guard lock(cycle::HostLock());
    for (CHostRecord& h : doc->m_hosts) {
        h.m_nResults = 0;
        h.m_nPasses = 0;
        h.m_nTotalRTT = 0;
    }
}

// ---------------------------------------------------------------- messages

LRESULT CPingListView::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PING_START:
        // A channel's resume (wParam 1) restarts only a cycle that is still on.
        if (wParam != 1 || m_bRunning.load())
            OnPingStart();
        return 0;
    case WM_PING_STOP:
        OnPingStop(wParam);
        return 0;
    case WM_PING_ALERT:
        OnPingAlert(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case WM_WRITE_WEB_PAGES:
        return OnWriteWebPages();
    case WM_INTERVAL_WAIT:
        return OnIntervalWait();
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

void CPingListView::SetCurrent(int row)
{
    std::lock_guard lock(cycle::HostLock());
    m_nCurrentRow = row;
    m_nCurrentHost = RowHost(row);
}

void CPingListView::OnPingStart()
{
    const int n = GetItemCount();
    if (n == 0) {
        // Nothing to ping: the cycle stays idle rather than run on no row.
        m_bSinglePing = false;
        return;
    }
    g_bMonitoringStarted = true;
    // A new run after a Stop disowns any result still on its way; a channel's resume (the
    // pause kept monitoring on) lets the worker finish the result it is in.
    if (!m_bRunning.exchange(true))
        ++m_generation;

    int s = GetSelectedRow();
    if (s < 0)
        s = m_nCurrentRow;
    int row = m_nCurrentRow;
    if (s != m_nCurrentRow)
        row = s + 1;
    if (row < 0 || row > n - 1)
        row = 0;
    SetCurrent(row);
    m_nLastStatus = STATUS_PENDING;
    m_abortWake.Clear();

    {
        std::lock_guard lock(m_workerLock);
        // An earlier worker that has not ended yet carries on.
        m_stop.Reset();
        if (m_bWorkerEnded) {
            if (m_worker.joinable())
                m_worker.join();
            m_bWorkerEnded = false;
            m_worker = std::thread([this] { WorkerLoop(); });
        }
        m_go.Set();
    }
    m_nTicks = 0;
    m_timer.start(m_nTickMs);
}

void CPingListView::OnPingStop(WPARAM wParam)
{
    if (wParam == 0)
        m_bRunning = false;
    m_timer.stop();
    m_stop.Set();
    m_go.Set();
    m_abortWake.Signal();
    if (m_nDispatchDepth == 0) {
        // Bounded: a dispatch that never ends must not hang the Stop.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_idle.IsSet() && !g_bAppClosing.load() && std::chrono::steady_clock::now() < until)
            WaitPumpingMessages(10);
    }
    if (wParam == 0) {
        if (QWidget* w = window())
            w->update();
    }
}

void CPingListView::StopAndWait()
{
    OnPingStop(0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (WorkerAlive() && !g_bAppClosing.load() && std::chrono::steady_clock::now() < until)
        WaitPumpingMessages(5);
    std::lock_guard lock(m_workerLock);
    if (m_bWorkerEnded && m_worker.joinable())
        m_worker.join();
}

void CPingListView::PingSelected()
{
    if (m_bRunning)
        return;
    m_nCurrentRow = GetSelectedRow();
    m_bSinglePing = true;
    plat::SendMessage(this, WM_PING_START);
}

void CPingListView::OnTimer()
{
    if (m_bAlertPause) {
        if (m_nAlertPauseTicks < kAlertPauseTicks) {
            ++m_nAlertPauseTicks;
            return;
        }
        m_bAlertPause = false;
    }
    if (!m_bRunning)
        return;
    ++m_nTicks;
    if (m_nTicks > m_settings.intervalSeconds || m_nLastStatus == STATUS_FAIL || m_nLastStatus == STATUS_SCHEDULE_OFF) {
        if (m_nCurrentHost < 0)
            return;  // past the last row: the end of the pass decides what comes next
        m_nTicks = 0;
        m_nLastStatus = STATUS_PENDING;
        m_go.Set();
    }
}

void CPingListView::PauseForAlert()
{
    m_nAlertPauseTicks = 0;
    m_bAlertPause = true;
}

void CPingListView::PostAlert(int status, int host)
{
    PauseForAlert();
    // The alert names the services that failed by now; a recovery names none.
    PostedAlert posted {status, host, std::string()};
    if (status == STATUS_FAIL && Doc() && host >= 0 && host < kMaxHosts) {
        std::lock_guard lock(cycle::HostLock());
        posted.services = Doc()->m_hosts[static_cast<size_t>(host)].m_strFailedServices;
    }
    m_postedAlerts.push_back(std::move(posted));
    plat::PostMessage(this, WM_PING_ALERT, static_cast<WPARAM>(status), static_cast<LPARAM>(host));
}

void CPingListView::OnPingAlert(int status, int host)
{
    auto it = std::find_if(m_postedAlerts.begin(), m_postedAlerts.end(),
                           [&](const PostedAlert& a) { return a.status == status && a.host == host; });
    if (it != m_postedAlerts.end()) {
        m_strAlertServices = it->services;
        m_postedAlerts.erase(it);
    } else {
        // Posted by someone else: the host's services as they are now.
        m_strAlertServices.clear();
        if (status == STATUS_FAIL && Doc() && host >= 0 && host < kMaxHosts) {
            std::lock_guard lock(cycle::HostLock());
            m_strAlertServices = Doc()->m_hosts[static_cast<size_t>(host)].m_strFailedServices;
        }
    }
    const auto& dispatch = GetCycleHooks().dispatchAlert;
    if (!dispatch)
        return;
    m_idle.Reset();
    ++m_nDispatchDepth;
    dispatch(status, host);
    --m_nDispatchDepth;
    // An alert handled inside another's dispatch leaves the idle event to the outer one.
    if (m_nDispatchDepth == 0)
        m_idle.Set();
}

LRESULT CPingListView::OnIntervalWait()
{
    const CycleHooks& hooks = GetCycleHooks();
    if (hooks.frameStop)
        hooks.frameStop();
    else
        plat::PostMessage(this, WM_PING_STOP, 0);
    CMainDoc* doc = Doc();
    const int n = cycle::FreqMinutes(doc ? doc->m_settings.m_strFreqTimeInterval : std::string());
    const int minutes = cycle::IntervalWaitMinutes(plat::Clock().Now().minute, n);
    if (hooks.intervalWait)
        hooks.intervalWait(minutes, n * 60);
    return minutes;
}

LRESULT CPingListView::OnWriteWebPages()
{
    CMainDoc* doc = Doc();
    if (!doc)
        return 0;
    MonitoringPageWriters writers = GetCycleHooks().pageWriters;
    writers.pingList = [this] { WriteWebPage(); };
    return WriteMonitoringPages(doc->m_settings, writers);
}

void CPingListView::OnServerStatus() { TakeServerStatus(g_strServerStatus, m_recentClients, plat::Clock().Epoch()); }

LRESULT CPingListView::OnNotifyPeers()
{
    CMainDoc* doc = Doc();
    if (!doc)
        return 0;
    PeerQueryFn query = GetCycleHooks().queryPeer;
    if (!query)
        query = [](const std::string& address) { QueryPeer(address); };
    return NotifyPeers(doc->m_settings, m_recentClients, plat::Clock().Epoch(), query);
}

void CPingListView::OnGraphSample()
{
    if (CMainDoc* doc = Doc())
        m_graph.Sample(*doc);
}

// ---------------------------------------------------------------- worker

void CPingListView::WorkerLoop()
{
    for (;;) {
        m_go.Wait(-1);
        {
            std::lock_guard lock(m_workerLock);
            if (m_stop.IsSet() || g_bAppClosing.load()) {
                m_stop.Reset();
                m_bWorkerEnded = true;
                return;
            }
        }
        PingCurrentHost();
    }
}

void CPingListView::PingCurrentHost()
{
    const unsigned generation = m_generation.load();
    int host;
    std::string ip, start, end;
    {
        std::lock_guard lock(cycle::HostLock());
        CMainDoc* doc = Doc();
        host = m_nCurrentHost;
        if (!doc || host < 0 || host >= kMaxHosts)
            return;  // no such row: nothing to ping
        const CHostRecord& h = doc->m_hosts[static_cast<size_t>(host)];
        ip = h.m_strIPAddress;
        start = h.m_strStartTime;
        end = h.m_strEndTime;
    }

    PingResult r;
    if (cycle::OutsideWindow(start, end, plat::Clock().Now().hour)) {
        // Nothing is sent: the reply values of an earlier probe do not carry over.
        r.kind = PingKind::ScheduleOff;
        r.type = 0;
        r.rtt = 0;
        r.pingedAddress = ip;
    } else {
        if (!m_bRunning.load())
            return;
        r = m_pinger->PingOnce(ip, kEchoTimeoutMs, kEchoDataBytes);
        if (r.kind == PingKind::Aborted)
            return;
    }

    Outcome o;
    if (!plat::SendCall(this, [&] { o = ResultStart(r, generation, host); }) || !o.accepted)
        return;
    if (o.d.serviceCheckDue) {
        if (auto& check = GetCycleHooks().checkServices)
            if (!check(host))
                o.d.serviceCheckDue = false;  // cut short: status and latch stay as they were
    }
    if (r.kind != PingKind::ScheduleOff && !plat::SendCall(this, [&] { ResultServices(o, host); }))
        return;
    if (o.bandwidthDue) {
        pollfd p {m_abortWake.fd(), POLLIN, 0};
        ::poll(&p, 1, kBandwidthWaitMs);
    }
    plat::SendCall(this, [&] { ResultEnd(o, generation); });
}

CPingListView::Outcome CPingListView::ResultStart(const PingResult& r, unsigned generation, int host)
{
    Outcome o;
    CMainDoc* doc = Doc();
    const int n = GetItemCount();
    // A result of an earlier run, or one whose row went away, is dropped.
    if (!m_bRunning.load() || generation != m_generation.load() || !doc || host != m_nCurrentHost ||
        m_nCurrentRow < 0 || m_nCurrentRow >= n)
        return o;
    o.accepted = true;
    EnsureVisible(m_nCurrentRow, FALSE);
    SelectRow(m_nCurrentRow <= 0 ? n - 1 : m_nCurrentRow - 1, FALSE);
    {
        std::lock_guard lock(cycle::HostLock());
        o.d = cycle::ApplyResult(doc->m_hosts[static_cast<size_t>(host)], m_nRetryCount, r, m_settings);
    }
    DeleteItem(m_nCurrentRow);
    InsertHostRow(m_nCurrentRow, o.d.status, host);
    SelectRow(m_nCurrentRow, TRUE);
    emit ResultProcessed(host, o.d.status);
    return o;
}

void CPingListView::ResultServices(Outcome& o, int host)
{
    CMainDoc* doc = Doc();
    if (!doc)
        return;
    bool serviceAlert = false;
    if (o.d.serviceCheckDue) {
        std::lock_guard lock(cycle::HostLock());
        serviceAlert = cycle::ApplyServiceResult(doc->m_hosts[static_cast<size_t>(host)]);
    }
    if (o.d.recoveryAlert) {
        PostAlert(STATUS_PASS, host);
        o.alertPosted = true;
    }
    if (o.d.failureAlert) {
        PostAlert(STATUS_FAIL, host);
        o.alertPosted = true;
    }
    if (serviceAlert) {
        PostAlert(STATUS_FAIL, host);
        o.alertPosted = true;
    }
    const CConfigSettings& s = doc->m_settings;
    o.bandwidthDue = IsOn(s.m_strCheckBandwidth) && g_bBandwidthSampled.load() &&
                     cycle::BandwidthExceeded(s.m_strMaxSize, s.m_strUnits, doc->m_dOutgoingKB, doc->m_dIncomingKB);
}

void CPingListView::ResultEnd(Outcome& o, unsigned generation)
{
    if (generation != m_generation.load())
        return;  // a new run has taken over the current row
    // The bandwidth alert follows its wait only when monitoring still runs.
    if (o.bandwidthDue && m_bRunning.load() && !g_bAppClosing.load()) {
        PostAlert(STATUS_BANDWIDTH, 0);
        o.alertPosted = true;
    }
    if (o.d.advance) {
        m_nRetryCount = 0;
        SetCurrent(m_nCurrentRow + 1);
    }
    // Only now may the timer release the next ping: a tick between the row update and the
    // alert posts would otherwise slip a ping past the alert's pause.
    m_nLastStatus = o.d.status;
    EndOfStep(!(o.alertPosted && m_settings.smsText));
}

void CPingListView::EndOfStep(bool allowIntervalWait)
{
    g_bModemPagePending = false;
    if (m_nCurrentRow > GetItemCount() - 1) {
        plat::PostMessage(this, WM_WRITE_WEB_PAGES);
        if (m_settings.continuous)
            SetCurrent(0);
        else if (allowIntervalWait)
            plat::PostMessage(this, WM_INTERVAL_WAIT);
        else
            g_bModemPagePending = true;
    }
    if (m_bSinglePing) {
        m_bSinglePing = false;
        m_timer.stop();  // no second release before the stop arrives
        plat::PostMessage(this, WM_PING_STOP, 0);
    }
}

// ---------------------------------------------------------------- local address

std::string CPingListView::FindLocalAddress()
{
    char name[256] = {};
    std::string address;
    if (::gethostname(name, sizeof name - 1) == 0) {
        addrinfo hints {};
        hints.ai_family = AF_INET;
        addrinfo* res = nullptr;
        if (::getaddrinfo(name, nullptr, &hints, &res) == 0 && res) {
            char buf[INET_ADDRSTRLEN] = {};
            auto* sin = reinterpret_cast<sockaddr_in*>(res->ai_addr);
            ::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf);
            address = buf;
            ::freeaddrinfo(res);
        }
    }
    if (!address.empty() && address.rfind("127.", 0) != 0)
        return address;
    // The name resolves into loopback: take the first interface that is up and not loopback.
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
                continue;
            if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK))
                continue;
            char buf[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, buf, sizeof buf);
            address = buf;
            break;
        }
        ::freeifaddrs(list);
    }
    return address;
}

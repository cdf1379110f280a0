/*
 * Traces routes on a worker and lists the hops, whose rows later go to a log. WM_TRACE_START comes
 * from the form or from a ping failure; RequestOf gives it a target, OnTraceStart lets one trace
 * run at a time, and RunTrace pumps messages until the worker is done. The tracer reports a hop on
 * the worker thread, and AddHop sends a copy to the UI thread, which owns the rows and counters.
 * After a trace the collectors run, then the whois flush, then monitoring resumes if a failure had
 * asked for the trace.
 */
#include "tools/TraceRoute.h"

#include "listview/RowImages.h"
#include "monitor/AppLinks.h"
#include "monitor/Cycle.h"
#include "platform/StatusPanes.h"
#include "monitor/PingListFiles.h"
#include "monitor/UnattendedFailure.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Notifier.h"
#include "platform/TextCells.h"
#include "tools/ToolTargets.h"

#include <algorithm>

CTraceListView* g_pTraceListView = nullptr;

// Characters per log cell, in the order of kColumnDefs and of the column numbers in AddRow; the
// three must stay in step. The cells add up to 81.
const int CTraceListView::kFieldWidths[kColumns] = {5, 16, 25, 5, 5, 25};

namespace {

struct ColumnDef {
    const char* title;
    int format;
    int width;
};
const ColumnDef kColumnDefs[CTraceListView::kColumns] = {
    {"Hop", LVCFMT_RIGHT, 60},     {"IP Address", LVCFMT_LEFT, 135}, {"Node Name", LVCFMT_LEFT, 125},
    {"RTT(ms)", LVCFMT_RIGHT, 75}, {"Fail", LVCFMT_RIGHT, 50},       {"Comments", LVCFMT_LEFT, 125},
};

constexpr int kJoinMs = 3000;

} // namespace

// "a.b.example.net" has its last dot at 11 and the one before at 3, so the text from 4 on,
// "example.net", is returned.
std::string ShortenHopName(const std::string& name)
{
    if (name.empty() || name.rfind("NA", 0) == 0 || CUT_WSClient::IsDottedAddress(name))
        return name;
    const size_t last = name.rfind('.');
    // A dot in first place has to leave here too, because last - 1 below would wrap round for 0.
    if (last == std::string::npos || last == 0)
        return name;
    const size_t before = name.rfind('.', last - 1);
    return before == std::string::npos ? name : name.substr(before + 1);
}

// The limit itself is a failure: with timeOut 500, 499 gives 1 and 500 gives 2. AddRow turns a 2
// into the "X" of the Fail column.
int HopImage(int rtt, int timeOut, const std::string& address)
{
    return rtt < timeOut && address.find("NA") == std::string::npos ? 1 : 2;
}

std::string CleanCell(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return text;
}

// ---------------------------------------------------------------- the hop list

CTraceListView::CTraceListView(CMainDoc* doc, QWidget* parent) : CListViewEx(parent), m_docLink(this, doc)
{
    m_tracer.SetSink(this);
    m_tracer.SetAbortWake(&m_worker.Wake());
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_failureTracer = cycle::FailureTracers().Add(this);
}

void CTraceListView::TraceOnFailure(const std::string& ip)
{
    // Each failure keeps its own host: a second request before the first runs must not
    // change what the first traces. The form's target (g_strTraceIP) is left alone.
    m_failureTargets.push_back(ip);
    // One message is posted per host pushed, and RequestOf takes one host per message, which keeps
    // the two in step.
    plat::PostMessage(this, WM_TRACE_START, 1);
}

// Removes the host it returns, so it must be called exactly once per message; both branches of
// OnTraceStart do so. The form's target is copied from the globals at this moment.
TraceRequest CTraceListView::RequestOf(WPARAM wParam)
{
    if (wParam == 1 && !m_failureTargets.empty()) {
        TraceRequest r {wParam, std::move(m_failureTargets.front()), ""};
        m_failureTargets.pop_front();
        return r;
    }
    return {wParam, g_strTraceIP, g_strTraceName};
}

CTraceListView::~CTraceListView()
{
    m_worker.RequestStop();
    m_worker.Join(kJoinMs);
    // m_worker is declared after m_tracer and so is destroyed before it; the tracer must not keep
    // a pointer to the worker's wake.
    m_tracer.SetAbortWake(nullptr);
    if (g_pTraceListView == this)
        g_pTraceListView = nullptr;
}

CMainDoc* CTraceListView::Doc() const { return m_docLink.Doc(); }

void CTraceListView::OnInitialUpdate()
{
    // A repeated call is an ordinary update, so the columns are not inserted twice.
    if (!m_bFirstUpdate) {
        OnUpdate(nullptr, 0);
        return;
    }
    m_bFirstUpdate = 0;
    CMainDoc* doc = m_docLink.Join();
    m_nTimeOut = cycle::TimeOutMs(doc ? doc->m_settings.m_strTimeOut : std::string());
    SetUpListPrinter(m_printer, this, doc, "Traceroute List");
    LoadRowImages(m_smallImages, m_stateImages);
    SetImageList(&m_smallImages, LVSIL_SMALL);
    SetImageList(&m_stateImages, LVSIL_STATE);
    for (int c = 0; c < kColumns; ++c)
        InsertColumn(c, kColumnDefs[c].title, kColumnDefs[c].format, kColumnDefs[c].width);
    g_pTraceListView = this;
    FlushToLog();
}

void CTraceListView::OnUpdate(IDocumentView*, LPARAM)
{
    if (CMainDoc* doc = Doc())
        m_nTimeOut = cycle::TimeOutMs(doc->m_settings.m_strTimeOut);
    FlushToLog();
}

LRESULT CTraceListView::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    UI_THREAD_ONLY();
    if (msg == WM_TRACE_START)
        OnTraceStart(wParam);
    return 0;
}

void CTraceListView::OnTraceStart(WPARAM wParam)
{
    if (m_bTracing) {
        // Handled inside the running trace's wait: it runs once that trace is done, with the
        // target it had when it came.
        m_queued.push_back(RequestOf(wParam));
        return;
    }
    // Stays set until the queue is empty. RunTrace pumps messages, and this flag sends a request
    // arriving then to m_queued instead of into a second trace on the same tracer.
    m_bTracing = true;
    RunTrace(RequestOf(wParam));
    while (!m_queued.empty() && !g_bAppClosing.load()) {
        // Taken out before it runs, since RunTrace may add requests to the queue; the loop picks
        // those up as well.
        const TraceRequest next = std::move(m_queued.front());
        m_queued.pop_front();
        RunTrace(next);
    }
    m_queued.clear();
    m_bTracing = false;
}

void CTraceListView::RunTrace(const TraceRequest& request)
{
    const WPARAM wParam = request.wParam;
    std::string target = request.ip;
    // The name is looked up here, never inside the handler of a request that came meanwhile.
    if (target.empty() && !request.name.empty()) {
        std::string ip;
        target = SystemLookups().addressOf(request.name, ip) ? ip : std::string();
    }
    // "Unknown" is what a failed lookup showed: there is nothing to trace.
    if (target.empty() || target == "Unknown" || g_bAppClosing.load()) {
        // Even a trace that cannot start has to resume, or the ping list would not get its
        // WM_PING_START after a failure.
        Resume(wParam);
        return;
    }
    FlushToLog();
    SetStatusPane(PANE_MESSAGE, "Tracing...", kPaneDefault);
    // Set after the flush: normally 0, but if the log could not be written and 12 rows stayed,
    // this trace starts at row 12.
    m_nTraceFirstRow = m_nRows;
    m_tracer.m_bResolveNames = 1;
    m_tracer.m_nMaxTimeouts = 1;
    RunPumping(m_worker, [this, target](plat::Worker& w) {
        if (!w.StopRequested())
            m_tracer.TraceRoute(target, kTraceTimeoutMs, kTraceDataBytes, kMaxHops);
    });
    ++m_nTraces;
    if (g_bAppClosing.load())
        return;
    // Collectors go first because the failed-trace list may query whois while collecting; the
    // flush then takes that text along.
    TraceFailureCollectors().ForEach([](ITraceFailureCollector& c) { c.CollectTraceFailures(); });
    WhoIsFlushes().ForEach([](IWhoIsFlush& f) { f.FlushWhoIsLog(); });
    SetStatusPane(PANE_MESSAGE, "For Help, press F1", kPaneDefault);
    Resume(wParam);
}

void CTraceListView::Resume(WPARAM wParam)
{
    // A trace on failure hands monitoring back to the ping list.
    if (wParam == 1)
        if (IMonitorControl* m = Monitor())
            plat::PostMessage(m->MessageTarget(), WM_PING_START);
}

void CTraceListView::AddHop(CTraceIcmp& tracer)
{
    // The values are copied on the worker thread, so the UI thread works on its own hop and does
    // not touch the tracer.
    TraceHop hop;
    hop.sequence = tracer.m_wSequence;
    hop.address = tracer.m_szAddress;
    hop.hostName = tracer.m_szHostName;
    hop.rtt = tracer.m_nRTT;
    // The row is added before the next probe goes out; given up on closing.
    m_worker.Send(this, [this, hop] { AddHop(hop); });
}

void CTraceListView::AddHop(const TraceHop& hop)
{
    // The tracer counts from 0 and the list from 1. The mark uses the configured time-out, not
    // kTraceTimeoutMs: with 300 configured, an answer after 400 ms is listed with its time and an
    // "X".
    AddRow(HopImage(hop.rtt, m_nTimeOut, hop.address), plat::Format("%d", hop.sequence + 1), hop.address,
           ShortenHopName(hop.hostName), plat::Format("%d", hop.rtt), "");
}

void CTraceListView::AddRow(int image, const std::string& hop, const std::string& ip, const std::string& name,
                            const std::string& rtt, const std::string& comment)
{
    // m_nRows is both the insert position and the row count, so it must change along with the
    // list, here and in FlushToLog.
    const int row = InsertItem(m_nRows, CleanCell(hop), image);
    SetItemText(row, 1, CleanCell(ip));
    SetItemText(row, 2, CleanCell(name));
    SetItemText(row, 3, CleanCell(rtt));
    SetItemText(row, 4, image == 2 ? "X" : "");
    SetItemText(row, 5, CleanCell(comment));
    EnsureVisible(row, FALSE);
    ++m_nRows;
}

std::string CTraceListView::LogPath() const { return ListLogPath(Doc(), "tracelst"); }

// The :: is needed, as the member of the same name hides the free function.
std::string CTraceListView::FixedWidthRow(int row) const { return ::FixedWidthRow(*this, row, kFieldWidths); }

bool CTraceListView::WriteRows(const std::string& path, bool append)
{
    return WriteListRows(g_bMonitoringStarted.load(), path, FixedWidthRows(*this, kFieldWidths), append,
                         m_bSaveMessage != 0);
}

void CTraceListView::FlushToLog()
{
    // WriteRows hands this flag on to WriteListRows. It is 0 for the log write alone and goes back
    // to 1 for a save the user asks for.
    m_bSaveMessage = 0;
    const bool ran = g_bMonitoringStarted.load();
    const bool written = ran && WriteRows(LogPath(), true);
    m_bSaveMessage = 1;
    // The rows go once they are in the log (or before monitoring ever ran); a log that
    // cannot take them keeps them for the next flush.
    if (!ran || written) {
        DeleteAllItems();
        m_nRows = 0;
        m_nTraceFirstRow = 0;
    }
}

// Unlike FlushToLog it leaves the rows in the list.
void CTraceListView::SaveToFile(const std::string& path)
{
    WriteRows(path, false);
    m_bSaveMessage = 1;
}

void CTraceListView::PrintList() { PrintReportList(m_printer, this); }

// ---------------------------------------------------------------- the form

CTraceFormView::CTraceFormView(CMainDoc* doc, QWidget* parent)
    : CToolFormView(parent), m_lookups(SystemLookups()), m_pDoc(doc)
{
    setObjectName("CTraceFormView");
}

QWidget* CTraceFormView::CreateChildList()
{
    m_pTraceList = new CTraceListView(m_pDoc, this);
    m_pTraceList->OnInitialUpdate();
    return m_pTraceList;
}

void CTraceFormView::OnStart()
{
    TakeTarget(m_lookups);
    // Posted, so Start's handler returns before the trace begins. The target is read from the
    // globals when the message is handled, which is why TakeTarget comes first. The 0 means that
    // monitoring is not resumed afterwards.
    plat::PostMessage(m_pTraceList, WM_TRACE_START, 0, 0);
}

void CTraceFormView::OnClear()
{
    // Clearing is a flush: once monitoring has started, rows that cannot be written to the log
    // stay in the list.
    if (m_pTraceList)
        m_pTraceList->FlushToLog();
}

void CTraceFormView::OnPrint()
{
    if (m_pTraceList)
        m_pTraceList->PrintList();
}

void CTraceFormView::OnSaveAs(const std::string& path)
{
    if (m_pTraceList)
        m_pTraceList->SaveToFile(path);
}

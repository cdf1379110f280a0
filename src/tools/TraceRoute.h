#pragma once
// Trace route, view 10: the form with its bar and the hop list below it. The trace runs on
// a worker of the list, one at a time; each hop is handed to the UI thread, where its row is
// added. The list keeps the daily "tracelst" log.
#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "monitor/CycleParts.h"
#include "monitor/DocumentLink.h"
#include "monitor/ListReports.h"
#include "monitor/ViewBase.h"
#include "monitor/MainDoc.h"
#include "net/PingIcmp.h"
#include "platform/Messages.h"
#include "platform/Registry.h"
#include "platform/Worker.h"
#include "tools/ToolForm.h"

#include <deque>
#include <string>

class CMainDoc;

// One hop as the tracer reported it.
struct TraceHop {
    int sequence = 0;
    std::string address;
    std::string hostName;
    int rtt = 0;
};

// A trace request (WM_TRACE_START) with the target it had when it came: the address, or
// else the name to look up when it runs.
struct TraceRequest {
    WPARAM wParam = 0;
    std::string ip;
    std::string name;
};

// A hop's name as the list shows it: the last two labels of a host name; a dotted address,
// a name beginning with "NA", an empty name or one with at most one dot stays whole.
std::string ShortenHopName(const std::string& name);
// 1 for an answer within timeOut from a real address, else 2.
int HopImage(int rtt, int timeOut, const std::string& address);
// A cell as the lists keep it: control characters become blanks.
std::string CleanCell(std::string text);

class CTraceListView : public CListViewEx,
                       public IDocumentView,
                       public IMessageTarget,
                       public ITraceSink,
                       public ITraceOnFailure {
    Q_OBJECT
public:
    explicit CTraceListView(CMainDoc* doc, QWidget* parent = nullptr);
    ~CTraceListView() override;

    void OnInitialUpdate();
    void OnUpdate(IDocumentView* sender, LPARAM hint) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // WM_TRACE_START: wParam 1 for a trace on failure (monitoring resumes after it), 0 from
    // the form. Returns when the trace has ended; a request arriving meanwhile runs after it.
    void OnTraceStart(WPARAM wParam);
    // A ping failure's trace of ip, started once the alert's dispatch has handed over
    // (posted WM_TRACE_START 1, which takes the oldest such ip).
    void TraceOnFailure(const std::string& ip) override;
    // A hop's row (UI thread).
    void AddHop(const TraceHop& hop);
    void AddRow(int image, const std::string& hop, const std::string& ip, const std::string& name,
                const std::string& rtt, const std::string& comment);
    void FlushToLog();
    void SaveToFile(const std::string& path);
    void PrintList();

    // Where FlushToLog writes today.
    std::string LogPath() const;
    // One row as it goes to the log: six cells padded and cut to their widths.
    std::string FixedWidthRow(int row) const;
    int GetRowCount() const { return m_nRows; }
    int GetTimeOut() const { return m_nTimeOut; }
    bool IsTracing() const { return m_bTracing; }
    // The first row of the last trace (rows before it stayed after a failed flush).
    int FirstRowOfLastTrace() const { return m_nTraceFirstRow; }
    // Traces run since construction (tests wait for it).
    int TraceCount() const { return m_nTraces; }

    static constexpr int kColumns = 6;
    static const int kFieldWidths[kColumns];
    static constexpr int kTraceTimeoutMs = 500;
    static constexpr int kTraceDataBytes = 32;
    static constexpr int kMaxHops = 30;

    CTraceIcmp m_tracer;
    CListPrinter m_printer;

private:
    plat::Registry<ITraceOnFailure>::Registration m_failureTracer;
    // The tracer's sink: on the worker thread.
    void AddHop(CTraceIcmp& tracer) override;
    void RunTrace(const TraceRequest& request);
    // A request as it is handled: a failure's own host, else the form's address and name.
    TraceRequest RequestOf(WPARAM wParam);
    void Resume(WPARAM wParam);
    CMainDoc* Doc() const;
    bool WriteRows(const std::string& path, bool append);

    std::uint8_t m_bFirstUpdate = 1;
    int m_nRows = 0;
    int m_nTimeOut = 500;
    std::uint8_t m_bSaveMessage = 1;
    bool m_bTracing = false;
    int m_nTraceFirstRow = 0;
    int m_nTraces = 0;
    // Requests that came during a trace, each with its target.
    std::deque<TraceRequest> m_queued;
    // Hosts of the failures whose WM_TRACE_START is still on its way, oldest first.
    std::deque<std::string> m_failureTargets;
    CImageList m_smallImages;
    CImageList m_stateImages;
    plat::Worker m_worker;
    CDocumentLink m_docLink;
};

class CTraceFormView : public CToolFormView, public CViewBase {
    Q_OBJECT
public:
    explicit CTraceFormView(CMainDoc* doc, QWidget* parent = nullptr);
    void OnInitialUpdate() override { CToolFormView::OnInitialUpdate(); }
    // The frame's Clear, Print and Save As reach the hop list.
    void OnClear() override;
    void OnPrint() override;
    void OnSaveAs(const std::string& path) override;
    CTraceListView* TraceList() const { return m_pTraceList; }
    // The lookups OnStart makes (tests give their own).
    TargetLookups m_lookups;

    void OnStart() override;

protected:
    QWidget* CreateChildList() override;

private:
    CTraceListView* m_pTraceList = nullptr;
    CMainDoc* m_pDoc;
};

extern CTraceListView* g_pTraceListView;

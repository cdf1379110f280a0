#pragma once
// The ping list: one row per monitored host, and the monitoring cycle that pings them one
// after another on a worker thread paced by a one-second timer. Every list, statistics and
// alert-table update runs on the UI thread; the worker hands each result over with a
// blocking queued call that gives up once the program closes.
#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "monitor/Cycle.h"
#include "monitor/AppLinks.h"
#include "monitor/CycleParts.h"
#include "monitor/MainDoc.h"
#include "monitor/PingCycle.h"
#include "monitor/PingListFiles.h"
#include "monitor/ViewBase.h"
#include "net/PingIcmp.h"
#include "platform/Event.h"
#include "platform/Messages.h"

#include <atomic>
#include <memory>
#include <string>

class CPingListView : public CListViewEx,
                      public IMessageTarget,
                      public IDocumentView,
                      public ICycleList,
                      public IPageWriter,
                      public IMonitorControl,
                      public CViewBase {
    Q_OBJECT
public:
    // Without a pinger the view opens the ICMP client in the calling thread's namespace.
    explicit CPingListView(CMainDoc* doc, QWidget* parent = nullptr, std::unique_ptr<IPinger> pinger = nullptr);
    ~CPingListView() override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnUpdate(IDocumentView* sender, LPARAM hint) override;
    // First showing: columns, images, the global pointer, the first fill.
    void OnInitialUpdate() override;
    void OnPrint() override { PrintList(); }
    void OnSaveAs(const std::string& path) override { SaveToFile(path); }

    // --- rows and statistics ---
    void InsertHostRow(int row, int status, int host);
    void FillList();
    using CListViewEx::SelectRow;
    void SelectRow(int row, BOOL selected) override;
    void FlushToLog();
    // The list snapshot; the user's saves show their completion message.
    void SaveToFile(const std::string& path);
    // "pinglist.htm", then the "default" pages when the web server runs.
    void WriteWebPage() override;
    void SetUpPrinter();
    // The main frame's Print on this view.
    void PrintList();
    CListPrinter m_printer;
    std::vector<PingListRow> Rows() const;
    int RowHost(int row) const override;

    // --- the cycle (CPingCycle) ---
    bool IsMonitoring() const override { return m_cycle->IsMonitoring(); }
    void ApplySettings();
    void PingSelected() override { m_cycle->PingSelected(); }
    // The document's open and the program's end: stops and returns once the worker ended;
    // false when a worker is still alive.
    bool StopAndWait() override { return m_cycle->StopAndWait(); }
    QObject* MessageTarget() override { return this; }
    // The ten-tick pause after an alert (also used by the daily reset).
    void PauseForAlert() { m_cycle->PauseForAlert(); }
    // Cleared while an alert is dispatched; Stop waits for it.
    plat::Event& IdleEvent() { return m_cycle->IdleEvent(); }
    void OnPingStart() { m_cycle->OnPingStart(); }
    void OnPingStop(WPARAM wParam) { m_cycle->OnPingStop(wParam); }
    void OnTimer() { m_cycle->OnTimer(); }

    void SetPinger(std::unique_ptr<IPinger> pinger) { m_cycle->SetPinger(std::move(pinger)); }
    // Period of the pacing timer: one second in the program, shorter in tests and benches.
    void SetTickInterval(int ms) { m_cycle->SetTickInterval(ms); }
    // The peer queries after an alert (tests aim them elsewhere).
    void SetPeerQuery(PeerQueryFn query, int waitMs = 2000);

    int CurrentRow() const { return m_cycle->CurrentRow(); }
    int CurrentHost() const { return m_cycle->CurrentHost(); }
    int LastStatus() const { return m_cycle->LastStatus(); }
    int RetryCount() const { return m_cycle->RetryCount(); }
    int IntervalSeconds() const { return m_cycle->IntervalSeconds(); }
    bool WorkerAlive() const { return m_cycle->WorkerAlive(); }
    const CycleSettings& Settings() const { return m_cycle->Settings(); }
    CPingCycle& Cycle() { return *m_cycle; }
    CPeerNotifier& Peers() { return *m_peers; }
    CRecentClients& RecentClients() { return m_recentClients; }

    // This computer's dotted address (plat::LocalIPv4Address).
    static std::string FindLocalAddress();

    std::string m_szLocalAddress;
    std::string m_strPagerServer;
    // Lent to other views for address tests and lookups.
    CPingWSClient m_wsClient;

signals:
    // A result reached the list (after its row was rewritten); UI thread.
    void ResultProcessed(int host, int status);

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    // ICycleList
    int RowCount() const override { return GetItemCount(); }
    int SelectedRow() const override { return GetSelectedRow(); }
    void ShowRow(int row) override { EnsureVisible(row, FALSE); }
    void ReplaceRow(int row, int status, int host) override;
    void Redraw() override;
    void OnResultProcessed(int host, int status) override { emit ResultProcessed(host, status); }

    void OnServerStatus();
    LRESULT OnNotifyPeers();
    void OnGraphSample();
    CMainDoc* Doc() const { return m_pDoc; }

    CMainDoc* m_pDoc;
    CImageList m_smallImages;
    CImageList m_stateImages;
    bool m_bFirstUpdate = true;
    bool m_bColumns = false;
    int m_nRowHost[kMaxHosts] = {};
    bool m_bSaveMessage = true;
    CGraphLog m_graph;
    CRecentClients m_recentClients;
    std::unique_ptr<CPeerNotifier> m_peers = std::make_unique<CPeerNotifier>();
    plat::Registry<IPageWriter>::Registration m_pageWriter;
    // Last: it goes first, while the rows it reaches are still there.
    std::unique_ptr<CPingCycle> m_cycle;
};

extern CPingListView* g_pPingListView;

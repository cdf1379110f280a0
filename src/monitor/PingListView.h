#pragma once
// The ping list: one row per monitored host, and the monitoring cycle that pings them one
// after another on a worker thread paced by a one-second timer. Every list, statistics and
// alert-table update runs on the UI thread; the worker hands each result over with a
// blocking queued call that gives up once the program closes.
#include "listview/ListPrinter.h"
#include "listview/ListViewEx.h"
#include "monitor/Cycle.h"
#include "monitor/CycleHooks.h"
#include "monitor/MainDoc.h"
#include "net/PingIcmp.h"
#include "platform/Event.h"
#include "platform/Messages.h"

#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CPingListView : public CListViewEx, public IMessageTarget, public IDocumentView {
    Q_OBJECT
public:
    // Without a pinger the view opens the ICMP client in the calling thread's namespace.
    explicit CPingListView(QWidget* parent = nullptr, std::unique_ptr<IPinger> pinger = nullptr);
    ~CPingListView() override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnUpdate(IDocumentView* sender, LPARAM hint) override;
    // First showing: columns, images, the global pointer, the first fill.
    void OnInitialUpdate();

    // --- rows and statistics ---
    void InsertHostRow(int row, int status, int host);
    void FillList();
    using CListViewEx::SelectRow;
    void SelectRow(int row, BOOL selected);
    void FlushToLog();
    // The list snapshot; the user's saves show their completion message.
    void SaveToFile(const std::string& path);
    // "pinglist.htm", then the "default" pages when the web server runs.
    void WriteWebPage();
    void SetUpPrinter();
    // The main frame's Print on this view.
    void PrintList();
    CListPrinter m_printer;
    std::vector<PingListRow> Rows() const;
    int RowHost(int row) const;

    // --- the cycle ---
    bool IsMonitoring() const { return m_bRunning.load(); }
    void ApplySettings();
    void PingSelected();
    // The document's open and the program's end: stops and returns once the worker ended.
    void StopAndWait();
    // The ten-tick pause after an alert (also used by the daily reset).
    void PauseForAlert();
    // Cleared while an alert is dispatched; Stop waits for it.
    plat::Event& IdleEvent() { return m_idle; }
    // The failed services of the alert being dispatched, as they were when it was posted.
    const std::string& AlertServices() const { return m_strAlertServices; }

    void SetPinger(std::unique_ptr<IPinger> pinger);
    // Period of the pacing timer: one second in the program, shorter in tests and benches.
    void SetTickInterval(int ms) { m_nTickMs = ms; }

    int CurrentRow() const { return m_nCurrentRow; }
    int CurrentHost() const { return m_nCurrentHost; }
    int LastStatus() const { return m_nLastStatus; }
    int RetryCount() const { return m_nRetryCount; }
    int IntervalSeconds() const { return m_settings.intervalSeconds; }
    bool WorkerAlive() const;
    const CycleSettings& Settings() const { return m_settings; }

    // This computer's dotted address from its own name; for a name that resolves into
    // loopback, the first interface that is up and not loopback.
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
    struct Outcome {
        bool accepted = false;
        cycle::ResultDecision d;
        bool alertPosted = false;
        bool bandwidthDue = false;
    };

    void OnPingStart();
    void OnPingStop(WPARAM wParam);
    LRESULT OnIntervalWait();
    void OnTimer();
    void OnPingAlert(int status, int host);
    LRESULT OnWriteWebPages();
    void OnServerStatus();
    LRESULT OnNotifyPeers();
    void OnGraphSample();

    void WorkerLoop();
    void PingCurrentHost();
    Outcome ResultStart(const PingResult& r, unsigned generation, int host);
    void ResultServices(Outcome& o, int host);
    void ResultEnd(Outcome& o, unsigned generation);
    void EndOfStep(bool allowIntervalWait);
    void PostAlert(int status, int host);
    struct PostedAlert {
        int status;
        int host;
        std::string services;
    };
    void SetCurrent(int row);
    CMainDoc* Doc() const;


    CMainDoc* m_pDoc = nullptr;
    std::unique_ptr<IPinger> m_pinger;
    CImageList m_smallImages;
    CImageList m_stateImages;
    bool m_bFirstUpdate = true;
    bool m_bColumns = false;
    int m_nRowHost[kMaxHosts] = {};

    // Worker.
    std::thread m_worker;
    mutable std::mutex m_workerLock;
    bool m_bWorkerEnded = true;  // guarded by m_workerLock
    plat::Event m_go {false, false};
    plat::Event m_stop {false, false};
    plat::Event m_idle {true, true};
    plat::WakeFd m_abortWake;
    std::atomic<unsigned> m_generation {0};

    // Cycle state: UI thread, m_nCurrentHost also read by the worker under the host lock.
    std::atomic<bool> m_bRunning {false};
    int m_nCurrentRow = 0;
    int m_nCurrentHost = -1;
    int m_nRetryCount = 0;
    int m_nHosts = 0;  // the document's host count, within the table
    int m_nTicks = 0;
    int m_nLastStatus = STATUS_PENDING;
    bool m_bSinglePing = false;
    bool m_bAlertPause = false;
    int m_nAlertPauseTicks = 0;
    int m_nDispatchDepth = 0;
    std::deque<PostedAlert> m_postedAlerts;
    std::string m_strAlertServices;
    int m_nTickMs = 1000;
    CycleSettings m_settings;
    QTimer m_timer;
    bool m_bSaveMessage = true;
    CGraphLog m_graph;
    CRecentClients m_recentClients;
};

extern CPingListView* g_pPingListView;
// An interval pass ended while a modem page was under way; the page resumes the cycle.
extern std::atomic<bool> g_bModemPagePending;
// A bandwidth sample awaits the bandwidth test (set by the bandwidth chart).
extern std::atomic<bool> g_bBandwidthSampled;
// Copies of settings for the modem pager.
extern int g_nCommPort;
extern std::string g_strPagerDial, g_strPagerPassword, g_strModemInit, g_strModemBaudRate;

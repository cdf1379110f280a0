#pragma once
// The monitoring cycle without its widgets: the worker that sends one echo per release, the
// pacing timer, Start, Stop and Ping, the result routine with its counters and alerts, and the
// end of a pass. The ping list view owns one and forwards its messages to it; the cycle reaches
// the list's rows only through ICycleList, so tests drive it with a scripted pinger alone.
#include "monitor/Cycle.h"
#include "monitor/CycleParts.h"
#include "monitor/MainDoc.h"
#include "platform/Event.h"
#include "platform/Messages.h"
#include "platform/Worker.h"

#include <QTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <string>

class QObject;

// What the cycle asks of its list (UI thread).
class ICycleList {
public:
    virtual ~ICycleList() = default;
    virtual int RowCount() const = 0;
    virtual int SelectedRow() const = 0;
    // The host table index of a row, -1 when there is no such row.
    virtual int RowHost(int row) const = 0;
    virtual void ShowRow(int row) = 0;
    virtual void SelectRow(int row, BOOL selected) = 0;
    // The row rewritten from its host record, with the statistics update.
    virtual void ReplaceRow(int row, int status, int host) = 0;
    // The main window is redrawn after a user's stop.
    virtual void Redraw() {}
    // A result reached the list.
    virtual void OnResultProcessed(int /*host*/, int /*status*/) {}
};

class CPingCycle {
public:
    // target receives the cycle's posted messages and hands them back to OnMessage; without
    // one the cycle keeps a receiver of its own. A null pinger opens the ICMP client here.
    CPingCycle(ICycleList& list, std::unique_ptr<IPinger> pinger, QObject* target = nullptr);
    ~CPingCycle();
    CPingCycle(const CPingCycle&) = delete;
    // Stops for good and ends the worker, bounded (plat::Worker::EndThread): the owner calls it
    // before anything the worker reaches through it goes. The destructor calls it too.
    void Shutdown();
    CPingCycle& operator=(const CPingCycle&) = delete;

    // WM_PING_START, WM_PING_STOP, WM_PING_ALERT, WM_WRITE_WEB_PAGES, WM_INTERVAL_WAIT;
    // handled is false for any other message.
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled = nullptr);

    void OnPingStart();
    void OnPingStop(WPARAM wParam);
    LRESULT OnIntervalWait();
    void OnTimer();
    void OnPingAlert(int status, int host);
    LRESULT OnWriteWebPages();

    bool IsMonitoring() const { return m_bRunning.load(); }
    void ApplySettings();
    void PingSelected();
    // Stops and returns once the worker has ended (the document's open, new and save, the
    // program's end); false when a worker is still alive after the stop wait limit. A Start
    // arriving meanwhile is refused.
    bool StopAndWait();
    void PauseForAlert();
    plat::Event& IdleEvent() { return m_idle; }
    // The failed services of the alert being dispatched, as they were when it was posted
    // (none for a recovery).
    const std::string& AlertServices() const { return m_strAlertServices; }
    // After the list was rebuilt: the cycle goes on at that row.
    void SetCurrent(int row);

    void SetDocument(CMainDoc* doc) { m_pDoc = doc; }
    CMainDoc* Doc() const { return m_pDoc; }
    // Never swapped under a live worker.
    void SetPinger(std::unique_ptr<IPinger> pinger);
    void SetTickInterval(int ms) { m_nTickMs = ms; }
    int TickInterval() const { return m_nTickMs; }
    void SetStopWaitLimit(int ms) { m_nStopWaitMs = ms; }

    int CurrentRow() const { return m_nCurrentRow; }
    int CurrentHost() const { return m_nCurrentHost; }
    int LastStatus() const { return m_nLastStatus; }
    int RetryCount() const { return m_nRetryCount; }
    int IntervalSeconds() const { return m_settings.intervalSeconds; }
    int Hosts() const { return m_nHosts; }
    bool WorkerAlive() const { return m_worker.Alive(); }
    const CycleSettings& Settings() const { return m_settings; }
    QObject* Target() const { return m_target; }

private:
    struct Outcome {
        bool accepted = false;
        cycle::ResultDecision d;
        bool alertPosted = false;
        bool bandwidthDue = false;
    };

    void WorkerLoop(plat::Worker& w);
    void PingCurrentHost();
    Outcome ResultStart(const PingResult& r, unsigned generation, int host);
    void ResultServices(Outcome& o, int host);
    void ResultEnd(Outcome& o, unsigned generation);
    void EndOfStep(bool allowIntervalWait);
    void PostAlert(int status, int host);
    std::string FailedServices(int status, int host) const;

    struct PostedAlert {
        int status;
        int host;
        std::string services;
    };
    ICycleList& m_list;
    std::unique_ptr<QObject> m_ownTarget;
    QObject* m_target = nullptr;
    CMainDoc* m_pDoc = nullptr;
    std::unique_ptr<IPinger> m_pinger;
    plat::Worker m_worker;
    plat::Event m_idle {true, true};

    // UI thread; m_nCurrentHost also read by the worker under the host lock.
    std::atomic<bool> m_bRunning {false};
    int m_nCurrentRow = 0;
    int m_nCurrentHost = -1;
    int m_nRetryCount = 0;
    int m_nHosts = 0;
    int m_nTicks = 0;
    int m_nLastStatus = STATUS_PENDING;
    bool m_bSinglePing = false;
    bool m_bAlertPause = false;
    int m_nAlertPauseTicks = 0;
    int m_nDispatchDepth = 0;
    std::deque<PostedAlert> m_postedAlerts;
    std::string m_strAlertServices;
    bool m_bStopWaiting = false;
    bool m_bClosing = false;
    int m_nTickMs = 1000;
    int m_nStopWaitMs = 30000;
    CycleSettings m_settings;
    QTimer m_timer;
};

// An interval pass ended while a modem page was under way; the page resumes the cycle.
extern std::atomic<bool> g_bModemPagePending;
// A bandwidth sample awaits the bandwidth test (set by the bandwidth chart).
extern std::atomic<bool> g_bBandwidthSampled;
// Copies of settings for the modem pager.
extern int g_nCommPort;
extern std::string g_strPagerDial, g_strPagerPassword, g_strModemInit, g_strModemBaudRate;

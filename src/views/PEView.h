#pragma once
// The real-time response chart (view 3): the mean round-trip time of each chart period for
// the first plotted rows of the ping list. Its 15-second timer sets the pace of the periods
// (a point and WM_GRAPH_SAMPLE to the ping list at each boundary) and starts the daily
// reset on entering the ResetTime hour. UI thread only.
#include "monitor/CycleParts.h"
#include "monitor/MainDoc.h"
#include "monitor/PingCycle.h"
#include "monitor/ViewBase.h"
#include "platform/Chart.h"
#include "platform/Messages.h"

#include <QBasicTimer>
#include <QWidget>
#include <functional>
#include <string>

class QPrinter;

// What the daily reset asks of the program; the application wires it. Steps without one are skipped.
class IDailyResetActions {
public:
    virtual ~IDailyResetActions() = default;
    virtual void StopMonitoring() = 0;             // sent: done on return
    virtual void PrintStatistics() = 0;            // posted, without a dialog
    virtual void PauseMonitorTimer() = 0;
    virtual void SaveConfiguration() = 0;          // Save-once, posted save, refresh-start-time
    virtual void LogReports() {}                   // the connections and IP statistics logs
    virtual void StartMonitoring() = 0;            // posted
    virtual bool IsMonitoring() const = 0;
};

class CPEView : public QWidget, public IMessageTarget, public IDocumentView, public IPageWriter, public CViewBase {
    Q_OBJECT
public:
    static constexpr int kTickMs = 15000;

    explicit CPEView(QWidget* parent = nullptr);
    ~CPEView() override;

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnInitialUpdate() override;
    void OnUpdate(IDocumentView* sender, LPARAM hint) override;
    void OnClear() override { RestartChart(); }
    void OnPrint() override { PrintChart(); }
    void OnSaveAs(const std::string& path) override { SaveChartImage(path, true); }
    void WriteWebPage() override;

    void LoadSettings();
    void RebuildChart();
    void StartSampling();
    void RestartChart();
    // One tick of the sample timer.
    void OnTimer();
    void AddSample();
    void OnDailyReset();
    void OnCustomizeChart();
    void PrintChart();
    // One landscape page of the chart; false when the printer cannot be drawn on.
    bool PrintTo(QPrinter& printer);
    void SaveChartImage(const std::string& path, bool tell);

    // Tests and wiring: the rows, where samples go, the reset's actions and waits.
    void SetDocument(CMainDoc* doc) { m_pDoc = doc; }
    void SetRows(const ICycleList* rows) { m_pRows = rows; }
    void SetSampleTarget(QObject* t) { m_pSampleTarget = t; }
    void SetResetActions(IDailyResetActions* a) { m_pReset = a; }
    void SetResetWaits(DWORD printMs, DWORD startMs) { m_printWaitMs = printMs; m_startWaitMs = startMs; }

    CChart& Chart() { return m_chart.Chart(); }
    int PlottedCount() const { return m_nPlotted; }
    int PointsPerHour() const { return m_nPointsPerHour; }
    bool PrintDirect() const { return m_bPrintDirect; }
    bool TimerRunning() const { return m_timer.isActive(); }
    std::string Subtitle() const;
    // "1AM".."12PM" of an hour, as ResetTime is written.
    static std::string HourText(int hour);
    // The point label of an hour: "12AM ", "1AM ".. "12PM ", "1PM "..
    static std::string HourLabel(int hour);

protected:
    void resizeEvent(QResizeEvent*) override;
    void timerEvent(QTimerEvent*) override;

private:
    CMainDoc* Doc() const { return m_pDoc ? m_pDoc : g_pMainDoc; }
    const ICycleList* Rows() const;
    QObject* SampleTarget() const;

    CMainDoc* m_pDoc = nullptr;
    int m_nHourIndex = 0;
    int m_nSampleCount = 0;
    int m_nLastPeriod = 0;
    int m_nPeriodDivisor = 15;
    int m_nHoursBack = 7;
    int m_nPointsPerHour = 4;
    bool m_bLive = false;
    bool m_bBoundaryArmed = true;
    bool m_bLabelToggle = false;
    bool m_bResetArmed = false;
    bool m_bPrintDirect = false;
    bool m_bChart = false;
    std::string m_strHostName, m_strTimeOut, m_strResetTime, m_strAutoPrint;
    int m_nPlotted = 1;
    CChartWidget m_chart;
    QBasicTimer m_timer;
    const ICycleList* m_pRows = nullptr;
    QObject* m_pSampleTarget = nullptr;
    IDailyResetActions* m_pReset = nullptr;
    DWORD m_printWaitMs = 7000, m_startWaitMs = 7000;
    bool m_bInReset = false;
    plat::Registry<IPageWriter>::Registration m_pageWriter;
};

extern CPEView* g_pPEView;

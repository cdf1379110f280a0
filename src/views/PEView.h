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
class CPEView;
extern CPEView* g_pPEView;

// What the daily reset asks of the program; the application wires it. Steps without one are skipped.
class IDailyResetActions {
public:
    virtual ~IDailyResetActions() = default;
    virtual void StopMonitoring() = 0;             // sent: done on return
    virtual void PrintStatistics() = 0;            // posted, without a dialog
    virtual void PauseMonitorTimer() = 0;
    virtual void SaveConfiguration() = 0;          // Save-once, posted save, refresh-start-time
    virtual void LogReports() {}                   // the connections and IP statistics logs
    virtual void ShowLoggedReports() {}            // their views, once monitoring runs again
    virtual void StartMonitoring() = 0;            // posted
    virtual bool IsMonitoring() const = 0;
};

class CPEView : public QWidget, public IMessageTarget, public IDocumentView, public IPageWriter, public CViewBase {
    Q_OBJECT
public:
    static constexpr int kTickMs = 15000;

    explicit CPEView(CMainDoc* doc, QWidget* parent = nullptr) : CPEView(doc, parent, PAGE_ORDER_CHART) {}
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
    void SetRows(const ICycleList* rows) { m_pRows = rows; }
    void SetSampleTarget(QObject* t) { m_pSampleTarget = t; }
    void SetResetActions(IDailyResetActions* a) { m_pReset = a; }
    void SetResetWaits(DWORD printMs, DWORD startMs) { m_printWaitMs = printMs; m_startWaitMs = startMs; }

    CChart& Chart() { return m_chart.Chart(); }
    int PlottedCount() const { return m_nPlotted; }
    int PointsPerHour() const { return m_nPointsPerHour; }
    bool PrintDirect() const { return m_bPrintDirect; }
    bool TimerRunning() const { return m_timer.isActive(); }
    virtual std::string Subtitle() const;
    // "1AM".."12PM" of an hour, as ResetTime is written.
    static std::string HourText(int hour);
    // The point label of an hour: "12AM ", "1AM ".. "12PM ", "1PM "..
    static std::string HourLabel(int hour);

protected:
    CPEView(CMainDoc* doc, QWidget* parent, int pageOrder);
    void resizeEvent(QResizeEvent*) override;
    void timerEvent(QTimerEvent*) override;

    // What the bandwidth chart, a twin of this one, does differently.
    virtual bool ChartPossible() const { return Doc() && Rows(); }
    virtual void SetUpChart(CChart& chart);
    // False: no point is added (an empty ping list).
    virtual bool HasPoints() const;
    // The values of a live point; also tells the period's owner that it ended.
    virtual std::vector<double> LiveValues();
    virtual bool HasDailyReset() const { return true; }
    virtual void Publish() { g_pPEView = this; }
    virtual void Unpublish() { if (g_pPEView == this) g_pPEView = nullptr; }
    struct PageNames {
        const char* page;
        const char* image;
        const char* base;
        const char* quietImage;
    };
    virtual PageNames Names() const { return {"pinggrph.htm", "pinggrph.jpg", "graph", "tolvane.bmp"}; }
    bool ChartExists() const { return m_bChart; }
    const std::string& HostNameSetting() const { return m_strHostName; }

    CMainDoc* Doc() const { return m_pDoc; }

private:
    const ICycleList* Rows() const;
    QObject* SampleTarget() const;

    CMainDoc* m_pDoc;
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
    PageNames m_names {};
    bool m_bInReset = false;
    plat::Registry<IPageWriter>::Registration m_pageWriter;
};

class CBandwidthView : public CPEView {
    Q_OBJECT
public:
    explicit CBandwidthView(CMainDoc* doc, QWidget* parent = nullptr);
    ~CBandwidthView() override;
    void OnClear() override {}
    std::string Subtitle() const override;
    void DetectOSName();
    const std::string& OSName() const { return m_strOSName; }
    // 1, 1024 or 1048576 KB by the Units setting.
    static double UnitDivisor(const std::string& units);
    static const char* UnitTitle(const std::string& units);

protected:
    bool ChartPossible() const override { return Doc() != nullptr; }
    void SetUpChart(CChart& chart) override;
    bool HasPoints() const override { return true; }
    std::vector<double> LiveValues() override;
    bool HasDailyReset() const override { return false; }
    void Publish() override;
    void Unpublish() override;
    PageNames Names() const override { return {"pingband.htm", "bandwdth.jpg", "bandwdth", "bandwdth.bmp"}; }

private:
    std::string m_strOSName;
};

extern CPEView* g_pPEView;
extern CBandwidthView* g_pBandwidthView;

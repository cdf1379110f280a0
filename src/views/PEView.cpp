/*
 * Keeps a chart of mean response times up to date, and also prints it, exports it and carries out
 * the daily reset. RestartChart runs LoadSettings, RebuildChart and StartSampling in that order,
 * since each depends on what the one before has set. A timer then calls OnTimer, which adds a
 * point through AddSample at each period boundary and posts the daily reset when its hour comes.
 * CBandwidthView reuses this whole path and overrides the subtitle, the chart setup and the live
 * values to plot traffic instead.
 */
#include "views/PEView.h"

#include "monitor/AppLinks.h"
#include "monitor/Cycle.h"
#include "monitor/UnattendedFailure.h"
#include "platform/Clock.h"
#include "platform/DefaultPrinter.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Notifier.h"
#include "views/InterfaceTrafficCounter.h"
#include "views/NetTrafficView.h"

#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimerEvent>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

CPEView* g_pPEView = nullptr;

namespace {

// The full day name of the user's locale (weekday 0 is Sunday).
std::string WeekdayName(int weekday)
{
    const int qtDay = weekday <= 0 || weekday > 6 ? 7 : weekday;  // Qt counts Monday 1 .. Sunday 7
    return QLocale::system().dayName(qtDay, QLocale::LongFormat).toStdString();
}

} // namespace

CPEView::CPEView(CMainDoc* doc, QWidget* parent, int pageOrder) : QWidget(parent), m_pDoc(doc), m_chart(this)
{
    setObjectName("CPEView");
    m_pageWriter = cycle::PageWriters().Add(this, pageOrder);
}

CPEView::~CPEView()
{
    // The registration is dropped first, so the page writers no longer hold this view while the
    // rest is torn down.
    m_pageWriter.Reset();
    m_timer.stop();
    if (g_pPEView == this)
        g_pPEView = nullptr;
    if (CMainDoc* doc = Doc())
        doc->RemoveView(this);
}

std::string CPEView::HourText(int hour)
{
    // Hours 0 and 12 both show as 12: 0 gives "12AM", 12 gives "12PM" and 13 gives "1PM".
    const int h = hour % 12 == 0 ? 12 : hour % 12;
    return plat::Format("%d%s", h, hour < 12 ? "AM" : "PM");
}

std::string CPEView::HourLabel(int hour) { return HourText(hour) + " "; }

const ICycleList* CPEView::Rows() const
{
    // A row source set explicitly wins; otherwise the monitor is used if it also implements
    // ICycleList, and the result is null if it does not.
    if (m_pRows)
        return m_pRows;
    return dynamic_cast<const ICycleList*>(Monitor());
}

QObject* CPEView::SampleTarget() const
{
    if (m_pSampleTarget)
        return m_pSampleTarget;
    IMonitorControl* m = Monitor();
    return m ? m->MessageTarget() : nullptr;
}

LRESULT CPEView::OnMessage(UINT msg, WPARAM, LPARAM)
{
    UI_THREAD_ONLY();
    switch (msg) {
    case WM_DAILY_RESET: OnDailyReset(); return 0;
    case WM_CUSTOMIZE_CHART: OnCustomizeChart(); return 0;
    default: return 0;
    }
}

void CPEView::OnInitialUpdate()
{
    if (CMainDoc* doc = Doc()) {
        // Removing before adding keeps the view in the document's list once, however often the
        // initial update runs.
        doc->RemoveView(this);
        doc->AddView(this);
    }
    Publish();
    RestartChart();
}

void CPEView::OnUpdate(IDocumentView*, LPARAM)
{
    // The quiet image goes beside the program, not wherever the current directory is.
    SaveChartImage(plat::JoinPath(plat::ProgramDirectory(), Names().quietImage), false);
    RestartChart();
}

void CPEView::RestartChart()
{
    LoadSettings();
    RebuildChart();
    StartSampling();
}

void CPEView::LoadSettings()
{
    CMainDoc* doc = Doc();
    if (!doc)
        return;
    const CConfigSettings& s = doc->m_settings;
    m_strHostName = s.m_strHostName;
    m_strTimeOut = s.m_strTimeOut;
    m_strResetTime = s.m_strResetTime;
    m_strAutoPrint = s.m_strAutoPrint;
    const long n = plat::ParseLong(s.m_strPlotIP);
    // Anything outside 1 to 10 plots a single host.
    m_nPlotted = n >= 1 && n <= 10 ? static_cast<int>(n) : 1;
    // The divisor turns a minute into a period number: minute 45 is period 1 with 30 and period 3
    // with 15. In the 24-hour span OnTimer goes by minute 0 instead. The hours back are one more
    // than the span because AddSample advances the hour before it uses it.
    if (s.m_strTimeSpan.rfind("24", 0) == 0) {
        m_nPointsPerHour = 1, m_nPeriodDivisor = 59, m_nHoursBack = 25;
    } else if (s.m_strTimeSpan.rfind("12", 0) == 0) {
        m_nPointsPerHour = 2, m_nPeriodDivisor = 30, m_nHoursBack = 13;
    } else {
        m_nPointsPerHour = 4, m_nPeriodDivisor = 15, m_nHoursBack = 7;
    }
}

std::string CPEView::Subtitle() const
{
    const plat::LocalTime t = plat::Clock().Now();
    const std::string day = WeekdayName(t.weekday);
    // With a single series the subtitle also names the host of the first row; the name stays empty
    // if there is no such row or its index is out of range.
    if (m_nPlotted == 1) {
        std::string name;
        const ICycleList* rows = Rows();
        CMainDoc* doc = Doc();
        const int host = rows && rows->RowCount() > 0 ? rows->RowHost(0) : -1;
        if (doc && host >= 0 && host < kMaxHosts)
            name = doc->m_hosts[static_cast<size_t>(host)].m_strName;
        return plat::Format(" Host Name: %s - %s     %s, %.2d/%.2d/%.4d", m_strHostName.c_str(), name.c_str(),
                            day.c_str(), t.month, t.day, t.year);
    }
    return plat::Format(" Host Name: %s     %s, %.2d/%.2d/%.4d", m_strHostName.c_str(), day.c_str(), t.month, t.day,
                        t.year);
}

void CPEView::RebuildChart()
{
    // The timer stops before the chart is touched. If no chart is possible, m_bChart stays false
    // and StartSampling returns without starting it again.
    m_timer.stop();
    m_bChart = false;
    if (!ChartPossible())
        return;
    SetUpChart(Chart());
    m_chart.setGeometry(rect());
    m_chart.show();
    m_chart.update();
    m_bChart = true;
}

void CPEView::SetUpChart(CChart& c)
{
    CMainDoc* doc = Doc();
    c.Reset(m_nPlotted);
    const ICycleList* rows = Rows();
    // Rows beyond the end of the list still get a series, with an empty name, so the series count
    // stays m_nPlotted.
    for (int i = 0; i < m_nPlotted; ++i) {
        const int host = i < rows->RowCount() ? rows->RowHost(i) : -1;
        c.SetSeriesName(i, host >= 0 && host < kMaxHosts ? doc->m_hosts[static_cast<size_t>(host)].m_strName : "");
    }
    c.SetTitles("Tolvane", Subtitle(), " ", "Milliseconds  (Mean)");
    c.SetScale(1.0, cycle::TimeOutMs(m_strTimeOut));
}

bool CPEView::HasPoints() const
{
    const ICycleList* rows = Rows();
    return rows && rows->RowCount() > 0;
}

std::vector<double> CPEView::LiveValues()
{
    CMainDoc* doc = Doc();
    const ICycleList* rows = Rows();
    std::vector<double> values(static_cast<size_t>(m_nPlotted), 0.0);
    {
        // The pass count and total are read under one lock so that they belong together. The lock
        // ends with this block, before the message is posted.
        std::lock_guard<std::mutex> lock(cycle::HostLock());
        for (int i = 0; i < m_nPlotted; ++i) {
            const int host = rows && i < rows->RowCount() ? rows->RowHost(i) : -1;
            if (host < 0 || host >= kMaxHosts)
                continue;  // a series without a host stays 0
            const CHostRecord& h = doc->m_hosts[static_cast<size_t>(host)];
            // The mean is a whole number and at least 1, the lower end of the scale: a total of
            // 250 over 4 passes gives 62, and a total of 0 gives 1. A host without passes stays at
            // 0.
            if (h.m_nPeriodPasses > 0)
                values[static_cast<size_t>(i)] =
                    static_cast<double>(std::max<std::int64_t>(1, h.m_nPeriodTotalRTT / h.m_nPeriodPasses));
        }
    }
    plat::PostMessage(SampleTarget(), WM_GRAPH_SAMPLE);
    return values;
}

void CPEView::StartSampling()
{
    const plat::LocalTime now = plat::Clock().Now();
    // Starting at 10:45 with the 12-hour span, 10 - 13 + 24 gives 21, so the first point is
    // labelled 10PM. Starting at midnight with the 24-hour span leaves -1, which AddSample raises
    // to 0 before use.
    m_nHourIndex = now.hour - m_nHoursBack;
    if (m_nHourIndex < 0)
        m_nHourIndex += 24;
    m_nSampleCount = 0;
    m_bBoundaryArmed = true;
    m_nLastPeriod = 0;
    if (!Doc() || !m_bChart)
        return;
    if (m_nPointsPerHour > 1)
        m_nLastPeriod = now.minute / m_nPeriodDivisor;
    // The backfill appends zeros without calling LiveValues, which would announce samples that
    // were never taken. It covers 24 points plus the periods already over in this hour: 25 at
    // 10:45 with a divisor of 30.
    m_bLive = false;
    for (int i = 0; i < m_nLastPeriod + 24; ++i)
        AddSample();
    m_bLive = true;
    m_timer.start(kTickMs, this);
    // Run once now instead of waiting for the first tick. Because the boundary is armed, a start
    // in the first period of an hour takes a live sample at once, except in the 24-hour span,
    // which needs minute 0.
    OnTimer();
}

void CPEView::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == m_timer.timerId())
        OnTimer();
    else
        QWidget::timerEvent(e);
}

void CPEView::OnTimer()
{
    const plat::LocalTime now = plat::Clock().Now();
    if (HasDailyReset()) {
        // The reset arms on any tick outside its hour and fires on the first tick inside it, so
        // later ticks in the same hour do nothing. The AM or PM ending keeps "1AM" from matching
        // "11AM".
        if (m_strResetTime.rfind(HourText(now.hour), 0) != 0) {
            m_bResetArmed = true;
        } else if (m_bResetArmed) {
            m_bResetArmed = false;
            // Posted, because OnDailyReset waits while pumping messages and should not do so
            // inside the timer handler.
            plat::PostMessage(this, WM_DAILY_RESET);
        }
    }

    const int b = now.minute / m_nPeriodDivisor;
    if (b > 0)
        m_bBoundaryArmed = true;
    if (m_nPointsPerHour == 1) {
        if (now.minute != 0) {
            m_bBoundaryArmed = true;
        } else if (m_bBoundaryArmed) {
            m_bBoundaryArmed = false;
            m_nLastPeriod = b;
            AddSample();
        }
    } else if (b > m_nLastPeriod || (b == 0 && m_bBoundaryArmed)) {
        m_bBoundaryArmed = false;
        m_nLastPeriod = b;
        AddSample();
    }
}

void CPEView::AddSample()
{
    CMainDoc* doc = Doc();
    if (!doc)
        return;
    const int rem = m_nSampleCount % m_nPointsPerHour;
    // The hour advances only on the first point of an hour. Clearing the count at midnight does
    // not shift the labels, since the remainder is already 0 there.
    if (rem == 0 && ++m_nHourIndex > 23) {
        m_nHourIndex = 0;
        m_nSampleCount = 0;
    }
    std::string label = rem == 0 ? HourLabel(m_nHourIndex) : std::string();
    // With one point per hour, every second label is blanked to leave room for the others.
    if (m_nPointsPerHour == 1) {
        if (m_bLabelToggle) {
            m_bLabelToggle = false;
            label.clear();
        } else {
            m_bLabelToggle = true;
        }
    }
    if (!HasPoints())
        return;
    CChart& c = Chart();
    c.SetSubtitle(Subtitle());
    c.Append(label, m_bLive ? LiveValues() : std::vector<double>(static_cast<size_t>(c.SeriesCount()), 0.0));
    m_chart.update();
    ++m_nSampleCount;
}

void CPEView::resizeEvent(QResizeEvent*) { m_chart.setGeometry(rect()); }

void CPEView::OnCustomizeChart() { m_chart.Customize(); }

void CPEView::SaveChartImage(const std::string& path, bool tell)
{
    // Before monitoring has started nothing is written, and no message appears even when tell is
    // set.
    if (!g_bMonitoringStarted.load())
        return;
    const std::string& p = path;  // long paths are written whole, never cut
    Chart().Export(p, "BMP");
    if (tell)
        plat::MessageBox("Save Completed - " + p);
}

bool CPEView::PrintTo(QPrinter& printer)
{
    // The orientation is set before painting begins, so that it applies to the first page and to
    // the paint rectangle used below.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter p;
    if (!p.begin(&printer))
        return false;
    Chart().render(p, QRect(QPoint(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size()));
    return p.end();
}

void CPEView::PrintChart()
{
    QPrinter printer(QPrinter::HighResolution);
    if (m_bPrintDirect) {
        // The direct mode, set by the daily reset, holds for one print; the next one shows the
        // dialog again.
        m_bPrintDirect = false;
        if (plat::UseDefaultPrinter(printer))  // no printer: nothing is printed
            PrintTo(printer);
        return;
    }
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() == QDialog::Accepted)
        PrintTo(printer);
}

void CPEView::WriteWebPage()
{
    CMainDoc* doc = Doc();
    const std::string dir = plat::ProgramDirectory();
    const PageNames names = Names();
    const std::string page = plat::JoinPath(dir, names.page);
    std::string text = "<center>\n<font size=2 face=\"Courier New\"  color=#000000>\n<p><b>Last Update:</b>&nbsp" +
                       CMainDoc::GetDateTimeString(true) + "<br>\n</p>\n</font>\n</center>\n";
    // If the page cannot be written, the image and the web server's page are skipped too.
    if (!plat::WriteFileAtomic(page, text)) {
        ReportFailure(cause::Page(page), UnableToOpen(page, errno), "Tolvane", plat::MB_OK | plat::MB_ICONERROR);
        return;
    }
    Chart().Export(plat::JoinPath(dir, names.image), "JPEG");
    if (doc && IsOn(doc->m_settings.m_strWebServer))
        doc->GenerateWebPage(names.base);
}

void CPEView::OnDailyReset()
{
    if (!HasDailyReset())
        return;
    if (m_bInReset)
        return;  // a reset dispatched inside its own waits
    m_bInReset = true;
    CMainDoc* doc = Doc();
    // The current view is remembered because it is switched to the ping list for the saving, the
    // logging and the restart, then put back at the end, whether or not monitoring started.
    const int view = doc ? doc->m_nCurrentView : 0;
    if (m_pReset)
        m_pReset->StopMonitoring();
    if (IsOn(m_strAutoPrint) && m_pReset) {
        // Set before the print is queued: PrintChart runs later, when messages are pumped, and
        // must find the flag to skip its dialog.
        m_bPrintDirect = true;
        m_pReset->PrintStatistics();
        QMetaObject::invokeMethod(this, [this] { PrintChart(); }, Qt::QueuedConnection);
        m_pReset->PauseMonitorTimer();
        plat::WaitPumpingMessages(m_printWaitMs);
    }
    if (doc)
        doc->m_nCurrentView = VIEW_PING_LIST;
    if (m_pReset) {
        m_pReset->SaveConfiguration();
        m_pReset->LogReports();
        // Up to five attempts, each after its own wait, ending early once monitoring runs or the
        // application is closing. The monitor timer is paused again before each wait.
        for (int i = 0; i < 5 && !g_bAppClosing.load(); ++i) {
            m_pReset->PauseMonitorTimer();
            plat::WaitPumpingMessages(m_startWaitMs);
            m_pReset->StartMonitoring();
            if (m_pReset->IsMonitoring())
                break;
        }
        m_pReset->ShowLoggedReports();
    }
    if (doc)
        doc->m_nCurrentView = view;
    m_bInReset = false;
}

// ---------------------------------------------------------------- bandwidth chart

CBandwidthView* g_pBandwidthView = nullptr;

CBandwidthView::CBandwidthView(CMainDoc* doc, QWidget* parent) : CPEView(doc, parent, PAGE_ORDER_BANDWIDTH)
{
    setObjectName("CBandwidthView");
}

// The base destructor clears only g_pPEView, and a virtual call from there would no longer reach
// this class, so the pointer is cleared here.
CBandwidthView::~CBandwidthView() { Unpublish(); }

void CBandwidthView::Publish()
{
    g_pBandwidthView = this;
    // Done while publishing, which comes before RestartChart in OnInitialUpdate, so SetUpChart
    // already knows whether to show the unsupported text.
    DetectOSName();
}

void CBandwidthView::Unpublish()
{
    if (g_pBandwidthView == this)
        g_pBandwidthView = nullptr;
}

void CBandwidthView::DetectOSName()
{
    // Supported means the interface counters can be read.
    m_strOSName = CInterfaceTrafficCounter().Supported() ? "Linux" : "";
}

// The accumulators are in KB, so 512000 is plotted as 500 for "MB". Text naming neither MB nor GB
// leaves the value in KB, and UnitTitle applies the same tests so that the axis title agrees.
double CBandwidthView::UnitDivisor(const std::string& units)
{
    if (units.find("MB") != std::string::npos)
        return 1024;
    if (units.find("GB") != std::string::npos)
        return 1048576;
    return 1;
}

const char* CBandwidthView::UnitTitle(const std::string& units)
{
    if (units.find("MB") != std::string::npos)
        return "Megabytes";
    if (units.find("GB") != std::string::npos)
        return "Gigabytes";
    return "Kilobytes";
}

std::string CBandwidthView::Subtitle() const
{
    const plat::LocalTime t = plat::Clock().Now();
    return plat::Format(" Host Name: %s     %s, %.2d/%.2d/%.4d", HostNameSetting().c_str(),
                        WeekdayName(t.weekday).c_str(), t.month, t.day, t.year);
}

void CBandwidthView::SetUpChart(CChart& c)
{
    const CMainDoc* doc = Doc();
    c.Reset(2);
    c.SetSeriesColors({QColor(255, 0, 0), QColor(0, 160, 0)});
    c.SetSeriesName(0, "Outgoing Traffic");
    c.SetSeriesName(1, "Incoming Traffic");
    c.SetTitles("Bandwidth Monitor", Subtitle(), m_strOSName.empty() ? "NOT Supported with this Operating System" : " ",
                UnitTitle(doc->m_settings.m_strUnits));
    c.SetScale(1.0, std::strtod(doc->m_settings.m_strMaxSize.c_str(), nullptr));
}

std::vector<double> CBandwidthView::LiveValues()
{
    const CMainDoc* doc = Doc();
    const double div = UnitDivisor(doc->m_settings.m_strUnits);
    std::vector<double> v = {static_cast<float>(doc->m_dOutgoingKB) / div, static_cast<float>(doc->m_dIncomingKB) / div};
    // Values are raised to the scale's lower end of 1: 512 KB shown in megabytes would be 0.5 and
    // is plotted as 1.
    for (double& x : v)
        x = std::max(x, 1.0);
    if (g_pNetTrafficView) {
        g_bBandwidthSampled = true;
        // Queued, so the accumulators are logged and zeroed only after this function has returned
        // its copies. Without a traffic view no sample is requested, and the accumulators are not
        // cleared from here.
        QMetaObject::invokeMethod(g_pNetTrafficView, "OnGraphSample", Qt::QueuedConnection);
    }
    return v;
}

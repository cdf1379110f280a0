#pragma once
// The IP configuration (view 13), network connections (view 14) and IP statistics (view 15)
// reports: the texts are made by plain functions from the kernel's tables (a proc root a test
// may replace), and typed into coloured report views.
#include "monitor/ViewBase.h"
#include "tools/ColorRichView.h"

#include <string>

// Where the reports read from.
struct NetReportSource {
    std::string root = "/proc/thread-self";
    std::string resolvConf = "/etc/resolv.conf";
};

// The texts as they are typed into the views (LF line ends, CR where the report has one).
std::string IPStatReportText(const NetReportSource& src);
std::string NetConReportText(const NetReportSource& src);
std::string IPConfigReportText(const NetReportSource& src);
// The kernel's tables can be read (the configuration report is made only then).
bool NetTablesSupported(const NetReportSource& src);

// A report view that is made at its first update (and, for the refreshing ones, at every save).
class CNetReportView : public CColorRichView, public CViewBase {
    Q_OBJECT
public:
    CNetReportView(ReportKind kind, QWidget* parent);
    // Types the first report, or, while start-up holds the reports, leaves it for then.
    void OnInitialUpdate() override;
    void OnClear() override;
    void OnPrint() override { OnFilePrint(); }
    void OnSaveAs(const std::string& path) override { SaveToFile(path); }
    NetReportSource m_source;
    // The daily reset: a fresh report straight to the day's log, not typed; ShowLoggedReport
    // types it into the window later, so monitoring need not wait for the typing.
    void LogFreshReport();
    void ShowLoggedReport();
    // Start-up: while held, first updates leave their reports for the release to type.
    static void HoldFirstReports();
    static void ReleaseFirstReports();

protected:
    virtual std::string ReportText() const = 0;
    // A report made anew: what was left to type before it is stale.
    void TypeReport() override;

private:
    void TypeFirstReport();
    bool m_bBuilt = false;
    bool m_bFirstPending = false;
    bool m_bLoggedPending = false;
    std::string m_strLogged;
};

class CIPConfigView : public CNetReportView {
    Q_OBJECT
public:
    explicit CIPConfigView(QWidget* parent = nullptr);
    ~CIPConfigView() override;
    void OnInitialUpdate() override;
    // The report typed in once (the first update does it).
    void ShowConfiguration();

protected:
    std::string ReportText() const override { return IPConfigReportText(m_source); }
    void TypeReport() override { ShowConfiguration(); }
};

class CNetworkConnectionView : public CNetReportView {
    Q_OBJECT
public:
    explicit CNetworkConnectionView(QWidget* parent = nullptr);
    ~CNetworkConnectionView() override;
    void OnInitialUpdate() override;

protected:
    std::string ReportText() const override { return NetConReportText(m_source); }
};

class CIPStatView : public CNetReportView {
    Q_OBJECT
public:
    explicit CIPStatView(QWidget* parent = nullptr);
    ~CIPStatView() override;
    void OnInitialUpdate() override;

protected:
    std::string ReportText() const override { return IPStatReportText(m_source); }
};

extern CIPConfigView* g_pIPConfigView;
extern CNetworkConnectionView* g_pNetworkConnectionView;
extern CIPStatView* g_pIPStatView;

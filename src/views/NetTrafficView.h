#pragma once
// The network traffic view: three live graphs of one interface (total, outgoing, incoming)
// with their scales, time labels, totals and maxima; at each bandwidth sample it logs the
// period's traffic to bandwdth.log and empties the accumulators. UI thread only.
#include "monitor/MainDoc.h"
#include "monitor/ViewBase.h"
#include "views/TrafficGraphButton.h"

#include <QLabel>
#include <QWidget>
#include <deque>
#include <map>
#include <string>

// bandwdth.log: the period lines waiting to be written, first in first out.
class CBandwidthLog {
public:
    static constexpr size_t kMaxPending = 110;
    static const char* const kHeader;

    // The line of the period just ended (its start, the KB sent and received); the
    // accumulators go to 0; then Write.
    void Sample(CMainDoc& doc);
    // Appends every pending line; they stay pending when the file cannot be written.
    bool Write(const CMainDoc& doc);
    static std::string FormatLine(std::time_t periodStart, double outKB, double inKB);
    const std::deque<std::string>& Pending() const { return m_pending; }

private:
    std::deque<std::string> m_pending;
};

class CNetTrafficView : public QWidget, public CViewBase {
    Q_OBJECT
public:
    static constexpr int IDC_NOT_SUPPORTED = 1101;

    explicit CNetTrafficView(CMainDoc* doc, QWidget* parent = nullptr, const std::string& counterRoot = "/proc/thread-self");
    ~CNetTrafficView() override;

    void OnInitialUpdate() override;
    // The buttons' interface hook.
    void OnInterfaceChanged(int index);
    // The bandwidth chart's sample (posted).
    Q_INVOKABLE void OnGraphSample();
    void DetectOSName();

    // The text of a label by its control id ("" for none).
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, const std::string& text);
    bool IsNoticeShown() const;

    CTrafficGraphButton& TotalGraph() { return m_total; }
    CTrafficGraphButton& OutgoingGraph() { return m_outgoing; }
    CTrafficGraphButton& IncomingGraph() { return m_incoming; }
    CBandwidthLog& Log() { return m_log; }
    const std::string& OSName() const { return m_strOSName; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* AddLabel(int id, const QRect& r, const char* text, Qt::Alignment align, QColor color);
    CMainDoc* Doc() const { return m_pDoc; }

    CMainDoc* m_pDoc;
    std::string m_strOSName;
    CTrafficGraphButton m_outgoing;  // 1003
    CTrafficGraphButton m_incoming;  // 1002
    CTrafficGraphButton m_total;     // 1001
    std::map<int, QLabel*> m_labels;
    CBandwidthLog m_log;
};

extern CNetTrafficView* g_pNetTrafficView;
// The interface last picked in a graph's menu.
extern int g_nTrafficInterface;

#pragma once
// A scrolling bar graph of one interface's bytes per second, sampled every second. The
// total graph writes the time and scale labels of the traffic view; the outgoing and incoming
// graphs feed the document's traffic accumulators and their totals and maxima.
// UI thread only.
#include "views/InterfaceTrafficCounter.h"

#include <QBasicTimer>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class CMainDoc;

class CTrafficGraphButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRoleTotal = 1001;
    static constexpr int kRoleIncoming = 1002;
    static constexpr int kRoleOutgoing = 1003;
    static constexpr int kRepaintTimer = 11;
    static constexpr int kSampleTimer = 12;
    static constexpr int kPixelsPerSample = 2;
    static constexpr int kMenuInterface = 2000;
    static constexpr int kMenuToggle = 3000;

    explicit CTrafficGraphButton(QWidget* parent = nullptr, const std::string& counterRoot = "/proc/thread-self");

    // 1 received, 2 sent, else both.
    void SetCounterType(int type);
    void SetInterface(int index);
    // A new history of zeros; the next reading measures one interval.
    void SelectInterface(int index);
    void SetTimerIntervals(unsigned sampleMs, unsigned repaintMs);
    void SetInterfaceCallback(std::function<void(int)> hook) { m_hook = std::move(hook); }
    void NotifyInterfaceChanged();
    void SetRole(int role) { m_nRole = role; }
    int Role() const { return m_nRole; }
    // The document whose accumulators the sent and received graphs feed (default: the open one).
    void SetDocument(CMainDoc* doc) { m_pDoc = doc; }

    // Timer 12 samples, 11 repaints.
    void OnTimer(int id);
    // A command of the right-button menu (1001, 2000 + interface, 3000).
    void OnMenuCommand(int id);
    // The menu's items, as shown: id and text (separators 1000).
    std::vector<std::pair<int, std::string>> MenuItems();

    // The graph as painted now.
    QImage RenderImage();

    CInterfaceTrafficCounter& Counter() { return m_counter; }
    int CurrentInterface() const { return m_nInterface; }
    int HistoryLength() { Fit(); return m_nSamples; }
    const std::vector<double>& History() const { return m_history; }
    double ScaleTop() const { return m_dScaleTop; }
    const std::string& ScaleText() const { return m_strScale; }
    int ScalingMode() const { return m_nScaling; }
    double RunningTotalKB() const { return m_dTotalKB; }
    bool TimersRunning() const { return m_bTimers; }

    static std::string ClockLabel(const std::tm& t);  // "%I:%M %p " in the C locale

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void timerEvent(QTimerEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void Sample();
    // The history follows the width (a hidden button gets no resize event).
    void Fit();
    void Draw(QImage& image);
    void StartTimers();
    void StopTimers();
    void SetLabel(int id, const std::string& text);
    CMainDoc* Doc() const { return m_pDoc; }

    bool m_bFirstMinute = true;
    std::time_t m_firstMinute = 0;     // minute number (epoch / 60)
    std::time_t m_lastSampleMinute = -1;
    int m_nRole = 0;
    std::function<void(int)> m_hook;
    CInterfaceTrafficCounter m_counter;
    std::string m_strScale = "0.0 KB/Sec";
    std::string m_strScalingMenu = "local maximum";
    double m_dLastScale = 0, m_dMaxScale = 0, m_dTotalKB = 0;
    QFont m_font;
    QColor m_gridColor {32, 64, 32}, m_backColor {0, 0, 75}, m_highlight {0, 255, 255};
    QImage m_barPattern;
    int m_nSamples = 0;
    std::vector<double> m_history;  // m_nSamples + 1; the last takes the newest sample
    int m_nGridX = 0, m_nGridY = 0;
    int m_nInterface = 0;
    double m_dScaleTop = 0;
    int m_nScaling = 0;  // 0 global maximum, 1 local maximum
    unsigned m_sampleMs = 1000, m_repaintMs = 50;
    QBasicTimer m_sampleTimer, m_repaintTimer;
    bool m_bTimers = false;
    CMainDoc* m_pDoc = nullptr;
};

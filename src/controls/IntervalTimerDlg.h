#pragma once
// The countdown between the passes of interval mode while the main window is visible; when it
// runs out it asks the main window to start monitoring again.
#include "controls/Countdown.h"
#include "platform/Types.h"

#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QTimer;

// The countdown itself, on the monotonic tick (setting the clock cannot stretch it).
class CIntervalCountdown {
public:
    // Resume at the current minute's start plus waitMinutes.
    void Begin(int waitMinutes, double periodSeconds);
    long RemainingSeconds() const;
    // "%.2d:%.2d" of the remaining minutes and seconds.
    static std::string Text(long remaining);
    // 20 - (remaining / period * 20), at least 1; 1 throughout when the period is not positive.
    int Progress(long remaining) const;
private:
    CTrayCountdown m_deadline;  // the same wait as the tray's countdown
    double m_dPeriodSeconds = 0;
};

class CIntervalTimerDlg : public QDialog {
    Q_OBJECT
public:
    explicit CIntervalTimerDlg(QWidget* parent = nullptr);

    int m_nWaitMinutes = 0;
    double m_dPeriodSeconds = 0;

    // Called on OK to restart monitoring (the main window's Start).
    std::function<void()> onResume;

    // Dialog set-up (runs from showEvent the first time; tests may call it directly).
    void OnInitDialog();
    void OnTimer();
    QString RemainingText() const;
    int ProgressPosition() const;
    bool TimerRunning() const;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    CIntervalCountdown m_countdown;
    QLabel* m_pText = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QTimer* m_pTimer = nullptr;
    bool m_bInitialised = false;
    bool m_bAccepted = false;
};

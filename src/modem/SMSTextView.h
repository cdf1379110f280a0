#pragma once
// View 17: dials the paging service and sends one page through the modem terminal.
#include "modem/ModemTerminal.h"
#include "modem/Tap.h"
#include "monitor/CycleParts.h"
#include "platform/Messages.h"

#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <string>

class QPushButton;

enum { IDC_DIAL = 1001, IDC_HANG_UP = 1002, IDC_MODEM_TERMINAL = 1061 };

class CSMSTextView : public QWidget, public IMessageTarget, public IModemPager, public IModemDialogue {
    Q_OBJECT
public:
    explicit CSMSTextView(QWidget* parent = nullptr, const tap::Timing& timing = {});
    ~CSMSTextView() override;

    // First update, once: the terminal (opening the port per its settings), g_pSMSTextView,
    // the alert dispatch's modem pager, the tick timer.
    void OnInitialUpdate(const TerminalSettings& terminal = TerminalSettings::FromProgram());

    bool modemPage(const std::string& pagerId, const std::string& message) override;
    bool PortReady() override;
    // The Dial button: the last page again (nothing when one runs). Resumes no monitoring.
    void OnDial();
    void OnHangUp();
    LRESULT OnModemStep(int newState);
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // IModemDialogue
    bool PageRunning() const override { return m_bPageRunning; }
    int TapStateSent() const override { return m_nTapStateSent; }
    void MarkPageAccepted() override { m_bPageAccepted = true; }
    void SendModemStep(int newState) override { OnModemStep(newState); }
    void LineFailed() override { m_bLineFailed = true; }

    CModemTerminal* Terminal() const { return m_pTerminal; }
    int TapState() const { return m_nTapState; }
    int TimerTicks() const { return m_nTimerTicks; }
    bool PageAccepted() const { return m_bPageAccepted; }
    const tap::Timing& Timing() const { return m_timing; }
    // The id and message of the last page (cleaned), which Dial sends again.
    const std::string& LastPagerId() const { return m_strPagerId; }
    const std::string& LastMessage() const { return m_strMessage; }
    QPushButton* DialButton() const { return m_pDial; }
    QPushButton* HangUpButton() const { return m_pHangUp; }

private:
    bool RunPage();
    void SendStateCommand(int state);
    void Type(const std::string& text, bool masked = false);
    void WaitForNextEvent();
    // The waiting step, once its wait is over.
    void TakeDueStep();
    void OnTick();

    int m_nTapState = 0;
    int m_nTimerId = 1;
    int m_nTimerTicks = 0;
    bool m_bPageRunning = false;
    CModemTerminal* m_pTerminal = nullptr;
    int m_nTapStateSent = 0;
    bool m_bFirstUpdate = false;
    bool m_bPageAccepted = false;
    std::array<bool, 10> m_bStateCommandSent {};

    // One step waits at a time: the state it leads to (-1 none) and when its wait is over.
    int m_nPendingStep = -1;
    std::chrono::steady_clock::time_point m_stepDue;
    bool m_bLineFailed = false;
    bool m_bHangingUp = false;

    int m_nPageTicks = 0;  // from the page's start, never wrapping
    tap::Timing m_timing;
    QTimer m_timer;
    QTimer m_guard;  // bounds each wait of the dialogue loop
    std::string m_strPagerId, m_strMessage;
    QPushButton* m_pDial = nullptr;
    QPushButton* m_pHangUp = nullptr;
    plat::Registry<IModemPager>::Registration m_pagerReg;
};

extern CSMSTextView* g_pSMSTextView;

// The program's creator of view 17; runs its first update.
QWidget* CreateSMSTextView(QWidget* parent);

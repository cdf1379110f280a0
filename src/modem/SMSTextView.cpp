#include "modem/SMSTextView.h"

#include "platform/Fonts.h"
#include "platform/StatusPanes.h"
#include "monitor/PingListView.h"
#include "platform/Messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPushButton>
#include <algorithm>

CSMSTextView* g_pSMSTextView = nullptr;

using plat::Dlu;

CSMSTextView::CSMSTextView(QWidget* parent, const tap::Timing& timing) : QWidget(parent), m_timing(timing)
{
    setObjectName("CSMSTextView");
    setAutoFillBackground(true);
    m_pDial = new QPushButton("Dial", this);
    m_pDial->setGeometry(Dlu(355, 7, 25, 14));
    m_pHangUp = new QPushButton("Hang Up", this);
    m_pHangUp->setGeometry(Dlu(386, 6, 49, 14));
    connect(m_pDial, &QPushButton::clicked, this, [this] { OnDial(); });
    connect(m_pHangUp, &QPushButton::clicked, this, [this] { OnHangUp(); });
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTick(); });
    m_guard.setSingleShot(true);
}

CSMSTextView::~CSMSTextView()
{
    if (g_pSMSTextView == this)
        g_pSMSTextView = nullptr;
}

void CSMSTextView::OnInitialUpdate(const TerminalSettings& terminal)
{
    if (m_bFirstUpdate)
        return;
    m_bFirstUpdate = true;
    m_pTerminal = new CModemTerminal(this, this);
    m_pTerminal->setGeometry(QRect(QPoint(0, 38), QPoint(663, 449)));
    m_pTerminal->show();
    m_pTerminal->Create(terminal);
    g_pSMSTextView = this;
    m_pagerReg = cycle::ModemPagers().Add(this);
    m_timer.start(m_timing.tickPeriodMs);
}

void CSMSTextView::OnTick()
{
    if (++m_nTimerTicks > 10)
        m_nTimerTicks = 0;
    if (m_bPageRunning)
        ++m_nPageTicks;
}

bool CSMSTextView::modemPage(const std::string& pagerId, const std::string& message)
{
    if (m_bPageRunning)
        return false;
    m_strPagerId = tap::CleanText(pagerId);
    m_strMessage = tap::CleanText(message);
    return RunPage();
}

bool CSMSTextView::PortReady() { return m_pTerminal && m_pTerminal->PortReady(); }

void CSMSTextView::OnDial()
{
    if (!m_bPageRunning)
        RunPage();
}

void CSMSTextView::Type(const std::string& text, bool masked)
{
    if (!m_pTerminal)
        return;
    for (unsigned char c : text)
        m_pTerminal->OnChar(c, 1, masked);
}

void CSMSTextView::SendStateCommand(int state)
{
    switch (state) {
    case 0: Type("ath0\r"); break;
    case 1: Type("at\r"); break;
    case 2: Type((g_strModemInit.empty() ? std::string(tap::kDefaultInit) : tap::CleanText(g_strModemInit)) + "\r"); break;
    case 3: Type("atdt" + tap::CleanText(g_strPagerDial) + "\r"); break;
    case 4:
        Type("\r");
        WaitPumpingMessages(static_cast<DWORD>(m_timing.crPauseMs));
        Type("\r");
        break;
    case 5:
        Type(std::string(1, tap::ESC) + "PG1");
        Type(tap::CleanText(g_strPagerPassword), true);  // on the line, not on the screen
        Type("\r");
        break;
    case 6: {
        const std::string block = tap::BlockText(m_strPagerId, m_strMessage);
        Type(std::string(1, tap::STX) + block + std::string(1, tap::ETX) + tap::Checksum(block) + "\r");
        break;
    }
    case 7: Type(std::string(1, tap::EOT) + "\r"); break;
    default: break;
    }
}

void CSMSTextView::WaitForNextEvent()
{
    // Blocks on the event queue: a received byte, a tick or a click wakes it; the guard bounds
    // the block so a closing set from elsewhere, or a step's end, is seen soon.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (g_bAppClosing.load() || m_nTapState > 8 || m_bLineFailed || m_nPageTicks >= m_timing.tickLimit)
        return;
    int blockMs = std::min(100, m_timing.tickPeriodMs);
    if (m_nPendingStep >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_stepDue - std::chrono::steady_clock::now());
        blockMs = static_cast<int>(std::clamp<long long>(left.count() + 1, 0, blockMs));
        if (blockMs == 0)
            return;
    }
    m_guard.start(blockMs);
    if (auto* d = QAbstractEventDispatcher::instance())
        d->processEvents(QEventLoop::WaitForMoreEvents);
    m_guard.stop();
}

bool CSMSTextView::RunPage()
{
    // Nothing would reach a modem: the page fails now rather than by its time limit. The
    // start-up's box told why; the pane says it again.
    if (!PortReady()) {
        if (m_pTerminal)
            SetStatusPane(PANE_MESSAGE, m_pTerminal->OpenFailureText());
        return false;
    }
    m_bPageAccepted = false;
    m_nTapState = 0;
    m_bPageRunning = true;
    m_nTimerTicks = 0;
    m_nPageTicks = 0;
    m_bStateCommandSent.fill(false);
    m_nPendingStep = -1;
    m_bLineFailed = false;
    SetStatusPane(PANE_MESSAGE, "Sending Text Message...");
    {
        plat::PumpingScope pumping;
        do {
            const int state = m_nTapState;
            // Set first: a reply to the first part of a command already counts for its state.
            m_nTapStateSent = state;
            if (state >= 0 && state <= 9 && !m_bStateCommandSent[state]) {
                m_bStateCommandSent[state] = true;
                SendStateCommand(state);
            }
            WaitForNextEvent();
            TakeDueStep();
        } while (!g_bAppClosing.load() && m_nTapState <= 8 && !m_bLineFailed && m_nPageTicks < m_timing.tickLimit);
    }
    m_bPageRunning = false;
    m_nPendingStep = -1;
    OnHangUp();
    SetStatusPane(PANE_MESSAGE, "For Help, press F1");
    if (m_pTerminal) {
        const std::string err = m_pTerminal->TakePendingError();
        if (!err.empty() && !g_bAppClosing.load())
            m_pTerminal->ReportLater(err);
    }
    return m_bPageAccepted;
}

void CSMSTextView::OnHangUp()
{
    // A modem set to hang up on DTR loss (&d2) drops the line before it hears the command. A
    // second Hang Up during the drop adds nothing.
    if (m_bHangingUp)
        return;
    m_bHangingUp = true;
    if (m_pTerminal && m_pTerminal->SerialWnd() && m_pTerminal->SerialWnd()->IsOpen())
        m_pTerminal->SerialWnd()->PulseDtr(1000);
    Type("ath0\r");
    m_nTapState = 10;
    m_bHangingUp = false;
}

LRESULT CSMSTextView::OnModemStep(int newState)
{
    // No wait here: a modem repeating its reply would stack one per line. A line during the
    // wait that goes past the waiting step takes its place; any other is dropped.
    if (!m_bPageRunning || newState <= m_nTapState)
        return 0;
    if (m_nPendingStep < 0) {
        m_nPendingStep = newState;
        m_stepDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timing.stepWaitMs);
    } else if (newState > m_nPendingStep) {
        m_nPendingStep = newState;
    }
    return 0;
}

void CSMSTextView::TakeDueStep()
{
    if (m_nPendingStep < 0 || std::chrono::steady_clock::now() < m_stepDue)
        return;
    if (m_nPendingStep > m_nTapState)
        m_nTapState = m_nPendingStep;
    m_nPendingStep = -1;
}

LRESULT CSMSTextView::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg) {
    case WM_MODEM_STEP:
        return OnModemStep(static_cast<int>(wParam));
    case WM_COMMAND_MSG:
        if (wParam == IDC_DIAL)
            OnDial();
        else if (wParam == IDC_HANG_UP)
            OnHangUp();
        return 0;
    default:
        return 0;
    }
}

QWidget* CreateSMSTextView(QWidget* parent)
{
    auto* view = new CSMSTextView(parent);
    view->OnInitialUpdate();
    return view;
}

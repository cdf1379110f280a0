/*
 * Counts down a wait of whole minutes in a modal dialog and calls onResume when it ends. The wait
 * and the period must be set before the first show, which starts the countdown and a one-second
 * timer. Each timeout reads the time left afresh from the deadline, so a late one does not
 * lengthen the wait. Running out and Enter both end in accept, which calls onResume once and
 * closes the dialog.
 */
#include "controls/IntervalTimerDlg.h"

#include "platform/Format.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

void CIntervalCountdown::Begin(int waitMinutes, double periodSeconds)
{
    m_deadline.Start(waitMinutes);
    m_dPeriodSeconds = periodSeconds;
}

long CIntervalCountdown::RemainingSeconds() const { return m_deadline.RemainingSeconds(); }

std::string CIntervalCountdown::Text(long r) { return MinutesSecondsText(r); }

int CIntervalCountdown::Progress(long r) const
{
    // The negated test also catches a NaN period, which would otherwise reach the cast to int.
    if (!(m_dPeriodSeconds > 0) || !std::isfinite(m_dPeriodSeconds))
        return 1;
    // With a period of 600: 600 left gives 0, raised to 1; 300 gives 10; 15 gives 0.5, cut to 0,
    // so 20.
    const double p = 20.0 - std::trunc(static_cast<double>(r) / m_dPeriodSeconds * 20.0);
    if (p < 1)
        return 1;
    return p > 21 ? 21 : static_cast<int>(p);
}

CIntervalTimerDlg::CIntervalTimerDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Interval Timer");
    setModal(true);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->addWidget(new QLabel("Time remaining :", this));
    m_pText = new QLabel(this);
    m_pText->setAlignment(Qt::AlignCenter);
    QFont f = m_pText->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    m_pText->setFont(f);
    texts->addWidget(m_pText);
    texts->addWidget(new QLabel("until resume pinging...", this));
    top->addLayout(texts);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    m_pProgress = new QProgressBar(this);
    m_pProgress->setTextVisible(false);
    all->addWidget(m_pProgress);
    m_pTimer = new QTimer(this);
    m_pTimer->setInterval(1000);
    connect(m_pTimer, &QTimer::timeout, this, &CIntervalTimerDlg::OnTimer);
}

void CIntervalTimerDlg::showEvent(QShowEvent* e)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(e);
}

void CIntervalTimerDlg::keyPressEvent(QKeyEvent* e)
{
    // No buttons: Enter ends the wait at once as OK, Escape cancels it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CIntervalTimerDlg::OnInitDialog()
{
    m_bInitialised = true;
    m_countdown.Begin(m_nWaitMinutes, m_dPeriodSeconds);
    m_pProgress->setRange(1, 21);
    m_pProgress->setValue(1);
    // The full wait is shown until the first timeout, even if the minute under way makes it
    // shorter.
    m_pText->setText(QString::fromStdString(plat::Format("%.2d:00", m_nWaitMinutes)));
    m_pTimer->start();
}

void CIntervalTimerDlg::OnTimer()
{
    if (!m_pTimer->isActive())
        return;  // already ended
    const long r = m_countdown.RemainingSeconds();
    if (r > 0) {
        m_pText->setText(QString::fromStdString(CIntervalCountdown::Text(r)));
        m_pProgress->setValue(m_countdown.Progress(r));
        return;
    }
    // Stopped first, so no further timeout queues a second accept; the queued call runs after this
    // handler has returned.
    m_pTimer->stop();
    QMetaObject::invokeMethod(this, &CIntervalTimerDlg::accept, Qt::QueuedConnection);
}

void CIntervalTimerDlg::accept()
{
    if (m_bAccepted)
        return;  // Enter and the timer's end may both ask
    // Set before onResume, so an accept that arrives while it runs returns at once.
    m_bAccepted = true;
    m_pTimer->stop();
    m_pText->setText("00:00");
    m_pProgress->setValue(20);
    // The dialog is still open here and is used again afterwards, so the callback must not destroy
    // it.
    if (onResume)
        onResume();
    QDialog::accept();
}

QString CIntervalTimerDlg::RemainingText() const { return m_pText->text(); }
int CIntervalTimerDlg::ProgressPosition() const { return m_pProgress->value(); }
bool CIntervalTimerDlg::TimerRunning() const { return m_pTimer->isActive(); }

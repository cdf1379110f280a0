/*
 * Turns Qt's tray activations into menu pop-ups and commands for the owner. An activation goes to
 * the click logic, which holds a single click back on its timer and reports the outcome through
 * two callbacks that the icon's constructor fills in. The logic knows neither Qt nor the menu, so
 * another timer can drive it.
 */
#include "app/TrayIcon.h"

#include "app/AppIcons.h"
#include "monitor/CommandIds.h"
#include "platform/Messages.h"

#include <QCursor>
#include <QMenu>
#include <QTimer>

namespace {

class QtTrayTimer : public ITrayTimer {
public:
    QtTrayTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_fn)
                m_fn();
        });
    }
    void Start(int ms, std::function<void()> fn) override
    {
        // A new start replaces the callback and restarts the time, so two clicks 200 ms apart give
        // one call, 500 ms after the second.
        m_fn = std::move(fn);
        m_timer.start(ms);
    }
    void Stop() override { m_timer.stop(); }
    bool IsActive() const override { return m_timer.isActive(); }
private:
    QTimer m_timer;
    std::function<void()> m_fn;
};

} // namespace

void CTrayClickLogic::OnLeftButtonDown()
{
    m_pTimer->Start(500, [this] { OnTimer(); });
}

void CTrayClickLogic::OnLeftDoubleClick()
{
    // The click timer is left running; the flag tells OnTimer to swallow that timeout, so the menu
    // does not open over the window.
    m_bDoubleClicked = true;
    if (onOpen)
        onOpen();
}

void CTrayClickLogic::OnRightButtonDown()
{
    if (onShowMenu)
        onShowMenu();
}

void CTrayClickLogic::OnTimer()
{
    m_pTimer->Stop();
    if (m_bDoubleClicked) {
        m_bDoubleClicked = false;
        return;
    }
    if (onShowMenu)
        onShowMenu();
}

// The logic takes a raw pointer to the timer, so m_timer must stay declared before m_logic.
CTrayIcon::CTrayIcon(QObject* owner, QObject* parent)
    : QObject(parent), m_pOwner(owner), m_timer(std::make_unique<QtTrayTimer>()), m_logic(m_timer.get())
{
    m_pMenu = new QMenu();
    auto post = [this](UINT id) {
        return [this, id] { plat::PostMessage(m_pOwner, WM_COMMAND_MSG, id, 0); };
    };
    m_pMenu->addAction("&Open", this, post(ID_TRAY_OPEN));
    m_pMenu->addAction("&About Tolvane...", this, post(ID_APP_ABOUT));
    m_pMenu->addSeparator();
    m_pMenu->addAction("E&xit", this, post(ID_TRAY_EXIT));
    m_logic.onOpen = post(ID_TRAY_OPEN);
    m_logic.onShowMenu = [this] { ShowMenu(); };
}

CTrayIcon::~CTrayIcon()
{
    // Neither the icon nor the menu was given a parent, so both are deleted here.
    delete m_pIcon;
    delete m_pMenu;
}

void CTrayIcon::SetTimer(std::unique_ptr<ITrayTimer> timer)
{
    // This destroys the old timer while the logic still points to it; the logic is therefore
    // rebuilt at once. A rebuilt one has empty callbacks and no remembered double click, so the
    // callbacks are carried over by hand.
    m_timer = std::move(timer);
    auto open = m_logic.onOpen;
    auto menu = m_logic.onShowMenu;
    m_logic = CTrayClickLogic(m_timer.get());
    m_logic.onOpen = open;
    m_logic.onShowMenu = menu;
}

bool CTrayIcon::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void CTrayIcon::Show(const QString& tip)
{
    m_bShown = true;
    if (!TrayAvailable())
        return;
    // Made at the first show and then kept: Remove only hides it, so the signal is connected once.
    if (!m_pIcon) {
        m_pIcon = new QSystemTrayIcon(appicons::App());
        connect(m_pIcon, &QSystemTrayIcon::activated, this, &CTrayIcon::OnActivated);
    }
    m_pIcon->setToolTip(tip);
    m_pIcon->show();
}

void CTrayIcon::Remove()
{
    m_bShown = false;
    if (m_pIcon)
        m_pIcon->hide();
}

void CTrayIcon::ShowMenu()
{
    if (auto* w = qobject_cast<QWidget*>(m_pOwner))
        w->activateWindow();
    m_pMenu->popup(QCursor::pos());
}

void CTrayIcon::OnActivated(QSystemTrayIcon::ActivationReason r)
{
    switch (r) {
    case QSystemTrayIcon::Trigger:
        m_logic.OnLeftButtonDown();
        break;
    case QSystemTrayIcon::DoubleClick:
        m_logic.OnLeftDoubleClick();
        break;
    case QSystemTrayIcon::Context:
        m_logic.OnRightButtonDown();
        break;
    default:
        break;
    }
}

#pragma once
// The notification-area icon: a single click opens its menu after half a second unless a double
// click (which opens the window) came first; the right button opens the menu at once.
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

// The click timer, replaceable so the rule can be driven without waiting.
class ITrayTimer {
public:
    virtual ~ITrayTimer() = default;
    virtual void Start(int ms, std::function<void()> onTimeout) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
};

class CTrayClickLogic {
public:
    explicit CTrayClickLogic(ITrayTimer* timer) : m_pTimer(timer) {}
    std::function<void()> onOpen;      // posts ID_TRAY_OPEN to the owner
    std::function<void()> onShowMenu;  // shows the tray menu

    void OnLeftButtonDown();
    void OnLeftDoubleClick();
    void OnRightButtonDown();
    void OnTimer();
    bool DoubleClicked() const { return m_bDoubleClicked; }
private:
    ITrayTimer* m_pTimer;
    bool m_bDoubleClicked = false;
};

class QMenu;

class CTrayIcon : public QObject {
    Q_OBJECT
public:
    explicit CTrayIcon(QObject* owner, QObject* parent = nullptr);
    ~CTrayIcon() override;

    // Shows the icon with its tool tip (ID_TRAY_HIDE); the window state is the caller's.
    void Show(const QString& tip);
    // Removes the icon (ID_TRAY_OPEN).
    void Remove();
    // The program sits in the tray (between hide and open), also when no tray exists.
    bool IsShown() const { return m_bShown; }
    // A system tray exists to hold the icon.
    static bool TrayAvailable();

    CTrayClickLogic& Clicks() { return m_logic; }
    // The menu "&Open", "&About Tolvane...", "E&xit"; its commands go to the owner.
    QMenu* Menu() const { return m_pMenu; }
    void ShowMenu();
    void SetTimer(std::unique_ptr<ITrayTimer> timer);

private:
    void OnActivated(QSystemTrayIcon::ActivationReason r);
    QObject* m_pOwner;
    std::unique_ptr<ITrayTimer> m_timer;
    CTrayClickLogic m_logic;
    QSystemTrayIcon* m_pIcon = nullptr;
    QMenu* m_pMenu = nullptr;
    bool m_bShown = false;
};

#pragma once
// The navigation pane: the shortcut bar with its three groups, the view switch and the tray icon.
#include "platform/Messages.h"

#include <QPointF>
#include <QString>
#include <QWidget>

class CMainDoc;
class CShortcutBar;
class CTrayIcon;
class CViewSplitter;
class QMainWindow;

class CMainView : public QWidget, public IMessageTarget {
    Q_OBJECT
public:
    CMainView(CViewSplitter* splitter, QWidget* parent = nullptr);
    ~CMainView() override;

    void OnInitialUpdate(CMainDoc* doc, QMainWindow* frame);
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // ID_TRAY_HIDE, ID_TRAY_OPEN, ID_TRAY_EXIT, ID_APP_ABOUT, ID_SHORTCUTBAR_PROPERTIES.
    bool OnCommand(UINT id);

    // The switch on an item click: group by its title, item index.
    void OnItemClick(int group, int item);
    // The view an item shows, or -1 when ignored.
    static int ViewOfItem(const std::string& groupTitle, int item);

    CShortcutBar* ShortcutBar() const { return m_pBar; }
    CTrayIcon* TrayIcon() const { return m_pTray; }
    const QString& Title() const { return m_strTitle; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void OnProperties();

    QMainWindow* m_pFrame = nullptr;
    CMainDoc* m_pDoc = nullptr;
    QString m_strTitle = "Tolvane";
    CTrayIcon* m_pTray = nullptr;
    CShortcutBar* m_pBar = nullptr;
    CViewSplitter* m_pSplitter;
};

extern CMainView* g_pMainView;

// A left-button press and release at pt (client coordinates of target), as a user's click.
void SendLeftClick(QWidget* target, const QPointF& pt);

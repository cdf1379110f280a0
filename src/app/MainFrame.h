#pragma once
// The main window: toolbar, menus, coloured status panes, the splitter with the navigation pane
// and the views, the web server, the one-second timer with the tray countdown and the weekly
// schedule, and the command table with its enable rules.
#include "app/CommandRules.h"
#include "app/FrameTimer.h"
#include "monitor/CycleParts.h"
#include "net/WebServer.h"
#include "platform/Messages.h"

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CFileExportDialog;
class CLockIndicators;
class CMainDoc;
class CMainView;
class CTolvaneApp;
class CViewBase;
class CViewSplitter;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolBar;

class CMainFrame : public QMainWindow, public IMessageTarget, public IIntervalWaitFrame {
    Q_OBJECT
public:
    CMainFrame(CMainDoc* doc, CTolvaneApp* app = nullptr);
    ~CMainFrame() override;

    // Window creation: size and place, toolbar, status bar, menus, then the splitter with the
    // navigation pane and the ping list view. False when a part cannot be made.
    bool Create();
    // The shutdown's step before the frame goes: the timers stop and the views are destroyed.
    void DestroyViews();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Tests the command against its enable rule and runs it; false when it was dropped.
    bool OnCommand(UINT id, CommandSource src = CommandSource::User);
    // The enable rule as the menus and toolbar see it (never consumes anything).
    bool IsCommandEnabled(UINT id, CommandSource src = CommandSource::User) const;
    // A command the program issues itself, queued like a posted WM_COMMAND.
    void PostCommand(UINT id);
    void UpdateCommandUI();

    void StartWebServer();
    void StartCountdown();
    void OnTimerTick();
    LRESULT OnCheckSchedule();

    // Status panes.
    void SetPaneText(int pane, const std::string& text, std::uint32_t rgb);
    std::string PaneText(int pane) const;
    std::uint32_t PaneColor(int pane) const;  // kPaneDefault for the system's text colour

    CViewSplitter* Splitter() const { return m_pSplitter; }
    CMainView* MainView() const { return m_pMainView; }
    CMainDoc* Document() const;
    QAction* Action(UINT id) const;
    QMenu* FileMenu() const { return m_pFileMenu; }
    CWebServer& WebServer() { return m_webServer; }
    CLockIndicators* LockIndicators() const { return m_pLocks.get(); }
    bool IsTimerRunning() const;
    bool IsCountdownActive() const { return m_countdown.IsActive(); }
    bool SaveEnabledOnce() const { return m_bSaveEnabledOnce; }
    // The daily reset: Save enabled once on any view, and the start time shown anew.
    void SetSaveEnabledOnce(bool on) { m_bSaveEnabledOnce = on; }
    void SetRefreshStartTime(bool on) { m_bRefreshStartTime = on; }
    void RebuildRecentMenu();
    void UpdateTitle();

    // Replaceable for tests: runs the export dialog and gives the chosen path (empty: cancelled).
    std::function<std::string(CFileExportDialog&)> runExportDialog;
    // Asks for a configuration file name to open or save (empty: cancelled).
    std::function<std::string(bool forSave)> askConfigPath;

    // The cycle's wait between passes.
    void StopFromFrame() override;
    void IntervalWait(int minutes, int periodSeconds) override;
    int m_nCountdownMinutes = 0;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    plat::Registry<IIntervalWaitFrame>::Registration m_intervalWait;
    void CreateActions();
    void CreateMenus();
    void CreateToolBar();
    void CreateStatusBar();
    QAction* AddAction(UINT id, const QString& text, const QKeySequence& key = {});
    // recentPath: the file a recent-file command opens.
    void Route(UINT id, const std::string& recentPath);
    void OnStart();
    void OnSetup();
    void OnSaveViewAs();
    void OnPrint();
    void OnFileSave(bool askName);
    void OnFileOpen();
    // Opens through the application when there is one, then refreshes the recent menu and title.
    void OpenConfiguration(const std::string& path);
    void OnFileNew();
    void Exit();
    CommandState State() const;
    // The commands of the view kept for that id (null when it has none).
    CViewBase* Commands(int view) const;
    bool WaitUntilStopped(int timeoutMs);

    CMainDoc* m_pDoc;
    CTolvaneApp* m_pApp;
    CWebServer m_webServer;
    CViewSplitter* m_pSplitter = nullptr;
    CMainView* m_pMainView = nullptr;
    QToolBar* m_pToolBar = nullptr;
    QMenu* m_pFileMenu = nullptr;
    std::array<QLabel*, 4> m_panes {};
    std::array<std::uint32_t, 4> m_paneColors {};
    std::unique_ptr<CLockIndicators> m_pLocks;
    std::map<UINT, QAction*> m_actions;
    std::vector<QAction*> m_recentActions;
    QAction* m_pExitAction = nullptr;
    QTimer* m_pTimer = nullptr;
    QTimer* m_pUiTimer = nullptr;

    CFrameTicker m_ticker;
    CTrayCountdown m_countdown;
    bool m_bSaveEnabledOnce = false;
    bool m_bRefreshStartTime = true;
    bool m_bExiting = false;
    bool m_bSplitKeyboard = false;
    // While the Setup sheet is open the schedule check waits for it (a switch would take the
    // sheet's values along); a program Start runs at once, and OK's Save starts it again.
    bool m_bSetupOpen = false;
    bool m_bHeldSchedule = false;
    bool m_bSetupSavePending = false;
    // A save, open or New stops monitoring with a pumping wait; a schedule check run inside it
    // would swap the document under the save, which then writes the other file's settings.
    int m_nDocumentWork = 0;
    // File commands chosen meanwhile, posted again once it ends. A recent file keeps the path
    // its entry named when chosen: the opens queued before it move the list.
    struct DeferredCommand {
        UINT id;
        LPARAM lParam;  // as WM_COMMAND_MSG's
        std::string recentPath;
        bool operator==(const DeferredCommand&) const = default;
    };
    std::vector<DeferredCommand> m_deferredCommands;
    void DeferDocumentCommand(DeferredCommand command);
    void EndDocumentWork();
    // The file entry id of the recent list names now; empty for other commands.
    std::string RecentPath(UINT id) const;
    bool RunCommand(UINT id, CommandSource src, const std::string& recentPath);
    LRESULT RunCommandMessage(UINT id, LPARAM lParam, const std::string& recentPath);
};

extern CMainFrame* g_pMainFrame;

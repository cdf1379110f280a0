/*
 * Runs the main window: it builds the actions, bars, menus and views, and turns commands into work
 * on the document, the views or the monitor. Menu picks and posted messages meet in RunCommand,
 * which holds back document work that would overlap, applies the enable rules and hands on to
 * Route. A one-second timer drives the lock panes, the countdown and the schedule check, while a
 * faster one refreshes the enabled state. Create has to succeed before the views are used, and
 * DestroyViews undoes that part. Command handling and pane updates stay on the UI thread.
 */
#include "app/MainFrame.h"

#include "app/AboutDlg.h"
#include "app/AppIcons.h"
#include "monitor/CommandIds.h"
#include "app/FrameAccess.h"
#include "app/LockIndicators.h"
#include "app/MainView.h"
#include "app/TolvaneApp.h"
#include "app/TrayIcon.h"
#include "app/ViewSplitter.h"
#include "app/ViewTable.h"
#include "controls/FileExportDialog.h"
#include "controls/IntervalTimerDlg.h"
#include "monitor/AppLinks.h"
#include "monitor/MainDoc.h"
#include "monitor/UnattendedFailure.h"
#include "monitor/ViewBase.h"
#include "platform/AppPaths.h"
#include "platform/Files.h"
#include "platform/Format.h"
#include "platform/Notifier.h"
#include "platform/QueuedCall.h"
#include "platform/StatusPanes.h"
#include "platform/UiThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <optional>
#include <utility>

// Set by the constructor and cleared by the destructor of the same frame; the free functions below
// reach the window through it.
CMainFrame* g_pMainFrame = nullptr;

namespace {

// lParam of a WM_COMMAND_MSG: 0 the user, else the program; kUnattended with nobody there.
constexpr LPARAM kByProgram = 1;
// Nonzero like kByProgram, so RunCommandMessage treats such a command as the program's too and
// only adds the failure guards.
constexpr LPARAM kUnattended = 2;

// The default gives the help glyph to any id without a case, so AddAction asks HasGlyph first. A
// new tool icon needs its id in both switches.
ToolGlyph GlyphOf(UINT id)
{
    switch (id) {
    case ID_FILE_NEW: return ToolGlyph::New;
    case ID_FILE_OPEN: return ToolGlyph::Open;
    case ID_FILE_SAVE: return ToolGlyph::Save;
    case ID_EDIT_CUT: return ToolGlyph::Cut;
    case ID_EDIT_COPY: return ToolGlyph::Copy;
    case ID_EDIT_PASTE: return ToolGlyph::Paste;
    case ID_FILE_PRINT: return ToolGlyph::Print;
    case ID_MONITOR_START: return ToolGlyph::Start;
    case ID_MONITOR_STOP: return ToolGlyph::Stop;
    case ID_MONITOR_PING: return ToolGlyph::Ping;
    case ID_MONITOR_CLEAR: return ToolGlyph::Clear;
    case ID_MONITOR_DNS_LOOKUP: return ToolGlyph::DnsLookup;
    case ID_MONITOR_TIME: return ToolGlyph::Time;
    case ID_MONITOR_CUSTOMIZE_GRAPH: return ToolGlyph::CustomizeGraph;
    case ID_MONITOR_SETUP: return ToolGlyph::Setup;
    case ID_APP_ABOUT: return ToolGlyph::About;
    default: return ToolGlyph::ContextHelp;
    }
}

bool HasGlyph(UINT id)
{
    switch (id) {
    case ID_FILE_NEW: case ID_FILE_OPEN: case ID_FILE_SAVE: case ID_EDIT_CUT: case ID_EDIT_COPY:
    case ID_EDIT_PASTE: case ID_FILE_PRINT: case ID_MONITOR_START: case ID_MONITOR_STOP:
    case ID_MONITOR_PING: case ID_MONITOR_CLEAR: case ID_MONITOR_DNS_LOOKUP: case ID_MONITOR_TIME:
    case ID_MONITOR_CUSTOMIZE_GRAPH: case ID_MONITOR_SETUP: case ID_APP_ABOUT: case ID_CONTEXT_HELP:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- access for other parts ----

QObject* MainFrameTarget() { return g_pMainFrame; }

// With no frame the command is dropped, not kept for a later one.
void PostFrameCommand(UINT id)
{
    if (g_pMainFrame)
        g_pMainFrame->PostCommand(id);
}

void PostUnattendedFrameCommand(UINT id)
{
    if (g_pMainFrame)
        plat::PostMessage(g_pMainFrame, WM_COMMAND_MSG, id, kUnattended);
}

// The result is RunCommandMessage's: 1 when the command ran or was put off behind document work, 0
// when its rule refused it. A 1 is therefore no proof that a Save or Open has already happened.
LRESULT SendFrameCommand(UINT id)
{
    return plat::SendMessage(g_pMainFrame, WM_COMMAND_MSG, id, kByProgram, 0);
}

bool IsInTray()
{
    // Each link is tested because the navigation view and its icon may not exist yet; the answer
    // is then false, and IntervalWait takes its dialog path.
    return g_pMainView && g_pMainView->TrayIcon() && g_pMainView->TrayIcon()->IsShown();
}

// ---- the frame ----

CMainFrame::CMainFrame(CMainDoc* doc, CTolvaneApp* app) : m_pDoc(doc), m_pApp(app)
{
    g_pMainFrame = this;
    m_paneColors.fill(kPaneDefault);
    setWindowIcon(appicons::App());
    // The two dialogs are function members, so they can be replaced without changing the commands
    // that use them. Both return an empty string when the user cancels, and the callers stop on
    // that.
    runExportDialog = [](CFileExportDialog& dlg) {
        return dlg.exec() == QDialog::Accepted ? dlg.GetPathName() : std::string();
    };
    askConfigPath = [this](bool forSave) {
        const QString filter = "Tolvane Files (*.tln)";
        QString dir = QString::fromStdString(plat::DirName(plat::ConfigPath()));
        const QString f = forSave ? QFileDialog::getSaveFileName(this, "Save As", dir, filter)
                                  : QFileDialog::getOpenFileName(this, "Open", dir, filter);
        std::string path = f.toStdString();
        // Only the base name is searched for a dot, so a dotted directory does not count:
        // "/etc/x.d/office" becomes "/etc/x.d/office.tln", while "office.cfg" keeps its own
        // ending.
        if (forSave && !path.empty() && plat::BaseName(path).find('.') == std::string::npos)
            path += ".tln";
        return path;
    };
}

CMainFrame::~CMainFrame()
{
    m_intervalWait.Reset();
    if (m_pTimer)
        m_pTimer->stop();
    // Connections end before the views they report to go away.
    m_webServer.Stop();
    // Tested first so that a frame going away does not clear the pointer of another that has since
    // taken its place.
    if (g_pMainFrame == this)
        g_pMainFrame = nullptr;
}

// Null before Create has made the splitter and after DestroyViews, and also when ViewCommandsOf
// gives nothing for the view, so callers test the result before they use it.
CViewBase* CMainFrame::Commands(int view) const
{
    UI_THREAD_ONLY();
    return m_pSplitter ? ViewCommandsOf(m_pSplitter->View(view)) : nullptr;
}

CMainDoc* CMainFrame::Document() const { return m_pDoc; }

// The timers and the event filter go first, so that neither a tick nor a key press reaches the
// frame while its views are being deleted. Clearing the pointers afterwards makes Commands, Route
// and eventFilter skip their view work from then on.
void CMainFrame::DestroyViews()
{
    if (m_pUiTimer)
        m_pUiTimer->stop();
    if (m_pTimer)
        m_pTimer->stop();
    qApp->removeEventFilter(this);
    // Takes the splitter back from QMainWindow, which owns its central widget, so that the delete
    // below is the only one.
    if (m_pSplitter)
        takeCentralWidget();
    delete m_pSplitter;  // the navigation pane and every view
    m_pSplitter = nullptr;
    m_pMainView = nullptr;
}

bool CMainFrame::Create()
{
    // 866 by 487, centred on the screen.
    resize(866, 487);
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->geometry();
        // On a 1920 by 1080 screen this gives x = (1920 - 866) / 2 = 527 and y = (1080 - 487) / 2
        // = 296, rounded down.
        move((r.width() - 866) / 2, (r.height() - 487) / 2);
    }
    // The actions come first: the toolbar and the menus fetch them with m_actions[id], which would
    // insert a null entry for an id not yet added.
    CreateActions();
    CreateToolBar();
    CreateStatusBar();
    CreateMenus();

    m_pSplitter = new CViewSplitter(this);
    m_pMainView = new CMainView(m_pSplitter, m_pSplitter);
    m_pSplitter->SetNavigationPane(m_pMainView);
    // On failure Create stops before the refresh timer and the event filter are set up; the
    // splitter stays in its member, where DestroyViews can delete it.
    if (!m_pSplitter->CreateFirstView(VIEW_PING_LIST, m_pDoc))
        return false;
    setCentralWidget(m_pSplitter);
    m_pMainView->OnInitialUpdate(m_pDoc, this);
    // A view change alters which commands apply, so the actions are refreshed at once instead of
    // up to 250 ms later with the timer below.
    connect(m_pSplitter, &CViewSplitter::viewShown, this, [this] { UpdateCommandUI(); });

    m_intervalWait = cycle::IntervalWaitFrames().Add(this);

    m_pUiTimer = new QTimer(this);
    m_pUiTimer->setInterval(250);
    connect(m_pUiTimer, &QTimer::timeout, this, &CMainFrame::UpdateCommandUI);
    m_pUiTimer->start();
    qApp->installEventFilter(this);
    UpdateCommandUI();
    UpdateTitle();
    return true;
}

// The action carries its command id into OnCommand as a user command, so the enable rule is tested
// again when it fires, even if the action still looked enabled. It is also stored in m_actions,
// from which the menus, the toolbar and UpdateCommandUI take it.
QAction* CMainFrame::AddAction(UINT id, const QString& text, const QKeySequence& key)
{
    auto* a = new QAction(text, this);
    if (!key.isEmpty())
        a->setShortcut(key);
    if (HasGlyph(id))
        a->setIcon(appicons::Tool(GlyphOf(id)));
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id, CommandSource::User); });
    m_actions[id] = a;
    return a;
}

QAction* CMainFrame::Action(UINT id) const
{
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateActions()
{
    AddAction(ID_FILE_NEW, "&New", QKeySequence("Ctrl+N"));
    AddAction(ID_FILE_OPEN, "&Open...", QKeySequence("Ctrl+O"));
    AddAction(ID_FILE_SAVE, "&Save", QKeySequence("Ctrl+S"));
    AddAction(ID_FILE_SAVE_VIEW_AS, "Save &As...");
    AddAction(ID_FILE_PRINT, "&Print...", QKeySequence("Ctrl+P"));
    AddAction(ID_FILE_PRINT_SETUP, "P&rint Setup...");
    m_pExitAction = AddAction(ID_APP_EXIT, "E&xit");
    QAction* undo = AddAction(ID_EDIT_UNDO, "&Undo", QKeySequence("Ctrl+Z"));
    // setShortcuts replaces the key given to AddAction, so the first key is listed again beside
    // the second. The clipboard actions below do the same.
    undo->setShortcuts({QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")});
    QAction* cut = AddAction(ID_EDIT_CUT, "Cu&t", QKeySequence("Ctrl+X"));
    cut->setShortcuts({QKeySequence("Ctrl+X"), QKeySequence("Shift+Del")});
    QAction* copy = AddAction(ID_EDIT_COPY, "&Copy", QKeySequence("Ctrl+C"));
    copy->setShortcuts({QKeySequence("Ctrl+C"), QKeySequence("Ctrl+Ins")});
    QAction* paste = AddAction(ID_EDIT_PASTE, "&Paste", QKeySequence("Ctrl+V"));
    paste->setShortcuts({QKeySequence("Ctrl+V"), QKeySequence("Shift+Ins")});
    QAction* tb = AddAction(ID_VIEW_TOOLBAR, "&Toolbar");
    tb->setCheckable(true);
    tb->setChecked(true);
    QAction* sb = AddAction(ID_VIEW_STATUS_BAR, "&Status Bar");
    sb->setCheckable(true);
    sb->setChecked(true);
    AddAction(ID_WINDOW_SPLIT, "&Tolvane Bar");
    AddAction(ID_MONITOR_START, "&Start");
    AddAction(ID_MONITOR_STOP, "S&top");
    AddAction(ID_MONITOR_PING, "&Ping");
    AddAction(ID_MONITOR_CLEAR, "&Clear");
    AddAction(ID_MONITOR_DNS_LOOKUP, "&DNS Lookup...");
    AddAction(ID_MONITOR_TIME, "&Time...");
    AddAction(ID_MONITOR_CUSTOMIZE_GRAPH, "Customize &Graph...");
    AddAction(ID_MONITOR_SETUP, "S&etup...");
    AddAction(ID_HELP_FINDER, "&Help Topics");
    AddAction(ID_APP_ABOUT, "&About tolvane...");
    AddAction(ID_CONTEXT_HELP, "Help", QKeySequence("Shift+F1"));
    AddAction(ID_HELP, "Help", QKeySequence("F1"));
    AddAction(ID_NEXT_PANE, "Next Pane", QKeySequence("F6"));
    AddAction(ID_PREV_PANE, "Previous Pane", QKeySequence("Shift+F6"));
    for (UINT id : {ID_CONTEXT_HELP, ID_HELP, ID_NEXT_PANE, ID_PREV_PANE, ID_EDIT_UNDO})
        addAction(m_actions[id]);  // accelerators that are not all on a menu
}

void CMainFrame::CreateMenus()
{
    QMenuBar* mb = menuBar();
    m_pFileMenu = mb->addMenu("&File");
    for (UINT id : {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_VIEW_AS})
        m_pFileMenu->addAction(m_actions[id]);
    m_pFileMenu->addSeparator();
    m_pFileMenu->addAction(m_actions[ID_FILE_PRINT]);
    m_pFileMenu->addAction(m_actions[ID_FILE_PRINT_SETUP]);
    m_pFileMenu->addSeparator();
    // The four recent-file actions are made once and stay in the menu; RebuildRecentMenu only
    // changes their text and visibility. Their ids run on from ID_FILE_MRU_FILE1, which the range
    // tests and RecentPath's index depend on. They are not in m_actions, so UpdateCommandUI leaves
    // them alone.
    for (int i = 0; i < 4; ++i) {
        auto* a = new QAction(this);
        const UINT id = ID_FILE_MRU_FILE1 + i;
        connect(a, &QAction::triggered, this, [this, id] { OnCommand(id, CommandSource::User); });
        m_recentActions.push_back(a);
        m_pFileMenu->addAction(a);
    }
    m_pFileMenu->addSeparator();
    m_pFileMenu->addAction(m_pExitAction);
    QMenu* edit = mb->addMenu("&Edit");
    edit->addAction(m_actions[ID_EDIT_UNDO]);
    edit->addSeparator();
    for (UINT id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE})
        edit->addAction(m_actions[id]);
    QMenu* view = mb->addMenu("&View");
    for (UINT id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_WINDOW_SPLIT})
        view->addAction(m_actions[id]);
    QMenu* mon = mb->addMenu("&Monitor");
    for (UINT id : {ID_MONITOR_START, ID_MONITOR_STOP, ID_MONITOR_PING, ID_MONITOR_CLEAR})
        mon->addAction(m_actions[id]);
    mon->addSeparator();
    for (UINT id : {ID_MONITOR_DNS_LOOKUP, ID_MONITOR_TIME})
        mon->addAction(m_actions[id]);
    mon->addSeparator();
    for (UINT id : {ID_MONITOR_CUSTOMIZE_GRAPH, ID_MONITOR_SETUP})
        mon->addAction(m_actions[id]);
    QMenu* help = mb->addMenu("&Help");
    help->addAction(m_actions[ID_HELP_FINDER]);
    help->addSeparator();
    help->addAction(m_actions[ID_APP_ABOUT]);
    // Refreshes the enabled state just before a menu opens, so the user does not see one left from
    // the last timer tick.
    for (QMenu* m : {m_pFileMenu, edit, view, mon, help})
        connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    RebuildRecentMenu();
}

// Called after a file is opened or saved to bring the menu in line with the application's list.
// Without an application the list counts as empty and all entries are hidden.
void CMainFrame::RebuildRecentMenu()
{
    const std::vector<std::string> entries = m_pApp ? m_pApp->RecentFiles().Entries() : std::vector<std::string> {};
    for (int i = 0; i < static_cast<int>(m_recentActions.size()); ++i) {
        QAction* a = m_recentActions[i];
        if (i < static_cast<int>(entries.size())) {
            // The first entry reads "&1 " and the path, which makes 1 its access key. The path is
            // filled in last, so a "%1" inside a file name is not taken for a placeholder.
            a->setText(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(entries[i])));
            a->setVisible(true);
        } else {
            a->setVisible(false);
        }
    }
}

void CMainFrame::CreateToolBar()
{
    m_pToolBar = addToolBar("Toolbar");
    m_pToolBar->setObjectName("toolbar");
    m_pToolBar->setIconSize(QSize(16, 15));
    m_pToolBar->setMovable(true);
    // A 0 in this list stands for a separator; the other values must already have an action from
    // CreateActions.
    const UINT layout[] = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, 0, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, 0,
                           ID_FILE_PRINT, 0, ID_MONITOR_START, ID_MONITOR_STOP, ID_MONITOR_PING, ID_MONITOR_CLEAR,
                           ID_MONITOR_DNS_LOOKUP, ID_MONITOR_TIME, 0, ID_MONITOR_CUSTOMIZE_GRAPH, ID_MONITOR_SETUP, 0,
                           ID_APP_ABOUT, ID_CONTEXT_HELP};
    for (UINT id : layout) {
        if (id == 0)
            m_pToolBar->addSeparator();
        else
            m_pToolBar->addAction(m_actions[id]);
    }
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar* sb = statusBar();
    // The first width is not used: pane 0 is added with stretch 1 and takes the room that the
    // fixed panes leave.
    const int widths[4] = {0, 158, 90, 85};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(i == 0 ? "For Help, press F1" : " ", sb);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        if (i == 0) {
            sb->addWidget(l, 1);
        } else {
            l->setFixedWidth(widths[i]);
            sb->addPermanentWidget(l);
        }
        m_panes[i] = l;
    }
    // Made after the four panes, so the lock panes are added to the right of them.
    m_pLocks = std::make_unique<CLockIndicators>(sb);
}

// Keeps the colour beside the label, so that PaneColor can return the number without reading it
// back from the style sheet. A pane number outside 0 to 3, or a pane not yet created, is ignored.
void CMainFrame::SetPaneText(int pane, const std::string& text, std::uint32_t rgb)
{
    UI_THREAD_ONLY();
    if (pane < 0 || pane >= 4 || !m_panes[pane])
        return;
    m_paneColors[pane] = rgb;
    QLabel* l = m_panes[pane];
    // A pane is one line: a line break at the end would grow the bar, and the window with it.
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    l->setText(QString::fromStdString(line));
    // The default colour removes the style sheet, so the pane follows the palette again. Any other
    // value is written as six hex digits with leading zeros: 0x8000 becomes "#008000".
    if (rgb == kPaneDefault)
        l->setStyleSheet(QString());
    else
        l->setStyleSheet(QString("color: #%1;").arg(rgb & 0xFFFFFF, 6, 16, QChar('0')));
}

std::string CMainFrame::PaneText(int pane) const
{
    return pane >= 0 && pane < 4 && m_panes[pane] ? m_panes[pane]->text().toStdString() : std::string();
}

std::uint32_t CMainFrame::PaneColor(int pane) const { return pane >= 0 && pane < 4 ? m_paneColors[pane] : 0; }

void CMainFrame::UpdateTitle()
{
    const std::string path = plat::ConfigPath();
    const std::string name = path.empty() ? "Untitled" : plat::BaseName(path);
    setWindowTitle(QString::fromStdString(name + " - Tolvane"));
}

// A snapshot taken afresh for each test. With no document the view counts as 0, and with no
// monitor nothing is running; the save-once flag is copied, so a change to it has to be written
// back by the caller.
CommandState CMainFrame::State() const
{
    CommandState s;
    CMainDoc* doc = Document();
    s.view = doc ? doc->m_nCurrentView : 0;
    const IMonitorControl* m = Monitor();
    s.running = m && m->IsMonitoring();
    s.saveEnabledOnce = m_bSaveEnabledOnce;
    return s;
}

bool CMainFrame::IsCommandEnabled(UINT id, CommandSource src) const
{
    if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_FILE4)
        return true;
    return CCommandRules::IsEnabled(id, State(), src);
}

// Tests as the user would be tested: Start is greyed away from the ping list, although the program
// may still issue it there. Actions that are not gated keep the state they have.
void CMainFrame::UpdateCommandUI()
{
    const CommandState s = State();
    for (auto& [id, action] : m_actions)
        if (CCommandRules::IsGated(id))
            action->setEnabled(CCommandRules::IsEnabled(id, s, CommandSource::User));
}

void CMainFrame::PostCommand(UINT id) { plat::PostMessage(this, WM_COMMAND_MSG, id, kByProgram); }

LRESULT CMainFrame::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    UI_THREAD_ONLY();
    switch (msg) {
    case WM_COMMAND_MSG:
        // The path behind a recent-file id is looked up here, before the command runs, and travels
        // with it from then on.
        return RunCommandMessage(static_cast<UINT>(wParam), lParam, RecentPath(static_cast<UINT>(wParam)));
    case WM_CHECK_SCHEDULE:
        return OnCheckSchedule();
    default:
        return 0;
    }
}

LRESULT CMainFrame::RunCommandMessage(UINT id, LPARAM lParam, const std::string& recentPath)
{
    // The daily reset's posted save: nobody there, and, like the reset's logs, quiet.
    std::optional<UnattendedFailures> unattended;
    std::optional<PaneOnlyFailures> quiet;
    if (lParam == kUnattended) {
        unattended.emplace();
        quiet.emplace();
    }
    // Any nonzero lParam means the program. The guards above last until this call returns, so they
    // cover the command and what it does before returning, but not what it posts for later.
    return RunCommand(id, lParam ? CommandSource::Program : CommandSource::User, recentPath) ? 1 : 0;
}

// Empty for ids outside the recent range or without an application; Route then opens nothing. The
// index counts from 0, so ID_FILE_MRU_FILE3 reads entry 2.
std::string CMainFrame::RecentPath(UINT id) const
{
    if (id < ID_FILE_MRU_FILE1 || id > ID_FILE_MRU_FILE4 || !m_pApp)
        return {};
    return m_pApp->RecentFiles().Entry(static_cast<int>(id - ID_FILE_MRU_FILE1));
}

bool CMainFrame::OnCommand(UINT id, CommandSource src) { return RunCommand(id, src, RecentPath(id)); }

// Returns true when the command ran or was deferred, and false only when its rule refused it. The
// deferral comes before the rule test, so a Save that is put off does not use up the save-once
// flag yet.
bool CMainFrame::RunCommand(UINT id, CommandSource src, const std::string& recentPath)
{
    UI_THREAD_ONLY();
    const bool documentWork = id == ID_FILE_SAVE || id == ID_FILE_SAVE_AS || id == ID_FILE_NEW ||
                              id == ID_FILE_OPEN || (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_FILE4);
    if (documentWork && m_nDocumentWork > 0) {
        // Chosen inside a save's or open's pumping wait, it would replace or rename the document
        // under that work, which then goes on with the path it captured. It runs once the work
        // is done, tested by its rule then.
        DeferDocumentCommand({id,
                              UnattendedFailures::Active()   ? kUnattended
                              : src == CommandSource::Program ? kByProgram
                                                              : 0,
                              recentPath});
        return true;
    }
    if (CCommandRules::IsGated(id)) {
        CommandState s = State();
        const bool admitted = CCommandRules::AdmitForExecution(id, s, src);
        // AdmitForExecution changed only the copy, so the flag is stored back here, before Route
        // runs the command. Without this one Setup would allow any number of Saves.
        m_bSaveEnabledOnce = s.saveEnabledOnce;
        if (!admitted)
            return false;
    }
    // While the count is up, other document commands are deferred and schedule checks are held. It
    // must come down through EndDocumentWork, which is what releases them.
    if (documentWork)
        ++m_nDocumentWork;
    Route(id, recentPath);
    if (documentWork)
        EndDocumentWork();
    UpdateCommandUI();
    return true;
}

void CMainFrame::DeferDocumentCommand(DeferredCommand command)
{
    // The same choice made twice while waiting runs once.
    if (std::find(m_deferredCommands.begin(), m_deferredCommands.end(), command) == m_deferredCommands.end())
        m_deferredCommands.push_back(std::move(command));
}

void CMainFrame::EndDocumentWork()
{
    if (--m_nDocumentWork > 0)
        return;
    // The commands and the check that arrived meanwhile run once the document is whole again,
    // in the order they came; a command that starts work again holds back those after it.
    const auto deferred = std::exchange(m_deferredCommands, {});
    // When the application is closing, the commands taken out above are simply dropped.
    if (g_bAppClosing.load())
        return;
    // Queued rather than called, so they start after the present work has returned to the event
    // loop. They go through RunCommandMessage again and so meet their rule, their source and the
    // document count afresh. The member list was emptied first, which lets a command be deferred a
    // second time without mixing with this batch.
    for (const DeferredCommand& c : deferred)
        plat::QueueCall(this, [this, c] { RunCommandMessage(c.id, c.lParam, c.recentPath); });
    // While the Setup sheet is open the flag is left standing, and OnSetup posts the check when
    // the sheet closes. Otherwise the exchange clears it, so several held checks become one.
    if (!m_bSetupOpen && std::exchange(m_bHeldSchedule, false))
        plat::PostMessage(this, WM_CHECK_SCHEDULE, 0, 0);
}

// Carries out a command that RunCommand has let through and tests no enable rule itself, so
// calling it directly would skip both the rules and the deferral.
void CMainFrame::Route(UINT id, const std::string& recentPath)
{
    CMainDoc* doc = Document();
    const int view = doc ? doc->m_nCurrentView : 0;
    switch (id) {
    case ID_MONITOR_START:
        OnStart();
        break;
    case ID_MONITOR_STOP:
        // The stop is only posted: monitoring may still run when this returns, which is why
        // OnCheckSchedule goes on to WaitUntilStopped.
        if (IMonitorControl* m = Monitor())
            plat::PostMessage(m->MessageTarget(), WM_PING_STOP, 0, 0);
        break;
    case ID_MONITOR_PING:
        if (IMonitorControl* m = Monitor())
            m->PingSelected();
        break;
    case ID_MONITOR_CLEAR:
        if (CViewBase* v = Commands(view))
            v->OnClear();
        break;
    case ID_MONITOR_DNS_LOOKUP:
        RunFrameTool(FrameTool::DnsLookup);
        break;
    case ID_MONITOR_TIME:
        RunFrameTool(FrameTool::TimeLookup);
        break;
    case ID_MONITOR_CUSTOMIZE_GRAPH:
        if (m_pSplitter)
            plat::PostMessage(m_pSplitter->View(view), WM_CUSTOMIZE_CHART, 0, 0);
        break;
    case ID_MONITOR_SETUP:
        OnSetup();
        break;
    case ID_FILE_SAVE_VIEW_AS:
        OnSaveViewAs();
        break;
    case ID_FILE_PRINT:
        OnPrint();
        break;
    case ID_EDIT_COPY:
        // Sent to the host editor by name, not to the current view; the rules admit the clipboard
        // commands only while that editor is on show.
        if (CViewBase* v = Commands(VIEW_EDIT_PING_INFO))
            v->OnEditCopy();
        break;
    case ID_EDIT_CUT:
        if (CViewBase* v = Commands(VIEW_EDIT_PING_INFO))
            v->OnEditCut();
        break;
    case ID_EDIT_PASTE:
        if (CViewBase* v = Commands(VIEW_EDIT_PING_INFO))
            v->OnEditPaste();
        break;
    case ID_FILE_SAVE: {
        // Setup's OK Save stops what a program Start began while the sheet was open (the
        // countdown's end, the reset's restart): that starts again after it.
        const IMonitorControl* m = Monitor();
        // Read before the save, because afterwards the running state would no longer tell. The
        // exchange stands first, so the pending mark is used up even when nothing is running and
        // cannot cause a restart after some later Save.
        const bool restart = std::exchange(m_bSetupSavePending, false) && m && m->IsMonitoring();
        OnFileSave(false);
        if (restart && !g_bAppClosing.load()) {
            m_bRefreshStartTime = true;  // the reload emptied the start time
            PostCommand(ID_MONITOR_START);
        }
        break;
    }
    case ID_FILE_SAVE_AS:
        OnFileSave(true);
        break;
    case ID_FILE_NEW:
        OnFileNew();
        break;
    case ID_FILE_OPEN:
        OnFileOpen();
        break;
    case ID_FILE_PRINT_SETUP: {
        QPrinter printer;
        QPageSetupDialog dlg(&printer, this);
        dlg.exec();
        break;
    }
    case ID_APP_EXIT:
        Exit();
        break;
    case ID_APP_ABOUT:
        ShowAboutBox(this);
        break;
    case ID_TRAY_HIDE:
    case ID_TRAY_OPEN:
    case ID_TRAY_EXIT:
    case ID_SHORTCUTBAR_PROPERTIES:
        if (m_pMainView)
            m_pMainView->OnCommand(id);
        break;
    // isHidden, not isVisible: a bar of a hidden window is not visible, yet not hidden either.
    case ID_VIEW_TOOLBAR:
        m_pToolBar->setHidden(!m_pToolBar->isHidden());
        m_actions[ID_VIEW_TOOLBAR]->setChecked(!m_pToolBar->isHidden());
        break;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setHidden(!statusBar()->isHidden());
        m_actions[ID_VIEW_STATUS_BAR]->setChecked(!statusBar()->isHidden());
        break;
    case ID_WINDOW_SPLIT:
        // The arrow keys now move the bar; Enter or Escape ends.
        m_bSplitKeyboard = true;
        SetPaneText(PANE_MESSAGE, "For Help, press F1", kPaneDefault);
        break;
    case ID_NEXT_PANE:
    case ID_PREV_PANE:
        // There are only two sides to move between, so both commands do the same: focus inside the
        // navigation pane goes to the view stack, otherwise to the navigation pane.
        if (m_pSplitter && m_pMainView) {
            if (m_pMainView->isAncestorOf(QApplication::focusWidget()))
                m_pSplitter->Stack()->setFocus();
            else
                m_pMainView->setFocus();
        }
        break;
    case ID_HELP_FINDER:
    case ID_CONTEXT_HELP:
    case ID_HELP:
    case ID_DEFAULT_HELP:
        // There is no help file.
        break;
    default:
        if (id >= ID_FILE_MRU_FILE1 && id <= ID_FILE_MRU_FILE4 && m_pApp && !recentPath.empty())
            OpenConfiguration(recentPath);
        break;
    }
}

// Posts the start to the monitor and, before that, decides on the start-time pane. With the
// continuous loop on, the pane takes a new time at each start; otherwise it does so only when
// m_bRefreshStartTime asks, once, and in other cases keeps what it shows.
void CMainFrame::OnStart()
{
    IMonitorControl* m = Monitor();
    // The rule already refuses Start while running; this also covers a direct call.
    if (m && m->IsMonitoring())
        return;
    CMainDoc* doc = Document();
    if (doc && IsOn(doc->m_settings.m_strContinuousLoop)) {
        SetPaneText(PANE_START_TIME, CMainDoc::GetDateTimeString(true), kPaneDefault);
    } else if (m_bRefreshStartTime) {
        m_bRefreshStartTime = false;
        SetPaneText(PANE_START_TIME, CMainDoc::GetDateTimeString(true), kPaneDefault);
    }
    if (m)
        plat::PostMessage(m->MessageTarget(), WM_PING_START, 0, 0);
}

// Runs the Setup sheet and, on OK, posts a Save, which the save-once flag admits whatever view is
// on show. While the sheet is open, schedule checks are only noted, so no other configuration is
// loaded under it.
void CMainFrame::OnSetup()
{
    m_bSaveEnabledOnce = true;
    m_bSetupOpen = true;
    m_bHeldSchedule = false;
    const bool ok = RunFrameTool(FrameTool::Setup);
    m_bSetupOpen = false;
    // A Save made while the sheet was open (the daily reset's) may have spent the flag.
    m_bSaveEnabledOnce = ok;  // a cancelled Setup leaves no Save behind
    if (ok) {
        // Tells the Save in Route that it comes from Setup, so it restarts monitoring if that was
        // running. The mark is set before the post, so it is in place when the Save arrives.
        m_bSetupSavePending = true;
        PostCommand(ID_FILE_SAVE);
    }
    // The schedule check that waited for the sheet runs after the Save.
    if (!g_bAppClosing.load() && m_bHeldSchedule)
        plat::PostMessage(this, WM_CHECK_SCHEDULE, 0, 0);
    m_bHeldSchedule = false;
}

void CMainFrame::OnSaveViewAs()
{
    CMainDoc* doc = Document();
    const int view = doc ? doc->m_nCurrentView : 0;
    if (view == VIEW_EDIT_PING_INFO) {
        // Saving this view means saving the configuration itself. The command is posted so that it
        // passes through RunCommand and counts as document work, which a direct OnFileSave call
        // from here would not.
        PostCommand(ID_FILE_SAVE_AS);
        return;
    }
    // The two graph views are exported as a picture, the others as a text log; the choice sets
    // both the filter and the suggested name.
    const bool image = view == VIEW_REALTIME_GRAPH || view == VIEW_BANDWIDTH;
    CFileExportDialog dlg("Save As", image ? "Graphic File (*.bmp)" : "Log File (*.log)",
                          image ? "untitled.bmp" : "untitled.log", this);
    const std::string config = plat::ConfigPath();
    if (plat::FileExists(config))
        dlg.SetInitialDirectory(plat::DirName(config));
    const std::string path = runExportDialog ? runExportDialog(dlg) : std::string();
    if (path.empty())
        return;
    if (CViewBase* v = Commands(view))
        v->OnSaveAs(path);
}

void CMainFrame::OnPrint()
{
    CMainDoc* doc = Document();
    if (CViewBase* v = Commands(doc ? doc->m_nCurrentView : 0))
        v->OnPrint();
}

// Saves to the open configuration's path, or asks for a name when askName is set or there is no
// path yet. A cancelled dialog or a failed save leaves the recent list and the title as they were.
void CMainFrame::OnFileSave(bool askName)
{
    CMainDoc* doc = Document();
    if (!doc)
        return;
    std::string path = askName ? std::string() : plat::ConfigPath();
    if (path.empty()) {
        if (UnattendedFailures::Active()) {
            // A file name needs someone to give it.
            ReportNotice("save:untitled", "The configuration is not saved: it has no file name.");
            return;
        }
        path = askConfigPath ? askConfigPath(true) : std::string();
        if (path.empty())
            return;
    }
    if (!doc->OnSaveDocument(path))
        return;  // the failure was reported; the recent list keeps its order
    if (m_pApp)
        m_pApp->AddToRecentFileList(plat::ConfigPath());
    RebuildRecentMenu();
    UpdateTitle();
}

void CMainFrame::StopFromFrame() { OnCommand(ID_MONITOR_STOP, CommandSource::Program); }

// Waits out the pause between two runs. In the tray the countdown does it, shown in the message
// pane and ended by OnTimerTick; otherwise a dialog does. Both lead to a posted ID_MONITOR_START,
// but only the dialog uses periodSeconds.
void CMainFrame::IntervalWait(int minutes, int periodSeconds)
{
    if (IsInTray()) {
        m_nCountdownMinutes = minutes;
        StartCountdown();
        return;
    }
    CIntervalTimerDlg dlg(this);
    dlg.onResume = [this] { PostCommand(ID_MONITOR_START); };
    dlg.m_nWaitMinutes = minutes;
    dlg.m_dPeriodSeconds = periodSeconds;
    // exec returns only when the dialog has closed, so dlg may live on the stack.
    dlg.exec();
}

void CMainFrame::OnFileOpen()
{
    const std::string path = askConfigPath ? askConfigPath(false) : std::string();
    if (!path.empty())
        OpenConfiguration(path);
}

// Shared by Open, the recent list and the schedule. It does not raise the document count itself;
// RunCommand does so for the first two and OnCheckSchedule for the last, and a new caller would
// have to as well.
void CMainFrame::OpenConfiguration(const std::string& path)
{
    if (m_pApp)
        m_pApp->OpenDocumentFile(path);
    else if (CMainDoc* doc = Document())
        doc->OnOpenDocument(path);
    RebuildRecentMenu();
    UpdateTitle();
}

void CMainFrame::OnFileNew()
{
    if (CMainDoc* doc = Document()) {
        doc->OnNewDocument();
        // With the path empty the title shows "Untitled", and the next Save asks for a name
        // instead of writing over the file that was open before.
        plat::SetConfigPath("");
    }
    UpdateTitle();
}

void CMainFrame::Exit()
{
    // Set before close(), which calls closeEvent directly; without it the window would only go to
    // the tray.
    m_bExiting = true;
    close();
}

void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (!m_bExiting) {
        // The close box hides the window in the tray.
        e->ignore();
        if (m_pMainView)
            m_pMainView->OnCommand(ID_TRAY_HIDE);
        return;
    }
    if (CMainDoc* doc = Document())
        doc->SetModifiedFlag(FALSE);  // Exit never asks to save
    e->accept();
    if (m_pApp)
        m_pApp->RequestExit();  // the application runs the shutdown once every loop has ended
    else
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

// Installed on the application, so it sees key presses meant for any widget. It acts only after
// ID_WINDOW_SPLIT; the keys it uses are swallowed, and the rest go on to their widget.
bool CMainFrame::eventFilter(QObject* o, QEvent* e)
{
    if (m_bSplitKeyboard && e->type() == QEvent::KeyPress && m_pSplitter) {
        auto* k = static_cast<QKeyEvent*>(e);
        QList<int> sizes = m_pSplitter->sizes();
        if (sizes.size() == 2 && (k->key() == Qt::Key_Left || k->key() == Qt::Key_Right)) {
            // Eight pixels a press: sizes 200 and 660 become 208 and 652 on Right, 192 and 668 on
            // Left. Neither side is asked to go below 0.
            const int step = k->key() == Qt::Key_Left ? -8 : 8;
            sizes[0] = std::max(0, sizes[0] + step);
            sizes[1] = std::max(0, sizes[1] - step);
            m_pSplitter->setSizes(sizes);
            return true;
        }
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) {
            m_bSplitKeyboard = false;
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}

// ---- web server and timer ----

void CMainFrame::StartWebServer()
{
    // Starts the web server if the settings want it, shows the outcome in the panes, and starts
    // the one-second timer in every case, so the countdown and the schedule work without a server.
    // With no document, default settings are used.
    CMainDoc* doc = Document();
    const CConfigSettings empty;
    const CConfigSettings& s = doc ? doc->m_settings : empty;
    const bool remote = IsOn(s.m_strRemote);
    // Before the accept thread runs, so no request is served from the working directory.
    m_webServer.SetRootDirectory(plat::ProgramDirectory().c_str());
    if (IsOn(s.m_strWebServer)) {
        const long port = plat::ParseLong(s.m_strWebPortNum);
        // A port outside 1..65535 cannot be listened on: it fails like a taken port.
        const bool ok = port >= 1 && port <= 65535 && !m_webServer.IsListening() &&
                        m_webServer.Listen(static_cast<int>(port), 5) == 0 && m_webServer.StartAcceptThread() == 0;
        if (ok) {
            SetPaneText(PANE_HTTP, "HTTP  OK", kPaneGreen);
            if (remote)
                SetPaneText(PANE_REMOTE, "Remote OK", kPaneGreen);
        } else {
            // Listening may have begun before the accept thread failed to start, so it is ended
            // here.
            if (m_webServer.IsListening())
                m_webServer.StopAcceptThread();
            SetPaneText(PANE_HTTP, "HTTP  Failed", kPaneRed);
            if (remote)
                SetPaneText(PANE_REMOTE, "Remote Failed", kPaneRed);
            plat::MessageBeep();
        }
    } else if (remote) {
        // Remote access needs the web server, so with that switched off it is shown as failed.
        SetPaneText(PANE_REMOTE, "Remote Failed", kPaneRed);
        plat::MessageBeep();
    }
    // Created on the first call only; a later call restarts the same timer and does not connect
    // OnTimerTick twice.
    if (!m_pTimer) {
        m_pTimer = new QTimer(this);
        m_pTimer->setInterval(1000);
        connect(m_pTimer, &QTimer::timeout, this, &CMainFrame::OnTimerTick);
    }
    m_pTimer->start();
}

bool CMainFrame::IsTimerRunning() const { return m_pTimer && m_pTimer->isActive(); }

void CMainFrame::StartCountdown() { m_countdown.Start(m_nCountdownMinutes); }

void CMainFrame::OnTimerTick()
{
    // The lock panes need no document, so they come before the test below. Without a document the
    // ticker does not count, which delays its first schedule check.
    if (m_pLocks)
        m_pLocks->Update();
    if (!Document())
        return;
    const TickActions a = m_ticker.Tick(m_countdown, plat::Clock().Now());
    if (a.countdownShown)
        SetPaneText(PANE_MESSAGE, a.paneText, kPaneDefault);
    // Posted as a program command, so the start is admitted on any view as long as nothing is
    // running.
    if (a.postStart)
        PostCommand(ID_MONITOR_START);
    if (a.checkSchedule)
        plat::PostMessage(this, WM_CHECK_SCHEDULE, 0, 0);
}

// Polls in steps of 20 ms and handles messages in between, so 5000 means at most 250 rounds. Only
// the steps are counted, so slow handlers can stretch the real time. True means that monitoring
// has stopped or there is no monitor; closing the application gives false.
bool CMainFrame::WaitUntilStopped(int timeoutMs)
{
    auto running = [] {
        const IMonitorControl* m = Monitor();
        return m && m->IsMonitoring();
    };
    for (int waited = 0; running() && waited < timeoutMs; waited += 20) {
        if (g_bAppClosing.load())
            return false;
        WaitPumpingMessages(20);
    }
    return !running();
}

LRESULT CMainFrame::OnCheckSchedule()
{
    // Loading now would replace the document under the open sheet or under a running save or open.
    // The check is noted, and OnSetup or EndDocumentWork posts it again.
    if (m_bSetupOpen || m_nDocumentWork > 0) {
        m_bHeldSchedule = true;
        return 0;
    }
    CMainDoc* doc = Document();
    if (!doc || doc->m_settings.m_strSchedCurrent != "N")
        return 0;
    const int d = ChooseScheduleEntry(doc->m_settings, plat::Clock().Now(),
                                      [](const std::string& p) { return plat::IsRegularFile(p); });
    if (d < 0)
        return 0;
    const std::string path = ScheduleFilePath(doc->m_settings.m_strSchedFilename[d]);
    // The check comes back every hour, so without this test a configuration already open would be
    // stopped and reloaded each time.
    if (IsSameConfiguration(plat::ConfigPath(), path))
        return 0;
    SetPaneText(PANE_MESSAGE, "Loading Configuration File...", kPaneDefault);
    OnCommand(ID_MONITOR_STOP, CommandSource::Program);
    WaitUntilStopped(5000);
    doc->SetModifiedFlag(FALSE);
    {
        // A file that cannot be taken leaves the open one, and monitoring goes on with it.
        UnattendedFailures unattended;
        // Raised by hand, because OpenConfiguration is called here without RunCommand. Document
        // commands that arrive during the load are then deferred, and EndDocumentWork queues them.
        ++m_nDocumentWork;
        OpenConfiguration(path);
        EndDocumentWork();
    }
    // Runs directly, so it comes ahead of the commands EndDocumentWork has just queued. As a
    // program command it does not depend on the view on show.
    OnCommand(ID_MONITOR_START, CommandSource::Program);
    return 0;
}

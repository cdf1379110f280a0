/*
 * Fills a shortcut bar with groups of entries and turns a click on an entry into a view shown by
 * the splitter, while a second path of command ids drives the tray icon, the about box and the
 * bar's properties. A click goes from group title and item index through ViewOfItem to a view
 * number, which is then recorded in the document. OnInitialUpdate supplies the document and the
 * frame; before it, clicks still switch views, but nothing is recorded and the tray commands leave
 * the window alone.
 */
#include "app/MainView.h"

#include "app/AboutDlg.h"
#include "app/AppIcons.h"
#include "monitor/CommandIds.h"
#include "app/FrameAccess.h"
#include "app/TrayIcon.h"
#include "app/ViewSplitter.h"
#include "controls/ShortcutBar.h"
#include "controls/ShortcutBarPropertiesDlg.h"
#include "monitor/MainDoc.h"

#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QVBoxLayout>

// Set by OnInitialUpdate rather than by the constructor, so it stays null until the pane's first
// update.
CMainView* g_pMainView = nullptr;

namespace {

// The position in this table is the view number, so moving an entry makes it open another view.
// The constructor's loop counts on 16 entries here.
const char* const kMainItems[] = {"Ping List", "Failed Request", "Statistics", "Real-Time Graph",
                                  "Network Traffic", "Bandwidth", "Alert", "Failed Trace route",
                                  "Edit Ping Info", "Telnet", "Trace route", "Who Is", "Finger",
                                  "IP Config", "Network Connections", "IP Statistics"};
const char* const kAnalysisItems[] = {"Ping List", "Failed Request", "Statistics", "Real-Time Graph",
                                      "Network Traffic", "Bandwidth", "Alert Chart", "Failed Trace route",
                                      "Edit Ping Info"};
// Entry i stands for view 9 + i, the offset also used for its icon and in ViewOfItem: Finger, at
// index 3, is view 12.
const char* const kToolItems[] = {"Telnet", "Trace route", "WhoIs", "Finger", "IP Config",
                                  "Network Connections", "IP Statistics"};

} // namespace

void SendLeftClick(QWidget* target, const QPointF& pt)
{
    QMouseEvent press(QEvent::MouseButtonPress, pt, target->mapToGlobal(pt), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    // On release the left button is no longer held, hence NoButton as the held state, while it is
    // still named as the button that caused the event.
    QMouseEvent release(QEvent::MouseButtonRelease, pt, target->mapToGlobal(pt), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

CMainView::CMainView(CViewSplitter* splitter, QWidget* parent) : QWidget(parent), m_pSplitter(splitter)
{
    m_pTray = new CTrayIcon(this, this);
    m_pBar = new CShortcutBar(this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(m_pBar);
    // Groups in this order on the bar, filled Main, Analysis, Tool.
    const int gMain = m_pBar->AddGroup("Main");
    // ViewOfItem compares this title literally; under another title the group's items would map
    // from view 0 instead of 9.
    const int gTool = m_pBar->AddGroup("Tool");
    const int gAnalysis = m_pBar->AddGroup("Analysis");
    m_pBar->SetIconSize(gMain, 32, 16);
    for (int i = 0; i < 16; ++i)
        m_pBar->AddItem(gMain, kMainItems[i], appicons::View(i, 32));
    m_pBar->ExpandGroup(gMain);
    m_pBar->SetIconSize(gAnalysis, 32, 16);
    for (int i = 0; i < 9; ++i)
        m_pBar->AddItem(gAnalysis, kAnalysisItems[i], appicons::View(i, 32));
    m_pBar->SetIconSize(gTool, 32, 16);
    for (int i = 0; i < 7; ++i)
        m_pBar->AddItem(gTool, kToolItems[i], appicons::View(9 + i, 32));
    connect(m_pBar, &CShortcutBar::itemClicked, this, &CMainView::OnItemClick);
    connect(m_pBar, &CShortcutBar::propertiesRequested, this, [this] { OnCommand(ID_SHORTCUTBAR_PROPERTIES); });
}

CMainView::~CMainView()
{
    // Another pane may have taken the pointer over since, so it is cleared only while it still
    // names this one.
    if (g_pMainView == this)
        g_pMainView = nullptr;
}

void CMainView::OnInitialUpdate(CMainDoc* doc, QMainWindow* frame)
{
    m_pDoc = doc;
    if (frame && frame != m_pFrame)
        frame->installEventFilter(this);
    m_pFrame = frame;
    g_pMainView = this;
}

bool CMainView::eventFilter(QObject* o, QEvent* e)
{
    // A window back on show by any means (the task bar's restore of the window that stood in
    // for the tray, the window manager) is out of the tray, as after ID_TRAY_OPEN.
    if (o == m_pFrame && (e->type() == QEvent::Show || e->type() == QEvent::WindowStateChange) &&
        m_pTray->IsShown() && m_pFrame->isVisible() && !m_pFrame->isMinimized())
        m_pTray->Remove();
    // The event is only observed, never consumed, so the frame still handles it as usual.
    return QWidget::eventFilter(o, e);
}

int CMainView::ViewOfItem(const std::string& groupTitle, int item)
{
    if (item < 0)
        return -1;
    // Main and Analysis items are view numbers already. Tool item 2 gives view 11; Tool item 7
    // would give 16, past the last view, and is ignored.
    const int view = groupTitle == "Tool" ? 9 + item : item;
    return view > 15 ? -1 : view;
}

void CMainView::OnItemClick(int group, int item)
{
    const int view = ViewOfItem(m_pBar->GroupTitle(group), item);
    if (view < 0 || !m_pSplitter)
        return;
    m_pSplitter->ShowView(0, 1, view, 100, 100);
    if (m_pDoc)
        m_pDoc->m_nCurrentView = view;
    if (view == VIEW_TELNET) {
        // Places the terminal's cursor.
        if (QWidget* w = m_pSplitter->View(VIEW_TELNET)) {
            w->setFocus();
            SendLeftClick(w, QPointF(300, 10));
        }
    }
}

LRESULT CMainView::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_COMMAND_MSG)
        return OnCommand(static_cast<UINT>(wParam)) ? 1 : 0;
    return 0;
}

bool CMainView::OnCommand(UINT id)
{
    QMainWindow* frame = m_pFrame;
    switch (id) {
    case ID_TRAY_HIDE:
        m_pTray->Show(m_strTitle);
        if (frame) {
            // Without a system tray the window is minimised instead, and the tray state kept.
            if (CTrayIcon::TrayAvailable())
                frame->hide();
            else
                frame->showMinimized();
            frame->update();
        }
        return true;
    case ID_TRAY_OPEN:
        m_pTray->Remove();
        if (frame) {
            frame->showNormal();
            frame->update();
            frame->raise();
            frame->activateWindow();
        }
        return true;
    case ID_TRAY_EXIT:
        PostFrameCommand(ID_APP_EXIT);
        return true;
    case ID_APP_ABOUT:
        ShowAboutBox(frame ? static_cast<QWidget*>(frame) : this);
        return true;
    case ID_SHORTCUTBAR_PROPERTIES:
        OnProperties();
        return true;
    default:
        // An id not handled here is reported as false, which OnMessage passes back as 0.
        return false;
    }
}

void CMainView::OnProperties()
{
    CShortcutBarPropertiesDlg dlg(m_pBar, this);
    dlg.exec();
}

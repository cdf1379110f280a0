#include "app/TolvaneApp.h"

#include "monitor/CommandIds.h"
#include "app/MainFrame.h"
#include "app/MainView.h"
#include "app/AppWiring.h"
#include "app/SingleInstance.h"
#include "app/StartupChoice.h"
#include "app/ViewSplitter.h"
#include "app/ViewTable.h"
#include "app/AppIcons.h"
#include "controls/Splash.h"
#include "monitor/AppLinks.h"
#include "monitor/MainDoc.h"
#include "monitor/ViewBase.h"
#include "platform/AppPaths.h"
#include "platform/Files.h"
#include "platform/Notifier.h"
#include "tools/NetReports.h"

#include <QApplication>
#include <cstdio>

CTolvaneApp* theApp = nullptr;

CTolvaneApp::CTolvaneApp() { theApp = this; }

CTolvaneApp::~CTolvaneApp()
{
    ExitInstance();
    if (theApp == this)
        theApp = nullptr;
}

const std::vector<int>& CTolvaneApp::StartupViewOrder()
{
    static const std::vector<int> order = {15, 14, 17, 16, 13, 5, 4, 9, 12, 11, 7, 10, 8, 6, 3, 2, 1, 0};
    return order;
}

bool CTolvaneApp::InitInstance(const StartupOptions& opt)
{
    m_nExitCode = 0;
    // One program per user: a later start hands "open" to the first one and ends.
    m_pInstance = std::make_unique<CSingleInstance>(opt.runtimeDir);
    switch (m_pInstance->Claim()) {
    case CSingleInstance::Role::Secondary:
        m_pInstance.reset();
        return false;
    case CSingleInstance::Role::Failed:
        std::fprintf(stderr, "tolvane: %s\n", m_pInstance->Error().c_str());
        m_pInstance.reset();
        m_nExitCode = 1;
        return false;
    case CSingleInstance::Role::Primary:
        m_pInstance->onOpenRequest = [this] { return OnOpenRequest(); };
        break;
    }

    QCoreApplication::setOrganizationName("Morvath Software");
    QCoreApplication::setApplicationName("Tolvane");
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);  // the window hides in the tray
    m_recent.ReadList();

    if (opt.showSplash) {
        m_pSplash = std::make_unique<CSplashThread>();
        m_pSplash->SetBitmap(appicons::SplashPicture);
        m_pSplash->Start();
    }

    m_pDoc = std::make_unique<CMainDoc>();
    m_pFrame = std::make_unique<CMainFrame>(m_pDoc.get(), this);
    if (!m_pFrame->Create()) {
        plat::MessageBox("Failed to create the main window.", "Tolvane", plat::MB_ICONERROR);
        m_nExitCode = 1;
        return false;
    }
    WireFrame(*m_pFrame);
    QApplication::processEvents();

    if (!ChooseConfiguration(opt)) {
        m_nExitCode = 1;
        return false;
    }
    // Rewrites that a crash or a kill cut short left their temporary files; nothing writes yet.
    plat::RemoveStaleTempFiles({plat::ProgramDirectory(), plat::DirName(plat::ConfigPath()),
                                m_pDoc->m_settings.m_strLogFileDir});
    // From here a later start's request to show the window is served, also while start-up
    // still runs (a message box of the first page write may be waiting for the user).
    m_pInstance->SetReady();

    CViewSplitter* splitter = m_pFrame->Splitter();
    // The reports are typed once the window is up: a big connection table must not hold it.
    CNetReportView::HoldFirstReports();
    if (CViewBase* first = ViewCommandsOf(splitter->PaneView()))
        first->OnInitialUpdate();
    for (int id : StartupViewOrder()) {
        splitter->ShowView(0, 1, id, 100, 100);
        QApplication::processEvents();  // keeps the splash painting
    }
    m_pDoc->m_nCurrentView = VIEW_PING_LIST;

    m_pFrame->StartWebServer();
    if (IMonitorControl* m = Monitor())
        plat::SendMessage(m->MessageTarget(), WM_WRITE_WEB_PAGES, 0, 0, 0);
    if (m_pSplash)
        m_pSplash->HideSplash();

    if (IsOn(m_pDoc->m_settings.m_strAutoStart)) {
        // A window that was asked for meanwhile stays on show.
        if (!m_bOpenRequested)
            m_pFrame->OnCommand(ID_TRAY_HIDE, CommandSource::Program);
        m_pFrame->OnCommand(ID_MONITOR_START, CommandSource::Program);
    } else {
        m_pFrame->OnCommand(ID_TRAY_OPEN, CommandSource::Program);
        // Selects the first row of the ping list.
        if (QWidget* list = splitter->View(VIEW_PING_LIST)) {
            QWidget* area = list->findChild<QWidget*>("qt_scrollarea_viewport");
            SendLeftClick(area ? area : list, QPointF(20, 10));
        }
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { CNetReportView::ReleaseFirstReports(); }, Qt::QueuedConnection);
    return true;
}

bool CTolvaneApp::ChooseConfiguration(const StartupOptions& opt)
{
    const StartupChoice c = ChooseStartupConfiguration(m_recent, plat::ProgramDirectory());
    if (c.fromRecent) {
        if (OnOpenRecentFile(0))
            return true;
    } else if (!c.path.empty()) {
        plat::SetConfigPath(c.path);
        if (OpenDocumentFile(c.path))
            return true;
    } else {
        std::string text = "Error! File Not Found - TOLVANE.TLK";
        plat::MessageBox(text, "Tolvane", plat::MB_OK);
        // Only now does the command line decide: a file named there (start-up ends when it
        // cannot be opened), or a new document.
        for (const std::string& a : opt.args) {
            if (a.empty() || a[0] == '-')
                continue;
            return OpenDocumentFile(a);
        }
    }
    // Nothing could be opened: carry on with an empty document rather than none.
    return m_pDoc->OnNewDocument() == TRUE;
}

bool CTolvaneApp::OpenDocumentFile(const std::string& path)
{
    if (!m_pDoc)
        return false;
    const std::string abs = plat::AbsolutePath(path);
    if (!m_pDoc->OnOpenDocument(abs))
        return false;
    AddToRecentFileList(plat::ConfigPath());
    if (m_pFrame)
        m_pFrame->UpdateTitle();
    return true;
}

bool CTolvaneApp::OnOpenRecentFile(int i)
{
    const std::string path = m_recent.Entry(i);
    if (path.empty())
        return false;
    return OpenDocumentFile(path);
}

void CTolvaneApp::AddToRecentFileList(const std::string& path)
{
    if (path.empty())
        return;
    m_recent.Add(path);
    m_recent.WriteList();
    if (m_pFrame)
        m_pFrame->RebuildRecentMenu();
}

bool CTolvaneApp::OnOpenRequest()
{
    if (!m_pFrame)
        return false;
    m_bOpenRequested = true;
    m_pFrame->OnCommand(ID_TRAY_OPEN, CommandSource::Program);
    m_pFrame->raise();
    m_pFrame->activateWindow();
    return m_pFrame->isVisible() && !m_pFrame->isMinimized();
}

void CTolvaneApp::RequestExit()
{
    m_session.Close();
    QCoreApplication::exit(0);
}

void CTolvaneApp::ExitInstance()
{
    if (m_pFrame || m_pDoc)
        m_session.Close();
    if (m_pSplash)
        m_pSplash->HideSplash();
    m_pSplash.reset();
    if (IMonitorControl* m = Monitor())
        m->StopAndWait();
    if (m_pFrame) {
        m_pFrame->WebServer().Stop();
        m_pFrame->DestroyViews();
    }
    m_pFrame.reset();
    // A start-up that never reached its event loop leaves no report held.
    CNetReportView::ReleaseFirstReports();
    m_pDoc.reset();  // its end clears the open-document pointer
    m_pInstance.reset();
}

#pragma once
// The application: one instance per user, the recent-file list, the choice of the configuration
// file, the start-up order of the window and its eighteen views, and the About box.
#include "app/RecentFiles.h"
#include "platform/Messages.h"

#include <memory>
#include <string>
#include <vector>

class CMainDoc;
class CMainFrame;
class CSingleInstance;
class CSplashThread;

struct StartupOptions {
    std::vector<std::string> args;  // command-line arguments after the program name
    std::string runtimeDir;         // single-instance socket and lock; empty for the user's own
    bool showSplash = true;
};

class CTolvaneApp {
public:
    CTolvaneApp();
    ~CTolvaneApp();

    // The start-up; false ends the program with ExitCode().
    bool InitInstance(const StartupOptions& opt);
    // The shutdown, in order: closing is set (every pumping wait, pending send and worker ends),
    // the cycle stops (bounded), the web server stops, then the views, the frame and the
    // document go. Runs once; the destructor runs it too.
    void ExitInstance();
    // Exit, the window's close-to-quit, SIGTERM and SIGINT: closing is set at once and every
    // event loop (a message box's too) ends; ExitInstance follows once they have unwound.
    void RequestExit();
    bool IsClosing() const { return m_session.Closed(); }
    int ExitCode() const { return m_nExitCode; }

    // Opens the file as the document and puts it first in the recent list; false when the
    // open failed (the document is then unchanged).
    bool OpenDocumentFile(const std::string& path);
    // Opens entry i of the recent list; a missing file is reported by the open and stays listed.
    bool OnOpenRecentFile(int i);
    void AddToRecentFileList(const std::string& path);
    CRecentFileList& RecentFiles() { return m_recent; }

    // The view order of start-up: ends with the ping list.
    static const std::vector<int>& StartupViewOrder();

    CMainFrame* MainFrame() const { return m_pFrame.get(); }
    CMainDoc* Document() const { return m_pDoc.get(); }
    CSingleInstance* Instance() const { return m_pInstance.get(); }

private:
    bool ChooseConfiguration(const StartupOptions& opt);
    bool OnOpenRequest();

    plat::AppSession m_session;  // first in, last out: closing is cleared only after all else
    CRecentFileList m_recent;
    std::unique_ptr<CSingleInstance> m_pInstance;
    std::unique_ptr<CSplashThread> m_pSplash;
    std::unique_ptr<CMainDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pFrame;
    int m_nExitCode = 0;
    bool m_bOpenRequested = false;  // a later start asked for the window: start-up keeps it shown
};

extern CTolvaneApp* theApp;

#pragma once
// Whois, view 11: the form with its bar and the reply view below it. A query runs on the
// view's worker while the UI thread pumps, one at a time; its reply is typed into the view,
// where the keywords are coloured. The failed-trace list asks the view synchronously and
// reads g_strWhoIsResult; the trace flushes the view to the "whois" log after each trace.
#include "platform/Messages.h"
#include "platform/Registry.h"
#include "platform/SocketClient.h"
#include "platform/Worker.h"
#include "tools/ColorRichView.h"
#include "tools/OneAtATime.h"
#include "tools/ReportForm.h"
#include "tools/ToolForm.h"
#include "tools/ToolTargets.h"

#include <cstddef>
#include <memory>
#include <string>

// The bounds of one exchange with a whois server (tests scale them).
struct WhoIsBounds {
    int connectSec = 20;
    int idleMs = 10000;                 // silence that ends the reply
    int totalMs = 60000;                // the whole reply
    std::size_t maxBytes = 1u << 20;    // the whole reply
    std::size_t maxLines = 30000;       // the reply's lines shown and kept
};

// The query as it goes out: its first 255 bytes, cut at its first CR or LF.
std::string WhoIsQueryText(const std::string& query);
// The text shown for a connection's result code; empty for success and for closing.
std::string WhoIsErrorText(int code);

// The socket kit's client asking one whois server; the worker's wake-up is its abort.
class CWhoIsClient : public CUT_WSClient {
public:
    // Connects to server:port, sends the query as one line and appends the reply, as it comes,
    // until the server closes, the idle or total bound passes, the size bound is reached or the
    // abort fires. The connection's result code (0 when connected).
    int Query(const std::string& server, int port, const std::string& query, std::string& reply,
              const WhoIsBounds& bounds);
};

class CWhoIsView : public CColorRichView, public IMessageTarget, public IWhoIsQuery, public IWhoIsFlush {
    Q_OBJECT
public:
    explicit CWhoIsView(QWidget* parent = nullptr);
    ~CWhoIsView() override;

    void OnInitialUpdate();
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // WM_WHOIS_START: wParam 0 (posted by the form) runs after a query in progress; wParam 1
    // is QueryWhoIs.
    void OnWhoIsStart(WPARAM wParam);
    // One query of g_strWhoIsName (else of g_strWhoIsIP's name), returning once its reply is
    // in g_strWhoIsResult and the view; a query in progress ends first.
    void QueryWhoIs() override;
    void FlushWhoIsLog() override { FlushToLog(); }
    // The reverse lookup of a dotted address; empty otherwise or when it gives nothing.
    std::string GetQueryFromAddress(const std::string& ip) const;

    // The WhoIsServer setting as it was when the view was made.
    std::string m_strServer;
    int m_nPort = 43;
    WhoIsBounds m_bounds;
    TargetLookups m_lookups;

    // Queries answered (or failed) since construction; one is running now.
    int QueryCount() const { return m_nQueries; }
    bool IsQuerying() const { return m_requests.Busy(); }

private:
    struct Target {
        std::string name, ip;
    };
    struct Job;
    void RunQuery(const Target& t);

    plat::Worker m_worker;
    OneAtATime<Target> m_requests;
    int m_nQueries = 0;
    plat::Registry<IWhoIsQuery>::Registration m_queryReg;
    plat::Registry<IWhoIsFlush>::Registration m_flushReg;
};

class CWhoIsFormView : public CReportFormView {
    Q_OBJECT
public:
    explicit CWhoIsFormView(QWidget* parent = nullptr);
    void OnStart() override;
    CWhoIsView* WhoIsView() const { return m_pView; }
    TargetLookups m_lookups;

protected:
    QWidget* CreateChildList() override;

private:
    CWhoIsView* m_pView = nullptr;
};

extern CWhoIsView* g_pWhoIsView;

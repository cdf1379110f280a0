/*
 * Asks a whois server about a name and shows the reply in a text view. The form's Start arrives as
 * WM_WHOIS_START, and another tool calls QueryWhoIs through the registry; both end in RunQuery.
 * That runs a CWhoIsClient on the worker, with a shared Job carrying the input there and the reply
 * back, then fills g_strWhoIsResult and the view. Messages are pumped meanwhile, so one query can
 * be asked for inside another.
 */
#include "tools/WhoIs.h"

#include "monitor/MainDoc.h"
#include "platform/LineEnds.h"
#include "platform/Notifier.h"
#include "platform/StatusPanes.h"
#include "platform/UtErr.h"

#include <algorithm>

CWhoIsView* g_pWhoIsView = nullptr;

namespace {

constexpr std::size_t kTextMax = 255;
constexpr int kJoinMs = 3000;

// A4 less the half-inch margins, at the screen's resolution: where the printed page wraps.
int PrinterLineWidth(const QWidget& w) { return static_cast<int>((8.27 - 1.0) * w.logicalDpiX()); }

} // namespace

// The length is cut to 255 first and the line end looked for in what is left:
// "example.net\r\nmore" goes out as "example.net".
std::string WhoIsQueryText(const std::string& query)
{
    std::string q = query.substr(0, std::min(query.size(), kTextMax));
    // One line goes out: a query never carries a line of its own to the server.
    const size_t end = q.find_first_of("\r\n");
    if (end != std::string::npos)
        q.resize(end);
    return q;
}

std::string WhoIsErrorText(int code)
{
    switch (code) {
    case UTE_CONNECT_TIMEOUT: return "WhoIs Time out";
    case UTE_SOCK_ALREADY_OPEN: return "WhoIs Socket in use";
    case UTE_SOCK_CREATE_FAILED: return "WhoIs Socket failed";
    case UTE_CONNECT_FAILED:
    case UTE_CONNECT_REJECTED:
    case UTE_SOCK_CONNECT_FAILED: return "WhoIs Connection failed";
    case UTE_INVALID_ADDRESS: return "WhoIs Invalid address";
    // An empty text makes RunQuery show the reply, which it clears for a nonzero code, so the view
    // stays blank for these.
    default: return "";  // success, closing and the rest
    }
}

// The result speaks for the connection alone. Once connected it is 0, even if the line could not
// be sent; reply then stays as the caller passed it.
int CWhoIsClient::Query(const std::string& server, int port, const std::string& query, std::string& reply,
                        const WhoIsBounds& bounds)
{
    const std::string host = server.substr(0, std::min(server.size(), kTextMax));
    const int rc = OpenConnection(port, host, bounds.connectSec);
    if (rc != 0)
        return rc;
    const std::string q = WhoIsQueryText(query);
    if (SendLine(q, static_cast<int>(q.size()), 260) > 0) {
        ReceiveReply(reply, bounds.idleMs, bounds.totalMs, bounds.maxBytes);
        // The line limit is applied after receiving, to a reply already bounded in time and bytes.
        plat::KeepLines(reply, bounds.maxLines);
    }
    Disconnect();
    return 0;
}

// ---------------------------------------------------------------- the view

// One query's own state, shared with its worker body.
struct CWhoIsView::Job {
    std::string server, query, reply, error;
    int port = 43;
    WhoIsBounds bounds;
};

CWhoIsView::CWhoIsView(QWidget* parent) : CColorRichView(ReportKind::WhoIs, parent), m_lookups(SystemLookups())
{
    setObjectName("CWhoIsView");
    TakeNoTyping();
    if (g_pMainDoc)
        m_strServer = g_pMainDoc->m_settings.m_strWhoIsServer;
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setLineWrapColumnOrWidth(PrinterLineWidth(*this));
    m_queryReg = WhoIsQueries().Add(this);
    m_flushReg = WhoIsFlushes().Add(this);
}

CWhoIsView::~CWhoIsView()
{
    // Deregistered first, so no tool can reach the view through the registries while the worker is
    // being stopped.
    m_queryReg.Reset();
    m_flushReg.Reset();
    m_worker.RequestStop();
    m_worker.Join(kJoinMs);
    if (g_pWhoIsView == this)
        g_pWhoIsView = nullptr;
}

void CWhoIsView::OnInitialUpdate() { g_pWhoIsView = this; }

LRESULT CWhoIsView::OnMessage(UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_WHOIS_START)
        OnWhoIsStart(wParam);
    return 0;
}

void CWhoIsView::OnWhoIsStart(WPARAM wParam)
{
    if (wParam == 1) {
        QueryWhoIs();
        return;
    }
    // The target is taken from the globals now, so a later change to them does not alter a request
    // that has to wait.
    m_requests.Post(Target {g_strWhoIsName, g_strWhoIsIP}, [this](const Target& t) { RunQuery(t); });
}

// Runs the query directly, not through Post, because its caller reads g_strWhoIsResult as soon as
// it returns.
void CWhoIsView::QueryWhoIs()
{
    OneAtATime<Target>::Scope scope(m_requests);
    RunQuery({g_strWhoIsName, g_strWhoIsIP});
}

std::string CWhoIsView::GetQueryFromAddress(const std::string& ip) const
{
    std::string name;
    if (!CUT_WSClient::IsDottedAddress(ip) || !m_lookups.nameOf || !m_lookups.nameOf(ip, name))
        return "";
    return name;
}

void CWhoIsView::RunQuery(const Target& t)
{
    if (g_bAppClosing.load())
        return;
    setFocus();
    const std::string query = !t.name.empty() ? t.name : GetQueryFromAddress(t.ip);
    // Looking up the name pumps messages, so closing may have begun since the test at the top.
    if (query.empty() || g_bAppClosing.load())
        return;
    SetStatusPane(PANE_MESSAGE, "Searching...", kPaneDefault);
    SetText("Searching...\r\n");
    // Shared ownership keeps the strings alive for as long as the worker body holds them, even
    // after this method has returned.
    auto job = std::make_shared<Job>();
    job->server = m_strServer;
    job->query = query;
    job->port = m_nPort;
    job->bounds = m_bounds;
    // One exchange at a time: a query this call was made inside of finishes its exchange first.
    while (m_worker.Alive() && !g_bAppClosing.load())
        WaitPumpingMessages(5);
    // Captures the job and not this, so the body never touches the view from the worker thread.
    RunPumping(m_worker, [job](plat::Worker& w) {
        CWhoIsClient client;
        client.SetAbortWake(&w.Wake());
        const int rc = client.Query(job->server, job->port, job->query, job->reply, job->bounds);
        job->error = WhoIsErrorText(rc);
        if (rc != 0)
            job->reply.clear();
    });
    if (g_bAppClosing.load()) {
        // Given up: the placeholder is no reply for the log.
        ClearText();
        return;
    }
    // Empty after a failed connection: the error text goes to the view but not to tools that read
    // this global.
    g_strWhoIsResult = job->reply;
    ++m_nQueries;
    ClearText();
    TypeText(job->error.empty() ? job->reply : job->error);
    ScrollToTop();
    SetStatusPane(PANE_MESSAGE, "For Help, press F1", kPaneDefault);
}

// ---------------------------------------------------------------- the form

CWhoIsFormView::CWhoIsFormView(QWidget* parent) : CReportFormView(parent), m_lookups(SystemLookups())
{
    setObjectName("CWhoIsFormView");
}

QWidget* CWhoIsFormView::CreateChildList()
{
    m_pView = new CWhoIsView(this);
    m_pView->OnInitialUpdate();
    m_pReport = m_pView;
    return m_pView;
}

void CWhoIsFormView::OnStart()
{
    TakeTarget(m_lookups);
    // TakeTarget has to come first, as OnWhoIsStart reads the globals when this message is
    // handled.
    plat::PostMessage(m_pView, WM_WHOIS_START, 0, 0);
}

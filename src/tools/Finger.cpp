/*
 * Sends a finger query over a socket and types the reply into a view. The form's start copies its
 * target into the shared g_strFingerTarget and posts WM_FINGER_START; the view trims that string
 * and gives it to m_requests, which calls RunQuery. RunQuery runs a client on the worker while the
 * UI thread pumps, with inputs and results travelling in one Job object. g_pFingerView points to
 * the view last initialised, until that view is destroyed.
 */
#include "tools/Finger.h"

#include "platform/LineEnds.h"
#include "platform/StatusPanes.h"
#include "platform/UtErr.h"
#include "tools/ToolTargets.h"

#include <algorithm>
#include <memory>

CFingerView* g_pFingerView = nullptr;

namespace {

constexpr std::size_t kTargetMax = 255;
constexpr int kJoinMs = 3000;

} // namespace

std::vector<std::string> CFingerClient::SplitLines(const std::string& reply)
{
    std::vector<std::string> lines;
    for (const std::string& line : plat::LinesOf(reply)) {
        // A line over kLineMax is cut into pieces in order: 600 characters give 259, 259 and 82.
        for (size_t p = 0; p < line.size(); p += kLineMax)
            lines.push_back(line.substr(p, kLineMax));
        // The loop above adds nothing for an empty line, so a blank line of the reply is kept here
        // as one empty entry.
        if (line.empty())
            lines.emplace_back();
    }
    return lines;
}

std::string CFingerClient::GetLine(int index) const
{
    return index >= 0 && index < GetLineCount() ? m_lines[static_cast<size_t>(index)] : std::string();
}

int CFingerClient::QueryUser(const char* target, const char*, int, const FingerBounds& bounds)
{
    m_lines.clear();
    const std::string t = target ? target : "";
    const size_t at = t.find('@');
    // The second test refuses an at sign in last place: "bob@" has at = 3 and size 4. "@host"
    // passes, with an empty user.
    if (at == std::string::npos || at + 1 >= t.size())
        return UTE_BAD_HOSTNAME;
    std::string user = t.substr(0, at);
    // One line goes out: the user part never carries a line of its own to the server.
    const size_t end = user.find_first_of("\r\n");
    if (end != std::string::npos)
        user.resize(end);
    const int rc = OpenConnection(m_nPort, t.substr(at + 1), bounds.connectSec);
    if (rc != 0)
        return rc;
    std::string reply;
    if (Send(user + "\r\n") > 0) {
        ReceiveReply(reply, bounds.idleMs, bounds.totalMs, bounds.maxBytes);
        plat::KeepLines(reply, bounds.maxLines);
    }
    Disconnect();
    m_lines = SplitLines(reply);
    // Success depends on the lines alone: a reply cut short by a time or size bound still counts,
    // while a failed send leaves the reply empty.
    return m_lines.empty() ? UTE_ERROR : 0;
}

// ---------------------------------------------------------------- the view

CFingerView::CFingerView(QWidget* parent) : CColorRichView(ReportKind::Finger, parent)
{
    setObjectName("CFingerView");
    TakeNoTyping();
}

CFingerView::~CFingerView()
{
    m_worker.RequestStop();
    m_worker.Join(kJoinMs);
    // A newer view may have taken the pointer over, so only the view it still names clears it.
    if (g_pFingerView == this)
        g_pFingerView = nullptr;
}

void CFingerView::OnInitialUpdate() { g_pFingerView = this; }

LRESULT CFingerView::OnMessage(UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_FINGER_START)
        OnFingerStart();
    return 0;
}

void CFingerView::OnFingerStart()
{
    // The shared target itself loses its leading white space.
    const size_t first = g_strFingerTarget.find_first_not_of(" \t\r\n\v\f");
    g_strFingerTarget.erase(0, first == std::string::npos ? g_strFingerTarget.size() : first);
    m_requests.Post(g_strFingerTarget, [this](const std::string& t) { RunQuery(t); });
}

void CFingerView::RunQuery(const std::string& target)
{
    if (g_bAppClosing.load())
        return;
    setFocus();
    if (target.empty()) {
        SetStatusPane(PANE_MESSAGE, "For Help, press F1", kPaneDefault);
        SetText("Canceled");
        return;
    }
    SetStatusPane(PANE_MESSAGE, "Searching...", kPaneDefault);
    SetText("Searching...\r\n");
    struct Job {
        std::string target;
        FingerBounds bounds;
        int port = 79;
        int rc = 0;
        std::vector<std::string> lines;
    };
    // The worker's body captures the pointer by value, so the job lives as long as either side
    // holds it.
    auto job = std::make_shared<Job>();
    job->target = target.substr(0, std::min(target.size(), kTargetMax));
    job->bounds = m_bounds;
    job->port = m_nPort;
    RunPumping(m_worker, [job](plat::Worker& w) {
        CFingerClient client;
        client.SetAbortWake(&w.Wake());
        client.m_nPort = job->port;
        job->rc = client.QueryUser(job->target.c_str(), nullptr, 1, job->bounds);
        for (int i = 0; i < client.GetLineCount(); ++i)
            job->lines.push_back(client.GetLine(i));
    });
    // The program may have begun to close during the pumping; the result is then dropped and the
    // query not counted.
    if (g_bAppClosing.load()) {
        ClearText();
        return;
    }
    ++m_nQueries;
    if (job->rc != 0) {
        SetText("NOT Found...\r\n");
    } else {
        ClearText();
        std::string text;
        for (const std::string& line : job->lines)
            text += line + '\r';
        TypeText(text);
    }
    ScrollToTop();
    SetStatusPane(PANE_MESSAGE, "For Help, press F1", kPaneDefault);
}

// ---------------------------------------------------------------- the form

CFingerFormView::CFingerFormView(QWidget* parent) : CReportFormView(parent, Bar::UserName)
{
    setObjectName("CFingerFormView");
}

QWidget* CFingerFormView::CreateChildList()
{
    m_pView = new CFingerView(this);
    m_pView->OnInitialUpdate();
    m_pReport = m_pView;
    return m_pView;
}

void CFingerFormView::OnStart()
{
    UpdateData(true);
    // Stored before the post, because the message carries no target: OnFingerStart reads this
    // global.
    g_strFingerTarget = m_strTargetIP;  // edit 1061
    plat::PostMessage(m_pView, WM_FINGER_START, 0, 0);
}

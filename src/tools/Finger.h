#pragma once
// Finger, view 12: the form with its "User Name:" bar and the reply view below it. A query
// runs on the view's worker while the UI thread pumps, one at a time; the reply lines are
// typed into the view. The window's text goes to the "finger" log with Clear.
#include "platform/Messages.h"
#include "platform/SocketClient.h"
#include "platform/Worker.h"
#include "tools/ColorRichView.h"
#include "tools/OneAtATime.h"
#include "tools/ReportForm.h"
#include "tools/ToolForm.h"

#include <cstddef>
#include <string>
#include <vector>

// The bounds of one finger exchange (tests scale them).
struct FingerBounds {
    int connectSec = 5;
    int idleMs = 5000;                // silence that ends the reply
    int totalMs = 30000;              // the whole reply
    std::size_t maxBytes = 1u << 20;  // the whole reply
    std::size_t maxLines = 30000;     // the reply's lines shown
};

// Our finger client: "user@host", split at the first at sign (the user may be empty, the host
// may not); the user part and CR LF go to the host's finger port, and the reply's lines are
// kept without their ends (CR LF, CR or LF, plat::LinesOf; a line longer than 259 characters
// in pieces).
class CFingerClient : public CUT_WSClient {
public:
    static constexpr std::size_t kLineMax = 259;
    // 0 when at least one line came; otherwise the failure's code (no connection is tried for
    // a target without a host).
    int QueryUser(const char* target, const char* fileName, int, const FingerBounds& bounds = {});
    int GetLineCount() const { return static_cast<int>(m_lines.size()); }
    std::string GetLine(int index) const;
    int m_nPort = 79;

    // The reply's bytes as lines, so as QueryUser keeps them.
    static std::vector<std::string> SplitLines(const std::string& reply);

private:
    std::vector<std::string> m_lines;
};

class CFingerView : public CColorRichView, public IMessageTarget {
    Q_OBJECT
public:
    explicit CFingerView(QWidget* parent = nullptr);
    ~CFingerView() override;

    void OnInitialUpdate();
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // WM_FINGER_START: one query of g_strFingerTarget; a request arriving meanwhile runs after it.
    void OnFingerStart();

    int m_nPort = 79;
    FingerBounds m_bounds;
    int QueryCount() const { return m_nQueries; }
    bool IsQuerying() const { return m_requests.Busy(); }

private:
    void RunQuery(const std::string& target);

    plat::Worker m_worker;
    OneAtATime<std::string> m_requests;
    int m_nQueries = 0;
};

class CFingerFormView : public CReportFormView {
    Q_OBJECT
public:
    explicit CFingerFormView(QWidget* parent = nullptr);
    void OnStart() override;
    CFingerView* FingerView() const { return m_pView; }

protected:
    QWidget* CreateChildList() override;

private:
    CFingerView* m_pView = nullptr;
};

extern CFingerView* g_pFingerView;

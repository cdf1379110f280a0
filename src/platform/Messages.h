#pragma once
// User messages between views and threads: posted ones are queued events (FIFO per
// receiver), sent ones from a worker are blocking queued calls that give up on closing.
#include "platform/Types.h"

#include <atomic>
#include <functional>

class QObject;

enum UserMessage : UINT {
    WM_USER = 0x0400,
    WM_PING_START = WM_USER + 101,
    WM_PING_STOP,
    WM_PING_ALERT,
    WM_WRITE_WEB_PAGES,
    WM_INTERVAL_WAIT,
    WM_SERVER_STATUS,
    WM_NOTIFY_PEERS,
    WM_GRAPH_SAMPLE,
    WM_CHECK_SCHEDULE,
    WM_REMOTE_STATUS,
    WM_TRACE_START,
    WM_WHOIS_START,
    WM_FINGER_START,
    WM_DAILY_RESET,
    WM_CUSTOMIZE_CHART,
    WM_TIME_LOOKUP,
    WM_PORTSCAN_RESET,
    WM_MODEM_STEP,
    WM_SERIAL_BYTE,
    WM_PING_RESULT,     // worker hands a ping result to the UI thread
    WM_LIST_EDIT,       // worker asks the UI thread for a short list edit
    WM_COMMAND_MSG,     // a command id posted to a frame
};

// Implemented by every QObject that receives user messages.
class IMessageTarget {
public:
    virtual ~IMessageTarget() = default;
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Set once the program is closing: ends every pumping wait and every pending send.
extern std::atomic<bool> g_bAppClosing;
// The flag itself; the application's session (below) is its one user.
void SetAppClosing(bool closing = true);

namespace plat {

// One run of the program from start-up to shutdown. Closing is clear while a session starts;
// Close sets it (every pumping wait, pending send and worker ends); the session's end clears it
// again, so a later session in the same process (the tests run many) starts afresh.
class AppSession {
public:
    AppSession();
    ~AppSession();
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;
    void Close();
    bool Closed() const;
};

// Queues the message to the receiver's thread; false when the receiver is null or
// not a message target.
bool PostMessage(QObject* target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// On the receiver's thread a direct call; from another thread a blocking queued call that
// returns `failure` at once when the program is closing (or starts closing meanwhile).
LRESULT SendMessage(QObject* target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0, LRESULT failure = -1);

// Runs fn on target's thread and waits for it like SendMessage; false when abandoned.
bool SendCall(QObject* target, const std::function<void()>& fn);
// The same, also given up while still queued once *abandon turns true (call WakeSenders then).
bool SendCallUnless(QObject* target, const std::function<void()>& fn, const std::atomic<bool>* abandon);
// Wakes every waiting sender to look at its abandon flag again.
void WakeSenders();

// Waits ms milliseconds while dispatching the thread's events; ends early on closing.
void WaitPumpingMessages(DWORD ms);

// How many pumping waits the UI thread is inside at this moment; 0 when only its main loop
// (or a modal box's) dispatches. A box shown at 0 holds no caller that waits.
int PumpingDepth();
// Counts a loop of its own that dispatches like a pumping wait (UI thread).
class PumpingScope {
public:
    PumpingScope();
    ~PumpingScope();
    PumpingScope(const PumpingScope&) = delete;
    PumpingScope& operator=(const PumpingScope&) = delete;
};

} // namespace plat

using plat::WaitPumpingMessages;

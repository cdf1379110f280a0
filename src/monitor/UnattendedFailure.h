#pragma once
// A failure that repeats while nobody watches (a page, a log, the program directory each pass):
// its text goes to the main window's message pane every time, and a box only when the
// notifier allows one (one per cause, never on top of another box of ours).
#include "platform/Notifier.h"

#include <functional>
#include <string>

// Cause keys: one per thing that can keep failing.
namespace cause {
inline std::string Page(const std::string& path) { return "page:" + path; }
inline std::string Log(const std::string& path) { return "log:" + path; }
inline std::string Config(const std::string& path) { return "config:" + path; }
} // namespace cause

// The texts of a page or log that could not be written, each naming why (err is an errno):
// "Unable to open <path>: <reason>", "Open Failure - <path>: <reason>".
std::string UnableToOpen(const std::string& path, int err);
std::string OpenFailure(const std::string& path, int err);

// true when a box was opened; the caller never waits for it. Any thread; the pane is set on
// the UI thread.
bool ReportFailure(const std::string& cause, const std::string& text, const std::string& caption = "Tolvane",
                   unsigned flags = plat::MB_OK);

// The same, with the box put off until the UI thread is back in its main loop (no pumping wait
// on its stack), so it never holds a dispatch, a page or the cycle they paused, and until no box
// of ours is open: such notices wait their turn (a bounded number) and show one at a time. The
// pane is set at once; a cause whose box is open or that waits already is told once (with its
// first text); nothing shows once closing. UI thread.
void ReportFailureWhenIdle(const std::string& cause, const std::string& text, const std::string& caption = "Tolvane",
                           unsigned flags = plat::MB_OK);
// Tests: runs in the show of a waiting notice between the look at its queue and its box's show,
// where a worker's box may open. Empty: none. UI thread.
void SetWaitingShowHook(std::function<void()> hook);

// Marks of the work under way on the UI thread. A mark holds for the work that made it, not for
// the thread: a handler that a pumping wait inside that work dispatches (the user's command, a
// posted message) runs as itself, unmarked, until it marks itself.

// While one lives, failures that the work reports go to the pane only (the daily reset's
// report logs and save: nobody is there to answer a box). UI thread.
class PaneOnlyFailures {
public:
    PaneOnlyFailures();
    ~PaneOnlyFailures();
    PaneOnlyFailures(const PaneOnlyFailures&) = delete;
    PaneOnlyFailures& operator=(const PaneOnlyFailures&) = delete;
    static bool Active();
};

// While one lives, the work runs with nobody there (the daily reset's save, the weekly
// schedule's open): a failure that would ask the user with a box that waits goes to
// ReportFailureWhenIdle instead, so the work and the monitoring behind it carry on. UI thread.
class UnattendedFailures {
public:
    UnattendedFailures();
    ~UnattendedFailures();
    UnattendedFailures(const UnattendedFailures&) = delete;
    UnattendedFailures& operator=(const UnattendedFailures&) = delete;
    static bool Active();
};

// A failure of something asked for (an open, a save): a box the caller waits for, or, in
// unattended work, the pane and a box nobody waits for. UI thread.
void ReportAskedFailure(const std::string& cause, const std::string& text, const std::string& caption = "Tolvane",
                        unsigned flags = plat::MB_OK);

// What the program left out or did not do, told once (hosts a save cannot keep, a save it
// skipped): the pane and a box nobody waits for, also in quiet work; in unattended work, or while
// another box is open, the box comes as an unattended failure's does. UI thread.
void ReportNotice(const std::string& cause, const std::string& text, const std::string& caption = "Tolvane",
                  unsigned flags = plat::MB_OK | plat::MB_ICONWARNING);

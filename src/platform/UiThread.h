#pragma once
// Widgets, views, boxes and panes belong to the thread that runs the event loop. Whatever
// touches one says so with UI_THREAD_ONLY(): in a debug build a worker that gets there aborts
// at the spot instead of corrupting the widget at random.
#include <cassert>

namespace plat {

// True on the application's thread, and before there is an application.
bool IsUiThread();

// Ends Qt's own pool threads (its image conversions split work among them) while the
// application still stands, on the way out. The pool's wait returns once each thread has
// finished its work, a moment before the thread itself is gone; one still leaving when the
// exit's leak check runs has its thread data taken for lost. So this also waits, at most
// two seconds, until none of that pool's threads is left in the process; another pool's
// threads are not its business.
void EndQtPoolThreads();
// The process's threads of Qt's own pool, by the name they get once an application exists.
int QtPoolThreadsLeft();

} // namespace plat

#define UI_THREAD_ONLY() assert(plat::IsUiThread())

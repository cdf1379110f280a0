#pragma once
// Widgets, views, boxes and panes belong to the thread that runs the event loop. Whatever
// touches one says so with UI_THREAD_ONLY(): in a debug build a worker that gets there aborts
// at the spot instead of corrupting the widget at random.
#include <cassert>

namespace plat {

// True on the application's thread, and before there is an application.
bool IsUiThread();

} // namespace plat

#define UI_THREAD_ONLY() assert(plat::IsUiThread())

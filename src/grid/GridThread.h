#pragma once
// Every grid operation belongs to the user-interface thread; debug builds check it.
#include "platform/UiThread.h"

#include <cassert>

inline bool GridOnUiThread()
{
    return plat::IsUiThread();
}

#define GRID_UI() assert(GridOnUiThread())

/*
 * Holds one shared set of main-window hooks and passes status texts through.
 */
#include "monitor/FrameHooks.h"

FrameHooks& GetFrameHooks()
{
    static FrameHooks hooks;
    return hooks;
}

void SetStatusPane(int pane, const std::string& text, std::uint32_t rgb)
{
    if (auto& f = GetFrameHooks().setPaneText)
        f(pane, text, rgb);
}

#pragma once
// The main window's coloured status panes as the rest of the program sees them: whatever shows
// them registers here, and SetStatusPane reaches it from any part (and any thread).
#include "platform/Registry.h"

#include <cstdint>
#include <string>

enum StatusPane { PANE_MESSAGE = 0, PANE_START_TIME = 1, PANE_REMOTE = 2, PANE_HTTP = 3 };

// Colours of pane texts (0xRRGGBB); kPaneDefault is the system's button-text colour.
constexpr std::uint32_t kPaneDefault = 0xFFFFFFFFu;
constexpr std::uint32_t kPaneGreen = 0x008000u;
constexpr std::uint32_t kPaneRed = 0xFF0000u;

// Called on the UI thread only.
class IStatusPanes {
public:
    virtual ~IStatusPanes() = default;
    virtual void SetPaneText(int pane, const std::string& text, std::uint32_t rgb) = 0;
    // After an open: the message pane's idle text, an empty start time, the title.
    virtual void ResetPanes() = 0;
};

namespace plat {
Registry<IStatusPanes>& StatusPanes();
}

// Sets the pane on every registered window; from a worker thread it is queued to the UI thread.
// Does nothing when no window is registered.
void SetStatusPane(int pane, const std::string& text, std::uint32_t rgb = kPaneDefault);
// The panes' state after a configuration was opened.
void ResetStatusPanes();

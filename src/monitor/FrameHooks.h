#pragma once
// What views and workers ask of the main window, set by the main frame when it exists.
#include <cstdint>
#include <functional>
#include <string>

enum StatusPane { PANE_MESSAGE = 0, PANE_START_TIME = 1, PANE_REMOTE = 2, PANE_HTTP = 3 };

// Colours of pane texts (0xRRGGBB); kPaneDefault is the system's button-text colour.
constexpr std::uint32_t kPaneDefault = 0xFFFFFFFFu;
constexpr std::uint32_t kPaneGreen = 0x008000u;
constexpr std::uint32_t kPaneRed = 0xFF0000u;

struct FrameHooks {
    // UI thread only.
    std::function<void(int pane, const std::string& text, std::uint32_t rgb)> setPaneText;
};
FrameHooks& GetFrameHooks();

// Sets a status pane when a main window exists; does nothing otherwise.
void SetStatusPane(int pane, const std::string& text, std::uint32_t rgb = kPaneDefault);

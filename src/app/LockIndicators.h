#pragma once
// The status bar's lock panes after the frame's own: "CAP", "NUM" and "SCRL" while Caps Lock,
// Num Lock or Scroll Lock is on, blank when it is off or the display cannot tell (only an X11
// display tells).
#include <array>
#include <string>

class QLabel;
class QStatusBar;

// The lock keys as the display has them now; known is false where it cannot tell.
struct LockKeyState {
    bool known = false;
    bool caps = false;
    bool num = false;
    bool scroll = false;
};
LockKeyState ReadLockKeys();

class CLockIndicators {
public:
    enum { CAPS, NUM, SCROLL, COUNT };
    // Adds the panes at the right end of bar, each as wide as its text needs.
    explicit CLockIndicators(QStatusBar* bar);
    // Reads the keys and shows them: one request to the display, for each tick of the timer.
    void Update();
    std::string Text(int pane) const;
    QLabel* Pane(int pane) const { return m_panes[static_cast<size_t>(pane)]; }

private:
    std::array<QLabel*, COUNT> m_panes {};
};

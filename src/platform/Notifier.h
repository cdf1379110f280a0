#pragma once
// Every message box of the program goes through here, so tests can record them.
#include <functional>
#include <string>

namespace plat {

enum MsgBoxFlags : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum MsgBoxResult { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

struct Notice {
    std::string text;
    std::string caption;
    unsigned flags = 0;
};

class INotifier {
public:
    virtual ~INotifier() = default;
    virtual int Show(const Notice& n) = 0;
    // A box nobody waits for: the caller goes on at once and closed runs once the box is
    // gone. By default shown as Show shows it, before this returns.
    virtual void ShowUnwaited(const Notice& n, std::function<void()> closed)
    {
        Show(n);
        closed();
    }
    // The system's beep.
    virtual void Beep();
};

// Shows the box (modal) on the UI thread; from another thread it is queued to the UI thread,
// and given up (IDOK) once the program is closing.
int MessageBox(const std::string& text, const std::string& caption = "Tolvane", unsigned flags = MB_OK);
void MessageBeep();

// A failure that can repeat unattended (each pass, each page or log write): a box is shown
// only when no box for the same cause is open and no other box of ours is open, so boxes for
// it never stack or nest. Nobody waits for it: the caller (start-up, a pass, a worker) goes
// on while it is open. true when a box was opened. The caller also puts the text where it
// stays visible (the main window's message pane).
bool NotifyFailure(const std::string& cause, const std::string& text, const std::string& caption = "Tolvane",
                   unsigned flags = MB_OK);
// Boxes of ours open at this moment, and whether one for cause is among them.
int OpenBoxCount();
bool IsCauseOpen(const std::string& cause);

// Replaces the notifier (nullptr restores the real one); the caller keeps ownership.
void SetNotifier(INotifier* n);

} // namespace plat

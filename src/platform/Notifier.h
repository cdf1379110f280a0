#pragma once
// Every message box of the program goes through here, so tests can record them.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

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

// Keeps every notice and answers with a fixed result; never blocks unless whileOpen does.
class RecordingNotifier : public INotifier {
public:
    int Show(const Notice& n) override;
    void ShowUnwaited(const Notice& n, std::function<void()> closed) override;
    std::vector<Notice> Notices() const;
    // Those of the notices whose caller waited for the box (Show, as MessageBox does).
    std::vector<Notice> Waited() const;
    void Clear();
    // The most boxes that were open at one time.
    int MaxOpen() const;
    int answer = IDOK;
    int beeps = 0;
    // Runs while the box is "open", as a modal box runs its event loop (tests pump events here).
    std::function<void()> whileOpen;
private:
    mutable std::mutex m_mutex;
    int Record(const Notice& n, bool waited);
    std::vector<Notice> m_notices;
    std::vector<Notice> m_waited;
    int m_open = 0;
    int m_maxOpen = 0;
};

} // namespace plat

#pragma once
// A notifier for tests: keeps every box and beep instead of showing them.
#include "platform/Notifier.h"

#include <functional>
#include <mutex>
#include <vector>

namespace plat {

// Keeps every notice and answers with a fixed result; never blocks unless whileOpen does.
class RecordingNotifier : public INotifier {
public:
    int Show(const Notice& n) override;
    void ShowUnwaited(const Notice& n, std::function<void()> closed) override;
    void Beep() override { ++beeps; }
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

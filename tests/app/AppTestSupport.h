#pragma once
// Shared set-up of the start-up, frame and navigation tests: a private program directory,
// settings store and runtime directory, a recording notifier, and a stand-in ping list.
#include "TestSupport.h"
#include "platform/Messages.h"
#include "platform/Notifier.h"

#include <QWidget>
#include <atomic>
#include <string>
#include <vector>

namespace apptest {

// A stand-in for the ping list view: records its messages and keeps the running flag the
// way Start and Stop would.
class FakePingList : public QWidget, public IMessageTarget {
public:
    explicit FakePingList(QWidget* parent = nullptr) : QWidget(parent) {}
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back(msg);
        if (msg == WM_PING_START)
            running = true;
        if (msg == WM_PING_STOP && wParam == 0)
            running = false;
        return 0;
    }
    int Count(UINT msg) const
    {
        int n = 0;
        for (UINT m : messages)
            n += m == msg;
        return n;
    }
    std::vector<UINT> messages;
    std::atomic<bool> running {false};
};

class Environment {
public:
    Environment();
    ~Environment();
    std::string home() const { return dir.path() + "/home"; }
    std::string runtime() const { return dir.path() + "/run"; }
    // A configuration from the template with some keys replaced ("Key=Value" lines).
    std::string WriteConfig(const std::string& name, const std::vector<std::string>& overrides) const;
    test::TempDir dir;
    plat::RecordingNotifier notifier;
};

std::string TemplateText();
// Moves the calling thread (and the threads it starts later) into a network namespace of its
// own with loopback up, so nothing a started program binds or resolves leaves the test. Root only.
bool EnterOwnNetwork();
// Dispatches events for ms milliseconds.
void Pump(int ms);

} // namespace apptest

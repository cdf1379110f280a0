#pragma once
// The alert channels that reach the outside: a WAV played once, a mail, a program run and a
// network page. Each returns when it is done; meanwhile the UI thread keeps dispatching
// events (sound and mail run on a worker beside it), and closing the program ends the wait.
#include "monitor/AlertDispatch.h"
#include "net/ReplyCode.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;

namespace plat {
class Worker;
}

namespace alert {

// Runs body on a worker while the UI thread dispatches events; false when the program
// started closing first (the worker is then asked to stop and joined).
bool RunBesidePumping(const std::function<void(plat::Worker&)>& body);

class CAlertChannels : public IAlertChannels {
public:
    // enableWindow(false) disables the main window for a program run, (true) enables it again;
    // isMonitoring tells whether the cycle runs (a Stop during a program run ends its wait).
    explicit CAlertChannels(std::function<void(bool)> enableWindow = nullptr, std::function<bool()> isMonitoring = nullptr)
        : m_enableWindow(std::move(enableWindow)), m_isMonitoring(std::move(isMonitoring))
    {
    }
    // Copies still running are not waited for (nor ended): they hold no descriptor of ours.
    // Programs still held back are not started.
    ~CAlertChannels() override;

    bool PlaySound(const std::string& file) override;
    bool SendMail(const MailRequest& mail) override;
    RunResult RunProgram(const std::string& command, ProgramWait& wait) override;
    bool NetworkPage(const std::string& gateway, const std::string& pagerId, const std::string& text) override;

    int m_nSmtpPort = 25;
    int m_nSmtpConnectTimeoutSec = 20;
    int m_nSmtpReplyTimeoutMs = 30000;  // one reply, all its lines
    int m_nSmtpMailBoundMs = 120000;    // the whole mail, from the connect to QUIT
    int m_nPagerPort = 444;
    int m_nPagerWaitMs = 10000;
    // How long a mail server or gateway that stays on the line after answering QUIT (or
    // "Quit") is listened to for a word more, which would show the dialogue a reply behind.
    int m_nQuietAfterQuitMs = net::kQuietAfterQuitMs;
    // The longest the program runs of one dispatch hold it and the window, all together (only
    // the time spent waiting on them counts); a program still running then is left to run.
    int m_nProgramWaitMs = 30000;
    // Each program's own wait once that bound is spent: a short one still ends within it.
    int m_nProgramGraceMs = 1000;
    // Copies left running at once; a program beyond them is held back until one ends.
    size_t m_nLeftRunningBound = 4;
    // Programs held back at once; one beyond them is not started.
    size_t m_nHeldBackBound = 32;
    int m_nReapIntervalMs = 500;
    // After reaping those that ended and starting held-back programs in their place.
    size_t LeftRunning();
    size_t HeldBack() const { return m_heldBack.size(); }

private:
    void Reap();
    // Held-back programs started while copies may run; not once closing.
    void StartHeldBack();
    // Keeps pid (when there is one, not -1) to be reaped, and runs the reaper.
    void Watch(int pid);

    std::function<void(bool)> m_enableWindow;
    std::function<bool()> m_isMonitoring;
    // Programs whose wait was cut short and held-back programs started since, reaped when they end.
    std::vector<int> m_leftRunning;
    std::deque<std::vector<std::string>> m_heldBack;  // in the order they came
    std::unique_ptr<QTimer> m_reaper;  // runs while copies are left running or programs held back
};

} // namespace alert

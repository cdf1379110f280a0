#pragma once
// A host that answers late: in a namespace of the test network it answers every echo request
// after a fixed delay, while the namespace's own stack stays silent. Requests are answered in
// the order they came, each at its own time, so a probe never waits behind an earlier one.
#include <atomic>
#include <string>
#include <thread>

namespace test {

class EchoResponder {
public:
    // Silences the namespace's own echo answers for the responder's life.
    EchoResponder(const std::string& ns, int delayMs);
    ~EchoResponder();
    EchoResponder(const EchoResponder&) = delete;
    EchoResponder& operator=(const EchoResponder&) = delete;

    bool ok() const { return m_ok.load(); }
    int received() const { return m_received.load(); }
    int answered() const { return m_answered.load(); }

private:
    void Run();

    std::string m_ns;
    int m_delayMs;
    std::thread m_thread;
    std::atomic<bool> m_stop {false}, m_ready {false}, m_ok {false};
    std::atomic<int> m_received {0}, m_answered {0};
};

} // namespace test

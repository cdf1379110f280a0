#pragma once
// A pty pair with test code as the modem on its master side, served on the UI thread.
#include "modem/SMSTextView.h"
#include "platform/Notifier.h"

#include <QSocketNotifier>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace modemtest {

// The master end and the slave's path; COMn points at the slave while the pair lives.
class PtyPair {
public:
    explicit PtyPair(int comPort = 2);
    ~PtyPair();
    int master() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }
    // An extra descriptor of the slave kept open, so the master never sees the line hang up.
    int slaveKeeper() const { return m_keeper; }
    void CloseMaster();
private:
    int m_master = -1;
    int m_keeper = -1;
    std::string m_slavePath;
    std::string m_var;
};

// Reads what the port sends, keeps every byte and answers each line (up to a CR) or
// control byte through the reply function.
class FakeModem {
public:
    using Reply = std::function<std::string(const std::string& unit)>;
    FakeModem(int masterFd, Reply reply);
    ~FakeModem();
    const std::string& wire() const { return m_wire; }
    void Send(const std::string& bytes);
    // Arrival time of the byte at each offset of wire().
    std::chrono::steady_clock::time_point At(size_t offset) const { return m_times.at(offset); }
private:
    void OnReadable();
    int m_fd;
    Reply m_reply;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::string m_wire;
    std::string m_unit;
    std::vector<std::chrono::steady_clock::time_point> m_times;
};

// A paging service that answers the happy path; `block` gets the answer to the TAP block.
FakeModem::Reply HappyService(std::string blockAnswer = "\x06\r");

// The terminal on COM2 for text pages, eight bits without parity, opened at once.
TerminalSettings Port2();

// Timings small enough for tests, in the same proportions.
tap::Timing FastTiming();

// Pumps events until pred holds or ms passes.
bool WaitFor(const std::function<bool()>& pred, int ms);

// The pager settings for a page.
void SetPagerTexts(const std::string& init, const std::string& dial, const std::string& password);

} // namespace modemtest

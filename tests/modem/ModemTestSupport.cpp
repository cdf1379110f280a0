/*
 * Plays the modem and paging service on the master side of a pseudo-terminal whose slave stands in
 * for a COM port. An environment variable leads the port under test to the slave; what it writes
 * there wakes the fake modem through a socket notifier, which cuts the bytes into units and writes
 * back what the reply function returns. All of this runs on the thread that processes events, so
 * nothing is answered unless that thread pumps, as WaitFor does. The fake modem borrows the master
 * descriptor without owning it, so the pair has to outlive the modem.
 */
#include "ModemTestSupport.h"

#include "monitor/PingListView.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace modemtest {

PtyPair::PtyPair(int comPort)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("no pty");
    m_slavePath = ::ptsname(m_master);
    m_keeper = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The keeper must not translate or echo what the port writes.
    termios t {};
    ::tcgetattr(m_keeper, &t);
    cfmakeraw(&t);
    ::tcsetattr(m_keeper, TCSANOW, &t);
    m_var = "TOLVANE_COM" + std::to_string(comPort);
    ::setenv(m_var.c_str(), m_slavePath.c_str(), 1);
}

PtyPair::~PtyPair()
{
    ::unsetenv(m_var.c_str());
    CloseMaster();
    if (m_keeper >= 0)
        ::close(m_keeper);
}

void PtyPair::CloseMaster()
{
    if (m_master >= 0)
        ::close(m_master);
    // Lets a test close the master early to fake a lost line: the destructor calls this again and
    // must not close a descriptor number that may since belong to something else.
    m_master = -1;
}

FakeModem::FakeModem(int masterFd, Reply reply) : m_fd(masterFd), m_reply(std::move(reply))
{
    m_notifier = std::make_unique<QSocketNotifier>(masterFd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
}

FakeModem::~FakeModem() = default;

void FakeModem::Send(const std::string& bytes)
{
    size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0)
            return;
        off += static_cast<size_t>(n);
    }
}

void FakeModem::OnReadable()
{
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0) {
            // EAGAIN only means that the input is drained. After another error the descriptor can
            // stay ready, and the notifier would keep waking the event loop.
            if (n < 0 && errno != EAGAIN)
                m_notifier->setEnabled(false);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            m_wire += c;
            m_times.push_back(std::chrono::steady_clock::now());
            m_unit += c;
            // A line ends at CR; EOT and ESC also end a unit of their own when alone.
            if (c == '\r' || (c == tap::EOT && m_unit.size() == 1)) {
                std::string u;
                u.swap(m_unit);
                if (m_reply)
                    Send(m_reply(u));
            }
        }
    }
}

FakeModem::Reply HappyService(std::string blockAnswer)
{
    // The flag is shared through a pointer because a std::function may be copied: all copies must
    // agree on whether the ID prompt has gone out.
    auto idSent = std::make_shared<bool>(false);
    return [idSent, blockAnswer](const std::string& u) -> std::string {
        if (u.rfind("ath0", 0) == 0 || u.rfind("at\r", 0) == 0 || u.rfind("at&", 0) == 0 || u.rfind("ATZ", 0) == 0)
            return "OK\r\n";
        if (u.rfind("atdt", 0) == 0) {
            *idSent = false;
            return "CONNECT 2400\r\n";
        }
        // The first lone CR after a dial gets the ID prompt and later ones get nothing, until the
        // next "atdt" clears the flag.
        if (u == "\r") {
            if (*idSent)
                return {};
            *idSent = true;
            return "ID=\r";
        }
        if (!u.empty() && u[0] == tap::ESC)
            return "110 1.8\r[p\r";
        if (!u.empty() && u[0] == tap::ETX)
            return blockAnswer;  // ETX, the checksum and CR end the block
        if (u == std::string(1, tap::EOT))
            return "\x1b\x04\r";
        return {};
    };
}

tap::Timing FastTiming()
{
    tap::Timing t;
    t.stepWaitMs = 60;
    t.crPauseMs = 20;
    t.tickPeriodMs = 100;
    t.tickLimit = 7;
    return t;
}

TerminalSettings Port2()
{
    TerminalSettings s;
    s.smsText = true;
    s.commPort = 2;
    s.eightNoParity = true;
    s.openDelayMs = 0;
    return s;
}

bool WaitFor(const std::function<bool()>& pred, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        // Checked after pred, so even a wait of 0 ms tests the condition once. A pred that stays
        // false turns the call into a plain delay that keeps events running.
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void SetPagerTexts(const std::string& init, const std::string& dial, const std::string& password)
{
    g_strModemInit = init;
    g_strPagerDial = dial;
    g_strPagerPassword = password;
}

} // namespace modemtest

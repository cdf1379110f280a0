#pragma once
// socat: a pty at dir/com2 with the python modem and paging service behind it, which logs
// every byte it receives to dir/wire.bin. TOLVANE_COM2 names the pty while it lives.
#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace modemtest {

class SocatModem {
public:
    // With floodLine, the modem only repeats that line (and CR LF) as fast as the line takes it,
    // while what it receives still goes to dir/wire.bin.
    explicit SocatModem(const std::string& dir, const std::string& floodLine = "")
        : m_link(dir + "/com2"), m_wire(dir + "/wire.bin")
    {
        using namespace std::chrono;
        test::WriteFile(m_wire, "");
        const std::string fake = std::string(TOLVANE_SOURCE_DIR) + "/tests/modem/fake_modem.py";
        std::string out;
        test::Run("socat pty,raw,echo=0,link=" + m_link + " EXEC:'python3 " + fake + " " + m_wire +
                      (floodLine.empty() ? "" : " " + floodLine) + "' >/dev/null 2>&1 & echo $!",
                  &out);
        m_pid = std::atoi(out.c_str());
        const auto end = steady_clock::now() + seconds(5);
        struct stat st {};
        while (::stat(m_link.c_str(), &st) != 0 && steady_clock::now() < end)
            std::this_thread::sleep_for(milliseconds(20));
        ::setenv("TOLVANE_COM2", m_link.c_str(), 1);
    }
    ~SocatModem()
    {
        ::unsetenv("TOLVANE_COM2");
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            for (int i = 0; i < 100 && ::kill(m_pid, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    SocatModem(const SocatModem&) = delete;
    SocatModem& operator=(const SocatModem&) = delete;
    bool ready() const { return m_pid > 0 && ::access(m_link.c_str(), F_OK) == 0; }
    std::string wire() const { return test::ReadFile(m_wire); }
    const std::string& link() const { return m_link; }

private:
    std::string m_link, m_wire;
    pid_t m_pid = -1;
};

} // namespace modemtest

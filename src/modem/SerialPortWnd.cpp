#include "modem/SerialPortWnd.h"

#include "platform/Messages.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

CSerialPortWnd::CSerialPortWnd(QObject* parent) : QObject(parent), m_pTarget(parent) {}

CSerialPortWnd::~CSerialPortWnd()
{
    if (!m_bClosed)
        Shutdown();
}

bool CSerialPortWnd::Open(const std::string& portName, int baudRate, bool eightNoParity)
{
    m_strBaudRate = std::to_string(baudRate);
    m_strPort = portName.size() > 3 ? portName.substr(3) : std::string();
    const int n = std::atoi(m_strPort.c_str());
    // COM0 and below, and COM10 up, name no port we can open.
    m_config.portIndex = static_cast<std::uint8_t>(n >= 1 && n <= 9 ? n - 1 : 9);
    m_config.baudRate = 2400;
    m_config.dataBits = eightNoParity ? 8 : 7;
    m_config.parity = eightNoParity ? 0 : 2;
    m_config.stopBits = 0;
    m_config.flowControl = 0;
    m_config.rxQueue = 4096;
    m_config.txQueue = 4096;
    if (m_file.IsOpen() || !m_config.IsPortAvailable())
        return false;
    if (!m_file.Open(m_config))
        return false;
    m_file.SetTimeouts(50, 50);
    if (!m_reader.Start([this](plat::Worker& w) { ReaderBody(w); })) {
        m_file.Close();  // the reader of an earlier open is still alive: no second one
        return false;
    }
    m_bClosed = false;
    return true;
}

void CSerialPortWnd::ReaderBody(plat::Worker& w)
{
    // Only the descriptor, the wake-up and posts: no window data is touched here.
    const int fd = m_file.Handle();
    const int wake = w.Wake().fd();
    unsigned char buf[256];
    while (!w.StopRequested()) {
        pollfd pf[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int r = ::poll(pf, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (pf[1].revents || w.StopRequested())
            break;
        if (!pf[0].revents)
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i)
                plat::PostMessage(m_pTarget, WM_SERIAL_BYTE, buf[i], 0);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A failed read (a line gone, a pty without its other end): tell the terminal, and
        // wait a little before looking again rather than spinning on the same error.
        plat::PostMessage(m_pTarget, WM_SERIAL_BYTE, static_cast<WPARAM>(-4), 0);
        pollfd pw {wake, POLLIN, 0};
        ::poll(&pw, 1, 250);
    }
}

void CSerialPortWnd::WriteBytes(const char* data, int length)
{
    if (length > 256)
        length = 256;
    m_file.Write(data, length);
}

void CSerialPortWnd::WriteText(const std::string& text)
{
    m_file.Write(text.data(), static_cast<int>(text.size()));
}

void CSerialPortWnd::Shutdown()
{
    if (m_bClosed)
        return;
    m_reader.RequestStop();
    m_reader.Join(5000);
    m_file.Close();
    m_bClosed = true;
}

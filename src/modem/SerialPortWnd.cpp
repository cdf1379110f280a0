#include "modem/SerialPortWnd.h"

#include "platform/Messages.h"

#include <algorithm>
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
    {
        std::lock_guard lock(m_inLock);
        m_inbox.clear();
        m_nFailure = 0;
    }
    if (!m_reader.Start([this](plat::Worker& w) { ReaderBody(w); })) {
        m_file.Close();  // the reader of an earlier open is still alive: no second one
        return false;
    }
    m_bClosed = false;
    return true;
}

size_t CSerialPortWnd::Room()
{
    std::lock_guard lock(m_inLock);
    const size_t cap = static_cast<size_t>(std::max(256, m_config.rxQueue));
    return m_inbox.size() < cap ? cap - m_inbox.size() : 0;
}

void CSerialPortWnd::Deliver(const unsigned char* data, size_t n, int failure)
{
    bool post = false;
    {
        std::lock_guard lock(m_inLock);
        m_inbox.append(reinterpret_cast<const char*>(data), n);
        if (failure != 0 && m_nFailure == 0)
            m_nFailure = failure;
        post = !m_bPosted;
        m_bPosted = true;
    }
    if (post && !plat::PostMessage(m_pTarget, WM_SERIAL_BYTE, 0, kSerialBytesWaiting)) {
        std::lock_guard lock(m_inLock);
        m_bPosted = false;
    }
}

std::string CSerialPortWnd::TakeReceived(int* failure)
{
    std::string out;
    {
        std::lock_guard lock(m_inLock);
        out.swap(m_inbox);
        m_bPosted = false;
        if (failure)
            *failure = m_nFailure;
        m_nFailure = 0;
    }
    m_room.Signal();
    return out;
}

void CSerialPortWnd::ReaderBody(plat::Worker& w)
{
    // Only the descriptor, the wake-ups, the inbox and posts: no window data is touched here.
    // While the inbox is full the line is not read, so a flood waits in the driver (and beyond
    // its queue is lost there) instead of in memory.
    const int fd = m_file.Handle();
    const int wake = w.Wake().fd();
    bool failing = false;
    unsigned char buf[256];
    while (!w.StopRequested()) {
        const size_t room = Room();
        pollfd pf[3] = {{wake, POLLIN, 0}, {m_room.fd(), POLLIN, 0}, {room > 0 ? fd : -1, POLLIN, 0}};
        const int r = ::poll(pf, 3, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (pf[0].revents || w.StopRequested())
            break;
        if (pf[1].revents)
            m_room.Clear();
        if (room == 0 || !pf[2].revents)
            continue;
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, room));
        if (n > 0) {
            failing = false;
            Deliver(buf, static_cast<size_t>(n), 0);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // A failed read (a line gone, a pty without its other end): the mark, the cause once,
        // and a pause before looking again rather than spinning on the same error.
        const int cause = n == 0 ? COXSerialCommException::endOfFile : COXSerialCommException::ioError;
        Deliver(&kShortReadMark, 1, failing ? 0 : cause);
        failing = true;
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

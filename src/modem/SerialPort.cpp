/*
 * Drives a tty device through one non-blocking descriptor: it finds and locks the device, puts the
 * line in raw mode, and moves bytes with bounded waits. Open takes the device path from the
 * settings, gets the lock, applies the termios built from the same settings and only then stores
 * the descriptor; the reading, writing, DTR and closing code all work on it, and -1 means closed.
 * System errors in a read or write become exceptions whose cause comes first from changes in the
 * driver's error counters and then from errno. The write timeout and baud rate kept at opening
 * bound both a stalled write and the drain before closing.
 */
#include "modem/SerialPort.h"

#include "platform/Messages.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

std::string COXSerialCommConfig::PortName() const
{
    // Index 0 gives COM1 and index 8, the last one DevicePath accepts, gives COM9, so one digit is
    // enough.
    return std::string("COM") + static_cast<char>('1' + portIndex);
}

std::string COXSerialCommConfig::DevicePath() const
{
    if (portIndex >= 9)
        return {};
    // A variable that is set but empty counts as unset: index 2 looks at TOLVANE_COM3 and falls
    // back to /dev/ttyS2.
    const std::string var = "TOLVANE_COM" + std::to_string(portIndex + 1);
    if (const char* p = std::getenv(var.c_str()); p && *p)
        return p;
    return "/dev/ttyS" + std::to_string(portIndex);
}

namespace {

int OpenLocked(const std::string& path)
{
    if (path.empty())
        return -1;
    // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps open() from waiting for a carrier. The flag stays on, which is why Write has to handle
    // EAGAIN.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The lock is advisory, so it keeps out only programs that also use flock. It belongs to this
    // open of the device: a second open is refused even within this process, and closing the
    // descriptor releases it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool COXSerialCommConfig::IsPortAvailable() const
{
    // The probe's lock is gone once it returns, so true reserves nothing and a later Open can
    // still fail. A port already held open by this process reads as unavailable.
    const int fd = OpenLocked(DevicePath());
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::string SerialCauseText(int cause, const std::string& port)
{
    const std::string name = port.empty() ? "The serial port" : "Serial port " + port;
    switch (cause) {
    case 0: return name + ": no error.";
    case 1: return name + " could not be opened.";
    case 2: return name + ": a break was detected on the line.";
    case 3: return name + ": a read returned fewer bytes than asked or reached the end.";
    case 7: return name + ": framing error.";
    case 8: return name + ": parity error.";
    case 9: return name + ": receive overrun.";
    case 10: return name + ": receive queue overflow.";
    case 11: return name + ": transmit queue full (the line does not take the data).";
    case 13: return name + ": device input/output error, or no port open.";
    case 14: return name + ": the requested mode is not supported.";
    default: return name + ": unknown error " + std::to_string(cause) + ".";
    }
}

COXSerialCommException::COXSerialCommException(int cause, const std::string& port)
    : std::runtime_error(SerialCauseText(cause, port)), m_cause(cause), m_strPortName(port)
{
}

// Tests for a difference rather than growth, so a counter that wraps still registers. If parity
// and framing both moved, the answer is parityError.
int CauseFromCounts(const SerialCounts& b, const SerialCounts& a)
{
    if (a.parity != b.parity)
        return COXSerialCommException::parityError;
    if (a.overrun != b.overrun)
        return COXSerialCommException::overrunError;
    if (a.frame != b.frame)
        return COXSerialCommException::frameError;
    if (a.brk != b.brk)
        return COXSerialCommException::breakDetect;
    if (a.bufOverrun != b.bufOverrun)
        return COXSerialCommException::rxQueueOverflow;
    return COXSerialCommException::none;
}

// Edits t in place, so flags not named here keep the values the caller read from the device.
void BuildTermios(termios& t, const COXSerialCommConfig& c)
{
    t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the carrier line, so the port works before a modem has connected; HUPCL drops
    // DTR at the last close.
    t.c_cflag |= CLOCAL | CREAD | HUPCL;
    t.c_cflag |= c.dataBits == 7 ? CS7 : c.dataBits == 6 ? CS6 : c.dataBits == 5 ? CS5 : CS8;
    if (c.parity == 2)
        t.c_cflag |= PARENB;
    else if (c.parity == 1)
        t.c_cflag |= PARENB | PARODD;
    if (c.parity != 0)
        t.c_iflag |= INPCK;
    // Any nonzero value selects two stop bits.
    if (c.stopBits != 0)
        t.c_cflag |= CSTOPB;
    if (c.flowControl == 1)
        t.c_cflag |= CRTSCTS;
    else if (c.flowControl == 2)
        t.c_iflag |= IXON | IXOFF;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    // A rate missing from the list leaves the line at 9600.
    speed_t sp = B9600;
    switch (c.baudRate) {
    case 300: sp = B300; break;
    case 1200: sp = B1200; break;
    case 2400: sp = B2400; break;
    case 4800: sp = B4800; break;
    case 9600: sp = B9600; break;
    case 19200: sp = B19200; break;
    case 38400: sp = B38400; break;
    case 57600: sp = B57600; break;
    case 115200: sp = B115200; break;
    default: break;
    }
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
}

// The line time is rounded up and added to the constant: 256 bytes at 2400 baud take 1067 ms, so a
// constant of 50 gives 1117. The product is formed in long long because n * 10000 would overflow
// an int above 214748 bytes.
int WriteDeadlineMs(int constantMs, int n, std::uint32_t baud)
{
    if (baud == 0)
        baud = 2400;
    // Ten bits a byte on the line.
    return constantMs + static_cast<int>((static_cast<long long>(n) * 10000 + baud - 1) / baud);
}

CSerialPortFile::~CSerialPortFile() { Close(); }

bool CSerialPortFile::ReadCounts(SerialCounts& c) const
{
    serial_icounter_struct ic {};
    // A driver without these counters refuses the call; c then keeps its old contents.
    if (m_fd < 0 || ::ioctl(m_fd, TIOCGICOUNT, &ic) != 0)
        return false;
    c.frame = ic.frame;
    c.overrun = ic.overrun;
    c.parity = ic.parity;
    c.brk = ic.brk;
    c.bufOverrun = ic.buf_overrun;
    return true;
}

bool CSerialPortFile::Open(const COXSerialCommConfig& config, COXSerialCommException* error)
{
    // Only the two fields are updated; what() keeps the text the exception was constructed with.
    if (error) {
        error->m_cause = 0;
        error->m_strPortName = config.PortName();
    }
    // Must come before OpenLocked: reopening the same device would otherwise fail on this object's
    // own lock. It also means a failed Open leaves the port closed.
    Close();
    const int fd = config.portIndex < 9 ? OpenLocked(config.DevicePath()) : -1;
    termios t {};
    // tcgetattr fails on anything that is not a terminal, so a variable naming an ordinary file is
    // refused here.
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) {
        if (fd >= 0)
            ::close(fd);
        if (error)
            error->m_cause = COXSerialCommException::portOpen;
        return false;
    }
    BuildTermios(t, config);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        ::close(fd);
        if (error)
            error->m_cause = COXSerialCommException::portOpen;
        return false;
    }
    // DTR and RTS up; a line without modem controls (a pty) has none to raise.
    if (config.flowControl != 1) {
        int bits = TIOCM_DTR | TIOCM_RTS;
        ::ioctl(fd, TIOCMBIS, &bits);
    }
    // Has to precede ReadCounts and SetTimeouts, which both do nothing while m_fd is negative. The
    // counts read here are the baseline, so errors from before the opening are not blamed on this
    // session.
    m_fd = fd;
    m_baud = config.baudRate;
    m_haveCounts = ReadCounts(m_counts);
    SetTimeouts(config.readTimeout, config.writeTimeout);
    ::tcflush(fd, TCIOFLUSH);
    m_strPortName = config.PortName();
    return true;
}

// Ignored while closed, so call it after Open, which sets its own values from the config.
void CSerialPortFile::SetTimeouts(int readTimeout, int writeTimeout)
{
    if (m_fd < 0)
        return;
    m_readTimeout = readTimeout;
    m_writeTimeout = writeTimeout;
}

int CSerialPortFile::BytesWaiting() const
{
    int n = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &n) != 0)
        return 0;
    return n;
}

bool CSerialPortFile::IsInputEmpty() const
{
    // A closed port answers false, although BytesWaiting gives 0 for it; false alone does not
    // promise data.
    if (m_fd < 0)
        return false;
    return BytesWaiting() == 0;
}

int CSerialPortFile::Read(void* buffer, int count)
{
    if (m_fd < 0 || count <= 0)
        return 0;
    // Only an interrupted call is repeated; the first successful read ends the loop, so the result
    // can be shorter than count.
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, static_cast<size_t>(count));
        if (n > 0)
            return static_cast<int>(n);
        if (n == 0)
            throw COXSerialCommException(COXSerialCommException::endOfFile, m_strPortName);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        throw COXSerialCommException(GetErrorCause(errno), m_strPortName);
    }
}

// Returns once the driver has accepted every byte, which can be well before they are on the line;
// BytesUnsent tells the difference.
void CSerialPortFile::Write(const void* buffer, int count)
{
    if (m_fd < 0 || count <= 0)
        return;
    using namespace std::chrono;
    const auto* p = static_cast<const unsigned char*>(buffer);
    int left = count;
    // The deadline runs from the last progress, so a slow line that keeps taking bytes never fails.
    auto deadline = steady_clock::now() + milliseconds(WriteDeadlineMs(m_writeTimeout, left, m_baud));
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, static_cast<size_t>(left));
        if (n > 0) {
            p += n;
            left -= static_cast<int>(n);
            // Sized for what remains: with a 50 ms timeout at 2400 baud, 240 bytes start with 1050
            // ms, and once 140 are taken the other 100 get a fresh 467 ms.
            deadline = steady_clock::now() + milliseconds(WriteDeadlineMs(m_writeTimeout, left, m_baud));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            throw COXSerialCommException(GetErrorCause(errno), m_strPortName);
        const auto now = steady_clock::now();
        if (now >= deadline)
            throw COXSerialCommException(COXSerialCommException::txQueueFull, m_strPortName);
        // The cast drops fractions of a millisecond; the added one keeps the last stretch from
        // polling with a zero timeout and spinning.
        pollfd pf {m_fd, POLLOUT, 0};
        ::poll(&pf, 1, static_cast<int>(duration_cast<milliseconds>(deadline - now).count()) + 1);
    }
}

int CSerialPortFile::GetErrorCause(int err)
{
    if (m_fd < 0)
        return COXSerialCommException::ioError;
    SerialCounts now;
    if (m_haveCounts && ReadCounts(now)) {
        const int cause = CauseFromCounts(m_counts, now);
        // Moves the baseline so an error is reported once. Lower-priority errors counted in the
        // same interval are used up with it.
        m_counts = now;
        if (cause != 0)
            return cause;
    }
    switch (err) {
    case EAGAIN: return COXSerialCommException::txQueueFull;
    case EINVAL:
    case ENOTTY: return COXSerialCommException::modeError;
    default: return COXSerialCommException::ioError;
    }
}

bool CSerialPortFile::PulseDtr(int ms)
{
    using namespace std::chrono;
    if (m_fd < 0)
        return false;
    int bits = TIOCM_DTR;
    if (::ioctl(m_fd, TIOCMBIC, &bits) != 0)
        return false;
    const auto start = steady_clock::now();
    WaitPumpingMessages(static_cast<DWORD>(ms));
    // A modem set to hang up on DTR loss (&d2) needs the drop to last; closing ends the
    // pumping wait at once, and then only a plain sleep keeps it.
    const auto left = milliseconds(std::min(ms, kMaxDtrDropMs)) - (steady_clock::now() - start);
    // If a 1000 ms pulse stops pumping after 200 ms, the sleep covers the other 800; after a full
    // wait nothing is left.
    if (left > milliseconds(0))
        std::this_thread::sleep_for(left);
    // Messages handled during the wait may have closed the port, so the descriptor is checked
    // again before DTR is raised.
    if (m_fd >= 0)
        ::ioctl(m_fd, TIOCMBIS, &bits);
    return true;
}

int CSerialPortFile::BytesUnsent() const
{
    int n = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCOUTQ, &n) != 0)
        return 0;
    return n;
}

void CSerialPortFile::Close()
{
    using namespace std::chrono;
    if (m_fd < 0)
        return;
    // The last command (the hang-up) is usually still in the driver: flushing it away would
    // leave the modem off-hook. Drained within a bound, and a line that does not take it then
    // gets the rest dropped, so close() never waits on the driver.
    const int unsent = BytesUnsent();
    // At 2400 baud with a 50 ms timeout, 100 unsent bytes get 467 ms, while 240 would need 1050
    // and are cut to kMaxDrainMs.
    const auto end = steady_clock::now() + milliseconds(std::min(kMaxDrainMs, WriteDeadlineMs(m_writeTimeout, unsent, m_baud)));
    while (BytesUnsent() > 0 && steady_clock::now() < end)
        std::this_thread::sleep_for(milliseconds(5));
    ::tcflush(m_fd, BytesUnsent() > 0 ? TCIOFLUSH : TCIFLUSH);
    ::close(m_fd);
    // Makes a second Close, including the destructor's, do nothing.
    m_fd = -1;
}

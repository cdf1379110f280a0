// The serial port on a pty pair: its line settings, exclusivity, the reader, and the terminal
// that sits on it.
#include "ModemTestSupport.h"
#include "RecordingNotifier.h"
#include "TestSupport.h"
#include "modem/ModemTerminal.h"
#include "modem/SerialPort.h"
#include "modem/SerialPortWnd.h"

#include <QKeyEvent>
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace modemtest;

// Records what the terminal asks of the dialogue.
class FakeDialogue : public IModemDialogue {
public:
    bool PageRunning() const override { return running; }
    int TapStateSent() const override { return state; }
    void MarkPageAccepted() override { accepted = true; }
    void SendModemStep(int s) override { steps.push_back(s); }
    bool running = true;
    // The step the terminal takes as sent last. Tests set it by hand to put the terminal at any
    // point of the dialogue without running a page.
    int state = 0;
    bool accepted = false;
    // Keeps order and repeats, so a step asked for twice shows up as two entries.
    std::vector<int> steps;
};

std::string ReadMaster(int fd, size_t want, int ms)
{
    std::string out;
    WaitFor([&] {
        char b[256];
        ssize_t n;
        while ((n = ::read(fd, b, sizeof b)) > 0)
            out.append(b, static_cast<size_t>(n));
        return out.size() >= want;
    }, ms);
    return out;
}

// Text paging is switched on because the terminal makes no port without it, and the zero delay
// lets a test look at the port right after Create.
TerminalSettings On(int port, const std::string& baud = "", bool eight = true)
{
    TerminalSettings s;
    s.smsText = true;
    s.commPort = port;
    s.baudRate = baud;
    s.eightNoParity = eight;
    s.openDelayMs = 0;
    return s;
}

// Tells whether nobody holds the device. The lock belongs to the open file description, so this
// fresh open conflicts with a port locked in the same process too. Closing the descriptor drops
// the lock again, so the probe leaves nothing behind. A device that cannot be opened also counts
// as not lockable.
bool CanLock(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return ok;
}

TEST(SerialPort, LineRunsRawAt2400WhateverRateIsAsked)
{
    // An empty rate is reported as 1200 and "19200" as itself, yet the line has to run at 2400 in
    // both cases.
    for (const char* baud : {"", "19200"}) {
        PtyPair pty(2);
        // Declared before the terminal that gets its address, so it is destroyed after it.
        FakeDialogue d;
        CModemTerminal term(nullptr, &d);
        term.Create(On(2, baud));
        ASSERT_TRUE(term.SerialWnd() && term.SerialWnd()->IsOpen()) << baud;
        EXPECT_EQ(term.SerialWnd()->RequestedRate(), *baud ? "19200" : "1200");
        EXPECT_EQ(term.SerialWnd()->PortNumber(), "2");
        termios t {};
        // The keeper is a second descriptor of the same slave, so it reads the very settings the
        // port has applied.
        ASSERT_EQ(::tcgetattr(pty.slaveKeeper(), &t), 0);
        EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400)) << baud;
        EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B2400)) << baud;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    }
}

TEST(SerialPort, FramingFlagsForEachParitySetting)
{
    COXSerialCommConfig c;
    c.baudRate = 2400;
    // Starts with the flags set that BuildTermios has to clear; from an all-zero struct those
    // checks would pass even if it cleared nothing.
    termios t {};
    t.c_iflag = ICRNL | IXON;
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_oflag = OPOST;
    t.c_cflag = CS8 | CRTSCTS | CSTOPB;
    c.dataBits = 8;
    c.parity = 0;
    BuildTermios(t, c);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & INPCK, 0u);
    c.dataBits = 7;
    c.parity = 2;
    // Reuses the result of the first call, so this also shows that the size bits are replaced: CS8
    // left in place would make the CSIZE check fail.
    BuildTermios(t, c);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), static_cast<tcflag_t>(PARENB));  // even
    EXPECT_NE(t.c_iflag & INPCK, 0u);
    EXPECT_EQ(t.c_cflag & (CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));

    // NoParity off asks the port for 7E1 (a pty keeps 8 bits of its own).
    PtyPair pty(3);
    CSerialPortWnd w(nullptr);
    ASSERT_TRUE(w.Open("COM3", 1200, false));
    EXPECT_EQ(w.Config().dataBits, 7);
    EXPECT_EQ(w.Config().parity, 2);
    // 1200 was asked for; the configuration holds the rate that the line really uses.
    EXPECT_EQ(w.Config().baudRate, 2400u);
    EXPECT_EQ(w.Config().flowControl, 0);
}

TEST(SerialPort, SecondOpenIsRefusedAndShutdownFreesThePort)
{
    PtyPair pty(2);
    auto first = std::make_unique<CSerialPortWnd>(nullptr);
    ASSERT_TRUE(first->Open("COM2", 2400, true));
    EXPECT_TRUE(first->ReaderRunning());
    CSerialPortWnd second(nullptr);
    // The refused attempt must leave the first port's lock alone, which the CanLock check after it
    // confirms.
    EXPECT_FALSE(second.Open("COM2", 2400, true));
    EXPECT_FALSE(CanLock(pty.slavePath()));
    first->Shutdown();
    EXPECT_FALSE(first->ReaderRunning());
    EXPECT_FALSE(first->IsOpen());
    // The probe has released its own lock by the time it returns; otherwise the open that follows
    // would be refused.
    EXPECT_TRUE(CanLock(pty.slavePath()));
    EXPECT_TRUE(second.Open("COM2", 2400, true));
}

TEST(SerialPort, PortsFromTenUpAndMissingDevicesAreNeverAvailable)
{
    COXSerialCommConfig c;
    // The index counts from zero, so 9 is the tenth port, which gets neither a number in its name
    // nor a device path.
    c.portIndex = 9;
    EXPECT_EQ(c.PortName(), "COM:");
    EXPECT_EQ(c.DevicePath(), "");
    EXPECT_FALSE(c.IsPortAvailable());
    ::setenv("TOLVANE_COM5", "/nonexistent/tty", 1);
    // Index 4 goes with the variable for COM5. A path from the variable is reported as it stands,
    // and only the availability check notices that the device does not exist.
    c.portIndex = 4;
    EXPECT_EQ(c.DevicePath(), "/nonexistent/tty");
    EXPECT_FALSE(c.IsPortAvailable());
    ::unsetenv("TOLVANE_COM5");
    // With the variable gone the path falls back to the system's own device, numbered by the index
    // and not by the COM number.
    EXPECT_EQ(c.DevicePath(), "/dev/ttyS4");
}

TEST(SerialPort, CauseFollowsThePriorityOfTheCountedErrors)
{
    SerialCounts none;
    // Builds counts in which only the chosen counter is raised, to one.
    auto with = [](int SerialCounts::*f) {
        SerialCounts c;
        c.*f = 1;
        return c;
    };
    EXPECT_EQ(CauseFromCounts(none, none), 0);
    EXPECT_EQ(CauseFromCounts(none, with(&SerialCounts::frame)), 7);
    EXPECT_EQ(CauseFromCounts(none, with(&SerialCounts::brk)), 2);
    EXPECT_EQ(CauseFromCounts(none, with(&SerialCounts::bufOverrun)), 10);
    // With every counter raised the most important cause wins. Clearing the winner each time
    // uncovers the next, which gives 8, 9, 7 and 2 in turn.
    SerialCounts all;
    all.frame = all.overrun = all.parity = all.brk = all.bufOverrun = 3;
    EXPECT_EQ(CauseFromCounts(none, all), 8);  // parity first
    all.parity = 0;
    EXPECT_EQ(CauseFromCounts(none, all), 9);  // then overrun
    all.overrun = 0;
    EXPECT_EQ(CauseFromCounts(none, all), 7);  // then framing
    all.frame = 0;
    EXPECT_EQ(CauseFromCounts(none, all), 2);  // then break
    // Both sides still hold a buffer overrun count of 3: the cause comes from the change between
    // the two counts, not from their size.
    EXPECT_EQ(CauseFromCounts(all, all), 0);   // unchanged counters are no error
}

TEST(SerialPort, StuckWriteRaisesTransmitFullAfterItsDeadline)
{
    // 256 bytes at ten bits each are 2560 bits, which take about 1067 ms at 2400 baud; the fixed
    // 50 ms come on top. With no bytes only the 50 remain.
    EXPECT_EQ(WriteDeadlineMs(50, 256, 2400), 50 + 1067);
    EXPECT_EQ(WriteDeadlineMs(50, 0, 2400), 50);
    PtyPair pty(2);
    CSerialPortWnd w(nullptr);
    ASSERT_TRUE(w.Open("COM2", 2400, true));
    const std::string chunk(256, 'x');
    int cause = -1;
    auto t0 = std::chrono::steady_clock::now();
    // Nobody reads the master: the pty's buffer fills and the next write is stuck.
    for (int i = 0; i < 4000 && cause < 0; ++i) {
        // Restarted before each write, so the time taken covers only the write that failed and not
        // those that filled the buffer.
        t0 = std::chrono::steady_clock::now();
        try {
            w.WriteBytes(chunk.data(), 256);
        } catch (const COXSerialCommException& e) {
            cause = e.m_cause;
            EXPECT_EQ(e.m_strPortName, "COM2");
            EXPECT_NE(std::string(e.what()).find("COM2"), std::string::npos);
        }
    }
    EXPECT_EQ(cause, COXSerialCommException::txQueueFull);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(took, 50);
    EXPECT_LE(took, 1117 + test::ScaledMs(1900));  // the deadline of a full write, and a busy machine
}

TEST(ModemTerminal, FailedOpenShowsOneBoxAndStartsNoReader)
{
    plat::RecordingNotifier rec;
    plat::SetNotifier(&rec);
    {
        FakeDialogue d;
        CModemTerminal term(nullptr, &d);
        // Port 10 lies above the ports that have a device path, so the open fails whatever
        // hardware the machine has.
        term.Create(On(10));
        // Nobody waits for the box: it comes once the UI thread is back in its loop.
        EXPECT_TRUE(rec.Notices().empty());
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::ScaledMs(2000));
        while (rec.Notices().empty() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(rec.Notices().size(), 1u);
        EXPECT_TRUE(rec.Waited().empty());
        EXPECT_EQ(rec.Notices()[0].text, "* * * Failure! - Unable to Initialize Comm Port 10 * * *\n");
        // The port object exists even though the open failed, so callers have to ask IsOpen and
        // not just test the pointer.
        ASSERT_TRUE(term.SerialWnd());
        EXPECT_FALSE(term.SerialWnd()->ReaderRunning());
        EXPECT_FALSE(term.SerialWnd()->IsOpen());
        // Typing goes nowhere and raises nothing.
        term.OnChar('a', 1);
        term.OnChar(13, 1);
        EXPECT_EQ(rec.Notices().size(), 1u);
    }
    // Put back before the recorder goes out of scope. The inner block has already destroyed the
    // terminal, so its teardown still had a recorder to report to.
    plat::SetNotifier(nullptr);
}

TEST(ModemTerminal, SmsTextOffNeverOpensThePort)
{
    PtyPair pty(2);
    FakeDialogue d;
    CModemTerminal term(nullptr, &d);
    TerminalSettings s = On(2);
    s.smsText = false;
    term.Create(s);
    // Unlike after a failed open, there is no port object at all here, so the pointer needs a null
    // check.
    EXPECT_EQ(term.SerialWnd(), nullptr);
    EXPECT_TRUE(CanLock(pty.slavePath()));
}

TEST(ModemTerminal, ShowsPrintableBytesAndMatchesCompleteLines)
{
    PtyPair pty(2);
    FakeDialogue d;
    CModemTerminal term(nullptr, &d);
    term.Create(On(2));
    ASSERT_TRUE(term.SerialWnd()->IsOpen());
    FakeModem modem(pty.master(), nullptr);
    // The length is given because the text contains a NUL, at which a string built from the
    // literal alone would end.
    modem.Send(std::string("ab\r\ncd\0e", 8));
    ASSERT_TRUE(WaitFor([&] { return term.Shown() == "abcde"; }, test::ScaledMs(2000))) << term.Shown();
    // The line end after "ab" has emptied the buffer, so only the bytes since then are left.
    EXPECT_EQ(term.ReplyBuffer(), "cde");  // NUL neither shown nor kept

    // "OK" in state 2 moves to 3; in 3 and 5 it moves nothing.
    term.OnSerialByte('\n');
    d.steps.clear();
    // Bytes handed straight to OnSerialByte bypass the port and its reader, so each effect can be
    // checked as soon as the call returns.
    for (int state : {2, 3, 5}) {
        d.state = state;
        for (char c : std::string("OK\r\n"))
            term.OnSerialByte(static_cast<unsigned char>(c));
    }
    // One entry for three states: only state 2 moves on, and the LF after the CR does not count as
    // a second reply.
    EXPECT_EQ(d.steps, std::vector<int>({3}));
    // "CONNECT" in state 2 nothing; "NO CARRIER" in 9 nothing; ACK in 6 accepts.
    d.steps.clear();
    d.state = 2;
    for (char c : std::string("CONNECT\r"))
        term.OnSerialByte(c);
    d.state = 9;
    for (char c : std::string("NO CARRIER\r"))
        term.OnSerialByte(c);
    EXPECT_TRUE(d.steps.empty());
    d.state = 6;
    term.OnSerialByte(6);
    term.OnSerialByte('\r');
    EXPECT_TRUE(d.accepted);
    // Checked only after the CR, so the test leaves open which of the two bytes triggers the step,
    // but it must be asked for just once.
    EXPECT_EQ(d.steps, std::vector<int>({7}));
    // No page: nothing is judged.
    d.steps.clear();
    d.running = false;
    d.state = 0;
    for (char c : std::string("OK\r"))
        term.OnSerialByte(c);
    EXPECT_TRUE(d.steps.empty());

    // ">" in state 4 answers with one CR on the line.
    d.running = true;
    d.state = 4;
    // Marks where the wire stands now, so that only bytes sent from here on are compared.
    const size_t before = modem.wire().size();
    for (char c : std::string(">\r"))
        term.OnSerialByte(c);
    ASSERT_TRUE(WaitFor([&] { return modem.wire().size() > before; }, test::ScaledMs(2000)));
    EXPECT_EQ(modem.wire().substr(before), "\r");
    EXPECT_TRUE(d.steps.empty());
}

TEST(ModemTerminal, ReplyBufferKeepsItsLast512Bytes)
{
    FakeDialogue d;
    CModemTerminal term(nullptr, &d);
    TerminalSettings s = On(2);
    s.smsText = false;
    term.Create(s);
    // None of these bytes ends a line, so nothing empties the buffer and its limit has to act. The
    // last byte is 'x', as 1999 % 26 is 23; finding it at the end shows that the oldest bytes are
    // the ones dropped.
    for (int i = 0; i < 2000; ++i)
        term.OnSerialByte('a' + i % 26);
    EXPECT_EQ(term.ReplyBuffer().size(), 512u);
    EXPECT_EQ(term.ReplyBuffer().back(), 'a' + 1999 % 26);
    // The display keeps about 32 K characters, the newest at the end.
    for (int i = 0; i < 40000; ++i)
        term.OnChar('0' + i % 10, 0);
    const std::string shown = term.Shown();
    // A range and not an exact size, which leaves the display room to grow by up to 4096
    // characters before it is cut back.
    EXPECT_LE(shown.size(), static_cast<size_t>(CModemTerminal::kDisplayKeep + 4096));
    EXPECT_GE(shown.size(), static_cast<size_t>(CModemTerminal::kDisplayKeep - 1));
    EXPECT_EQ(shown.back(), '0' + 39999 % 10);
}

TEST(ModemTerminal, TypedLineGoesOutAtReturnControlsAtOnce)
{
    PtyPair pty(2);
    FakeDialogue d;
    d.running = false;
    CModemTerminal term(nullptr, &d);
    term.Create(On(2));
    FakeModem modem(pty.master(), nullptr);
    // sendEvent delivers the key before it returns, so the typed line can be checked at once; only
    // the bytes on the wire need a wait.
    auto key = [&](int k, Qt::KeyboardModifiers m, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, k, m, text);
        QCoreApplication::sendEvent(&term, &press);
    };
    key(Qt::Key_A, Qt::NoModifier, "a");
    key(Qt::Key_T, Qt::NoModifier, "t");
    key(Qt::Key_Z, Qt::NoModifier, "z");
    // Pumps for 100 ms whatever happens, so that a byte sent too early would have time to reach
    // the modem.
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(modem.wire(), "");
    EXPECT_EQ(term.TypedLine(), "atz");
    key(Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(WaitFor([&] { return modem.wire() == "atz\r"; }, test::ScaledMs(2000))) << modem.wire();
    key(Qt::Key_X, Qt::NoModifier, "x");
    key(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    // Escape overtakes the waiting "x": it goes out alone and neither sends nor clears the typed
    // line.
    ASSERT_TRUE(WaitFor([&] { return modem.wire() == "atz\r\x1b"; }, test::ScaledMs(2000)));
    key(Qt::Key_C, Qt::ControlModifier, "\x03");
    key(Qt::Key_B, Qt::ControlModifier, "\x02");
    key(Qt::Key_D, Qt::ControlModifier, "\x04");
    ASSERT_TRUE(WaitFor([&] { return modem.wire() == "atz\r\x1b\x03\x02\x04"; }, test::ScaledMs(2000)));
    EXPECT_EQ(term.TypedLine(), "x");
    EXPECT_EQ(term.Shown(), "atzx");  // CR and the controls are not shown
}

TEST(ModemTerminal, LostLineReportsShortReadsWithoutSpinning)
{
    PtyPair pty(2);
    FakeDialogue d;
    d.running = false;
    CModemTerminal term(nullptr, &d);
    term.Create(On(2));
    ASSERT_TRUE(term.SerialWnd()->IsOpen());
    // With the master closed, the reader's calls on the slave stop delivering data, which is how a
    // lost line looks to the port.
    pty.CloseMaster();
    // The terminal receives the short read as a byte of value 0xFC, so its presence in the buffer
    // shows that the loss was noticed.
    ASSERT_TRUE(WaitFor([&] { return term.ReplyBuffer().find('\xFC') != std::string::npos; }, test::ScaledMs(3000)));
    // Gives the reader a whole second on the dead line. Without a pause between its attempts the
    // buffer would fill far beyond the bound checked next.
    WaitFor([] { return false; }, 1000);
    // One short read per back-off, not thousands.
    EXPECT_LE(term.ReplyBuffer().size(), 12u);
    // Stopping has to work on a line that has already failed, with the reader still in its retry
    // loop.
    term.SerialWnd()->Shutdown();
    EXPECT_FALSE(term.SerialWnd()->ReaderRunning());
}

} // namespace

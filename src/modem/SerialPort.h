#pragma once
// The serial port as a file: termios on a device opened exclusively, raw, at a fixed rate.
#include <cstdint>
#include <stdexcept>
#include <string>

struct termios;

// Port settings. Index 0 is COM1.
struct COXSerialCommConfig {
    std::uint8_t portIndex = 0;
    std::uint32_t baudRate = 9600;
    std::uint8_t dataBits = 8;
    std::uint8_t parity = 0;    // 0 none, 2 even
    std::uint8_t stopBits = 0;  // 0 is one stop bit
    int flowControl = 0;        // 0 none, 1 hardware, 2 XON/XOFF
    int rxQueue = 4096;
    int txQueue = 4096;
    int writeTimeout = 5000;
    int readTimeout = 5000;

    // "COM1", "COM2", ...
    std::string PortName() const;
    // The device behind the port: TOLVANE_COMn when set, else /dev/ttyS(n-1); empty for index 9 up.
    std::string DevicePath() const;
    // Index below 9 and the device opens read-write and locks exclusively (closed again at once).
    bool IsPortAvailable() const;
};

// Raised by a failed read or write.
class COXSerialCommException : public std::runtime_error {
public:
    enum Cause {
        none = 0,
        portOpen = 1,
        breakDetect = 2,
        endOfFile = 3,
        frameError = 7,
        parityError = 8,
        overrunError = 9,
        rxQueueOverflow = 10,
        txQueueFull = 11,
        ioError = 13,
        modeError = 14,
    };
    COXSerialCommException(int cause, const std::string& port);
    int m_cause;
    std::string m_strPortName;
};
// The user's text for a cause on a port.
std::string SerialCauseText(int cause, const std::string& port);

// Line error counters as the driver keeps them (TIOCGICOUNT).
struct SerialCounts {
    int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
};
// The cause of the errors counted between two readings, first by priority: parity, overrun,
// framing, break, receive overflow; 0 when nothing was counted.
int CauseFromCounts(const SerialCounts& before, const SerialCounts& after);

// The port's termios built from the current one and the settings (raw, local, no flow control
// except as set).
void BuildTermios(termios& t, const COXSerialCommConfig& c);

// Time a write of n bytes may take before it counts as stuck.
int WriteDeadlineMs(int constantMs, int n, std::uint32_t baud);

class CSerialPortFile {
public:
    CSerialPortFile() = default;
    ~CSerialPortFile();
    CSerialPortFile(const CSerialPortFile&) = delete;
    CSerialPortFile& operator=(const CSerialPortFile&) = delete;

    // Opens and sets up the port; false (cause 1 in error when given) when it is not available.
    bool Open(const COXSerialCommConfig& config, COXSerialCommException* error = nullptr);
    void SetTimeouts(int readTimeout, int writeTimeout);
    // Reads what is there, up to count bytes; 0 when no port is open or nothing waits.
    int Read(void* buffer, int count);
    // Writes all bytes; raises when the line stops taking them within the write deadline.
    void Write(const void* buffer, int count);
    bool IsInputEmpty() const;
    int BytesWaiting() const;
    // The cause the port reports now (error counters, else the last errno); 13 when closed.
    int GetErrorCause(int err = 0);
    // Drops DTR for ms (pumping), then raises it again; false when the line has no DTR. Once
    // closing ends the pumping early the drop still lasts its time, by a plain sleep of at most
    // kMaxDtrDropMs.
    bool PulseDtr(int ms);
    // Bytes written but not yet sent on the line.
    int BytesUnsent() const;
    // Lets what was written go out first (at most kMaxDrainMs), then drops the rest and closes.
    void Close();

    static constexpr int kMaxDtrDropMs = 1000;
    static constexpr int kMaxDrainMs = 500;

    bool IsOpen() const { return m_fd >= 0; }
    int Handle() const { return m_fd; }
    const std::string& FileName() const { return m_strPortName; }
    std::uint32_t Baud() const { return m_baud; }

private:
    bool ReadCounts(SerialCounts& c) const;
    int m_fd = -1;
    std::string m_strPortName;
    std::uint32_t m_baud = 2400;
    int m_readTimeout = 0;
    int m_writeTimeout = 50;
    SerialCounts m_counts;
    bool m_haveCounts = false;
};

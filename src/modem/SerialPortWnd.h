#pragma once
// The open port and its reader: received bytes wait in a bounded inbox, and the parent hears
// of them by one posted WM_SERIAL_BYTE (lParam kSerialBytesWaiting) until it takes them.
#include "modem/SerialPort.h"
#include "platform/Event.h"
#include "platform/Types.h"
#include "platform/Worker.h"

#include <QObject>
#include <mutex>
#include <string>

// lParam of the WM_SERIAL_BYTE that tells bytes wait for CSerialPortWnd::TakeReceived.
constexpr LPARAM kSerialBytesWaiting = 1;
// The mark a failed or short read leaves among the received bytes.
constexpr unsigned char kShortReadMark = static_cast<unsigned char>(-4);

class CSerialPortWnd : public QObject {
    Q_OBJECT
public:
    // parent receives the bytes (an IMessageTarget).
    explicit CSerialPortWnd(QObject* parent);
    ~CSerialPortWnd() override;

    // Opens "COMn" at 2400 baud, 8N1 with eightNoParity else 7E1, and starts the reader;
    // false when the port cannot be had. baudRate is only remembered.
    bool Open(const std::string& portName, int baudRate, bool eightNoParity);
    // Up to 256 bytes. Raise COXSerialCommException when the line does not take them.
    void WriteBytes(const char* data, int length);
    void WriteText(const std::string& text);
    // Drops DTR for ms and raises it again; false (no wait) when the line has no DTR.
    bool PulseDtr(int ms) { return m_file.PulseDtr(ms); }
    // Wakes and joins the reader, then closes the port. Once.
    void Shutdown();

    // The bytes received since the last take, and the cause of a read failure met meanwhile
    // (0 none; reported once per failure, not per retry). Lets the reader go on.
    std::string TakeReceived(int* failure = nullptr);

    bool IsOpen() const { return m_file.IsOpen(); }
    bool ReaderRunning() const { return m_reader.Alive(); }
    const COXSerialCommConfig& Config() const { return m_config; }
    const std::string& RequestedRate() const { return m_strBaudRate; }
    const std::string& PortNumber() const { return m_strPort; }
    const std::string& PortName() const { return m_file.FileName(); }

private:
    void ReaderBody(plat::Worker& w);
    // Reader side: appends, posts when nothing is on its way yet.
    void Deliver(const unsigned char* data, size_t n, int failure);
    size_t Room();

    COXSerialCommConfig m_config;
    CSerialPortFile m_file;
    plat::Worker m_reader;
    bool m_bClosed = false;
    std::string m_strPort;
    QObject* m_pTarget;
    std::string m_strBaudRate;

    std::mutex m_inLock;
    std::string m_inbox;       // guarded by m_inLock; at most the receive queue's size
    bool m_bPosted = false;    // guarded by m_inLock
    int m_nFailure = 0;        // guarded by m_inLock
    plat::WakeFd m_room;       // signalled when the inbox was taken
};

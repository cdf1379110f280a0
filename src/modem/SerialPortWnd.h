#pragma once
// The open port and its reader: every received byte reaches the parent as a posted WM_SERIAL_BYTE.
#include "modem/SerialPort.h"
#include "platform/Worker.h"

#include <QObject>
#include <string>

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

    bool IsOpen() const { return m_file.IsOpen(); }
    bool ReaderRunning() const { return m_reader.Alive(); }
    const COXSerialCommConfig& Config() const { return m_config; }
    const std::string& RequestedRate() const { return m_strBaudRate; }
    const std::string& PortNumber() const { return m_strPort; }

private:
    void ReaderBody(plat::Worker& w);

    COXSerialCommConfig m_config;
    CSerialPortFile m_file;
    plat::Worker m_reader;
    bool m_bClosed = false;
    std::string m_strPort;
    QObject* m_pTarget;
    std::string m_strBaudRate;
};

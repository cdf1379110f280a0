#pragma once
// The modem's text window: typed characters go to the port, received bytes are shown and
// gathered into reply lines that move the page dialogue on.
#include "modem/SerialPortWnd.h"
#include "platform/Messages.h"

#include <QPlainTextEdit>
#include <QTimer>
#include <memory>
#include <string>

// The side of the page dialogue the terminal judges replies against.
class IModemDialogue {
public:
    virtual ~IModemDialogue() = default;
    virtual bool PageRunning() const = 0;
    // The state whose command was handled last.
    virtual int TapStateSent() const = 0;
    virtual void MarkPageAccepted() = 0;
    // A reply that moves the dialogue on: starts the step's wait, or is judged against the step
    // already waiting. Returns at once; the dialogue loop takes the step when its wait is over.
    virtual void SendModemStep(int newState) = 0;
    // The line went away (input/output error, end of file): the page ends on it.
    virtual void LineFailed() {}
};

// What the terminal's creation reads.
struct TerminalSettings {
    bool smsText = false;
    int commPort = 2;
    std::string baudRate;      // the BaudRate setting; empty asks for 1200
    bool eightNoParity = true;
    int openDelayMs = 500;
    // The program's own copies (SMSText, CommPort, BaudRate, NoParity).
    static TerminalSettings FromProgram();
};

class CModemTerminal : public QPlainTextEdit, public IMessageTarget {
    Q_OBJECT
public:
    static constexpr int kReplyKeep = 512;
    static constexpr int kDisplayKeep = 32768;

    CModemTerminal(QWidget* parent, IModemDialogue* dialogue);
    ~CModemTerminal() override;

    // Opens the port when SMSText is on; a failed open shows its box. Always succeeds.
    void Create(const TerminalSettings& s);
    // Whether the port is open; a port that failed to open is tried again first (a modem
    // plugged in since). False without a port (SMSText was off at creation).
    bool PortReady();
    // "* * * Failure! - Unable to Initialize Comm Port %d * * *" for the port asked for (the
    // box adds its line end).
    std::string OpenFailureText() const;

    // A character: repeat 0 only shows it; otherwise ESC, STX, ETX, EOT go out at once and
    // other characters wait for CR. Shown when printable.
    // masked shows "*" in place of a printable character (the password).
    void OnChar(int ch, int repeat, bool masked = false);
    void OnSerialByte(int b);
    // Everything the port's reader has received so far, byte by byte.
    void OnSerialBytes();
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    CSerialPortWnd* SerialWnd() const { return m_pSerial.get(); }
    const std::string& ReplyBuffer() const { return m_strReply; }
    const std::string& TypedLine() const { return m_strLine; }
    // What the screen shows (pending characters drawn first).
    std::string Shown();
    // A serial failure met during a page, kept for after it (so no box stops the page).
    std::string TakePendingError();
    // Reports a serial failure the unattended way: the pane now, a box for its cause once
    // nothing waits on the UI thread.
    void ReportLater(const std::string& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

private:
    bool OpenPort();
    void Show(char c);
    void Flush();
    void Write(const char* data, int n);
    void ReportError(int cause, const std::string& text);

    std::unique_ptr<CSerialPortWnd> m_pSerial;
    TerminalSettings m_settings;  // what the port was opened with, for a later try
    std::string m_strReply;
    std::string m_strLine;
    IModemDialogue* m_pDialogue;
    std::string m_strPendingError;
    // Characters not drawn yet: drawn together on the next pass of the event loop, so a burst
    // of bytes costs one layout instead of one each.
    std::string m_strPendingShow;
    QTimer m_flush;
};


#pragma once
// Telnet, view 9: a terminal in a text view. Prompts typed into the view ask for an address,
// a port, line or character mode and local echo; the lookup and connect run on the view's
// worker, then the connection's socket wakes the UI thread by a notifier. Every option the
// server asks for is refused. Each key is handled as it comes; all text goes to the end.
// The UI thread never waits on the server: what is sent waits in a bounded queue written when
// the socket takes it, a turn of the event loop takes a bounded share of what arrives, and the
// view keeps a bounded scrollback of lines of bounded length.
#include "monitor/ViewBase.h"
#include "platform/SocketClient.h"
#include "platform/Worker.h"

#include <QPlainTextEdit>

#include <cstdint>
#include <memory>
#include <string>

class QSocketNotifier;

// Telnet's command stream: its state lasts across receives, so a command split between two
// receives is still taken whole. IAC sequences are removed wherever they stand (IAC IAC is a
// data byte 255); DO and DONT are answered WONT, WILL is answered DONT.
class CTelnetStream {
public:
    static constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
    static constexpr int kMaxAnswers = 64;  // per receive
    // Takes one receive: data bytes are appended to shown, the answers to answers.
    void Feed(const char* data, int len, std::string& shown, std::string& answers);
    void Reset() { m_state = State::Data; }

private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    State m_state = State::Data;
    unsigned char m_verb = 0;
};

class CTelnetView : public QPlainTextEdit, public CViewBase {
    Q_OBJECT
public:
    explicit CTelnetView(QWidget* parent = nullptr);
    ~CTelnetView() override;

    void OnInitialUpdate() override;
    void OnClear() override { FlushToLog(); }
    void OnPrint() override;
    void OnSaveAs(const std::string& path) override { SaveToFile(path); }

    // A character: repeat 0 is the view's own typing (only shown), else a key.
    void OnChar(char c, int repeat);
    // The four answers are in: look up, connect, then talk.
    void OnConnectTarget();
    // Types text in as the view's own characters.
    void TypeText(const std::string& text);
    void SaveToFile(const std::string& path);
    void FlushToLog();

    // The view's text with CR LF line ends.
    std::string WindowText() const;
    int PromptState() const { return m_nPromptState; }
    bool IsConnected() const { return m_client != nullptr; }
    bool IsConnecting() const { return m_bConnecting; }

    static constexpr const char* kAddressPrompt = "Address (e.g. example.com): ";
    static constexpr int kConnectTimeoutSec = 20;
    static constexpr int kLineMax = 254;
    // A line longer than this is broken (the layout of a line costs its whole length).
    static constexpr int kParagraphMax = 1024;
    // Lines kept; the oldest go first.
    static constexpr int kScrollbackLines = 2000;
    // Bytes waiting to be sent past which the connection ends (the server does not read).
    static constexpr size_t kSendQueueMax = 64 * 1024;

    std::uint8_t m_bSaveMessage = 1;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void insertFromMimeData(const QMimeData*) override {}
    bool canInsertFromMimeData(const QMimeData*) const override { return false; }

private:
    void Show(const std::string& text);
    void Send(const std::string& bytes);
    void WriteQueued();
    void CloseConnection();
    // The connection failed or ended with the kit's code rc: its text, then the address prompt.
    void EndWithError(int rc);
    void OnConnected(std::unique_ptr<CUT_WSClient> client, int rc);
    void OnReadable();
    // State 0 and the address prompt after lead.
    void RestartPrompt(const char* lead);

    int m_nPromptState = 0;
    char m_chLastTyped = 0;
    std::string m_strInput;
    std::string m_strAddress, m_strPort, m_strLineMode, m_strEcho;
    std::string m_strSendLine;
    bool m_bLineMode = true;
    bool m_bEcho = false;
    bool m_bConnecting = false;
    bool m_bAfterCR = false;  // the last shown character was a CR: a LF then adds nothing
    bool m_bReadQueued = false;  // a call of OnReadable waits for the next turn
    std::string m_pending;    // keys typed while the connection is being made
    std::unique_ptr<CUT_WSClient> m_client;
    QSocketNotifier* m_pNotifier = nullptr;
    QSocketNotifier* m_pWriteNotifier = nullptr;  // on while m_sendQueue holds bytes
    std::string m_sendQueue;                      // at most kSendQueueMax
    CTelnetStream m_stream;
    plat::Worker m_worker;
};

extern CTelnetView* g_pTelnetView;

#pragma once
// The network pager's connection: a non-blocking TCP socket to a paging gateway whose
// replies arrive on the UI thread through socket notifiers, and the level-1 SNPP dialogue
// driven by them. UI thread only.
#include "net/ReplyCode.h"

#include <QObject>

#include <chrono>
#include <string>

class QSocketNotifier;

class CPagerSocket : public QObject {
    Q_OBJECT
public:
    static constexpr int kGatewayPort = 444;
    // A reply line (without its line end) longer than this ends the dialogue.
    static constexpr size_t kLineBound = 4096;

    explicit CPagerSocket(QObject* parent = nullptr);
    ~CPagerSocket() override;

    // Connects (without waiting) to the dotted gateway address; the dialogue then runs in the
    // socket's notifications. After Quit's answer the gateway is listened to for quietMs more.
    // False when no socket could be made or the address is unusable.
    bool Start(const std::string& gateway, int port, const std::string& pagerId, const std::string& message,
               int quietMs = net::kQuietAfterQuitMs);
    // Closes the connection; safe from inside the socket's own notifications (the object
    // itself lives on until its owner deletes it).
    void Release();

    // Dialogue progress: 4 once "Quit" went out after the message was sent, 5 once Quit's
    // answer came. Back to 3 when what follows "Quit" shows the dialogue a reply behind: any
    // answer but 221 or no reply as Quit's answer, a reply cut off, or a word after the answer.
    int Step() const { return m_nPagerStep; }
    bool Released() const { return m_fd < 0; }
    // Quit's answer came and the gateway has kept quiet since for the quiet time.
    bool HeardOut() const;
    // Every command sent, each with its CR LF (for the tests).
    const std::string& Sent() const { return m_strSent; }

    // One reply line (without its line end) against the dialogue: the command to send, if any;
    // sets *end when the connection is to be released. Plain, for the tests.
    static std::string Judge(int& step, const std::string& line, const std::string& pagerId,
                             const std::string& message, bool* end);

signals:
    void Finished();

private:
    void OnReadable();
    void OnWritable();
    // Bytes have arrived that were not read yet (peeked, not taken).
    bool InputWaiting() const;
    void SendPagerCommand(const std::string& command);

    int m_fd = -1;
    QSocketNotifier* m_pRead = nullptr;
    QSocketNotifier* m_pWrite = nullptr;
    int m_nPagerStep = 0;
    int m_nQuietMs = net::kQuietAfterQuitMs;
    std::chrono::steady_clock::time_point m_quietFrom {};  // when Quit's answer came
    bool m_bReplyOpen = false;  // Quit's answer has begun, its last line is still due
    std::string m_strPagerRecipient;
    std::string m_strPagerMessage;
    std::string m_strPending;  // received, not yet a whole line
    std::string m_strOut;      // waiting to be written
    std::string m_strSent;
};

// One page: connects to the gateway (a dotted address or a name), then waits while
// dispatching events until the dialogue is done (the gateway kept quiet for quietMs after
// Quit's answer), the gateway let go, the program closes, or waitMs pass. The step reached;
// 0 when no socket could be made.
int SendNetworkPage(const std::string& gateway, int port, const std::string& pagerId,
                    const std::string& message, int waitMs = 10000, std::string* sent = nullptr,
                    int quietMs = net::kQuietAfterQuitMs);

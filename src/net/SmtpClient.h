#pragma once
// The mail client: one message to one recipient over SMTP, and the name lookups that
// several tools use without a connection.
#include "platform/SocketClient.h"
#include "platform/Types.h"

#include <string>

class CSmtpClient : public CUT_WSClient {
public:
    static constexpr int kSmtpPort = 25;
    static constexpr int kConnectTimeoutSec = 20;
    static constexpr int kReplyTimeoutSec = 30;

    static constexpr int kMailBoundMs = 120000;

    // Bounds of the dialogue: each reply (all its lines) within replyMs, the whole mail from
    // the connect to QUIT within mailMs.
    void SetBounds(int replyMs, int mailMs)
    {
        m_nReplyTimeoutMs = replyMs;
        m_nMailBoundMs = mailMs;
    }

    // Connects and greets with "EHLO <name>", or "HELO <name>" when the server refuses EHLO.
    // The name is localName when that is a domain name, else this machine's host name when
    // that is one, else the connection's own address as a literal ("[192.0.2.1]"). 0 on
    // success, else a result code (the connection is closed then).
    int SmtpConnect(const std::string& server, const std::string& localName, int port = kSmtpPort,
                    int connectTimeoutSec = kConnectTimeoutSec);
    // The name of the greeting and the Message-ID, once connected.
    const std::string& GreetingName() const { return m_strLocalName; }
    // One message: MAIL, RCPT, DATA with From, To, Subject, Date and Message-ID headers and
    // the dot-stuffed body. 0 when the server accepted it.
    int SendMail(const std::string& to, const std::string& from, const std::string& subject,
                 const std::string& body);
    // QUIT (its reply is awaited briefly) and the connection closed. UTE_ERROR when that reply
    // is a refusal: the dialogue was a reply behind (a refusal of the message read late), so
    // what was read as accepted was not. A server that closes without answering is done: 0.
    static constexpr int kQuitReplyMs = 5000;
    int SmtpClose();

    // The last reply line of the server (for the curious and the tests).
    const std::string& LastReply() const { return m_strLastReply; }

    // Reverse lookup of a dotted address; TRUE with the primary host name when it has at most
    // len - 1 characters (len counts the terminator of the old fixed buffers).
    BOOL LookupHostName(const std::string& ip, std::string& nameOut, int len = 255);
    // Forward lookup; an at-sign past the first character means only the text after the last
    // at-sign is looked up. TRUE with the first IPv4 address when it fits len as above.
    BOOL LookupHostAddress(const std::string& name, std::string& ipOut, int len = 255);

    // Letters, digits and hyphens in dot-separated labels of 1 to 63 characters, none starting
    // or ending with a hyphen, at most 253 characters: what a greeting may name.
    static bool IsDomainName(const std::string& name);
    // text without CR and LF: no argument can end a command line early.
    static std::string OneLine(const std::string& text);
    // The body with every line break as CR LF and each line that starts with "." doubled.
    static std::string DotStuff(const std::string& body);
    // An RFC 5322 date of a UTC time, e.g. "Tue, 15 Dec 2026 09:30:00 +0000".
    static std::string MailDate(long long epochSeconds);

private:
    // Reply lines are read into this many bytes: up to 1,023 with their line end, a longer one
    // is no reply.
    static constexpr int kReplyLineBuffer = 1024;
    // Reads one reply (all its continuation lines, each whole and of the reply's code) within
    // timeoutMs (the reply bound when negative); its three-digit code, or -1. *opening gets the
    // code of its first whole line (-1 when none), even when the reply as a whole is no reply.
    int ReadReply(int timeoutMs = -1, int* opening = nullptr);
    // Sends text, unless the server has written something we have not read yet.
    bool SendNow(const std::string& text);
    // Sends one command line and reads its reply; the code or -1.
    int Command(const std::string& line);

    std::string ChooseGreetingName(const std::string& localName) const;
    // Closes the connection and ends the mail's bound.
    void Drop();

    std::string m_strLastReply;
    std::string m_strLocalName;
    int m_nReplyTimeoutMs = kReplyTimeoutSec * 1000;
    int m_nMailBoundMs = kMailBoundMs;
};

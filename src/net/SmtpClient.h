#pragma once
// The mail client: one message to one recipient over SMTP, and the name lookups that
// several tools use without a connection.
#include "net/ReplyCode.h"
#include "platform/SocketClient.h"
#include "platform/Types.h"

#include <string>

class CSmtpClient : public CUT_WSClient {
public:
    static constexpr int kSmtpPort = 25;
    static constexpr int kConnectTimeoutSec = 20;
    static constexpr int kReplyTimeoutSec = 30;

    static constexpr int kMailBoundMs = 120000;

    // Bounds of the dialogue: each reply (all its lines, QUIT's too) within replyMs, the whole
    // mail from the connect to the end of QUIT's within mailMs; after QUIT's answer the server
    // must keep quiet for quietMs (at most replyMs) or close.
    void SetBounds(int replyMs, int mailMs, int quietMs = net::kQuietAfterQuitMs)
    {
        m_nReplyTimeoutMs = replyMs;
        m_nMailBoundMs = mailMs;
        m_nQuietAfterQuitMs = quietMs;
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
    // QUIT and the connection closed. With hearOut, QUIT's answer is read as any reply and the
    // server heard out: a reply behind (an unasked line read as an earlier command's answer)
    // shows there as an answer other than 221, as no reply at all, or as a word more after it,
    // and gives UTE_ERROR, since what was read as the message's acceptance may not have been
    // one; so does an answer that does not come within the reply bound. 0 when QUIT's 221 was
    // the server's last word (it closed, or kept quiet for the quiet time), or when it closed
    // without a word. Without hearOut (the mail failed already) QUIT's answer is only given
    // the quiet time to come, and the result is 0.
    int SmtpClose(bool hearOut = true);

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
    // the reply bound; its three-digit code, or -1. *unheard is set when -1 is because the
    // server closed before a byte of it came.
    int ReadReply(bool* unheard = nullptr);
    // After QUIT's answer: true when the server closes or says nothing within the quiet time.
    bool QuietAfterQuit();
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
    int m_nQuietAfterQuitMs = net::kQuietAfterQuitMs;
};

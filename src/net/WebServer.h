#pragma once
// The built-in HTTP/1.0 server: GET and HEAD of files under one root directory, one request
// per connection, each request reported as a status text for the ping list view.
#include "platform/TcpServer.h"
#include "platform/Types.h"

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/types.h>

enum WebMethod {
    METHOD_NONE = 0,
    METHOD_GET = 1,
    METHOD_HEAD = 2,
    METHOD_POST = 3,
    METHOD_PUT = 4,
    METHOD_PLACE = 5,
    METHOD_DELETE = 6,
};

class CWebServer;

class CWebServerThread : public CServerThreadBase {
public:
    explicit CWebServerThread(CWebServer* server) : m_pWebServer(server) {}

    void HandleRequest() override;
    void OnTooManyConnections() override;
    void LogRequest(int method, const char* fileName, BOOL success, std::uint64_t startTick);
    BOOL AllowMethod(int method) const { return method == METHOD_DELETE ? FALSE : TRUE; }

    // The method code of a request's first word: the first method name that occurs anywhere
    // in the upper-cased word, in the order GET, HEAD, POST, PUT, PLACE, DELETE; 0 for none.
    static int ParseMethod(const std::string& word);
    // The file name for a request path under root (which ends in "/"); nonzero when the
    // path holds "..", a part of it begins with "." (a dot-file), there is no root, or the
    // name would be longer than kMaxFileName.
    static int MapRequestPath(std::string& fileName, const std::string& root, const std::string& path);
    static const char* GetMimeType(const std::string& fileName);
    static const char* MethodName(int method);
    // "Sun, 06 Nov 1994 08:49:37 GMT" style, for the Date line.
    static std::string FormatDate(std::time_t utc);
    // The Last-modified text: no zero filling, and Thursday is "Thr".
    static std::string FormatLastModified(std::time_t utc);

    static constexpr int kMaxRequestLine = 512;
    static constexpr int kMaxMethodWord = 30;
    static constexpr int kMaxPath = 256;
    static constexpr int kMaxFileName = 260;
    static constexpr int kPieceSize = 512;

private:
    void HandleGetOrHead(int method, const std::string& line, std::uint64_t start);
    void HandlePost(std::uint64_t start);
    void HandleDelete(const std::string& line);
    // Opens the mapped name for reading when it may be served: a regular file inside the root
    // (also when reached through links), no dot-file there, not a configuration, template,
    // copy of the settings or the program itself. -1 otherwise.
    int OpenServable(const std::string& fileName, struct stat& st) const;

    CWebServer* m_pWebServer;
};

class CWebServer : public CServerBase {
public:
    static constexpr int kMaxConnections = 20;
    // What one client address may hold of them: a peer that keeps its connections waiting
    // leaves the other half to everyone else.
    static constexpr int kMaxPerAddress = kMaxConnections / 2;
    static constexpr int kMaxRootDirectory = 260;

    CWebServer();
    ~CWebServer() override;

    // 106 for nullptr (nothing changes); 105 for a directory of 260 characters or more, which
    // leaves the server without a root (it then refuses to listen and serves nothing);
    // otherwise the root becomes dir with "/" added when missing, and 0.
    int SetRootDirectory(const char* dir);
    // A copy: the frame may set the root while connections are being served. Empty: none.
    std::string GetRootDirectory() const;
    // Listening needs a root.
    bool ReadyToListen() const override;

    CServerThreadBase* NewConnection() override;
    void DeleteConnection(CServerThreadBase* connection) override;
    // A text without a client address (POST lines, notices): queued for the ping list view.
    int OnServerStatus(const char* text) override;
    // A request's log line with the client's address as the socket gave it.
    int OnRequestStatus(const std::string& text, const std::string& clientAddress);

    // Whether a resolved absolute path (no links left in it) lies under the root as the root
    // resolves now; the root itself is no file to serve. *below: the path under the root.
    bool IsInsideRoot(const std::string& resolved, std::string* below = nullptr) const;
    // Files the server never hands out, whatever their name: the program binary.
    bool IsProgramFile(dev_t dev, ino_t ino) const;

private:
    mutable std::mutex m_rootMutex;
    std::string m_strRootDirectory;
    dev_t m_exeDev = 0;
    ino_t m_exeIno = 0;
    bool m_bHaveExe = false;
};

#pragma once
// One running program per user: a lock file decides which start is the first, and a local
// socket beside it carries "open" from a later start to the first one.
#include <QObject>
#include <functional>
#include <string>

class QLocalServer;

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Failed };

    // dir: the per-user runtime directory (XDG_RUNTIME_DIR, else a private one under /tmp).
    explicit CSingleInstance(std::string dir = {}, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // Primary: this process holds the lock and listens. Secondary: "open" was delivered to the
    // running program. Failed: neither (the reason is in Error()).
    Role Claim(int deliverTimeoutMs = 1500);
    const std::string& Error() const { return m_error; }
    std::string SocketPath() const { return m_dir + "/tolvane.sock"; }
    std::string LockPath() const { return m_dir + "/tolvane.lock"; }

    // Called on the UI thread when a later start asks this one to show itself.
    std::function<void()> onOpenRequest;

    static std::string DefaultDirectory();

private:
    bool DeliverOpen(int timeoutMs);
    void OnNewConnection();

    std::string m_dir;
    std::string m_error;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};

#pragma once
// One running program per user: a lock file decides which start is the first, and a local
// socket beside it carries "open" from a later start to the first one.
#include "platform/ProcessLock.h"

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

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
    // A later start waits up to deliverTimeoutMs for the first one to take its request.
    Role Claim(int deliverTimeoutMs = 15000);
    const std::string& Error() const { return m_error; }
    std::string SocketPath() const { return m_dir + "/tolvane.sock"; }
    std::string LockPath() const { return m_dir + "/tolvane.lock"; }

    // Called on the UI thread when a later start asks this one to show itself; true when the
    // window is on show afterwards (the answer is "shown" or "hidden").
    std::function<bool()> onOpenRequest;

    static std::string DefaultDirectory();

    // Requests that came during start-up wait until the program is ready for them.
    void SetReady();

private:
    bool DeliverOpen(int timeoutMs);
    void OnNewConnection();
    void Serve(class QLocalSocket* s);

    std::string m_dir;
    std::string m_error;
    plat::ProcessLock m_lock;
    QLocalServer* m_server = nullptr;
    bool m_bReady = false;
    std::vector<QPointer<QLocalSocket>> m_pending;  // one per request that waits for SetReady
};

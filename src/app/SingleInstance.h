#pragma once
// One running program per user: a lock file decides which start is the first, and a local
// socket beside it carries "open" from a later start to the first one.
#include "platform/ProcessLock.h"

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QSocketNotifier;
class QTimer;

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

    // Connections held at once: a new one past these ends the oldest.
    static constexpr int kMaxConnections = 8;
    // Answers a connection may leave unread; past them it is ended.
    static constexpr qint64 kMaxUnread = 1024;

private:
    bool DeliverOpen(int timeoutMs);
    // The listening socket and its notifier; false with m_error set.
    bool Listen();
    void CloseListener();
    void OnAcceptReady();
    void Hold(QLocalSocket* s);
    void Serve(QLocalSocket* s);
    void Answer(QLocalSocket* s, bool shown);

    std::string m_dir;
    std::string m_error;
    plat::ProcessLock m_lock;
    int m_listenFd = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    QTimer* m_pRetry = nullptr;  // accepting again after the process ran out of descriptors
    std::deque<QPointer<QLocalSocket>> m_held;
    bool m_bReady = false;
    bool m_bOpenPending = false;                    // a request came before SetReady
    std::vector<QPointer<QLocalSocket>> m_waiting;  // connections waiting for its answer
};

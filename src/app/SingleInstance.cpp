#include "app/SingleInstance.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Accepts taken in one wake, so a burst of connections does not hold up the window.
constexpr int kAcceptsPerWake = 32;
// How soon accepting is tried again when the process has no descriptor left for it.
constexpr int kAcceptRetryMs = 200;

// Ends a connection now (a null one is already gone).
void Drop(QLocalSocket* s)
{
    if (s) {
        s->abort();
        s->deleteLater();
    }
}
} // namespace

CSingleInstance::CSingleInstance(std::string dir, QObject* parent)
    : QObject(parent), m_dir(dir.empty() ? DefaultDirectory() : std::move(dir))
{
}

CSingleInstance::~CSingleInstance()
{
    if (m_listenFd >= 0) {
        CloseListener();
        ::unlink(SocketPath().c_str());
    }
}

std::string CSingleInstance::DefaultDirectory() { return plat::UserRuntimeDirectory(); }

CSingleInstance::Role CSingleInstance::Claim(int deliverTimeoutMs)
{
    if (!plat::CheckPrivateDirectory(m_dir, m_error))
        return Role::Failed;
    // The lock lives as long as the first process; a crash releases it with the descriptor,
    // so the socket file it left behind is taken over by the next start.
    switch (m_lock.TryLock(LockPath(), m_error)) {
    case plat::ProcessLock::Result::Failed:
        // Not held by another start: waiting for one to answer would only delay the failure.
        return Role::Failed;
    case plat::ProcessLock::Result::Held:
        return Listen() ? Role::Primary : Role::Failed;
    case plat::ProcessLock::Result::Busy:
        break;
    }
    if (DeliverOpen(deliverTimeoutMs))
        return Role::Secondary;
    m_error = "Another Tolvane is starting but does not answer.";
    return Role::Failed;
}

bool CSingleInstance::Listen()
{
    const std::string path = SocketPath();
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        m_error = "Cannot listen on " + path + ": the path is too long";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Our own listener rather than the toolkit's: that one closes and unlinks its socket for
    // good when an accept fails, and every later start would then wait for nobody.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = "Cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str());  // the lock is ours: what is left there is an ended start's
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, 16) != 0) {
        m_error = "Cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_listenFd = fd;
    m_pNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CSingleInstance::OnAcceptReady);
    if (!m_pRetry) {
        m_pRetry = new QTimer(this);
        m_pRetry->setSingleShot(true);
        connect(m_pRetry, &QTimer::timeout, this, [this] {
            if (m_listenFd >= 0) {
                m_pNotifier->setEnabled(true);
                OnAcceptReady();
            } else if (!Listen()) {
                m_pRetry->start(kAcceptRetryMs);
            }
        });
    }
    return true;
}

void CSingleInstance::CloseListener()
{
    // Later: this may run inside the notifier's own signal.
    if (m_pNotifier) {
        m_pNotifier->setEnabled(false);
        m_pNotifier->deleteLater();
    }
    m_pNotifier = nullptr;
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}

void CSingleInstance::OnAcceptReady()
{
    for (int n = 0; n < kAcceptsPerWake && m_listenFd >= 0; ++n) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            auto* s = new QLocalSocket(this);
            if (s->setSocketDescriptor(fd)) {
                Hold(s);
            } else {
                ::close(fd);
                delete s;
            }
            continue;
        }
        const int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK)
            return;
        if (err == EINTR || err == ECONNABORTED || err == EPROTO)
            continue;
        if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
            // Out of descriptors or memory: the oldest connection makes room, or, with none
            // held, accepting waits a moment (the notifier would only wake us at once again).
            if (!m_held.empty()) {
                Drop(m_held.front());
                m_held.pop_front();
                continue;
            }
            m_pNotifier->setEnabled(false);
            m_pRetry->start(kAcceptRetryMs);
            return;
        }
        // The listener itself broke: listen afresh, now or after a moment.
        CloseListener();
        if (!Listen())
            m_pRetry->start(kAcceptRetryMs);
        return;
    }
}

void CSingleInstance::Hold(QLocalSocket* s)
{
    m_held.erase(std::remove(m_held.begin(), m_held.end(), nullptr), m_held.end());
    while (static_cast<int>(m_held.size()) >= kMaxConnections) {
        Drop(m_held.front());
        m_held.pop_front();
    }
    m_held.emplace_back(s);
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QLocalSocket::readyRead, this, [this, s] { Serve(s); });
}

bool CSingleInstance::DeliverOpen(int timeoutMs)
{
    // The first process may still be between taking the lock and listening: retry until the time is up.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QLocalSocket sock;
        sock.connectToServer(QString::fromStdString(SocketPath()));
        if (sock.waitForConnected(200)) {
            sock.write("open\n");
            if (sock.waitForBytesWritten(500)) {
                sock.waitForReadyRead(500);  // the first process answers once it has acted
                sock.disconnectFromServer();
                return true;
            }
        }
        QThread::msleep(50);
    }
    return false;
}

void CSingleInstance::SetReady()
{
    m_bReady = true;
    if (!m_bOpenPending)
        return;
    // The request may have come from a start that has ended since: it is honoured all the same.
    m_bOpenPending = false;
    const bool shown = onOpenRequest && onOpenRequest();
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& s : waiting)
        if (s)
            Answer(s, shown);
}

void CSingleInstance::Answer(QLocalSocket* s, bool shown)
{
    s->write(shown ? "shown\n" : "hidden\n");
    s->flush();
    // A client that asks and never reads would have its answers pile up here.
    if (s->bytesToWrite() > kMaxUnread)
        Drop(s);
}

void CSingleInstance::Serve(QLocalSocket* s)
{
    while (s->state() == QLocalSocket::ConnectedState && s->canReadLine()) {
        const QByteArray line = s->readLine(64).trimmed();
        if (line != "open")
            continue;
        if (!m_bReady) {
            m_bOpenPending = true;
            m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), nullptr), m_waiting.end());
            if (std::find(m_waiting.begin(), m_waiting.end(), s) == m_waiting.end())
                m_waiting.emplace_back(s);
            continue;
        }
        Answer(s, onOpenRequest && onOpenRequest());
    }
    if (s->state() == QLocalSocket::ConnectedState && s->bytesAvailable() > 256)
        Drop(s);  // not one of ours
}

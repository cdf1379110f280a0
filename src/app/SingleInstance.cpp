#include "app/SingleInstance.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

CSingleInstance::CSingleInstance(std::string dir, QObject* parent)
    : QObject(parent), m_dir(dir.empty() ? DefaultDirectory() : std::move(dir))
{
}

CSingleInstance::~CSingleInstance()
{
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(QString::fromStdString(SocketPath()));
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);  // releases the lock
}

std::string CSingleInstance::DefaultDirectory()
{
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run)
        return run;
    // A private directory per user; refused when someone else owns it.
    std::string d = "/tmp/tolvane-" + std::to_string(::getuid());
    ::mkdir(d.c_str(), 0700);
    return d;
}

CSingleInstance::Role CSingleInstance::Claim(int deliverTimeoutMs)
{
    struct stat st {};
    if (::stat(m_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        m_error = "The runtime directory " + m_dir + " is missing or not owned by this user.";
        return Role::Failed;
    }
    // Others who may write there could swap the socket for their own.
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        m_error = "The runtime directory " + m_dir + " is writable by other users.";
        return Role::Failed;
    }
    m_lockFd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        m_error = "Cannot open " + LockPath() + ": " + std::strerror(errno);
        return Role::Failed;
    }
    // The lock lives as long as the first process; a crash releases it with the descriptor,
    // so the socket file it left behind is taken over by the next start.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
        const QString name = QString::fromStdString(SocketPath());
        QLocalServer::removeServer(name);
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server->listen(name)) {
            m_error = "Cannot listen on " + SocketPath() + ": " + m_server->errorString().toStdString();
            return Role::Failed;
        }
        connect(m_server, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
        return Role::Primary;
    }
    const int lockErr = errno;
    ::close(m_lockFd);
    m_lockFd = -1;
    if (lockErr != EWOULDBLOCK) {
        // Not held by another start: waiting for one to answer would only delay the failure.
        m_error = "Cannot lock " + LockPath() + ": " + std::strerror(lockErr);
        return Role::Failed;
    }
    if (DeliverOpen(deliverTimeoutMs))
        return Role::Secondary;
    m_error = "Another Tolvane is starting but does not answer.";
    return Role::Failed;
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

void CSingleInstance::OnNewConnection()
{
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QLocalSocket::readyRead, this, [this, s] { Serve(s); });
    }
}

void CSingleInstance::SetReady()
{
    m_bReady = true;
    if (m_pending.empty())
        return;
    // The request may have come from a start that has ended since (its entry is then null):
    // it is honoured all the same.
    const bool shown = onOpenRequest && onOpenRequest();
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& s : pending)
        if (s) {
            s->write(shown ? "shown\n" : "hidden\n");
            s->flush();
        }
}

void CSingleInstance::Serve(QLocalSocket* s)
{
    while (s->canReadLine()) {
        const QByteArray line = s->readLine(64).trimmed();
        if (line != "open")
            continue;
        if (!m_bReady) {
            m_pending.emplace_back(s);
            continue;
        }
        const bool shown = onOpenRequest && onOpenRequest();
        s->write(shown ? "shown\n" : "hidden\n");
        s->flush();
    }
    if (s->bytesAvailable() > 256)
        s->abort();  // not one of ours
}

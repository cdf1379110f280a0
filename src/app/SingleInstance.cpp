#include "app/SingleInstance.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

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
    case plat::ProcessLock::Result::Held: {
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
    case plat::ProcessLock::Result::Busy:
        break;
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

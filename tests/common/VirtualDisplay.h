#pragma once
// An X server of its own (Xvfb) for the desktop tests: it picks a free display itself and
// reports it, so tests run side by side. Stopped by the destructor.
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>

namespace test {

class VirtualDisplay {
public:
    explicit VirtualDisplay(const QString& screen = "1280x1024x24")
    {
        m_x.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
        if (!m_x.waitForStarted(5000))
            return;
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (t.elapsed() < 10000 && m_x.state() == QProcess::Running && !out.contains('\n')) {
            m_x.waitForReadyRead(50);
            out += m_x.readAllStandardOutput();
        }
        bool ok = false;
        const int n = out.trimmed().toInt(&ok);
        if (!ok || m_x.state() != QProcess::Running)
            return;
        while (t.elapsed() < 10000 && !QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
            m_x.waitForFinished(20);
        if (m_x.state() == QProcess::Running)
            m_display = QString(":%1").arg(n);
    }
    ~VirtualDisplay() { Stop(m_x); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const QString& Display() const { return m_display; }
    // Ends a process of the test: TERM, then KILL.
    static void Stop(QProcess& p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

private:
    QProcess m_x;
    QString m_display;
};

} // namespace test

#include "VirtualDisplay.h"

#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace test {

VirtualDisplay::VirtualDisplay(const QString& screen)
{
    // The server picks a free display itself and reports it, so tests run side by side.
    m_x.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-dpi", "96", "-nolisten", "tcp"});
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

VirtualDisplay::~VirtualDisplay() { StopProcess(m_x); }

QProcessEnvironment DesktopEnvironment(const QString& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_RUNTIME_DIR", QDir::tempPath());
    // The X keyboard library reads a string to its length rather than its zero; the
    // sanitizer's strict string checks would stop the program there, not in our code.
    if (env.contains("ASAN_OPTIONS"))
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0");
    return env;
}

void TurnOffExitChecks(QProcessEnvironment& env)
{
    for (const auto& [name, option] : ExitCheckOffOptions()) {
        const QString n = QString::fromStdString(name), o = QString::fromStdString(option);
        const QString v = env.value(n);
        env.insert(n, v.isEmpty() ? o : v + ":" + o);
    }
}

XdoResult Xdo(const QString& display, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("DISPLAY", display);
    p.setProcessEnvironment(e);
    p.start("xdotool", args);
    XdoResult r;
    r.ok = p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (!r.ok)
        r.error = args.join(' ').toStdString() + ": " + p.readAllStandardError().toStdString();
    return r;
}

void StopProcess(QProcess& p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

} // namespace test

#include "VirtualDisplay.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

namespace test {

VirtualDisplay::VirtualDisplay(const QString& screen)
{
    // A display is claimed by its lock file in /tmp, which every network namespace shares. The
    // server's own pick (-displayfd) takes no lock and tries only its abstract socket, which is
    // per namespace: tests in namespaces of their own then got one number, and a client that
    // fell back to the socket file reached another test's server.
    // The server listens on its socket file alone (no abstract socket): a client in any
    // namespace comes in the way the readiness check below came, so a display that answered
    // the check answers the program too.
    const int first = static_cast<int>(QCoreApplication::applicationPid() % 200);
    QElapsedTimer all;
    all.start();
    m_x.setProcessChannelMode(QProcess::MergedChannels);  // for State()
    for (int i = 0; i < 200 && m_display.isEmpty() && all.elapsed() < ScaledMs(60000); ++i) {
        const int n = 60 + (first + i) % 200;
        const QString display = QString(":%1").arg(n);
        // No reset when the last client leaves (the readiness check, a search before the
        // program is up): a program connecting then would meet a server starting over.
        m_x.start("Xvfb", {display, "-screen", "0", screen, "-dpi", "96", "-nolisten", "tcp", "-nolisten", "local",
                           "-noreset"});
        if (!m_x.waitForStarted(5000))
            return;
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        const std::string pid = std::to_string(m_x.processId());
        QElapsedTimer t;
        t.start();
        bool ours = false;
        while (!ours && t.elapsed() < 10000 && m_x.state() == QProcess::Running) {
            std::string held = ReadFile(lock);
            held.erase(0, held.find_first_not_of(' '));
            ours = held == pid + "\n";
            if (!ours)
                m_x.waitForFinished(20);
        }
        if (!ours) {  // another server holds the number
            StopProcess(m_x);
            continue;
        }
        // Ready once a client gets through; a server that holds the lock but never answers on
        // its socket file gives the number up to the next.
        while (t.elapsed() < 10000 && m_x.state() == QProcess::Running) {
            if (Xdo(display, {"getdisplaygeometry"})) {
                m_display = display;
                return;
            }
            m_x.waitForFinished(50);
        }
        StopProcess(m_x);
    }
}

VirtualDisplay::~VirtualDisplay() { StopProcess(m_x); }

std::string VirtualDisplay::State()
{
    std::string out = "Xvfb " + m_display.toStdString() + " (pid " + std::to_string(m_x.processId()) + "): " +
                      m_x.readAll().toStdString();
    if (!m_display.isEmpty()) {
        const std::string n = m_display.mid(1).toStdString();
        std::string files;
        Run("ls -la /tmp/.X11-unix/X" + n + " 2>&1; cat /tmp/.X" + n + "-lock 2>&1", &files);
        out += "\n" + files;
    }
    return out;
}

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

void SetShutdownMark(QProcessEnvironment& env, const std::string& path)
{
    const std::string setting = ShutdownMarkSetting(path);
    const size_t eq = setting.find('=');
    env.insert(QString::fromStdString(setting.substr(0, eq)), QString::fromStdString(setting.substr(eq + 1)));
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

XdoResult FindWindow(const QString& display, const QString& name, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        XdoResult r = Xdo(display, {"search", "--onlyvisible", "--name", name});
        if (r)
            return r;
        if (t.elapsed() >= timeoutMs) {
            // Whether the server itself still answers tells a program that never came up from
            // a display that went away.
            const XdoResult d = Xdo(display, {"getdisplaygeometry"});
            r.error += d ? "; the display answers" : "; the display does not answer: " + d.error;
            return r;
        }
        QThread::msleep(100);
    }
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

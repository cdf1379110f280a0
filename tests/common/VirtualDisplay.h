// A virtual X display of a test's own, and the environment a desktop program runs with on it.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <string>

namespace test {

class VirtualDisplay {
public:
    explicit VirtualDisplay(const QString& screen = "1280x1024x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // ":N", or empty when the server did not come up.
    const QString& Display() const { return m_display; }
    // For a failure's message: what the server wrote, its socket file and its lock.
    std::string State();

private:
    QProcess m_x;
    QString m_display;
};

// The calling environment with the display, the xcb platform and a runtime directory set.
QProcessEnvironment DesktopEnvironment(const QString& display);
// env naming path as the program's shutdown mark (see ShutdownMark in TestSupport.h); the old
// mark is removed.
void SetShutdownMark(QProcessEnvironment& env, const std::string& path);

// One xdotool run on a display (bounded at fifteen seconds).
struct XdoResult {
    bool ok = false;    // ended normally with status 0
    QString out;        // its standard output, trimmed
    std::string error;  // when not ok: the arguments and its standard error
    explicit operator bool() const { return ok; }
};
XdoResult Xdo(const QString& display, const QStringList& args);

// The visible windows whose names match, once there is one, looked for until timeoutMs. Not
// xdotool's own "--sync": a window that goes while it reads the tree (a splash closing) ends
// that search with an X error, so each look is a search of its own.
XdoResult FindWindow(const QString& display, const QString& name, int timeoutMs);

// Ends a child: terminate, then kill after five seconds.
void StopProcess(QProcess& p);

} // namespace test

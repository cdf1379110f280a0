#include "AppTestSupport.h"
#include "TestMounts.h"

#include "platform/AppPaths.h"
#include "platform/Files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <sched.h>
#include <sys/stat.h>

namespace apptest {

const FailingDisk kFailingDisks[2] = {{"ReadOnly", false, "Read-only file system"},
                                      {"Full", true, "No space left on device"}};

bool FailingDisk::Prepare(test::PrivateMounts& mounts, const std::string& dir) const
{
    return !full || mounts.Tmpfs(dir, 256);
}

bool FailingDisk::Fail(test::PrivateMounts& mounts, const std::string& dir) const
{
    if (!full)
        return mounts.ReadOnly(dir);
    test::FillUp(dir);
    return true;
}

std::string TemplateText() { return test::ReadFile(std::string(TOLVANE_SOURCE_DIR) + "/src/res/home/tolvane.tlk"); }

Environment::Environment()
{
    ::mkdir(home().c_str(), 0755);
    ::mkdir(runtime().c_str(), 0700);
    ::mkdir((dir.path() + "/config").c_str(), 0700);
    plat::SetProgramDirectory(home());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(dir.path() + "/config"));
    plat::SetNotifier(&notifier);
}

Environment::~Environment()
{
    plat::SetNotifier(nullptr);
    plat::SetProgramDirectory("");
    plat::SetConfigPath("");
}

std::string Environment::WriteConfig(const std::string& name, const std::vector<std::string>& overrides) const
{
    std::string text = TemplateText();
    for (const std::string& kv : overrides) {
        const std::string key = kv.substr(0, kv.find('=') + 1);
        const size_t at = text.find("\n" + key);
        if (at == std::string::npos)
            continue;
        const size_t end = text.find('\n', at + 1);
        text.replace(at + 1, end - at - 1, kv);
    }
    const std::string path = home() + "/" + name;
    test::WriteFile(path, text);
    return path;
}

void Environment::WriteDemoWithoutWebServer() const
{
    std::string demo = test::ReadFile(std::string(TOLVANE_SOURCE_DIR) + "/src/res/home/demo.tln");
    const size_t at = demo.find("WebServer=Y");
    if (at != std::string::npos)
        demo.replace(at, 11, "WebServer=N");
    test::WriteFile(home() + "/demo.tln", demo);
}

StartupOptions Environment::QuietStart() const
{
    StartupOptions opt;
    opt.runtimeDir = runtime();
    opt.showSplash = false;
    return opt;
}

bool EnterOwnNetwork()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    return test::Run("ip link set lo up") == 0;
}

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (t.elapsed() < ms);
}

bool PumpUntil(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        Pump(10);
    }
    return true;
}

} // namespace apptest

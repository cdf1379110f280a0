#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// Qt names a pool's threads after the pool ("Thread (pooled)" for one without a name). Its own
// pool gets a name of ours as the application starts, before it can have a thread, so that the
// end waits for its threads and not for an idle one of another pool, which may stay for half a
// minute. At most 15 characters: the system keeps no more of a thread's name.
constexpr char kQtPoolName[] = "Qt global pool";

void NameQtPool() { QThreadPool::globalInstance()->setObjectName(QString::fromLatin1(kQtPoolName)); }

} // namespace

// Linked with what ends the pool, so every program that ends it has it named.
Q_COREAPP_STARTUP_FUNCTION(NameQtPool)

namespace plat {

bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

int QtPoolThreadsLeft()
{
    int n = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == kQtPoolName)
            ++n;
    }
    return n;
}

void EndQtPoolThreads()
{
    QThreadPool::globalInstance()->waitForDone();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (QtPoolThreadsLeft() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace plat

#include "platform/UiThread.h"

#include <QCoreApplication>
#include <QThread>

namespace plat {

bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace plat

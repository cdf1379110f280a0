#pragma once
// Every grid operation belongs to the user-interface thread; debug builds check it.
#include <QCoreApplication>
#include <QThread>

#include <cassert>

inline bool GridOnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

#define GRID_UI() assert(GridOnUiThread())

// Test entry point: a real QApplication (offscreen) so widgets and event pumping work.
#include "platform/UiThread.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // Qt's pool threads end while the program still runs, not half way through the exit's
    // leak check (see the program's main).
    plat::EndQtPoolThreads();
    return rc;
}

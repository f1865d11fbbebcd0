// The main of the tests of windows: GoogleTest inside a QApplication on Qt's offscreen platform
// (no display needed) with the null audio driver (no sound card needed), and the program's
// main-thread executor bound to Qt's event loop.

#include "app/QtMainExecutor.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // No sound card: the windows' devices are the null driver's.
    ::setenv("TAPEDECK_AUDIO_DRIVER", "null", 0);
    // The tests keep their configuration (recent files) in their own folders.
    QApplication application(argc, argv);
    vx::TQtMainExecutor executor;
    vx::TVxMainExecutorBinding binding(executor);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

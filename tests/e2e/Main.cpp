// The end-to-end tests run quillon in-process, offscreen, on the simulator.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/QtSanitizerSuppressions.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

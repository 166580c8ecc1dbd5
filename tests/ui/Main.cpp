// The control tests need a QApplication. They run offscreen; CTest sets the
// platform, and a run by hand (or the test listing at build time) gets the
// offscreen platform too unless another one is asked for.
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

// One runner for every test binary: a QApplication on the offscreen platform, so window tests
// run the real windows without a display, then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>
#include <gmock/gmock.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}

// Main of the editor tests that need an X11 display: run under xvfb-run, they take the xcb
// platform whatever QT_QPA_PLATFORM says (the test run sets offscreen for everyone else).
// Without a display they start on offscreen, and each test that needs X11 fails on CI and
// skips elsewhere.
#include "support/TestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

// No leak check in this program: the plug-in's OpenGL editor loads Mesa's software driver,
// which Mesa unloads again, leaving allocations that LeakSanitizer can neither attribute
// nor suppress. The same editor code runs leak-checked in the offscreen tests.
extern "C" int __lsan_is_turned_off() { return 1; }

int main(int argc, char** argv)
{
    clipdeck::test::prepareEnvironment();
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    clipdeck::test::cleanUpEnvironment();
    return result;
}

#pragma once
// The master chain heard in the program as a user starts it: a board whose key 1 fires a short
// burst, and the loudest sample of the program's output after that burst (an echo, or silence).

#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include "PlaybackTestSupport.h"
#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace clipdeck::test {

inline constexpr long long kBurstFrames = 2205; // 50 ms
inline constexpr size_t kTailFrames = 66150;    // 1.5 s after the burst (and a tenth of a second)
inline const QString kDelayURI = QStringLiteral("http://drobilla.net/plugins/mda/Delay");
inline const QString kEffectsBoardTitle = QStringLiteral("Clipdeck - Effects");

// A board whose first cell (key 1) holds the burst, in its cache folder as an import leaves it.
inline void writeBoardWithBurst(const QString& boardsFolder, const QString& burst)
{
    writeBoardWithOneSound(boardsFolder, QStringLiteral("Effects"), QStringLiteral("Burst"), burst);
}

// Starts the program on the display with the plug-ins of the machine; its board's window once
// it shows (an id-less one when it never did).
inline ProgramWindow startWithEffectsBoard(const XvfbDisplay& display, ProgramRun& run)
{
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    run.setVariable("LV2_PATH", "/usr/lib/lv2");
    run.start();
    const ProgramWindow window = ProgramWindow::waitFor(display, kEffectsBoardTitle);
    EXPECT_TRUE(window.exists()) << run.errors().toStdString();
    return window;
}

// Presses key 1 in the program's window and answers the loudest sample of its output from a
// tenth of a second after the burst's end, for 1.5 s (-1 when the burst was not heard at all).
inline float loudestAfterTheBurst(const std::function<ProgramWindow()>& pressedWindow, ProgramRun& run)
{
    JackRecorder recorder("Clipdeck", 20 * 44100);
    EXPECT_TRUE(recorder.connect(30000));
    const long long start =
        pressKey1UntilHeard(pressedWindow, recorder, [](float sample) { return std::fabs(sample) > 0.1f; });
    const std::vector<float>& left = recorder.channel(0);
    EXPECT_GE(start, 0) << "the burst was not heard: " << run.errors().toStdString();
    if (start < 0)
        return -1;
    const size_t tailFrom = size_t(start + kBurstFrames + 4410);
    EXPECT_TRUE(waitUntil([&] { return recorder.frames() >= tailFrom + kTailFrames; }));
    float loudest = 0;
    for (size_t i = tailFrom; i < std::min(recorder.frames(), tailFrom + kTailFrames); ++i)
        loudest = std::max(loudest, std::fabs(left[i]));
    return loudest;
}

inline float loudestAfterTheBurst(const ProgramWindow& window, ProgramRun& run)
{
    return loudestAfterTheBurst([&] { return window; }, run);
}

// The loudest sample after the burst of a start of the program on the display.
inline float loudestAfterTheBurstOfAStart(const XvfbDisplay& display, ProgramRun& run)
{
    const ProgramWindow window = startWithEffectsBoard(display, run);
    return window.exists() ? loudestAfterTheBurst(window, run) : -1;
}

// A JACK server and a display of the test's own, and the burst the board's key 1 fires.
class EffectsProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_JACK_SERVER(server);
        ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
        burst = files.constant(0.5f, 0.5f, kBurstFrames);
    }

    JackTestServer server;
    XvfbDisplay display;
    SoundFiles files;
    QString burst;
};

} // namespace clipdeck::test

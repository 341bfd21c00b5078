// The master chain in the program itself, started as a user starts it on a display and a
// JACK server of the test's own: a preset chosen before the last quit is what the next start
// plays through, heard on a sound fired from its key through the window system.
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"
#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include "PlaybackTestSupport.h"
#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace clipdeck::test;

namespace {

constexpr long long kBurstFrames = 2205; // 50 ms
constexpr size_t kTailFrames = 66150;    // 1.5 s after the burst (and a tenth of a second)
const QString kDelayURI = QStringLiteral("http://drobilla.net/plugins/mda/Delay");
const QString kBoardTitle = QStringLiteral("Clipdeck - Effects");

// Starts the program on the display and the server, presses key 1 in its window and answers
// the loudest sample of its output from a tenth of a second after the burst's end, for 1.5 s
// (-1 when the burst was not heard at all).
float loudestAfterTheBurstOfAStart(const XvfbDisplay& display, ProgramRun& run)
{
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    run.setVariable("LV2_PATH", "/usr/lib/lv2");
    run.start();
    const ProgramWindow window = ProgramWindow::waitFor(display, kBoardTitle);
    EXPECT_TRUE(window.exists()) << run.errors().toStdString();
    if (!window.exists())
        return -1;
    JackRecorder recorder("Clipdeck", 20 * 44100);
    EXPECT_TRUE(recorder.connect(30000));
    const long long start = pressKey1UntilHeard(window, recorder, [](float sample) { return std::fabs(sample) > 0.1f; });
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

} // namespace

TEST(EffectsInTheProgram, APresetSelectedBeforeTheLastQuitIsWhatTheNextStartPlaysThrough)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    SoundFiles files;
    const QString burst = files.constant(0.5f, 0.5f, kBurstFrames);

    struct Case {
        const char* name;
        bool echoPreset;
    };
    for (const Case& c : {Case{"no chain: silence after the burst", false}, Case{"\"Echo\": the delay", true}}) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        ProgramRun run(home.path());
        writeBoardWithOneSound(run.boardsFolder(), "Effects", "Burst", burst);
        if (c.echoPreset) {
            // The chain as the drawer saves it: its units last first, then whether it is on.
            ASSERT_TRUE(QDir().mkpath(run.boardsFolder() + "/Presets"));
            const QVariantList chain{QVariantMap{{"uri", kDelayURI}}, QVariantMap{{"ZEPAudioGraphIsEnabled", true}}};
            ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(chain, run.boardsFolder() + "/Presets/Echo.auconfiguration"));
            run.defaults().setObject(QStringLiteral("Echo"), QStringLiteral("ZEPAUConfiguration"));
            run.defaults().synchronize();
        }
        const float loudest = loudestAfterTheBurstOfAStart(display, run);
        if (c.echoPreset)
            EXPECT_GT(loudest, 0.01f);
        else
            EXPECT_LT(loudest, 1e-4f);
        EXPECT_GE(loudest, 0.0f);
        ASSERT_TRUE(run.endWith(SIGTERM));
        EXPECT_EQ(run.storedDefaults().stringForKey("ZEPAUConfiguration"), c.echoPreset ? "Echo" : "")
            << run.errors().toStdString();
    }
}

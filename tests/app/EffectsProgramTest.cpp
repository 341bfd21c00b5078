// The master chain in the program itself, started as a user starts it on a display and a
// JACK server of the test's own: a preset chosen before the last quit is what the next start
// plays through, heard on a sound fired from its key through the window system.
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include "EffectsProgramSupport.h"
#include "ProgramRun.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace clipdeck::test;

class EffectsInTheProgram : public EffectsProgramFixture {};

TEST_F(EffectsInTheProgram, APresetSelectedBeforeTheLastQuitIsWhatTheNextStartPlaysThrough)
{
    struct Case {
        const char* name;
        bool echoPreset;
    };
    for (const Case& c : {Case{"no chain: silence after the burst", false}, Case{"\"Echo\": the delay", true}}) {
        SCOPED_TRACE(c.name);
        TempFolder home;
        ProgramRun run(home.path());
        writeBoardWithBurst(run.boardsFolder(), burst);
        if (c.echoPreset) {
            // The chain as the drawer saves it: its units last first, then whether it is on.
            ASSERT_TRUE(QDir().mkpath(run.boardsFolder() + "/Presets"));
            const QVariantList chain{QVariantMap{{"uri", kDelayURI}}, QVariantMap{{"ZEPAudioGraphIsEnabled", true}}};
            ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(chain, run.boardsFolder() + "/Presets/Echo.auconfiguration"));
            run.defaults().setObject(QStringLiteral("Echo"), QStringLiteral("ZEPAUConfiguration"));
            run.defaults().synchronize();
        }
        const float loudest = c.echoPreset ? loudestOnceTheEffectsPlayOfAStart(display, run)
                                           : loudestAfterTheBurstOfAStart(display, run);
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

// The save-preset sheet, and the playback controller running the chain of its configuration
// controller.

#include "EffectsTestSupport.h"

#include "effects/ZEPSavePresetSheetController.h"

#include "audio/engine/ZEPAudioPlayer.h"
#include "clipdeck/CKPlaybackController.h"
#include "platform/KeyedArchive.h"
#include "platform/StandardPaths.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace effectstest;

namespace {

// Drives the save-preset sheet through typed keys and button clicks, then checks that the shared
// playback controller takes its master chain from a preset on disk. The second test writes the
// preset file and the selected name first, then installs the chain maker, and only then asks for
// the shared controller, so that all three are in place when the chain is made. The chain itself
// is compared only once its background making has ended.
TEST(SavePresetSheetTest, OKIsOfferedOnlyForANameAPresetMayHave)
{
    QWidget window;
    // The sheet is a child of window and is declared after it, so it is destroyed first and window
    // does not delete it a second time.
    ZEPSavePresetSheetController sheet(&window);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet.saveName().isEmpty());
    EXPECT_FALSE(sheet.okButton()->isEnabled());
    for (const char* refused : {".", "..", "a/b", ".x", "None", "Custom"}) {
        sheet.nameField()->clear();
        // Key clicks add to the text already in the field, hence the clear() before each name.
        // They also go through the field's input handling, as a user's typing does.
        QTest::keyClicks(sheet.nameField(), refused);
        EXPECT_FALSE(sheet.okButton()->isEnabled()) << refused;
    }
    sheet.nameField()->clear();
    QTest::keyClicks(sheet.nameField(), "Set 2");
    EXPECT_EQ(sheet.saveName(), QStringLiteral("Set 2"));
    EXPECT_TRUE(sheet.okButton()->isEnabled());

    QSignalSpy finished(&sheet, &QDialog::finished);
    // beginSheet() returns while the sheet is open, which lets the test press the button itself.
    sheet.beginSheet();
    sheet.okButton()->click();
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toInt(), ZEPSavePresetSheetController::kOKCode);
    // The same sheet is used again after being accepted. The spy keeps the first signal, so the
    // cancel code is read from its second entry.
    sheet.beginSheet();
    sheet.cancel();
    ASSERT_EQ(finished.size(), 2);
    EXPECT_EQ(finished[1][0].toInt(), ZEPSavePresetSheetController::kCancelCode);
}

TEST_F(EffectsTest, ThePlaybackControllerRunsTheChainOfItsConfigurationControllerFromThePresetsFolder)
{
    const QString presets = StandardPaths::applicationSupportFolder() + "/Presets";
    ASSERT_TRUE(QDir().mkpath(presets));
    ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(
        QVariantList{QVariantMap{{"uri", kAmpURI}}, QVariantMap{{"ZEPAudioGraphIsEnabled", true}}},
        presets + "/Live.auconfiguration"));
    UserDefaults::standardUserDefaults().setObject("Live", ZEPAUConfigurationController::SelectedPresetKey);

    ZEPAUConfigurationController::installAsMasterChainMaker();
    CKPlaybackController* playback = CKPlaybackController::sharedPlaybackController();
    // The cast gives null if the configuration controller is of another kind, which would mean the
    // installed maker was not used.
    auto* configuration = dynamic_cast<ZEPAUConfigurationController*>(playback->configurationController());
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->player(), playback->outputAudioPlayer());
    EXPECT_EQ(playback->outputAudioPlayer()->audioGraph(), configuration->sharedAudioGraph());
    EXPECT_EQ(configuration->configurationNames(), QStringList{"Live"});
    EXPECT_EQ(configuration->selectedPresetName(), QStringLiteral("Live"));
    // The program's keeper makes the stored chain in the background.
    ASSERT_TRUE(clipdeck::test::waitUntil([&] { return !configuration->isMakingStoredChain(); }, 120000));
    EXPECT_EQ(chainURIs(*playback->audioGraph()), QStringList{kAmpURI});
    // A preset or effect that failed to load would be shown through the playback host, and the
    // fixture's host collects such errors.
    EXPECT_TRUE(host.errors.empty());
}

} // namespace

// The drawer's effects pane heard on a JACK server of the test's own: an MDA Delay added from
// "Add Effect" echoes a short burst after it ends, and the chain saved as a preset is what a
// next start selects and plays.
#include "app/controls/CKButton.h"
#include "app/drawer/CKGraphConfigurationController.h"
#include "app/drawer/CKMasterOutputViewController.h"

#include "PlaybackTestSupport.h"
#include "clipdeck/CKPlaybackController.h"
#include "effects/ZEPAUConfigurationController.h"
#include "effects/ZEPAUEffectsPopUpButton.h"
#include "effects/ZEPAudioUnits.h"
#include "platform/StandardPaths.h"

#include "audio/engine/ZEPAudioGraphNode.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace clipdeck::test;

namespace {

constexpr long long kBurstFrames = 2205; // 50 ms
constexpr size_t kTailFrames = 66150;    // 1.5 s

QAction* findItem(QMenu* menu, const QString& name)
{
    for (QAction* item : menu->actions()) {
        if (QAction* found = item->menu() ? findItem(item->menu(), name) : nullptr)
            return found;
        if (!item->menu() && item->text().endsWith(name))
            return item;
    }
    return nullptr;
}

// The program installs the keeper of its master chain at start, before anything makes the
// shared playback controller; so does this test program, whichever of its tests makes the
// controller first (it outlives each test).
class MasterChainKeeperInstalled : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("LV2_PATH", "/usr/lib/lv2");
        ZEPAUConfigurationController::installAsMasterChainMaker();
    }
};
[[maybe_unused]] ::testing::Environment* const keeperInstalled =
    ::testing::AddGlobalTestEnvironment(new MasterChainKeeperInstalled);

class EffectsPaneOnDevice : public PlaybackOnDevice {
protected:
    ZEPAUConfigurationController* keeper() const
    {
        return dynamic_cast<ZEPAUConfigurationController*>(controller->configurationController());
    }
    // Plays a 50 ms burst and answers the loudest sample heard from 0.1 s after its end, for
    // 1.5 s: silence without effects, the echoes with a delay.
    float loudestAfterBurst()
    {
        const size_t from = recorder->frames();
        TestSound burst = makeSound(files.constant(0.5f, 0.5f, kBurstFrames), &board);
        burst.sound->play();
        const std::vector<float>& left = recorder->channel(0);
        long long start = -1;
        EXPECT_TRUE(waitUntil([&] {
            for (size_t i = from; i < recorder->frames() && start < 0; ++i)
                if (std::fabs(left[i]) > 0.1f)
                    start = (long long)i;
            return start >= 0;
        }));
        if (start < 0)
            return -1;
        const size_t tailFrom = size_t(start + kBurstFrames + 4410);
        EXPECT_TRUE(waitUntil([&] { return recorder->frames() >= tailFrom + kTailFrames; }));
        float loudest = 0;
        for (size_t i = tailFrom; i < tailFrom + kTailFrames; ++i)
            loudest = std::max(loudest, std::fabs(left[i]));
        EXPECT_TRUE(waitUntil([&] { return controller->numberOfPlayingSounds() == 0; }));
        return loudest;
    }
};

TEST_F(EffectsPaneOnDevice, aDelayAddedInTheDrawerIsHeardAndItsPresetComesBackAtTheNextStart)
{
    ASSERT_TRUE(keeper());
    ZEPAudioUnits& catalogue = ZEPAudioUnits::sharedAudioUnits();
    catalogue.reloadThreaded();
    ASSERT_TRUE(waitUntil([&] { return catalogue.isLoaded() && !catalogue.isLoading(); }));
    record(30);
    CKMasterOutputViewController drawer;
    drawer.view()->resize(1000, CKMasterOutputViewController::kDrawerHeight);
    drawer.view()->show();
    CKGraphConfigurationController* pane = drawer.graphConfigurationVC();
    EXPECT_LT(loudestAfterBurst(), 1e-4f) << "dry: silence after the burst";

    // "Add Effect" > MDA Delay, as chosen from the menu.
    QMenu* menu = pane->addEffectPopUp()->menu();
    emit menu->aboutToShow();
    QAction* delay = findItem(menu, "MDA Delay");
    ASSERT_TRUE(delay);
    delay->trigger();
    ASSERT_TRUE(waitUntil([&] { return pane->presetsPopUp()->titleOfSelectedItem() == "Custom"; }));
    EXPECT_GT(loudestAfterBurst(), 0.01f) << "the delay's echoes";

    // Saved as "Echo" through the save sheet.
    pane->addPresetButton()->click();
    ASSERT_TRUE(pane->savePresetController());
    pane->savePresetController()->nameField()->clear();
    QTest::keyClicks(pane->savePresetController()->nameField(), "Echo");
    pane->savePresetController()->ok();
    ASSERT_TRUE(waitUntil([&] { return pane->presetsPopUp()->titleOfSelectedItem() == "Echo"; }));

    // Quit; a next start's keeper selects "Echo" with the delay in it ...
    keeper()->onQuit();
    const QString presets = StandardPaths::applicationSupportFolder() + "/Presets";
    {
        std::unique_ptr<ZEPAUConfigurationController> next = ZEPAUConfigurationController::create(presets);
        ASSERT_TRUE(next);
        EXPECT_EQ(next->selectedPresetName(), QStringLiteral("Echo"));
        ASSERT_EQ(next->audioGraph()->nodes().size(), 1u);
        EXPECT_TRUE(next->audioGraph()->nodes()[0]->properties().value("name").toString().endsWith("MDA Delay"));
    }
    // ... and the output, its chain emptied and read back from storage as at a start, plays it.
    ZEPAudioGraph* chain = keeper()->audioGraph();
    for (const auto& node : chain->nodes())
        chain->removeNode(node->node());
    ASSERT_TRUE(waitUntil([&] { return chain->nodes().empty(); }));
    EXPECT_LT(loudestAfterBurst(), 1e-4f);
    keeper()->resetGraphNodes();
    ASSERT_EQ(chain->nodes().size(), 1u);
    EXPECT_GT(loudestAfterBurst(), 0.01f);
}

} // namespace

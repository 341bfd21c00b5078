// Editing in the editor view while its sound plays on a JACK server of the test's own: delete
// and silence are refused (and their menu items disabled) while it plays unpaused, no
// control lights up then, and a quick click on a fade toggle plays the fade it set.
#include "EditingFixture.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "audio/engine/DeviceTestSupport.h"
#include "platform/devices/AudioHardware.h"
#include "support/JackTestServer.h"

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 44100 * 8;

class EditorViewPlayingEdits : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_JACK_SERVER(server);
        // The last test's server ending must not reach this test's player as its own device's.
        ASSERT_TRUE(enginetest::deviceListShowsThisServer());
        ASSERT_TRUE(f.model);
        ASSERT_TRUE(f.build());
    }
    bool play() { return f.model->playRegion(ZEPAudioRegion::regionAtIndex(0, kFrames - 1)) == noErr; }

    JackTestServer server;
    EditingFixture f{kFrames};
};

TEST_F(EditorViewPlayingEdits, DeleteAndSilenceAreRefusedWhilePlayingUnpaused)
{
    const ZEPAudioRegionList before = f.listCopy();
    ASSERT_TRUE(play());
    ASSERT_TRUE(waitUntil([&] { return f.model->isPlaying(); }));
    f.view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(100000, 150000));
    f.view->deleteSelection();
    f.view->silenceSelection();
    f.key(Qt::Key_Backspace);
    EXPECT_FALSE(f.view->canDeleteSelection());
    EXPECT_TRUE(f.view->canCropSelection()) << "crop keeps no guard on playback";
    EXPECT_TRUE(EditingFixture::sameRegions(f.model->skippedRegions(), before));
    EXPECT_TRUE(f.view->selectedRegion());
    EXPECT_FALSE(f.undo.canUndo());
    EXPECT_TRUE(f.model->isPlaying()) << "left playing";
}

TEST_F(EditorViewPlayingEdits, NoControlLightsUpWhileItPlaysUnpaused)
{
    const ZEPAudioRegionRef cut = f.setInnerRegions({EditingFixture::region(150000, 169999, 8000, true)}).first();
    ASSERT_TRUE(play());
    ASSERT_TRUE(waitUntil([&] { return f.model->isPlaying(); }));
    f.view->regionEntered(cut);
    EXPECT_TRUE(f.view->mouseOverRegions().empty());
    f.model->pausePlayback();
    f.view->regionEntered(cut);
    EXPECT_EQ(f.view->mouseOverRegions().size(), 1u) << "paused, the controls work again";
}

TEST_F(EditorViewPlayingEdits, QuickToggleClickPlaysTheFadeItSet)
{
    const ZEPAudioRegionRef cut = f.setInnerRegions({EditingFixture::region(150000, 169999, 8000)}).first();
    const QRectF toggle = f.view->fadeToggleRect(cut, false);
    ASSERT_FALSE(toggle.isEmpty());
    f.click(toggle.center());
    EXPECT_EQ(cut->fadeType(), kZEPFadeLinear);
    EXPECT_TRUE(f.view->isPlayingFadeRegion());
    EXPECT_TRUE(f.model->isPlaying());
    f.undo.undo();
    EXPECT_EQ(cut->fadeType(), kZEPFadeNone);
}

} // namespace

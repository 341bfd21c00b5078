// The editor view while its sound plays on a JACK server of the test's own: the needle is
// drawn where playback is, the view follows it out of the visible part, and the view offers
// no cursor or tool-tip areas of its own while the sound plays.
#include "WaveformFixtures.h"

#include "audio/engine/DeviceTestSupport.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/view/ZEPAudioEditorView.h"
#include "platform/devices/AudioHardware.h"
#include "support/JackTestServer.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 44100 * 8;

class EditorViewPlaying : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_JACK_SERVER(server);
        // The last test's server ending must not reach this test's player as its own device's.
        ASSERT_TRUE(enginetest::deviceListShowsThisServer());
        model = openLevelEditor(folder.file("level.wav"), kFrames, 0.5f);
        ASSERT_TRUE(model);
        view = std::make_unique<ZEPAudioEditorView>(QRect(0, 0, 861, 200));
        view->colors().loadEditorSettings(CKEditorController::defaultEditorColors());
        view->setAudioEditor(model.get());
        struct Done : ZEPAudioEditorViewSampleUpdateDelegate {
            void editorViewDidFinishSampleUpdate(ZEPAudioEditorView*) override { done = true; }
            bool done = false;
        } done;
        view->updateHighLevelSamplesWithDelegate(&done);
        ASSERT_TRUE(waitUntil([&] { return done.done; }));
    }
    void TearDown() override
    {
        if (model)
            model->stopPlayback();
        if (view)
            view->setAudioEditor(nullptr);
    }
    bool play() { return model->playRegion(ZEPAudioRegion::regionAtIndex(0, kFrames - 1)) == noErr; }

    JackTestServer server;
    TempFolder folder;
    std::unique_ptr<ZEPAudioFileEditor> model;
    std::unique_ptr<ZEPAudioEditorView> view;
};

TEST_F(EditorViewPlaying, NeedleColumnIsDrawnWherePlaybackIs)
{
    view->setZoomLevel(0.0f);
    ASSERT_TRUE(play());
    ASSERT_TRUE(waitUntil([&] { return view->isUpdatingPlayback() && model->playbackLocation() > 44100; }));
    const QImage frame = view->grab().toImage();
    const int x = int(view->lastNeedleX());
    const QRectF w = view->waveformRect();
    ASSERT_GT(x, int(w.x()));
    // Inside W, a little below its top: the needle's line against the plain background
    // beside its bar.
    const int row = int(view->height() - (w.y() + w.height() - 30));
    const QColor needle = frame.pixelColor(x, row);
    const QColor beside = frame.pixelColor(x + 8, row);
    EXPECT_LT(needle.lightness(), beside.lightness() - 20) << "needle at " << x;
    EXPECT_GT(view->needleRedrawCount(), 0);
}

TEST_F(EditorViewPlaying, ViewFollowsTheNeedleOutOfItsVisiblePart)
{
    view->setZoomLevel(0.95f);
    view->setScrollValue(0.0f);
    ASSERT_LT(view->visibleRegion()->end(), kFrames / 4) << "a small part shows";
    ASSERT_TRUE(play());
    const SInt64 firstEnd = view->visibleRegion()->end();
    ASSERT_TRUE(waitUntil([&] { return model->playbackLocation() > firstEnd + 4410; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return view->visibleRegion()->containsLocation(model->playbackLocation()); }));
    EXPECT_GT(view->visibleRegion()->index(), 0);
}

TEST_F(EditorViewPlaying, NoCursorOrToolTipAreasWhilePlaying)
{
    view->setZoomLevel(0.0f);
    ASSERT_TRUE(play());
    ASSERT_TRUE(waitUntil([&] { return view->isUpdatingPlayback(); }));
    view->grab(); // a frame: the areas are rebuilt
    EXPECT_TRUE(view->cursorAreas().empty());
    EXPECT_TRUE(view->toolTipAreas().empty());
}

} // namespace

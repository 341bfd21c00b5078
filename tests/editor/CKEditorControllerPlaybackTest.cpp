// The editor sheet's play button on a JACK server of the test's own: with a selection it
// plays exactly the file frames under it, without one the whole sound; pause and resume;
// the loop pop-up makes the playback wrap; Space on the waveform does as the button; a redo
// stops the playback.
#include "audio/editor/CKAudioFileEditor.h"
#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorCommands.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/sheet/CKEditorWindow.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/devices/AudioHardware.h"

#include "SheetOnABoard.h"
#include "audio/engine/DeviceTestSupport.h"
#include "support/JackTestServer.h"

#include <QComboBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 3 * 44100;

// The frames heard, in order, silences left out.
std::vector<long long> heardFrames(const JackRecorder& recorder)
{
    std::vector<long long> frames;
    const std::vector<float>& left = recorder.channel(0);
    for (size_t i = 0, count = recorder.frames(); i < count; ++i) {
        if (left[i] != 0.0f)
            frames.push_back(losslessRampFrame(left[i]));
    }
    return frames;
}

class EditorSheetPlaying : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_JACK_SERVER(server);
        // The last test's server ending must not reach this test's player as its own device's.
        ASSERT_TRUE(enginetest::deviceListShowsThisServer());
        ASSERT_TRUE(sheet.open(makeLosslessRamp(sheet.files, "ramp.m4a", kFrames)));
        controller = sheet.controller.get();
    }
    CKAudioFileEditor* model() const { return sheet.model(); }
    CKAudioEditorView* view() const { return sheet.view(); }

    JackTestServer server;
    SheetOnABoard sheet;
    CKEditorController* controller = nullptr;
};

} // namespace

TEST_F(EditorSheetPlaying, ASelectionPlaysExactlyItsFileFrames)
{
    // A cut before the selection: the selection's timeline frames are file frames further on.
    ASSERT_TRUE(model()->addSkippedRegion(ZEPAudioRegion::regionAtIndex(1000, 10999)));
    view()->setSelectedRegion(ZEPAudioRegion::regionAtIndex(20000, 39999));
    const ZEPAudioRegionRef file = view()->absoluteRegionWithRelativeRegion(*view()->selectedRegion());
    JackRecorder recorder("Clipdeck", 4 * 44100);
    controller->playPause();
    ASSERT_TRUE(model()->isPlaying());
    ASSERT_TRUE(recorder.connect());
    ASSERT_TRUE(waitUntil([&] { return !model()->isPlaying(); }, 60000));
    const size_t stoppedAt = recorder.frames();
    ASSERT_TRUE(waitUntil([&] { return recorder.frames() > stoppedAt + 4410; }, 60000));
    const std::vector<long long> heard = heardFrames(recorder);
    ASSERT_GT(heard.size(), 0u);
    ASSERT_GT(heard.back() - heard.front(), 5000);
    // Recording starts a little after playback: what is heard runs frame after frame to the
    // selection's last file frame, within it. A loaded server's late cycle loses the recorder
    // a period and can cost two jumps (a block recorded again, the next never); a starved
    // recorder misses cycles the server never reports, which its clock tells.
    SCOPED_TRACE(testing::Message() << recorder.xruns() << " late cycles");
    const std::vector<float>& left = recorder.channel(0);
    size_t first = 0, last = recorder.frames() - 1;
    while (left[first] == 0.0f)
        ++first;
    while (left[last] == 0.0f)
        --last;
    const long long lost = std::max<long long>(recorder.xruns() * (long long)recorder.period(),
                                               recorder.framesMissedBetween(last, last + 1) + recorder.period());
    EXPECT_GE(heard.front(), file->index());
    EXPECT_LE(heard.back(), file->end());
    EXPECT_LE(file->end() - heard.back(), lost);
    size_t jumps = 0;
    for (size_t i = 1; i < heard.size(); ++i) {
        ASSERT_GT(heard[i], heard[i - 1]) << "at " << i;
        jumps += heard[i] != heard[i - 1] + 1;
    }
    EXPECT_LE(jumps, 2 * recorder.lateCyclesBetween(first, last));
}

TEST_F(EditorSheetPlaying, WithoutASelectionTheWholeSoundPlaysAndPausesAndLoops)
{
    controller->playPause();
    ASSERT_TRUE(model()->isPlaying());
    ASSERT_TRUE(waitUntil([&] { return model()->playbackLocation() > 4410; }, 60000));
    controller->playPause();
    EXPECT_TRUE(model()->isPaused());
    controller->playPause();
    EXPECT_FALSE(model()->isPaused());
    EXPECT_TRUE(model()->isPlaying());

    QComboBox* finished = controller->window()->soundFinishedPopUp();
    finished->setCurrentIndex(finished->findData(1));
    controller->soundFinishedToggled();
    EXPECT_TRUE(model()->loop());
    // Looping, the playback passes the end and is still on.
    ASSERT_TRUE(waitUntil([&] { return model()->playbackLocation() > kFrames - 22050; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return model()->playbackLocation() < 22050; }, 60000));
    EXPECT_TRUE(model()->isPlaying());
    controller->stop();
    EXPECT_FALSE(model()->isPlaying());
}

namespace {

TEST_F(EditorSheetPlaying, SpaceOnTheWaveformPlaysAndPausesAsThePlayButtonDoes)
{
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_Space);
    ASSERT_TRUE(model()->isPlaying());
    EXPECT_FALSE(model()->isPaused());
    EXPECT_TRUE(view()->isUpdatingPlayback()) << "the needle moves";
    QTest::keyClick(view(), Qt::Key_Space);
    EXPECT_TRUE(model()->isPaused());
    QTest::keyClick(view(), Qt::Key_Space);
    EXPECT_FALSE(model()->isPaused());
    controller->stop();
}

TEST_F(EditorSheetPlaying, ARedoStopsThePlaybackFirst)
{
    // A marker added and undone: its redo changes no region, and still stops the sound.
    view()->insertMarkAtCursorLocation();
    view()->endEditingMarkerName();
    controller->undoManager()->undo();
    ASSERT_TRUE(model()->markers().isEmpty());
    controller->playPause();
    ASSERT_TRUE(model()->isPlaying());
    controller->commands()->redo();
    EXPECT_EQ(model()->markers().size(), 1);
    EXPECT_FALSE(model()->isPlaying());
}

} // namespace

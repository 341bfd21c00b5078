// The editor sheet in the program's shell, on a JACK server of the test's own: the cell
// menu's Edit opens it over the board, a cut made there and taken with OK is what the board
// cell plays (the cut is not heard in the recording), and after the program has been quit
// and started again the cell still plays without the cut, and the sheet shows the cut and
// the stored waveform at once.
#include "app/shell/AppController.h"
#include "app/grid/CKClipdeckButtonLayer.h"
#include "app/grid/CKClipdeckView.h"
#include "app/shell/CKSheetPresenter.h"
#include "app/shell/ClipdeckApplication.h"

#include "../clipdeck/BoardTestSupport.h"
#include "AppTestSupport.h"
#include "ShellFixture.h"
#include "audio/editor/CKAudioFileEditor.h"
#include "clipdeck/CKPlaybackController.h"
#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/sheet/CKEditorWindow.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "platform/devices/AudioHardware.h"
#include "support/JackTestServer.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>


using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 3 * 44100;
// The cut, in file frames.
constexpr long long kCutStart = 44100;
constexpr long long kCutEnd = 66149;

class EditorSheetInTheProgram : public Shell {
protected:
    void TearDown() override
    {
        if (CKEditorController::sharedEditorController()->isShowing())
            CKEditorController::sharedEditorController()->cancelClicked();
        Shell::TearDown();
    }
    // The cell menu's Edit on cell 0; false when the sheet does not come up showing the sound.
    bool editFromTheCellMenu()
    {
        CKClipdeckButtonLayer* cell = window->clipdeckView()->buttonLayerAtIndex(0);
        if (!cell)
            return false;
        QMenu* menu = cell->popupMenu();
        if (!menu)
            return false;
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Edit"))
                action->trigger();
        }
        return waitUntil([] { return CKEditorController::sharedEditorController()->isShowing(); }, 60000);
    }
    // Clicks cell 0 and records its sound to the end: nothing of the cut may be heard,
    // what follows it is.
    void expectTheCellPlaysWithoutTheCut(const std::shared_ptr<CKSoundSource>& sound)
    {
        CKPlaybackController* playback = CKPlaybackController::sharedPlaybackController();
        JackRecorder recorder("Clipdeck", 6 * 44100);
        ASSERT_TRUE(recorder.connect());
        const QPoint centre = window->clipdeckView()->centerOfCell(0);
        QTest::mousePress(window->clipdeckView(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseRelease(window->clipdeckView(), Qt::LeftButton, Qt::NoModifier, centre);
        ASSERT_TRUE(waitUntil([&] { return sound->isPlaying(); }));
        ASSERT_TRUE(waitUntil([&] { return !playback->soundIsPlaying(sound.get()); }, 60000));
        long long heardAfterCut = 0;
        const std::vector<float>& left = recorder.channel(0);
        for (size_t i = 0, count = recorder.frames(); i < count; ++i) {
            if (left[i] == 0.0f)
                continue;
            const long long frame = losslessRampFrame(left[i]);
            // The lossless file's decode may sit a frame off the ramp's numbering at the edges.
            ASSERT_FALSE(frame > kCutStart + 1 && frame < kCutEnd - 1) << "frame " << frame << " of the cut was heard";
            heardAfterCut += frame > kCutEnd;
        }
        EXPECT_GT(heardAfterCut, 44100);
    }
    JackTestServer server;
    BoardsFolder folder;
    TempFolder files;
};

} // namespace

TEST_F(EditorSheetInTheProgram, ACutTakenWithOKIsWhatTheBoardPlaysAndStaysForTheNextStart)
{
    REQUIRE_JACK_SERVER(server);
    AudioHardware::shared().refresh();
    folder.writeBoard(0, contentsXML("Show", {}));
    awake();
    launch();
    CKPlaybackController* playback = CKPlaybackController::sharedPlaybackController();
    ASSERT_TRUE(playback->outputAudioPlayer()->isRunning());
    const auto sound = controller->shownClipdeck()->createSoundFromPath(makeLosslessRamp(files, "ramp.m4a", kFrames), 0);
    ASSERT_TRUE(sound && loadFeed(*sound));
    ASSERT_TRUE(waitUntil([&] { return window->clipdeckView()->buttonLayerAtIndex(0) != nullptr; }));

    CKEditorController* editor = CKEditorController::sharedEditorController();
    ASSERT_TRUE(editFromTheCellMenu());
    ASSERT_TRUE(waitUntil([&] { return editor->isPlayable(); }, 60000));
    EXPECT_EQ(CKSheetPresenter::shared().currentSheet(), editor->window());
    EXPECT_FALSE(playback->canPlay());
    EXPECT_FALSE(ClipdeckApplication::sharedApplication()->isForwardingEvents());
    // The selection deleted by its key in the sheet's waveform. Without a fade over the cut's
    // edges, no frame of it may sound at all.
    CKAudioEditorView* view = editor->window()->editorView();
    view->setSelectedRegion(ZEPAudioRegion::regionAtIndex(kCutStart, kCutEnd));
    QTest::keyClick(view, Qt::Key_Backspace);
    ASSERT_EQ(editor->audioEditor()->skippedRegions().size(), 3);
    const ZEPAudioRegionRef cut = editor->audioEditor()->skippedRegions()[1];
    ASSERT_EQ(cut->index(), kCutStart);
    ASSERT_EQ(cut->end(), kCutEnd);
    cut->setFadeLength(0);
    cut->setFadeEnabled(false);
    editor->window()->okButton()->click();
    EXPECT_FALSE(editor->isShowing());
    EXPECT_TRUE(playback->canPlay());
    EXPECT_TRUE(ClipdeckApplication::sharedApplication()->isForwardingEvents());
    EXPECT_EQ(CKSheetPresenter::shared().currentSheet(), nullptr);

    // The cell plays the edited sound.
    expectTheCellPlaysWithoutTheCut(sound);
    if (HasFatalFailure())
        return;

    // Quit (the board saved first) and start again.
    ASSERT_TRUE(waitUntil([&] { return !controller->shownClipdeck()->needsSave(); }));
    Shell::TearDown();
    awake();
    controller->finishLaunching(); // the application's own launch is once per process
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    const auto again = std::dynamic_pointer_cast<CKSoundCachedFileSource>(controller->shownClipdeck()->soundAtIndex(0));
    ASSERT_TRUE(again && loadFeed(*again));
    ASSERT_TRUE(waitUntil([&] { return window->clipdeckView()->buttonLayerAtIndex(0) != nullptr; }));
    // A board that ignored the stored edits would play the cut now.
    expectTheCellPlaysWithoutTheCut(again);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(editFromTheCellMenu());
    EXPECT_TRUE(editor->isPlayable()) << "the stored waveform, at once";
    EXPECT_TRUE(editor->window()->editorView()->peakCache().isComplete());
    bool cutStays = false;
    for (const ZEPAudioRegionRef& region : editor->audioEditor()->skippedRegions())
        cutStays = cutStays || (region->index() == kCutStart && region->end() == kCutEnd);
    EXPECT_TRUE(cutStays);
    editor->cancelClicked();
}

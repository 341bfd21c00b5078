// An editor view freed while its peak cache builds: the thread is stopped and joined, and no
// end call reaches the freed view (run under ThreadSanitizer too).
#include "WaveformFixtures.h"

#include "editor/view/ZEPAudioEditorView.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

using namespace clipdeck::test;

namespace {

struct Ends : ZEPAudioEditorViewSampleUpdateDelegate {
    void editorViewDidFinishSampleUpdate(ZEPAudioEditorView*) override { ++finished; }
    int finished = 0;
};

} // namespace

TEST(EditorViewThread, freeingTheViewMidBuildIsClean)
{
    TempFolder folder;
    constexpr long long kFrames = 4 * 1024 * 1024;
    auto model = openImpulseEditor(folder.file("long.wav"), kFrames, {{300, 0.5f}}, {});
    ASSERT_TRUE(model);
    Ends ends;
    auto view = std::make_unique<ZEPAudioEditorView>(QRect(0, 0, 861, 200));
    view->setAudioEditor(model.get());
    view->updateHighLevelSamplesWithDelegate(&ends);
    while (view->peakCache().completed() == 0)
        std::this_thread::yield();
    view.reset();
    settleEventLoop();
    EXPECT_EQ(ends.finished, 0);
}

// The board feed across threads: a render thread pulls all the time while the control
// thread rewinds, restarts, rereads the head, starts and stops caching and turns the cache
// off and on. The render never waits, and what it plays is always whole runs of the sound.
// A start the control thread lets go while the render may be beginning it is either heard
// (the control thread is told it was begun) or never, not both.
#include "audio/editor/CKAudioFileEditor.h"

#include "EditorFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace clipdeck::test;

TEST(CKAudioFileEditorConcurrency, controlCallsWhileTheRenderThreadPulls)
{
    TempFolder folder;
    constexpr long long kFrames = 60000;
    auto feed = CKAudioFileEditor::initWithPath(writeRampFile(folder.file("ramp.wav"), kFrames), false);
    ASSERT_TRUE(feed);
    RunOutNotices notices;
    feed->setDelegate(&notices);
    feed->setUseCache(true);
    feed->updateCachedAudio();
    feed->restartPlaybackAndContinue();
    feed->prepareForPlayback();

    std::atomic<bool> running{true};
    std::atomic<long long> slices{0};
    std::atomic<long long> brokenSlices{0};
    std::thread render([&] {
        std::vector<float> left(512), right(512);
        while (running.load()) {
            renderSlice(*feed, left, right);
            // Inside a slice the sound runs on frame by frame, or starts again from its
            // first frame (a rewind), or stops (silence).
            for (UInt32 i = 1; i < 512; ++i) {
                if (left[i] == 0.0f)
                    continue;
                const long long previous = left[i - 1] == 0.0f ? -1 : rampFrame(left[i - 1]);
                const long long frame = rampFrame(left[i]);
                const bool runsOn = previous < 0 || frame == previous + 1 || frame == previous + 2 || frame == 0;
                if (!runsOn)
                    ++brokenSlices;
            }
            ++slices;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
        switch (round % 6) {
        case 0:
            feed->restartPlaybackAndContinue();
            feed->prepareForPlayback();
            break;
        case 1:
            feed->setForceLoop(round % 12 == 1);
            feed->restartPlaybackAtBeginning();
            feed->setCurrentlyCaching(true);
            break;
        case 2:
            feed->updateCachedAudio();
            break;
        case 3:
            feed->setCurrentlyCaching(false);
            break;
        case 4:
            feed->setUseCache(false);
            feed->setUseCache(true);
            feed->updateCachedAudio();
            break;
        default:
            feed->setStopping(true);
            feed->restartPlaybackAndContinue();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    running = false;
    render.join();
    feed->setDelegate(nullptr);
    EXPECT_GT(slices.load(), 100);
    EXPECT_EQ(brokenSlices.load(), 0);
}

TEST(CKAudioFileEditorConcurrency, aStartLetGoAsTheRenderBeginsItIsEitherBegunOrNeverHeard)
{
    TempFolder folder;
    auto feed = CKAudioFileEditor::initWithPath(writeRampFile(folder.file("ramp.wav"), 44100), false);
    ASSERT_TRUE(feed);
    feed->setUseCache(true);
    feed->updateCachedAudio();

    // The feed goes on a mixer for each start and off it before the next, as a board's does:
    // the lock stands for the mixer's taking a source on and off, never for the start's fate.
    constexpr int kStarts = 2000;
    std::vector<std::atomic<bool>> heard(kStarts + 1);
    std::mutex mixer;
    int onMixer = 0; // the start the feed plays for; 0: off the mixer
    std::atomic<long long> slices{0};
    std::atomic<bool> running{true};
    std::thread render([&] {
        std::vector<float> left(64), right(64);
        while (running.load()) {
            {
                const std::lock_guard pulling(mixer);
                if (onMixer != 0) {
                    renderSlice(*feed, left, right);
                    if (left[0] != 0.0f)
                        heard[size_t(onMixer)].store(true);
                }
            }
            ++slices;
        }
    });
    const auto waitForSlices = [&](long long count) {
        const long long from = slices.load();
        while (slices.load() < from + count)
            std::this_thread::yield();
    };
    int letGo = 0, begun = 0, mixedUp = 0;
    for (int n = 1; n <= kStarts; ++n) {
        feed->restartPlaybackAtBeginning();
        feed->prepareForPlayback();
        {
            const std::lock_guard adding(mixer);
            onMixer = n;
        }
        // Let go at once, or after the render has had a slice or two.
        waitForSlices(n % 3);
        const bool wentFirst = feed->letGoUnlessBegun();
        waitForSlices(2); // a slice under way as it was let go has ended
        {
            const std::lock_guard removing(mixer);
            onMixer = 0;
        }
        (wentFirst ? letGo : begun)++;
        if (wentFirst == heard[size_t(n)].load())
            ++mixedUp;
    }
    running = false;
    render.join();
    EXPECT_EQ(mixedUp, 0) << letGo << " let go, " << begun << " begun";
    EXPECT_GT(letGo, 0);
    EXPECT_GT(begun, 0);
}

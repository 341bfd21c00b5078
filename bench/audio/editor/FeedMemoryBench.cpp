// What a loaded board sound that does not play holds: N board feeds of one 20-second Apple
// Lossless sound, built as a board sound loads its feed, and the resident set's growth per
// feed after each step:
//  - open_KB: the file opened and the edit model made (a board sound's model builds no
//    mixers, rings or effects chain of its own until its editor or an export needs them);
//  - extraction_KB: made ready to extract (no effects, no preview);
//  - head_KB: the head read (1 s of 32-bit float stereo at 44100 Hz is 345 KB);
//  - board_cache_KB: the board's cache turned on, as every loaded board sound has it;
//  - idle_sound_KB: all of it, per feed; idle_sound_trimmed_KB: the same once the heap has
//    given the system back what it no longer uses (the decoders let go after the heads were
//    read leave free memory behind, which the next allocations take); ring_pool_MB: the ring
//    pool, made once, from the first load.
// The counts are averages over 256 feeds (8 boards of 32). The program with 64 boards of
// 32 sounds, each shown once, is measured whole by bench/app (everyBoardShownOnce).
#include "audio/editor/CKAudioFileEditor.h"
#include "audio/editor/CKFeedRingPool.h"
#include "bench/audio/editor/BenchSounds.h"
#include "bench/support/OwnHomeMain.h"
#include "bench/support/ResidentMemory.h"


#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using clipdeck::bench::residentBytes;
using Feeds = std::vector<std::unique_ptr<CKAudioFileEditor>>;

constexpr double kKB = 1024.0;
constexpr double kMB = 1024.0 * 1024.0;

// Runs step on every feed; answers the resident growth per feed, in KB.
double perFeed(Feeds& feeds, const std::function<void(CKAudioFileEditor&)>& step)
{
    const double before = residentBytes();
    for (const auto& feed : feeds)
        step(*feed);
    return (residentBytes() - before) / double(feeds.size()) / kKB;
}

void idleFeeds(benchmark::State& state)
{
    const auto count = size_t(state.range(0));
    const QString sound = editorbench::benchSound("memory.m4a", 20, editorbench::kAppleLossless);
    if (sound.isEmpty()) {
        state.SkipWithError("the ffmpeg tool could not make the sound");
        return;
    }
    double ringPool = residentBytes();
    // Made in the background from its first use: measured once it is whole.
    while (CKFeedRingPool::shared().ringCount() < CKFeedRingPool::kRings)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ringPool = residentBytes() - ringPool;
    for (auto _ : state) {
        Feeds feeds;
        malloc_trim(0);
        const double start = residentBytes();
        for (size_t i = 0; i < count; ++i) {
            feeds.push_back(CKAudioFileEditor::initWithPath(sound, false));
            if (!feeds.back()) {
                state.SkipWithError("the sound does not open");
                return;
            }
        }
        state.counters["open_KB"] = (residentBytes() - start) / double(count) / kKB;
        state.counters["extraction_KB"] = perFeed(feeds, [](CKAudioFileEditor& feed) {
            feed.setEffectsGraphEnabled(false);
            feed.setLivePreviewEnabled(false);
            feed.beginExternalExtraction();
            feed.resetExportRegion();
        });
        state.counters["head_KB"] = perFeed(feeds, [](CKAudioFileEditor& feed) { feed.updateCachedAudio(); });
        state.counters["board_cache_KB"] = perFeed(feeds, [](CKAudioFileEditor& feed) { feed.setUseCache(true); });
        const double idle = (residentBytes() - start) / double(count);
        state.counters["idle_sound_KB"] = idle / kKB;
        malloc_trim(0);
        state.counters["idle_sound_trimmed_KB"] = (residentBytes() - start) / double(count) / kKB;
        state.counters["ring_pool_MB"] = ringPool / kMB;
    }
}

BENCHMARK(idleFeeds)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

// A program of its own: the feeds need a Qt application and a home of their own.
int main(int argc, char** argv) { return clipdeck::bench::runInOwnHome(argc, argv); }

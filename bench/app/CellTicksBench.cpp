// The board's progress ticks while all 32 sounds play: twenty times a second every cell's bar
// and clock are moved on and the view draws what moved. Each iteration is one tick of all
// 32 cells and the drawing it asks for (the event loop run until it is done); the cells'
// sounds (20 s each) are started a second apart, so their clocks change at different ticks
// as in a show. The main thread's CPU time per tick; "main_thread_percent", the share of a
// core that takes at twenty ticks a second; "other_threads_percent", the same for the rest
// of the process (the toolkit's painting helpers); "pictures_per_tick", cells drawn whole
// again. Offscreen unless QT_QPA_PLATFORM names a platform (xcb under a display gives the
// window system's part too).
#include "app/grid/CKClipdeckButtonLayer.h"
#include "app/grid/CKClipdeckView.h"

#include "bench/app/ProgramBoards.h"
#include "bench/audio/editor/BenchSounds.h"
#include "bench/support/ShortRun.h"
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSoundSource.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

using namespace clipdeck::bench;

namespace {

constexpr int kSounds = 32;
constexpr double kSoundSeconds = 20;
constexpr double kTickSeconds = 0.05;

void progressTicksOf32PlayingCells(benchmark::State& state)
{
    const QString path = editorbench::benchSound("twenty-seconds.m4a", kSoundSeconds, editorbench::kAppleLossless);
    if (path.isEmpty()) {
        state.SkipWithError("the ffmpeg tool could not make the sound");
        return;
    }
    auto board = std::make_shared<CKClipdeck>();
    board->setNumberOfRows(4);
    board->setNumberOfColumns(8);
    for (int index = 0; index < kSounds; ++index) {
        auto sound = std::make_shared<CKSoundSource>();
        sound->setName(QStringLiteral("Sound number %1").arg(index + 1));
        if (!sound->buildEditorWithPath(path) || !sound->isEditorLoaded()) {
            state.SkipWithError("the sound does not load");
            return;
        }
        board->addSound(sound, std::size_t(index), false);
    }
    CKClipdeckView view;
    view.resize(1000, 520);
    view.setClipdeck(board);
    view.show();
    std::vector<CKClipdeckButtonLayer*> cells;
    for (int index = 0; index < kSounds; ++index) {
        cells.push_back(view.buttonLayerAtIndex(std::size_t(index)));
        cells.back()->soundDidPlay(nullptr);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    long long tick = 0;
    const auto cpuSeconds = [](clockid_t clock) {
        timespec now{};
        clock_gettime(clock, &now);
        return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
    };
    const auto picturesMade = [&cells] {
        std::size_t made = 0;
        for (const CKClipdeckButtonLayer* cell : cells)
            made += cell->progressPicturesMade();
        return made;
    };
    const std::size_t picturesBefore = picturesMade();
    const double mainBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        for (int index = 0; index < kSounds; ++index) {
            const double played = std::fmod(double(tick) * kTickSeconds + index, kSoundSeconds);
            cells[std::size_t(index)]->setPercentFinished(float(played / kSoundSeconds));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ++tick;
    }
    // The ticks' CPU time over the time of sound they stand for.
    const double mainSeconds = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainBefore;
    const double processSeconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    state.counters["main_thread_percent"] = 100 * mainSeconds / (double(tick) * kTickSeconds);
    state.counters["other_threads_percent"] = 100 * (processSeconds - mainSeconds) / (double(tick) * kTickSeconds);
    // Cells drawn whole again (their kept pictures made anew) per tick.
    state.counters["pictures_per_tick"] = double(picturesMade() - picturesBefore) / double(tick);
}

} // namespace

BENCHMARK(progressTicksOf32PlayingCells)->MinTime(minTime(5))->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return clipdeck::bench::runProgramBenchmarks(argc, argv); }

// Launching the program as main does (offscreen window) on a boards folder of N boards of 32
// sounds each, every sound with real lossless audio in its board's cache:
//  - window_ms: from the controller's creation to the main window shown (every board read);
//  - preloaded_ms: from the controller's creation to every sound of the shown board loaded;
//  - memory_MB: resident memory growth while the program holds its boards;
//  - loaded: the sounds with a loaded feed once the shown board is preloaded (hidden
//    boards load none).
// Run with 64 boards and with 1 to compare.
// everyBoardShownOnce: launched on N boards of 32 sounds, each board shown in turn until its
// sounds are loaded (the preloader keeps at most 128 loaded): memory_MB is the resident set
// of the whole program then, grown_MB its growth since the window came up, loaded the
// sounds still loaded.
#include "app/shell/AppController.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/shell/CKEditorPreloader.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSoundSource.h"

#include "bench/app/ProgramBoards.h"
#include "bench/support/ResidentMemory.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using clipdeck::bench::residentBytes;
using clipdeck::bench::shownBoardLoaded;

constexpr int kSoundsPerBoard = 32;

// Launches the program on the boards written beforehand; null when its shown board did not
// load in time.
std::unique_ptr<AppController> launch(ClipdeckApplication& application, const QElapsedTimer& clock,
                                      double* windowMs)
{
    std::unique_ptr<AppController> controller = clipdeck::bench::launchProgram(application);
    while (!controller->mainWindow()->isVisible())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    *windowMs = double(clock.nsecsElapsed()) / 1e6;
    return controller;
}

bool waitForShownBoard(const AppController& controller, const QElapsedTimer& clock)
{
    while (!shownBoardLoaded(controller)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > 600000)
            return false;
    }
    return true;
}

bool writeBoardsInOwnHome(benchmark::State& state, const QTemporaryDir& home, int boards)
{
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString audio = home.path() + "/tone.m4a";
    if (!clipdeck::bench::makeLosslessFile(audio, 1) || !clipdeck::bench::writeBoards(boards, kSoundsPerBoard, audio)) {
        state.SkipWithError("the boards could not be written");
        return false;
    }
    return true;
}

void launchOnBoards(benchmark::State& state)
{
    const int boards = int(state.range(0));
    QTemporaryDir home;
    if (!writeBoardsInOwnHome(state, home, boards))
        return;
    ClipdeckApplication& application = *ClipdeckApplication::sharedApplication();
    double windowMs = 0, preloadedMs = 0, grownBytes = 0, loaded = 0;
    for (auto _ : state) {
        const double before = residentBytes();
        QElapsedTimer clock;
        clock.start();
        std::unique_ptr<AppController> controller = launch(application, clock, &windowMs);
        if (!waitForShownBoard(*controller, clock))
            state.SkipWithError("the shown board did not load");
        preloadedMs = double(clock.nsecsElapsed()) / 1e6;
        state.SetIterationTime(preloadedMs / 1000.0);
        grownBytes = residentBytes() - before;
        loaded = double(controller->preloader()->loadedSounds().size());
        clipdeck::bench::endProgram(application, std::move(controller));
    }
    state.counters["window_ms"] = windowMs;
    state.counters["preloaded_ms"] = preloadedMs;
    state.counters["memory_MB"] = grownBytes / (1024.0 * 1024.0);
    state.counters["loaded"] = loaded;
}

void everyBoardShownOnce(benchmark::State& state)
{
    const int boards = int(state.range(0));
    QTemporaryDir home;
    if (!writeBoardsInOwnHome(state, home, boards))
        return;
    ClipdeckApplication& application = *ClipdeckApplication::sharedApplication();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        double windowMs = 0;
        std::unique_ptr<AppController> controller = launch(application, clock, &windowMs);
        const double atWindow = residentBytes();
        bool shown = waitForShownBoard(*controller, clock);
        for (int b = 1; shown && b < boards; ++b) {
            controller->selectClipdeckAtIndex(b);
            shown = waitForShownBoard(*controller, clock);
        }
        if (!shown)
            state.SkipWithError("a shown board did not load");
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        state.counters["memory_MB"] = residentBytes() / (1024.0 * 1024.0);
        state.counters["grown_MB"] = (residentBytes() - atWindow) / (1024.0 * 1024.0);
        state.counters["loaded"] = double(controller->preloader()->loadedSounds().size());
        clipdeck::bench::endProgram(application, std::move(controller));
    }
}

} // namespace

// One launch per run: a program launches once.
BENCHMARK(launchOnBoards)->Arg(1)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(everyBoardShownOnce)->Arg(64)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv) { return clipdeck::bench::runProgramBenchmarks(argc, argv); }

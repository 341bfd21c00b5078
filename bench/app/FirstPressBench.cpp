// The first press of a sound on a board that has not been shown: its feed is not loaded, so
// the press loads it and plays once it is ready. The real program (offscreen window) on 64
// boards of 32 sounds, playing on a JACK dummy server of the benchmark's own at 256 frames;
// the first sound of each board but the shown one is pressed once, as a MIDI note reaches
// it on the main thread, one after another, and stopped once it plays.
// first_press_ms_*: from the press to the sound's feed on the board mixer (the playback
// controller's soundBeganPlaying), p50, p99 and max over the 63 presses, and of the
// earliest press alone. Argument 0: the presses begin as soon as the window shows, while
// the shown board still preloads and the boards' side files are being read; 1: once the
// shown board has loaded.
#include "app/shell/AppController.h"
#include "app/shell/CKClipdeckWindow.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundSource.h"
#include "platform/devices/AudioHardware.h"

#include "bench/app/ProgramBoards.h"
#include "bench/support/Percentile.h"
#include "support/JackTestServer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using clipdeck::bench::percentile;
using clipdeck::bench::runUntil;
using clipdeck::bench::shownBoardLoaded;

constexpr int kBoards = 64;
constexpr int kSoundsPerBoard = 32;

void firstPressOnABoardNotShown(benchmark::State& state)
{
    const bool settled = state.range(0) != 0;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString audio = home.path() + "/tone.m4a";
    if (!clipdeck::bench::makeLosslessFile(audio, 2) || !clipdeck::bench::writeBoards(kBoards, kSoundsPerBoard, audio)) {
        state.SkipWithError("the boards could not be written");
        return;
    }
    // One server for every run: the program's output stays on the server it opened first.
    static clipdeck::test::JackTestServer server(44100, 256, true);
    if (!server.running()) {
        state.SkipWithError("jackd could not start");
        return;
    }
    AudioHardware::shared().refresh();
    ClipdeckApplication& application = *ClipdeckApplication::sharedApplication();
    for (auto _ : state) {
        std::unique_ptr<AppController> controller = clipdeck::bench::launchProgram(application);
        if (!runUntil([&] { return controller->mainWindow()->isVisible(); }, 120000)) {
            state.SkipWithError("the window did not show");
            return;
        }
        CKPlaybackController* playback = CKPlaybackController::sharedPlaybackController();
        if (!playback->outputAudioPlayer() || !playback->outputAudioPlayer()->isRunning()) {
            state.SkipWithError("the sound output does not run");
            return;
        }
        if (settled && !runUntil([&] { return shownBoardLoaded(*controller); }, 120000)) {
            state.SkipWithError("the shown board did not load");
            return;
        }
        const std::shared_ptr<CKClipdeck> shown = controller->shownClipdeck();
        std::vector<std::shared_ptr<CKSoundSource>> firsts;
        for (const std::shared_ptr<CKClipdeck>& board : controller->clipdecks())
            if (board != shown && !board->sounds().empty() && board->sounds().front())
                firsts.push_back(board->sounds().front());

        QElapsedTimer clock;
        clock.start();
        std::shared_ptr<CKSoundSource> pressed;
        qint64 beganAt = -1;
        const QMetaObject::Connection began = QObject::connect(
            playback, &CKPlaybackController::soundBeganPlaying, [&](const std::shared_ptr<CKSoundSource>& sound) {
                if (sound == pressed)
                    beganAt = clock.nsecsElapsed();
            });
        std::vector<qint64> latencies;
        for (const std::shared_ptr<CKSoundSource>& sound : firsts) {
            if (sound->isEditorLoaded()) {
                state.SkipWithError("a sound of a board not shown was loaded before its press");
                break;
            }
            pressed = sound;
            beganAt = -1;
            const qint64 pressedAt = clock.nsecsElapsed();
            sound->handleMIDIPress();
            if (!runUntil([&] { return beganAt >= 0; }, 30000)) {
                state.SkipWithError("a first press was not heard");
                break;
            }
            latencies.push_back(beganAt - pressedAt);
            sound->stopImmediately();
            runUntil([&] { return playback->playingSounds().empty(); }, 5000);
        }
        QObject::disconnect(began);
        state.counters["presses"] = double(latencies.size());
        state.counters["first_press_ms_p50"] = percentile(latencies, 0.5) / 1e6;
        state.counters["first_press_ms_p99"] = percentile(latencies, 0.99) / 1e6;
        state.counters["first_press_ms_max"] = percentile(latencies, 1.0) / 1e6;
        state.counters["first_press_ms_earliest"] = latencies.empty() ? 0.0 : double(latencies.front()) / 1e6;
        clipdeck::bench::endProgram(application, std::move(controller));
    }
}

} // namespace

BENCHMARK(firstPressOnABoardNotShown)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) { return clipdeck::bench::runProgramBenchmarks(argc, argv); }

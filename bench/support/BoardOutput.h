#pragma once
// The board's playback path for the benchmarks that time a press to the sound's first sample:
// the playback controller on a JACK server of the benchmark's own (dummy driver) with a
// recorder of its output, sounds in the board's cache format, and the measurement itself.
// Main thread.

#include "bench/audio/editor/BenchSounds.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundParent.h"
#include "clipdeck/CKSoundSource.h"
#include "platform/devices/AudioHardware.h"
#include "support/JackTestServer.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace clipdeck::bench {

// The board every sound sits on; its sounds play from any board (MIDI presses).
class BenchBoard : public CKSoundParent {
public:
    void setNeedsSave() override {}
    std::size_t indexOfSound(const CKSoundSource*) const override { return kNotFound; }
    void deleteSoundAtIndex(std::size_t) override {}
};

// The controller on a fresh server with `period` frames per cycle, and a recorder of it.
struct BoardOutput {
    explicit BoardOutput(unsigned framesPerPeriod) : period(framesPerPeriod), server(44100, framesPerPeriod)
    {
        if (!server.running())
            return;
        // The recorder is one of the server's devices: it is there before the device list is
        // read, and the controller has followed the new list (which may restart its output)
        // before the recorder connects, so nothing restarts the output under the recorder.
        recorder = std::make_unique<clipdeck::test::JackRecorder>("Clipdeck", 44100 * 600);
        AudioHardware::shared().refresh();
        clipdeck::test::settleEventLoop();
        controller = CKPlaybackController::sharedPlaybackController();
        controller->outputAudioPlayer()->stop(); // the output of an earlier server goes
        controller->outputAudioPlayer()->play();
        if (!controller->outputAudioPlayer()->isRunning() || !recorder->connect())
            recorder.reset();
    }
    ~BoardOutput()
    {
        if (controller)
            controller->outputAudioPlayer()->stop();
    }
    bool ready() const { return bool(recorder); }

    unsigned period;
    clipdeck::test::JackTestServer server;
    CKPlaybackController* controller = nullptr;
    std::unique_ptr<clipdeck::test::JackRecorder> recorder;
};

inline std::shared_ptr<CKSoundSource> loadBenchSound(const QString& path, BenchBoard* board)
{
    auto sound = std::make_shared<CKSoundSource>();
    sound->setParentClipdeck(board);
    if (!sound->buildEditorWithPath(path) || !sound->isEditorLoaded())
        return nullptr;
    return sound;
}

// A sound of `seconds` in the cache's format, made once per run; empty (the state told) when
// the ffmpeg tool cannot make it.
inline QString cacheBenchSound(benchmark::State& state, const QString& name, double seconds)
{
    const QString path = editorbench::benchSound(name, seconds, editorbench::kAppleLossless);
    if (path.isEmpty())
        state.SkipWithError("the ffmpeg tool could not make the sound");
    return path;
}

// A minute-long sound in the cache's format, loaded on board, for output to play; null (the
// state told why) when the output is not ready or the sound does not load.
inline std::shared_ptr<CKSoundSource> minuteSoundToPress(benchmark::State& state, const BoardOutput& output,
                                                         BenchBoard& board)
{
    if (!output.ready()) {
        state.SkipWithError("no JACK server with the output on it");
        return nullptr;
    }
    const QString path = cacheBenchSound(state, "minute.m4a", 60);
    if (path.isEmpty())
        return nullptr;
    std::shared_ptr<CKSoundSource> sound = loadBenchSound(path, &board);
    if (!sound)
        state.SkipWithError("the sound does not load");
    return sound;
}

struct PressMeasurement {
    // From the press to the start of the device cycle whose output first carries the sound.
    double latencyFrames;
    // The time the press itself took on the main thread.
    double pressSeconds;
    // A device cycle ran during the press although it began just after one.
    bool acrossACycle;
};

// One press of sound, which is idle: waits for the start of a cycle (so presses land all over
// the cycle's time), presses, and finds the cycle that first carries the sound. With
// waitInEventLoop the main thread then waits in its event loop until the sound plays, as the
// program's does, so a press that hops to the main thread wakes it at once. Nothing when the
// sound was not heard within 5 s. The caller stops the sound.
inline std::optional<PressMeasurement> measurePressToFirstSample(BoardOutput& output, CKSoundSource& sound,
                                                                   const std::function<void()>& press,
                                                                   bool waitInEventLoop)
{
    clipdeck::test::JackRecorder& recorder = *output.recorder;
    const unsigned period = output.period;
    const size_t recorded = recorder.frames();
    clipdeck::test::waitUntil([&] { return recorder.frames() > recorded; });
    const size_t pressedAt = recorder.frames();
    const unsigned intoCycle = recorder.framesSinceCycleStart();
    const auto pressStart = std::chrono::steady_clock::now();
    press();
    const double pressSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressStart).count();
    if (waitInEventLoop) {
        const QDeadlineTimer deadline(5000);
        while (!output.controller->soundIsPlaying(&sound) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const bool acrossACycle = recorder.frames() != pressedAt;
    size_t heardAt = 0;
    clipdeck::test::waitUntil(
        [&] {
            for (size_t i = pressedAt; i < recorder.frames(); ++i) {
                if (recorder.channel(0)[i] != 0.0f) {
                    heardAt = i - i % period; // the start of that cycle's block
                    return true;
                }
            }
            return false;
        },
        5000);
    if (heardAt == 0)
        return std::nullopt;
    // The next cycle after the press began (period - intoCycle) frames after it.
    const double latency = double(heardAt - pressedAt) + double(period) - double(std::min(intoCycle, period));
    return PressMeasurement{latency, pressSeconds, acrossACycle};
}

} // namespace clipdeck::bench

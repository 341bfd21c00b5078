// The drawer's meters against the output they show: a sound played on a JACK server of the
// benchmark's own (dummy driver, 256 frames), the master controls polling the output's levels
// on the main thread while its event loop runs. Per play, the time from the first recorded
// frame that carries the sound to the moment both meters show a level (the recorder's frame
// count then): "lit_ms_p50", "lit_ms_p99" and "lit_ms_max". The meters are meant to follow
// the sound within a fifth of a second; the poll itself runs every 50 ms.
// Run it under the lock the JACK tests take:
//   flock -o /tmp/clipdeck-jack-tests.lock build/release/bench/app/app_meter_latency_bench
#include "app/controls/ZEPAudioMeter.h"
#include "app/drawer/CKMasterControlsViewController.h"
#include "app/shell/ClipdeckApplication.h"

#include "bench/support/BoardOutput.h"
#include "bench/support/OwnHomeMain.h"
#include "bench/support/Percentile.h"
#include "clipdeck/CKPlaybackHost.h"
#include "bench/support/ShortRun.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace clipdeck::bench;

namespace {

// A window that shows the board and tells errors on standard error.
class BenchHost : public CKPlaybackHost {
public:
    explicit BenchHost(const CKSoundParent* shown) : shown_(shown) { CKPlaybackHost::install(this); }
    ~BenchHost() override { CKPlaybackHost::install(nullptr); }
    const CKSoundParent* selectedClipdeck() const override { return shown_; }
    bool isTogglingLooping() const override { return false; }
    bool isTogglingStopOnLift() const override { return false; }
    bool isTogglingRestartOnPress() const override { return false; }
    void presentError(const Error& error) override { qWarning("%s", qPrintable(error.description())); }

private:
    const CKSoundParent* shown_;
};

int plays() { return int(clipdeck::bench::count("CLIPDECK_PLAYS", 100, 3)); }

void metersLightAfterTheFirstSample(benchmark::State& state)
{
    BoardOutput output(256);
    BenchBoard board;
    BenchHost host(&board);
    std::shared_ptr<CKSoundSource> sound = minuteSoundToPress(state, output, board);
    if (!sound)
        return;
    CKMasterControlsViewController pane;
    const auto lit = [&] { return pane.leftMeter()->floatValue() > 0 && pane.rightMeter()->floatValue() > 0; };
    clipdeck::test::JackRecorder& recorder = *output.recorder;
    std::vector<double> latencies;
    const int count = plays();
    for (auto _ : state) {
        for (int play = 0; play < count; ++play) {
            const size_t from = recorder.frames();
            sound->play();
            size_t litAt = 0;
            if (!clipdeck::test::waitUntil([&] {
                    litAt = recorder.frames();
                    return lit();
                })) {
                state.SkipWithError("the meters did not light");
                return;
            }
            long long heard = -1;
            for (size_t i = from; i < litAt && heard < 0; ++i)
                if (recorder.channel(0)[i] != 0.0f)
                    heard = (long long)i;
            if (heard >= 0)
                latencies.push_back(1000.0 * double((long long)litAt - heard) / 44100.0);
            sound->stopImmediately();
            if (!clipdeck::test::waitUntil([&] { return output.controller->numberOfPlayingSounds() == 0 && !lit(); })) {
                state.SkipWithError("the meters stayed lit after the sound");
                return;
            }
        }
    }
    if (latencies.empty()) {
        state.SkipWithError("no play was heard before the meters lit");
        return;
    }
    state.counters["lit_ms_p50"] = percentile(latencies, 0.50);
    state.counters["lit_ms_p99"] = percentile(latencies, 0.99);
    state.counters["lit_ms_max"] = percentile(latencies, 1.0);
    state.counters["plays_heard"] = double(latencies.size());
}

} // namespace

BENCHMARK(metersLightAfterTheFirstSample)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return runInOwnHome<ClipdeckApplication>(argc, argv);
}

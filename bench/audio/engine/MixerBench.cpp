// The board mixer's render: 32 playing inputs in slices of the argument's frames (64, as on
// a JACK server of small periods, and 512), each producer copying its frames from memory as
// a ring read does, with levels metered; at the mixer's rate (1.0) and varispeeding (every
// input at 1.02). The counter "percent_of_core" is render time / audio time, in percent of
// one core.
// MixerWithoutSounds is the board's mixer when nothing plays, levels metered and the meters
// at rest: its 32 inputs off (argument 0: a board that has played nothing, or whose sounds
// stopped), or on and empty, each pulled and mixed as silence (argument 1: what every
// stopped sound's input cost while inputs stayed on after their sounds).
#include "audio/engine/ZEPAudioMixer.h"
#include "audio/engine/ZEPCanonicalFormats.h"
#include "bench/audio/engine/SawSource.h"
#include "bench/audio/engine/TableSource.h"

#include <benchmark/benchmark.h>

namespace {

constexpr UInt32 kInputs = 32;

void RenderThirtyTwoInputs(benchmark::State& state, Float64 rate)
{
    const UInt32 slice = UInt32(state.range(0));
    auto mixer = ZEPAudioMixer::create(kInputs, 1, kZEPPlaybackMaxRenderSlice, ZEPPlaybackFormat());
    mixer->setLevelsEnabled(true);
    for (UInt32 i = 0; i < kInputs; ++i) {
        mixer->setAudioSource(std::make_shared<enginebench::TableSource>(44100.0 * rate, i), i);
        mixer->setVolumeForInput(1.0f / kInputs, i);
        mixer->setInputAtIndex(i, true);
    }
    enginebench::renderSlices(state, *mixer, slice);
}

void MixerRate1(benchmark::State& state) { RenderThirtyTwoInputs(state, 1.0); }
void MixerRate102(benchmark::State& state) { RenderThirtyTwoInputs(state, 1.02); }
BENCHMARK(MixerRate1)->Arg(64)->Arg(512);
BENCHMARK(MixerRate102)->Arg(64)->Arg(512);

void MixerWithoutSounds(benchmark::State& state)
{
    const bool inputsOn = state.range(0) != 0;
    auto mixer = ZEPAudioMixer::create(kInputs, 1, kZEPPlaybackMaxRenderSlice, ZEPPlaybackFormat());
    mixer->setLevelsEnabled(true);
    for (UInt32 i = 0; i < kInputs; ++i) {
        mixer->setVolumeForInput(1.0f / kInputs, i);
        mixer->setInputAtIndex(i, inputsOn);
    }
    state.SetLabel(inputsOn ? "32 inputs on, empty" : "32 inputs off");
    enginebench::renderSlices(state, *mixer, 256);
}
BENCHMARK(MixerWithoutSounds)->Arg(0)->Arg(1);

} // namespace

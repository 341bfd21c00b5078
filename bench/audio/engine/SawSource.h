#pragma once
// The graph benchmarks' input and render loop: a quiet sawtooth on every channel it is asked
// for, and slices of a source rendered into stereo buffers, with the counter
// "percent_of_core" (render time / audio time, in percent of one core).

#include "bench/audio/engine/EndlessSource.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace enginebench {

class SawSource : public EndlessSource {
public:
    explicit SawSource(UInt32 channels) : mChannels(channels) {}
    OSStatus getAudioDescription(AudioStreamBasicDescription* description) override
    {
        *description = AudioStreamBasicDescription{44100, kAudioFormatLinearPCM, 41, 4, 1, 4, mChannels, 32, 0};
        return noErr;
    }
    OSStatus renderFrames(UInt32* frames, AudioBufferList* ioData, AudioUnitRenderActionFlags*, const AudioTimeStamp*,
                          void*) override
    {
        for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
            auto* samples = static_cast<Float32*>(ioData->mBuffers[b].mData);
            for (UInt32 i = 0; i < *frames; ++i)
                samples[i] = Float32((mPosition + i) % 100) * 0.002f - 0.1f;
            ioData->mBuffers[b].mDataByteSize = *frames * 4;
        }
        mPosition += *frames;
        return noErr;
    }

private:
    UInt32 mChannels;
    UInt64 mPosition = 0;
};

inline void renderSlices(benchmark::State& state, ZEPAudioSource& source, UInt32 slice)
{
    std::vector<Float32> left(slice), right(slice);
    StackAudioBufferList<2> list;
    AudioTimeStamp time;
    time.mFlags = kAudioTimeStampSampleTimeValid;
    for (auto _ : state) {
        list.mBuffers[0] = AudioBuffer{1, slice * 4, left.data()};
        list.mBuffers[1] = AudioBuffer{1, slice * 4, right.data()};
        UInt32 frames = slice;
        AudioUnitRenderActionFlags flags = 0;
        source.renderFrames(&frames, list.list(), &flags, &time, nullptr);
        time.mSampleTime += slice;
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["percent_of_core"] = benchmark::Counter(Float64(slice) / 44100.0 / 100.0,
                                                             benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

} // namespace enginebench

// What the master chain of two effects (MDA Overdrive, then MDA Delay) adds to the output's
// render, in 256-frame slices (the period a live output runs at): the master graph as the
// output player pulls it, once empty and once with the two effects, in the same run. The
// counter "percent_of_core" is render time / audio time, in percent of one core; the
// difference of the two is the chain's share.
#include "audio/engine/ZEPAudioGraph.h"
#include "bench/audio/engine/EndlessSource.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr UInt32 kSlice = 256;

// A quiet sawtooth in stereo: the board mixer's output as the chain sees it.
class SawSource : public enginebench::EndlessSource {
public:
    OSStatus getAudioDescription(AudioStreamBasicDescription* description) override
    {
        *description = AudioStreamBasicDescription{44100, kAudioFormatLinearPCM, 41, 4, 1, 4, 2, 32, 0};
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
    UInt64 mPosition = 0;
};

void MasterChainRender(benchmark::State& state)
{
    setenv("LV2_PATH", "/usr/lib/lv2", 0);
    SawSource source;
    auto graph = ZEPAudioGraph::create();
    graph->setInputSource(&source);
    if (state.range(0) > 0) {
        for (const char* uri : {"http://drobilla.net/plugins/mda/Overdrive", "http://drobilla.net/plugins/mda/Delay"}) {
            if (!graph->addNodeWithDictionary({{"uri", QString::fromUtf8(uri)}})) {
                state.SkipWithError("the MDA plug-ins are not installed");
                return;
            }
        }
    }
    graph->setMaxRequestFrames(kSlice);
    graph->start();
    std::vector<Float32> left(kSlice), right(kSlice);
    StackAudioBufferList<2> list;
    AudioTimeStamp time;
    time.mFlags = kAudioTimeStampSampleTimeValid;
    for (auto _ : state) {
        list.mBuffers[0] = AudioBuffer{1, kSlice * 4, left.data()};
        list.mBuffers[1] = AudioBuffer{1, kSlice * 4, right.data()};
        UInt32 frames = kSlice;
        AudioUnitRenderActionFlags flags = 0;
        graph->renderFrames(&frames, list.list(), &flags, &time, nullptr);
        time.mSampleTime += kSlice;
        benchmark::DoNotOptimize(left.data());
    }
    graph->stop();
    state.counters["percent_of_core"] = benchmark::Counter(Float64(kSlice) / 44100.0 / 100.0,
                                                             benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

// 0: the empty chain; 2: the two effects.
BENCHMARK(MasterChainRender)->ArgName("effects")->Arg(0)->Arg(2);

} // namespace

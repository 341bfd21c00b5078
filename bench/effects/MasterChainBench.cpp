// What the master chain of two effects (MDA Overdrive, then MDA Delay) adds to the output's
// render, in 256-frame slices (the period a live output runs at): the master graph as the
// output player pulls it, once empty and once with the two effects, in the same run. The
// counter "percent_of_core" is render time / audio time, in percent of one core; the
// difference of the two is the chain's share.
#include "audio/engine/ZEPAudioGraph.h"
#include "bench/audio/engine/SawSource.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr UInt32 kSlice = 256;

void MasterChainRender(benchmark::State& state)
{
    setenv("LV2_PATH", "/usr/lib/lv2", 0);
    enginebench::SawSource source(2); // the board mixer's output as the chain sees it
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
    enginebench::renderSlices(state, *graph, kSlice);
    graph->stop();
}

// 0: the empty chain; 2: the two effects.
BENCHMARK(MasterChainRender)->ArgName("effects")->Arg(0)->Arg(2);

} // namespace

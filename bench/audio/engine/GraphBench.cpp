// Effect graph renders in 512-frame slices: the master chain (four gains and a stereo
// delay), and a two-track sound with a gain on each track. The counter "percent_of_core"
// is render time / audio time, in percent of one core.
#include "audio/engine/ZEPAudioGraph.h"
#include "audio/engine/ZEPMultiAudioGraph.h"
#include "bench/audio/engine/SawSource.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr UInt32 kSlice = 512;

using enginebench::SawSource;

void useInstalledPlugins() { setenv("LV2_PATH", "/usr/lib/lv2", 0); }

void appendEffect(ZEPAudioGraph& graph, const char* uri, Float32 value)
{
    if (auto node = graph.addNodeWithDictionary({{"uri", QString::fromUtf8(uri)}}))
        node->audioUnit()->setParameter(0, kAudioUnitScope_Global, 0, value);
}

void renderSlices(benchmark::State& state, ZEPAudioSource& source) { enginebench::renderSlices(state, source, kSlice); }

void MasterChain(benchmark::State& state)
{
    useInstalledPlugins();
    SawSource source(2);
    auto graph = ZEPAudioGraph::create();
    graph->setInputSource(&source);
    for (const Float32 gain : {-3.0f, 2.0f, -1.0f, 1.0f})
        appendEffect(*graph, "http://lv2plug.in/plugins/eg-amp", gain);
    appendEffect(*graph, "http://drobilla.net/plugins/mda/Delay", 0.4f);
    graph->start();
    renderSlices(state, *graph);
}

void TwoTrackSound(benchmark::State& state)
{
    useInstalledPlugins();
    SawSource source(4);
    auto graph = ZEPMultiAudioGraph::create(2);
    graph->setInputSource(&source);
    for (UInt32 track = 0; track < 2; ++track)
        appendEffect(*graph->graphForTrack(track), "http://lv2plug.in/plugins/eg-amp", -6.0f);
    graph->start();
    renderSlices(state, *graph);
}

BENCHMARK(MasterChain);
BENCHMARK(TwoTrackSound);

} // namespace

// The lock-free ring between a playing sound's loader and the board's render, in the board's
// format (stereo, non-interleaved 32-bit floats) and size (4 s at 44100 Hz): each iteration
// stores one loader pull of 8192 frames and reads it back as the render does, in 32 slices
// of 256 frames. Items are frames through the ring; the ring's write and read copies are all
// that is measured (no decoding).
#include "audio/engine/ZEPAudioLocklessRingBuffer.h"
#include "audio/engine/ZEPCanonicalFormats.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr UInt32 kPull = 8192;
constexpr UInt32 kSlice = 256;

void RingPullThroughSlices(benchmark::State& state)
{
    AudioStreamBasicDescription format;
    ZEPCanonicalFloatASBD(&format, 2, true);
    ZEPAudioLocklessRingBuffer ring(format, 4 * 44100);
    std::vector<Float32> pullLeft(kPull, 0.25f), pullRight(kPull, -0.25f);
    std::vector<Float32> left(kSlice), right(kSlice);
    StackAudioBufferList<2> pull;
    StackAudioBufferList<2> slice;
    for (auto _ : state) {
        pull.mBuffers[0] = AudioBuffer{1, kPull * 4, pullLeft.data()};
        pull.mBuffers[1] = AudioBuffer{1, kPull * 4, pullRight.data()};
        ring.writeFrames(kPull, pull.list());
        for (UInt32 done = 0; done < kPull; done += kSlice) {
            slice.mBuffers[0] = AudioBuffer{1, kSlice * 4, left.data()};
            slice.mBuffers[1] = AudioBuffer{1, kSlice * 4, right.data()};
            UInt32 frames = kSlice;
            ring.readFrames(&frames, slice.list());
            benchmark::DoNotOptimize(left.data());
            benchmark::DoNotOptimize(right.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kPull);
}
BENCHMARK(RingPullThroughSlices);

} // namespace

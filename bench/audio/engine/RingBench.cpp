// The lock-free ring between a playing sound's loader and the board's render, in the board's
// format (stereo, non-interleaved 32-bit floats) and size (4 s at 44100 Hz): each iteration
// stores one loader pull of 8192 frames and reads it back as the render does, in 32 slices
// of 256 frames. Items are frames through the ring; the ring's write and read copies are all
// that is measured (no decoding).
// LoaderRefillsFromMemory is the loaders' side of a board playing 32 sounds: each in turn
// refills its ring with 2 s of frames in pulls of 8192, as a loader does once its ring has
// fallen to half, with the caches overwritten before each refill (by the other loaders'
// decoding, in the program). Items are frames stored.
#include "audio/engine/ZEPAudioLocklessRingBuffer.h"
#include "audio/engine/ZEPCanonicalFormats.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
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

void LoaderRefillsFromMemory(benchmark::State& state)
{
    constexpr UInt32 kRings = 32;
    constexpr UInt32 kRefill = 2 * 44100;
    AudioStreamBasicDescription format;
    ZEPCanonicalFloatASBD(&format, 2, true);
    std::vector<std::unique_ptr<ZEPAudioLocklessRingBuffer>> rings;
    for (UInt32 r = 0; r < kRings; ++r)
        rings.push_back(std::make_unique<ZEPAudioLocklessRingBuffer>(format, 4 * 44100));
    std::vector<Float32> pullLeft(kPull, 0.25f), pullRight(kPull, -0.25f);
    std::vector<Float32> left(kPull), right(kPull);
    StackAudioBufferList<2> list;
    // Larger than a core's own caches.
    std::vector<char> elsewhere(8 << 20);
    size_t turn = 0;
    for (auto _ : state) {
        ZEPAudioLocklessRingBuffer& ring = *rings[turn++ % kRings];
        // The reader has taken the half the refill overwrites (not timed).
        for (UInt32 taken = 0; taken < kRefill; taken += kPull) {
            list.mBuffers[0] = AudioBuffer{1, kPull * 4, left.data()};
            list.mBuffers[1] = AudioBuffer{1, kPull * 4, right.data()};
            UInt32 frames = std::min(kPull, kRefill - taken);
            ring.readFrames(&frames, list.list());
        }
        for (size_t i = 0; i < elsewhere.size(); i += 64)
            elsewhere[i] = char(i + turn);
        benchmark::ClobberMemory();
        const auto start = std::chrono::steady_clock::now();
        for (UInt32 stored = 0; stored < kRefill; stored += kPull) {
            const UInt32 frames = std::min(kPull, kRefill - stored);
            list.mBuffers[0] = AudioBuffer{1, frames * 4, pullLeft.data()};
            list.mBuffers[1] = AudioBuffer{1, frames * 4, pullRight.data()};
            ring.writeFrames(frames, list.list());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kRefill);
}
BENCHMARK(LoaderRefillsFromMemory)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

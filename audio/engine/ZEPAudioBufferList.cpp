/*
 * Makes and frees AudioBufferList blocks and runs sample loops over them: mixing, clipping,
 * channel copies and interleaving. The makers build on one zeroed header and then attach a data
 * block to each buffer, which ZEPDisposeAudioBufferList releases together with the header. The
 * loops take their lengths from mDataByteSize, and most treat the data as 32-bit samples and pass
 * over buffers without data. Mixing and clipping first work out how their buffers lie in memory
 * and then pick a matching kernel, so they may run in place. Nothing is shared between calls
 * except the lists the caller passes in.
 */
#include "audio/engine/ZEPAudioBufferList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPageSize = 4096;

void* allocatePageAligned(size_t bytes)
{
    void* block = nullptr;
    // posix_memalign may give null for size 0, so at least one byte is asked for; a null result
    // then means failure alone.
    if (posix_memalign(&block, kPageSize, std::max<size_t>(bytes, 1)) != 0)
        return nullptr;
    std::memset(block, 0, bytes);
    return block;
}

// Counts samples of all the buffer's channels together, not frames, and drops a partial sample at
// the end: 10 bytes give 2.
UInt32 sampleCount(const AudioBuffer& buffer) { return buffer.mDataByteSize / 4; }

Float32* samples(const AudioBuffer& buffer) { return static_cast<Float32*>(buffer.mData); }

// The kernels below are loops the compiler vectorises, once it knows how their buffers lie.
// Called in place (a destination that is one of the sources), a loop over distinct pointers
// leaves that to a check at run time, and a compiler whose check takes any overlap as one
// runs the scalar loop instead (Clang does, at a third of the speed). So a buffer that is both
// read and written is read through the pointer it is written through, buffers apart are
// restrict, and only buffers that overlap otherwise take the plain loop.
bool apart(const Float32* a, const Float32* b, UInt32 count) { return a + count <= b || b + count <= a; }

// A flag says that this input is the output buffer; its pointer is then passed as null and the
// samples are read through out. The flags are compile-time constants, so the null pointer is not
// read.
template <bool xIsOut, bool yIsOut>
void scaleAndAddSamples(Float32 scalar, const Float32* __restrict x, const Float32* __restrict y,
                        Float32* __restrict out, UInt32 count)
{
    for (UInt32 k = 0; k < count; ++k)
        out[k] = (xIsOut ? out[k] : x[k]) * scalar + (yIsOut ? out[k] : y[k]);
}

void scaleAndAddSamples(Float32 scalar, const Float32* x, const Float32* y, Float32* out, UInt32 count)
{
    // Equal pointers mean the same buffer, which suits the in-place kernels since each sample is
    // read before it is overwritten. A buffer shifted by a few samples is neither equal nor apart
    // and ends in the plain loop, where a later sample may read an earlier result.
    const bool xIsOut = x == out;
    const bool yIsOut = y == out;
    if (xIsOut && yIsOut)
        scaleAndAddSamples<true, true>(scalar, nullptr, nullptr, out, count);
    else if (yIsOut && apart(x, out, count))
        scaleAndAddSamples<false, true>(scalar, x, nullptr, out, count);
    else if (xIsOut && apart(y, out, count))
        scaleAndAddSamples<true, false>(scalar, nullptr, y, out, count);
    else if (apart(x, out, count) && apart(y, out, count))
        scaleAndAddSamples<false, false>(scalar, x, y, out, count);
    else
        for (UInt32 k = 0; k < count; ++k)
            out[k] = x[k] * scalar + y[k];
}

Float32 clipped(Float32 minimum, Float32 maximum, Float32 sample)
{
    // Limits of -1 and 1 turn 1.5 into 1 and -2 into -1. The maximum is applied last, so it wins
    // if the limits are crossed.
    return std::min(maximum, std::max(minimum, sample));
}

template <bool inIsOut>
void clipSamples(Float32 minimum, Float32 maximum, const Float32* __restrict in, Float32* __restrict out, UInt32 count)
{
    for (UInt32 k = 0; k < count; ++k)
        out[k] = clipped(minimum, maximum, inIsOut ? out[k] : in[k]);
}

void clipSamples(Float32 minimum, Float32 maximum, const Float32* in, Float32* out, UInt32 count)
{
    // Same choice as for mixing: in place, fully apart, or the plain loop for a partial overlap.
    if (in == out)
        clipSamples<true>(minimum, maximum, nullptr, out, count);
    else if (apart(in, out, count))
        clipSamples<false>(minimum, maximum, in, out, count);
    else
        for (UInt32 k = 0; k < count; ++k)
            out[k] = clipped(minimum, maximum, in[k]);
}

} // namespace

size_t ZEPAudioBufferListByteSize(UInt32 numberBuffers)
{
    // AudioBufferList declares its buffers as a trailing array of one, so the size is counted from
    // where that array begins. With 8-byte pointers, 2 buffers take 8 + 2 x 16 = 40 bytes. A count
    // of 0 still gets room for the one declared buffer.
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * std::max<UInt32>(numberBuffers, 1);
}

AudioBufferList* ZEPCreateEmptyAudioBufferList(UInt32 numberBuffers)
{
    // Zeroed memory leaves each data pointer null and each size 0, so a list whose buffers are
    // only partly filled in can still be disposed of.
    auto* list = static_cast<AudioBufferList*>(std::calloc(1, ZEPAudioBufferListByteSize(numberBuffers)));
    if (list)
        list->mNumberBuffers = numberBuffers;
    return list;
}

void ZEPFreeEmptyAudioBufferList(AudioBufferList* list) { std::free(list); }

AudioBufferList* ZEPCreateAudioBufferList(UInt32 numberBuffers, UInt32 byteSize)
{
    AudioBufferList* list = ZEPCreateEmptyAudioBufferList(numberBuffers);
    if (!list)
        return nullptr;
    for (UInt32 i = 0; i < numberBuffers; ++i) {
        AudioBuffer& buffer = list->mBuffers[i];
        buffer.mNumberChannels = 1;
        buffer.mData = allocatePageAligned(byteSize);
        // A failed block leaves the list usable with size 0 for this buffer, so a caller that
        // needs the data has to check each mData as well as the list.
        buffer.mDataByteSize = buffer.mData ? byteSize : 0;
    }
    return list;
}

AudioBufferList* ZEPCreateAudioBufferListForASBD(const AudioStreamBasicDescription& description, UInt32 frames)
{
    // Format flags carry meanings specific to the format ID, so the bit counts only for linear
    // PCM.
    const bool nonInterleaved = description.mFormatID == kAudioFormatLinearPCM &&
                                (description.mFormatFlags & kAudioFormatFlagIsNonInterleaved);
    const UInt32 numberBuffers = nonInterleaved ? description.mChannelsPerFrame : 1;
    AudioBufferList* list = ZEPCreateEmptyAudioBufferList(numberBuffers);
    if (!list)
        return nullptr;
    for (UInt32 i = 0; i < numberBuffers; ++i) {
        AudioBuffer& buffer = list->mBuffers[i];
        buffer.mNumberChannels = nonInterleaved ? 1 : description.mChannelsPerFrame;
        if (frames > 0) {
            // For non-interleaved PCM, mBytesPerFrame covers one channel. 512 frames of stereo
            // 32-bit samples thus take two buffers of 4 x 512 = 2048 bytes, or one interleaved
            // buffer of 8 x 512 = 4096. A format with 0 bytes per frame gets a block but size 0.
            const size_t bytes = size_t(description.mBytesPerFrame) * frames;
            buffer.mData = allocatePageAligned(bytes);
            buffer.mDataByteSize = buffer.mData ? UInt32(bytes) : 0;
        }
    }
    return list;
}

void ZEPDisposeAudioBufferList(AudioBufferList* list)
{
    if (!list)
        return;
    // Each mData has to be null or a block that free accepts, and mNumberBuffers must still be the
    // count the list was made with. A list that borrows its data goes to
    // ZEPFreeEmptyAudioBufferList instead.
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        std::free(list->mBuffers[i].mData);
        list->mBuffers[i].mData = nullptr;
    }
    std::free(list);
}

UInt32 ZEPAudioBufferListTotalChannels(const AudioBufferList* list)
{
    UInt32 total = 0;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
        total += list->mBuffers[i].mNumberChannels;
    return total;
}

bool ZEPAudioBufferListFindChannel(const AudioBufferList* list, UInt32 channel, UInt32& outBufferIndex,
                                   UInt32& outChannelInBuffer)
{
    // The channel number is reduced by each buffer passed. With buffers of 2, 1 and 2 channels,
    // channel 3 becomes 1, then 0, and is found as channel 0 of buffer 2. A buffer of 0 channels
    // is passed over, and the outputs stay unset on false.
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        const UInt32 channels = list->mBuffers[i].mNumberChannels;
        if (channel < channels) {
            outBufferIndex = i;
            outChannelInBuffer = channel;
            return true;
        }
        channel -= channels;
    }
    return false;
}

void ZEPZeroAudioBufferList(AudioBufferList* list)
{
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        if (list->mBuffers[i].mData)
            std::memset(list->mBuffers[i].mData, 0, list->mBuffers[i].mDataByteSize);
    }
}

void ZEPCopyAudioBufferListChannels(const AudioBufferList* source, UInt32 sourceChannel, AudioBufferList* destination,
                                    UInt32 destinationChannel)
{
    UInt32 sourceBuffer = 0, sourceIndex = 0, destinationBuffer = 0, destinationIndex = 0;
    // Looks both channels up afresh on each pass, so the two lists may group their channels
    // differently; the loop ends when either runs out.
    while (ZEPAudioBufferListFindChannel(source, sourceChannel, sourceBuffer, sourceIndex) &&
           ZEPAudioBufferListFindChannel(destination, destinationChannel, destinationBuffer, destinationIndex)) {
        const AudioBuffer& from = source->mBuffers[sourceBuffer];
        const AudioBuffer& to = destination->mBuffers[destinationBuffer];
        if (from.mData && to.mData && from.mNumberChannels && to.mNumberChannels) {
            // Whole frames that both sides hold: 4096 bytes of 2 channels are 512 frames and 1024
            // bytes of 1 channel are 256, so 256 are copied. Destination frames past that keep
            // their contents.
            const UInt32 frames = std::min(to.mDataByteSize / (4 * to.mNumberChannels),
                                           from.mDataByteSize / (4 * from.mNumberChannels));
            const Float32* in = samples(from) + sourceIndex;
            Float32* out = samples(to) + destinationIndex;
            for (UInt32 frame = 0; frame < frames; ++frame)
                out[frame * to.mNumberChannels] = in[frame * from.mNumberChannels];
        }
        // Both numbers advance even when a buffer had no data, which keeps the later channels
        // paired.
        ++sourceChannel;
        ++destinationChannel;
    }
}

void ZEPScaleAndAddAudioBufferLists(Float32 scalar, const AudioBufferList* a, const AudioBufferList* b,
                                    AudioBufferList* d)
{
    // Buffers past the shortest list, and those where a side has no data, leave the output as it
    // was.
    const UInt32 buffers = std::min({a->mNumberBuffers, b->mNumberBuffers, d->mNumberBuffers});
    for (UInt32 i = 0; i < buffers; ++i) {
        const Float32* x = samples(a->mBuffers[i]);
        const Float32* y = samples(b->mBuffers[i]);
        Float32* out = samples(d->mBuffers[i]);
        if (!x || !y || !out)
            continue;
        // Never read past a shorter input.
        const UInt32 count = std::min({sampleCount(d->mBuffers[i]), sampleCount(a->mBuffers[i]),
                                       sampleCount(b->mBuffers[i])});
        scaleAndAddSamples(scalar, x, y, out, count);
    }
}

void ZEPAddAudioBufferLists(const AudioBufferList* a, const AudioBufferList* b, AudioBufferList* d)
{
    ZEPScaleAndAddAudioBufferLists(1.0f, a, b, d);
}

void ZEPAccumulateAudioBufferList(const AudioBufferList* source, AudioBufferList* destination)
{
    const UInt32 buffers = std::min(source->mNumberBuffers, destination->mNumberBuffers);
    for (UInt32 i = 0; i < buffers; ++i) {
        // Declared restrict, so source and destination data must not overlap. To add a list to
        // itself, use ZEPAddAudioBufferLists, whose kernels handle that case.
        const Float32* __restrict in = samples(source->mBuffers[i]);
        Float32* __restrict out = samples(destination->mBuffers[i]);
        if (!in || !out)
            continue;
        const UInt32 count = std::min(sampleCount(destination->mBuffers[i]), sampleCount(source->mBuffers[i]));
        for (UInt32 k = 0; k < count; ++k)
            out[k] += in[k];
    }
}

void ZEPClipAudioBufferList(Float32 minimum, Float32 maximum, const AudioBufferList* source,
                            AudioBufferList* destination)
{
    const UInt32 buffers = std::min(source->mNumberBuffers, destination->mNumberBuffers);
    for (UInt32 i = 0; i < buffers; ++i) {
        const Float32* in = samples(source->mBuffers[i]);
        Float32* out = samples(destination->mBuffers[i]);
        if (!in || !out)
            continue;
        // Samples past the shorter side are left unclipped in the destination.
        const UInt32 count = std::min(sampleCount(destination->mBuffers[i]), sampleCount(source->mBuffers[i]));
        clipSamples(minimum, maximum, in, out, count);
    }
}

void ZEPInterleaveAudioBufferList(const AudioBufferList* source, AudioBufferList* destination)
{
    const UInt32 n = source->mNumberBuffers;
    if (n == 0 || !destination->mBuffers[0].mData)
        return;
    // Source buffer 0 sets the frame count for all channels, so the other source buffers with data
    // must be at least as long. The division by n keeps the last frame whole within the
    // destination.
    const UInt32 frames = std::min(sampleCount(source->mBuffers[0]), sampleCount(destination->mBuffers[0]) / n);
    Float32* out = samples(destination->mBuffers[0]);
    for (UInt32 i = 0; i < n; ++i) {
        const Float32* in = samples(source->mBuffers[i]);
        // A missing channel leaves its slots in the output untouched rather than silent.
        if (!in)
            continue;
        // With n = 2, buffer 1 fills output samples 1, 3, 5 and so on.
        for (UInt32 frame = 0; frame < frames; ++frame)
            out[frame * n + i] = in[frame];
    }
}

void ZEPDeinterleaveAudioBufferList(const AudioBufferList* source, AudioBufferList* destination)
{
    const UInt32 n = destination->mNumberBuffers;
    const Float32* in = samples(source->mBuffers[0]);
    if (n == 0 || !in)
        return;
    // Whole frames only: 9 samples over 2 buffers give 4 frames, and the last sample is left out.
    const UInt32 available = sampleCount(source->mBuffers[0]) / n;
    for (UInt32 i = 0; i < n; ++i) {
        Float32* out = samples(destination->mBuffers[i]);
        if (!out)
            continue;
        const UInt32 frames = std::min(sampleCount(destination->mBuffers[i]), available);
        for (UInt32 frame = 0; frame < frames; ++frame)
            out[frame] = in[frame * n + i];
    }
}

namespace {

// Moves samples as unsigned words of the given size, so the bits arrive unchanged whether they
// stand for integers or floats.
template <typename Sample>
void deinterleaveSamples(const AudioBufferList* source, AudioBufferList* destination)
{
    const UInt32 n = destination->mNumberBuffers;
    const auto* in = static_cast<const Sample*>(source->mBuffers[0].mData);
    if (n == 0 || !in)
        return;
    const UInt32 count = source->mBuffers[0].mDataByteSize / sizeof(Sample);
    for (UInt32 k = 0; k < count; ++k) {
        const AudioBuffer& buffer = destination->mBuffers[k % n];
        const UInt32 index = k / n;
        // With n = 2, sample 5 goes to buffer 1 at index 2, which for 16-bit samples needs 6 bytes
        // there. A sample that does not fit is dropped while longer buffers go on filling.
        if (buffer.mData && (index + 1) * sizeof(Sample) <= buffer.mDataByteSize)
            static_cast<Sample*>(buffer.mData)[index] = in[k];
    }
}

} // namespace

void ZEPDeinterleaveAudioBufferListWithWidth(const AudioBufferList* source, AudioBufferList* destination, UInt32 bits)
{
    switch (bits) {
    case 8: deinterleaveSamples<UInt8>(source, destination); break;
    case 16: deinterleaveSamples<UInt16>(source, destination); break;
    case 32: deinterleaveSamples<UInt32>(source, destination); break;
    case 64: deinterleaveSamples<UInt64>(source, destination); break;
    default: break;
    }
}

bool ZEPAudioBufferListHasNonSilence(const AudioBufferList* list)
{
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        // Compares bits, not values: a float negative zero has its sign bit set and counts as
        // sound. Narrower samples are tested several to a word, and up to 3 bytes left at the end
        // of a buffer are not looked at.
        const auto* words = static_cast<const UInt32*>(list->mBuffers[i].mData);
        if (!words)
            continue;
        const UInt32 count = list->mBuffers[i].mDataByteSize / 4;
        for (UInt32 k = 0; k < count; ++k) {
            if (words[k] != 0)
                return true;
        }
    }
    return false;
}

void ZEPPrintAudioBufferListSamples(const AudioBufferList* list, UInt32 firstFrame, UInt32 frames)
{
    for (UInt32 frame = firstFrame; frame < firstFrame + frames; ++frame) {
        std::printf("samples[%d] = ", int(frame));
        for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
            const AudioBuffer& buffer = list->mBuffers[i];
            // The frame number is used directly as a sample index, which matches buffers of one
            // channel. A buffer that is too short adds nothing to the line, but the line is still
            // printed.
            if (buffer.mData && frame < sampleCount(buffer))
                std::printf("%f,", double(samples(buffer)[frame]));
        }
        std::printf("\n");
    }
}

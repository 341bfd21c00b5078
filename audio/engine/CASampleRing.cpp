/*
 * Passes audio frames from a writing thread to a reading one through a ring in which a frame's
 * slot is its sample time masked by a power-of-two capacity. Both stores go through Place, which
 * shrinks the published range, zeroes any gap, copies the frames and then publishes the grown
 * range. The fetches start from GetTimeBounds, either clipping the window to the held range or
 * refusing one outside it, and copy in up to two runs around the ring's end. Allocate has to come
 * first, since it sets the sizes that the offsets rest on.
 */
#include "audio/engine/CASampleRing.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;
// Marks an entry the writer is rewriting, so a reader never accepts it half written.
constexpr UInt32 kEntryBeingWritten = 0xFFFFFFFF;
constexpr int kBoundsReadAttempts = 8;

// Doubles from 1 until value is reached, so 1000 gives 1024, 1024 stays as it is and 0 gives 1.
UInt32 NextPowerOfTwo(UInt32 value)
{
    UInt32 power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

} // namespace

CASampleRing::CASampleRing() = default;

CASampleRing::~CASampleRing() { Deallocate(); }

void CASampleRing::Allocate(UInt32 channels, UInt32 bytesPerFrame, UInt32 capacityFrames)
{
    // Releasing first sets the capacity to 0, and it is set again after both allocations, so a
    // throw from new leaves an empty ring rather than sizes without storage.
    Deallocate();
    const UInt32 capacity = NextPowerOfTwo(capacityFrames);
    const size_t channelBytes = size_t(capacity) * bytesPerFrame;
    mStorage.reset(new UInt8[channelBytes * channels]());
    mBuffers.reset(new UInt8*[channels]);
    for (UInt32 c = 0; c < channels; ++c)
        mBuffers[c] = mStorage.get() + channelBytes * c;
    mNumberChannels = channels;
    mBytesPerFrame = bytesPerFrame;
    mCapacityFrames = capacity;
    // The mask does the work of a modulo and keeps negative sample times in range too: for 8
    // frames it is 7, so time 10 lands in slot 2 and time -1 in slot 7.
    mCapacityFramesMask = capacity - 1;
    mCapacityBytes = UInt32(channelBytes);
    // Counters and queue index restart together at 0, so entry 0 matches its index and the first
    // GetTimeBounds succeeds with the empty range [0, 0).
    for (TimeBounds& entry : mTimeBoundsQueue) {
        entry.startTime.store(0, kRelaxed);
        entry.endTime.store(0, kRelaxed);
        entry.updateCounter.store(0, kRelaxed);
    }
    mTimeBoundsQueuePtr.store(0);
}

void CASampleRing::Deallocate()
{
    mStorage.reset();
    mBuffers.reset();
    mNumberChannels = 0;
    mCapacityFrames = 0;
    mCapacityFramesMask = 0;
    mCapacityBytes = 0;
}

void CASampleRing::ClearTimeBounds()
{
    for (TimeBounds& entry : mTimeBoundsQueue) {
        entry.updateCounter.store(kEntryBeingWritten, kRelaxed);
        entry.startTime.store(0, kRelaxed);
        entry.endTime.store(0, kRelaxed);
        entry.updateCounter.store(0, std::memory_order_release);
    }
}

// Relaxed loads are enough because the writer's thread reads back its own stores; a reader needs
// GetTimeBounds, which detects a change in progress.
SInt64 CASampleRing::WriterStartTime() const
{
    return mTimeBoundsQueue[mTimeBoundsQueuePtr.load(kRelaxed) % kTimeBoundsQueueSize].startTime.load(kRelaxed);
}

SInt64 CASampleRing::WriterEndTime() const
{
    return mTimeBoundsQueue[mTimeBoundsQueuePtr.load(kRelaxed) % kTimeBoundsQueueSize].endTime.load(kRelaxed);
}

void CASampleRing::SetTimeBounds(SInt64 startTime, SInt64 endTime)
{
    // The new bounds go into the next slot, so a reader still busy with the current entry keeps a
    // consistent pair.
    const UInt32 next = mTimeBoundsQueuePtr.load(kRelaxed) + 1;
    TimeBounds& entry = mTimeBoundsQueue[next % kTimeBoundsQueueSize];
    // A reader that sees either new time also sees the entry marked as being written (the
    // releases keep that store before them), so it never accepts a half-written entry.
    entry.updateCounter.store(kEntryBeingWritten, kRelaxed);
    entry.startTime.store(startTime, std::memory_order_release);
    entry.endTime.store(endTime, std::memory_order_release);
    // The counter holds the full update number, not the slot: updates 1 and 33 share slot 1, and
    // the number tells a reader holding index 1 that the entry now belongs to 33.
    entry.updateCounter.store(next, std::memory_order_release);
    UInt32 expected = next - 1;
    mTimeBoundsQueuePtr.compare_exchange_strong(expected, next, std::memory_order_acq_rel);
}

// A read counts as consistent when the entry's counter equals the queue index both before and
// after the times are loaded; a rewrite in between changes the counter and causes another try. The
// outputs are written on success alone, so the caller's values survive kCPUOverload.
OSStatus CASampleRing::GetTimeBounds(SInt64& startTime, SInt64& endTime) const
{
    for (int attempt = 0; attempt < kBoundsReadAttempts; ++attempt) {
        const UInt32 index = mTimeBoundsQueuePtr.load(std::memory_order_acquire);
        const TimeBounds& entry = mTimeBoundsQueue[index % kTimeBoundsQueueSize];
        // The acquires keep the second counter read after the time reads.
        const UInt32 before = entry.updateCounter.load(std::memory_order_acquire);
        const SInt64 start = entry.startTime.load(std::memory_order_acquire);
        const SInt64 end = entry.endTime.load(std::memory_order_acquire);
        const UInt32 after = entry.updateCounter.load(kRelaxed);
        if (before == index && after == index) {
            startTime = start;
            endTime = end;
            return kOK;
        }
    }
    return kCPUOverload;
}

OSStatus CASampleRing::ClipTimeBounds(SInt64& startTime, SInt64& endTime) const
{
    SInt64 heldStart = 0;
    SInt64 heldEnd = 0;
    if (const OSStatus status = GetTimeBounds(heldStart, heldEnd))
        return status;
    startTime = std::max(startTime, heldStart);
    endTime = std::min(endTime, heldEnd);
    // A window past the range would come out reversed: [250, 300) against [100, 200) gives start
    // 250 and end 200, and raising the end to 250 makes it empty. A window before the range, such
    // as [0, 50), becomes empty at 100, beyond its own end, which Fetch allows for.
    endTime = std::max(endTime, startTime);
    return kOK;
}

// Against a held [100, 200), [50, 100) is kWindowBeforeStart, [50, 150) kWindowStartsBefore, [50,
// 250) kWindowAround, [150, 250) kWindowEndsAfter and [200, 210) kWindowAfterEnd. An empty window
// exactly at the held end passes as inside.
SInt32 CASampleRing::CheckTimeBounds(SInt64 startTime, SInt64 endTime) const
{
    SInt64 heldStart = 0;
    SInt64 heldEnd = 0;
    if (GetTimeBounds(heldStart, heldEnd) != kOK)
        return kCPUOverload;
    if (startTime < heldStart) {
        if (endTime > heldEnd)
            return kWindowAround;
        return endTime <= heldStart ? kWindowBeforeStart : kWindowStartsBefore;
    }
    if (startTime >= heldEnd && endTime > startTime)
        return kWindowAfterEnd;
    if (endTime > heldEnd)
        return kWindowEndsAfter;
    return kOK;
}

void CASampleRing::ZeroRange(SInt64 from, SInt64 to)
{
    // Offsets repeat with each lap, so a gap of 10 frames in a ring of 8 would look like one of 2;
    // limiting it to the last 8 clears the whole ring.
    from = std::max(from, to - SInt64(mCapacityFrames));
    if (from >= to)
        return;
    const size_t offset0 = FrameOffset(from);
    const size_t offset1 = FrameOffset(to);
    for (UInt32 c = 0; c < mNumberChannels; ++c) {
        UInt8* buffer = mBuffers[c];
        if (to - from == SInt64(mCapacityFrames)) {
            std::memset(buffer, 0, mCapacityBytes);
        } else if (offset0 < offset1) {
            std::memset(buffer + offset0, 0, offset1 - offset0);
        } else {
            std::memset(buffer + offset0, 0, mCapacityBytes - offset0);
            std::memset(buffer, 0, offset1);
        }
    }
}

// The order of steps serves a concurrent reader: frames about to be overwritten leave the
// published range before their slots are touched, and new ones enter it once they are in place. A
// reader that checks its window again after copying can thus see that the start has moved past it.
template <typename Copy>
OSStatus CASampleRing::Place(UInt32 frames, SInt64 startTime, Copy copy)
{
    if (frames > mCapacityFrames)
        return kTooMuch;
    const SInt64 endTime = startTime + frames;
    const SInt64 heldStart = WriterStartTime();
    const SInt64 heldEnd = WriterEndTime();
    if (startTime < heldEnd) {
        // The writer went backwards: everything held is dropped.
        SetTimeBounds(startTime, startTime);
    } else if (endTime - heldStart > SInt64(mCapacityFrames)) {
        // The oldest frames, which this store overwrites, leave the range first.
        const SInt64 newStart = endTime - mCapacityFrames;
        // With capacity 8 and [0, 8) held, 4 frames at time 8 end at 12, so [4, 8) is published
        // now and [4, 12) after the copy. The max keeps the range from reversing when the store
        // lies so far ahead that newStart passes the held end.
        SetTimeBounds(newStart, std::max(newStart, heldEnd));
    }
    if (startTime > heldEnd)
        ZeroRange(heldEnd, startTime);

    const size_t first = size_t(startTime & SInt64(mCapacityFramesMask));
    const UInt32 firstFrames = UInt32(std::min<size_t>(frames, mCapacityFrames - first));
    if (firstFrames > 0)
        copy(first, 0, firstFrames);
    if (firstFrames < frames)
        copy(0, firstFrames, frames - firstFrames);
    // The start is read back rather than taken from heldStart, which is out of date if the range
    // was moved above.
    SetTimeBounds(WriterStartTime(), endTime);
    return kOK;
}

OSStatus CASampleRing::Store(const AudioBufferList* list, UInt32 frames, SInt64 startTime)
{
    const UInt32 channels = std::min(list->mNumberBuffers, mNumberChannels);
    return Place(frames, startTime, [&](size_t ringFrame, UInt32 sourceFrame, UInt32 count) {
        for (UInt32 c = 0; c < channels; ++c) {
            const auto* source = static_cast<const UInt8*>(list->mBuffers[c].mData);
            std::memcpy(mBuffers[c] + ringFrame * mBytesPerFrame, source + size_t(sourceFrame) * mBytesPerFrame,
                        size_t(count) * mBytesPerFrame);
        }
    });
}

OSStatus CASampleRing::StoreInterleaving(const AudioBufferList* list, UInt32 frames, SInt64 startTime)
{
    const UInt32 stride = mBytesPerFrame / sizeof(Float32);
    const UInt32 channels = std::min(list->mNumberBuffers, stride);
    auto* ring = reinterpret_cast<Float32*>(mBuffers[0]);
    return Place(frames, startTime, [&](size_t ringFrame, UInt32 sourceFrame, UInt32 count) {
        Float32* out = ring + ringFrame * stride;
        if (channels == 2 && stride == 2) {
            const Float32* left = static_cast<const Float32*>(list->mBuffers[0].mData) + sourceFrame;
            const Float32* right = static_cast<const Float32*>(list->mBuffers[1].mData) + sourceFrame;
            for (UInt32 f = 0; f < count; ++f, out += 2) {
                out[0] = left[f];
                out[1] = right[f];
            }
            return;
        }
        for (UInt32 c = 0; c < channels; ++c) {
            const Float32* in = static_cast<const Float32*>(list->mBuffers[c].mData) + sourceFrame;
            for (UInt32 f = 0; f < count; ++f)
                out[size_t(f) * stride + c] = in[f];
        }
    });
}

void CASampleRing::CopyOut(AudioBufferList* list, UInt32 byteOffset, SInt64 t, UInt32 frames) const
{
    const size_t offset0 = FrameOffset(t);
    const size_t bytes = size_t(frames) * mBytesPerFrame;
    const UInt32 channels = std::min(list->mNumberBuffers, mNumberChannels);
    for (UInt32 c = 0; c < channels && bytes > 0; ++c) {
        UInt8* destination = static_cast<UInt8*>(list->mBuffers[c].mData) + byteOffset;
        const UInt8* buffer = mBuffers[c];
        // With 8 frames of 4 bytes, 4 frames from time 6 start at byte 24: 8 bytes come from there
        // and 8 from the buffer's start. Two parts are enough because the callers pass windows
        // inside the held range, which does not exceed the capacity.
        const size_t firstPart = std::min(bytes, mCapacityBytes - offset0);
        std::memcpy(destination, buffer + offset0, firstPart);
        if (firstPart < bytes)
            std::memcpy(destination + firstPart, buffer, bytes - firstPart);
    }
}

OSStatus CASampleRing::Fetch(AudioBufferList* list, UInt32 frames, SInt64 startTime) const
{
    const SInt64 endTime = startTime + frames;
    SInt64 clippedStart = startTime;
    SInt64 clippedEnd = endTime;
    if (const OSStatus status = ClipTimeBounds(clippedStart, clippedEnd))
        return status;
    // The cap matters when the whole window precedes the held range: for [0, 50) against [100,
    // 200) the clipped start is 100, yet the window has 50 frames to zero.
    const UInt32 headFrames = UInt32(std::min<SInt64>(clippedStart - startTime, frames));
    const UInt32 clippedFrames = UInt32(clippedEnd - clippedStart);
    const UInt32 copiedBytes = clippedFrames * mBytesPerFrame;
    for (UInt32 c = 0; c < list->mNumberBuffers; ++c) {
        auto* destination = static_cast<UInt8*>(list->mBuffers[c].mData);
        if (headFrames > 0)
            std::memset(destination, 0, size_t(headFrames) * mBytesPerFrame);
        if (clippedEnd < endTime)
            std::memset(destination + size_t(clippedEnd - startTime) * mBytesPerFrame, 0,
                        size_t(endTime - clippedEnd) * mBytesPerFrame);
    }
    if (clippedFrames > 0)
        CopyOut(list, UInt32(clippedStart - startTime) * mBytesPerFrame, clippedStart, clippedFrames);
    // The size leaves out the zeroed frames, so a window with nothing held reports 0 bytes.
    for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
        list->mBuffers[c].mDataByteSize = copiedBytes;
    return kOK;
}

SInt32 CASampleRing::FetchDeinterleavedWithinBounds(AudioBufferList* list, UInt32 frames, SInt64 startTime) const
{
    const SInt64 endTime = startTime + frames;
    if (const SInt32 check = CheckTimeBounds(startTime, endTime))
        return check;
    const UInt32 stride = mBytesPerFrame / sizeof(Float32);
    const UInt32 channels = std::min(list->mNumberBuffers, stride);
    const auto* ring = reinterpret_cast<const Float32*>(mBuffers[0]);
    // The window's frames up to the ring's end, then from its start.
    const size_t first = FrameOffset(startTime) / sizeof(Float32);
    // Counted in samples: with 8 stereo frames, time 6 gives first 12 of 16, and the 4 samples
    // left make 2 frames before the wrap.
    const UInt32 firstFrames = UInt32(std::min<size_t>(frames, (mCapacityBytes / sizeof(Float32) - first) / stride));
    const auto copy = [&](const Float32* in, UInt32 from, UInt32 to) {
        if (channels == 2 && stride == 2) {
            auto* left = static_cast<Float32*>(list->mBuffers[0].mData);
            auto* right = static_cast<Float32*>(list->mBuffers[1].mData);
            for (UInt32 f = from; f < to; ++f, in += 2) {
                left[f] = in[0];
                right[f] = in[1];
            }
            return;
        }
        for (UInt32 c = 0; c < channels; ++c) {
            auto* out = static_cast<Float32*>(list->mBuffers[c].mData);
            for (UInt32 f = from; f < to; ++f)
                out[f] = in[size_t(f - from) * stride + c];
        }
    };
    copy(ring + first, 0, firstFrames);
    copy(ring, firstFrames, frames);
    for (UInt32 c = 0; c < channels; ++c)
        list->mBuffers[c].mDataByteSize = frames * sizeof(Float32);
    // The writer may have retired part of the window during the copy; a nonzero result means the
    // list's contents must not be used, although its sizes are already set.
    return CheckTimeBounds(startTime, endTime);
}

SInt32 CASampleRing::FetchWithinBounds(AudioBufferList* list, UInt32 frames, SInt64 startTime) const
{
    const SInt64 endTime = startTime + frames;
    if (const SInt32 check = CheckTimeBounds(startTime, endTime))
        return check;
    CopyOut(list, 0, startTime, frames);
    for (UInt32 c = 0; c < list->mNumberBuffers; ++c)
        list->mBuffers[c].mDataByteSize = frames * mBytesPerFrame;
    return CheckTimeBounds(startTime, endTime);
}

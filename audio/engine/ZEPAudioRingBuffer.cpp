/*
 * Moves audio between AudioBufferLists and byte rings, turning frames into bytes with the format's
 * bytes per packet. reset, consumeFrames, writeFrames and readFrames take the lock and hand over
 * to their Locked twins, where the logic sits; writeFramesIntoSpace stands apart and takes no
 * lock. Drops, restrictive writes and restrictive reads size themselves from the least-filled or
 * least-free ring, which keeps the channels in step.
 */
#include "audio/engine/ZEPAudioRingBuffer.h"

#include <algorithm>
#include <new>

// The ring count is derived from mNonInterleavedAudio, so that member must stay declared before
// it. For 1024 frames of 4-byte samples, non-interleaved stereo (4 bytes per packet) asks for two
// rings of 4096 bytes, interleaved stereo (8) for one of 8192.
ZEPAudioRingBuffer::ZEPAudioRingBuffer(const AudioStreamBasicDescription& asbd, UInt32 capacityFrames, bool restrictive)
    : mASBD(asbd),
      mNonInterleavedAudio(asbd.mFormatFlags & kAudioFormatFlagIsNonInterleaved),
      mNumRingBuffers(mNonInterleavedAudio ? asbd.mChannelsPerFrame : 1), mBytesPerPacketPerBuffer(asbd.mBytesPerPacket),
      mRestrictive(restrictive)
{
    for (UInt32 i = 0; i < mNumRingBuffers; ++i) {
        RingBufferData* ring = nullptr;
        if (ZEPRingBufferCreate(&ring, SInt32(capacityFrames * mBytesPerPacketPerBuffer)) != noErr) {
            // The destructor does not run when the constructor throws, so the rings made so far
            // are freed here.
            for (RingBufferData*& made : mRingBuffers)
                ZEPRingBufferDispose(&made);
            throw std::bad_alloc();
        }
        mRingBuffers.push_back(ring);
    }
}

ZEPAudioRingBuffer::~ZEPAudioRingBuffer()
{
    for (RingBufferData*& ring : mRingBuffers)
        ZEPRingBufferDispose(&ring);
}

void ZEPAudioRingBuffer::reset()
{
    std::lock_guard lock(mRingBufferLock);
    resetLocked();
}

void ZEPAudioRingBuffer::resetLocked()
{
    for (RingBufferData* ring : mRingBuffers)
        ZEPRingBufferClear(ring);
}

void ZEPAudioRingBuffer::dropFramesLocked(UInt32 frames, OSStatus (*drop)(RingBufferData*, SInt32))
{
    // Clamping to the least-filled ring moves all rings by the same distance: with 100 and 98
    // frames held, dropping 99 takes 98 from both.
    frames = std::min(frames, amountFrames());
    for (RingBufferData* ring : mRingBuffers)
        drop(ring, SInt32(frames * mBytesPerPacketPerBuffer));
}

void ZEPAudioRingBuffer::consumeFrames(UInt32 frames)
{
    std::lock_guard lock(mRingBufferLock);
    consumeFramesLocked(frames);
}

void ZEPAudioRingBuffer::consumeFramesLocked(UInt32 frames) { dropFramesLocked(frames, ZEPRingBufferConsume); }

void ZEPAudioRingBuffer::burnTailFrames(UInt32 frames)
{
    std::lock_guard lock(mRingBufferLock);
    dropFramesLocked(frames, ZEPRingBufferBurnTail);
}

OSStatus ZEPAudioRingBuffer::writeFrames(UInt32 frames, const AudioBufferList* bufferList)
{
    std::lock_guard lock(mRingBufferLock);
    return writeFramesLocked(frames, bufferList);
}

OSStatus ZEPAudioRingBuffer::writeFramesLocked(UInt32 frames, const AudioBufferList* bufferList)
{
    if (!bufferList || bufferList->mNumberBuffers != mNumRingBuffers)
        return noErr;
    // Room is made in all rings before the first byte is written: with 124 frames free and 300 to
    // store, the oldest 176 go. The bytes stored come from mDataByteSize, while frames decides
    // only the drop, so the two must agree.
    if (mRestrictive && spaceFrames() < frames)
        consumeFramesLocked(frames - spaceFrames());
    for (UInt32 i = 0; i < mNumRingBuffers; ++i) {
        const AudioBuffer& buffer = bufferList->mBuffers[i];
        if (const OSStatus status = ZEPRingBufferWrite(mRingBuffers[i], buffer.mData, SInt32(buffer.mDataByteSize)))
            return status;
    }
    return noErr;
}

OSStatus ZEPAudioRingBuffer::writeFramesIntoSpace(UInt32 frames, const AudioBufferList* bufferList)
{
    if (!bufferList || bufferList->mNumberBuffers != mNumRingBuffers)
        return noErr;
    // Readers only add space, so with a single writer this count can grow but not shrink before
    // the copies.
    if (frames > spaceFrames())
        return 1;
    // All rings are copied into before any is committed, so a failed copy returns with nothing
    // published in any channel.
    for (UInt32 i = 0; i < mNumRingBuffers; ++i) {
        const AudioBuffer& buffer = bufferList->mBuffers[i];
        if (const OSStatus status = ZEPRingBufferCopyAhead(mRingBuffers[i], buffer.mData, SInt32(buffer.mDataByteSize)))
            return status;
    }
    // Published without the lock: a render thread's single try of the lock must never find
    // it held by a writer, which the device thread itself may have preempted in the middle
    // of a publish on the same core. A reader counts only frames every ring holds.
    for (UInt32 i = 0; i < mNumRingBuffers; ++i) {
        if (const OSStatus status = ZEPRingBufferCommit(mRingBuffers[i], SInt32(bufferList->mBuffers[i].mDataByteSize)))
            return status;
    }
    return noErr;
}

OSStatus ZEPAudioRingBuffer::readFrames(UInt32* ioFrames, AudioBufferList* bufferList)
{
    std::lock_guard lock(mRingBufferLock);
    return readFramesLocked(ioFrames, bufferList);
}

OSStatus ZEPAudioRingBuffer::readFramesLocked(UInt32* ioFrames, AudioBufferList* bufferList)
{
    if (!bufferList || bufferList->mNumberBuffers != mNumRingBuffers)
        return noErr;
    // With 300 frames stored and 512 wanted, *ioFrames becomes 300, which at 4 bytes a frame is a
    // request for 1200 bytes.
    if (mRestrictive)
        *ioFrames = std::min(*ioFrames, amountFrames());
    SInt32 bytes = SInt32(*ioFrames * mBytesPerPacketPerBuffer);
    for (UInt32 i = 0; i < mNumRingBuffers; ++i) {
        AudioBuffer& buffer = bufferList->mBuffers[i];
        if (const OSStatus status = ZEPRingBufferRead(mRingBuffers[i], buffer.mData, &bytes))
            return status;
        buffer.mDataByteSize = UInt32(bytes);
    }
    return noErr;
}

UInt32 ZEPAudioRingBuffer::frames(OSStatus (*count)(const RingBufferData*, SInt32*)) const
{
    if (mRingBuffers.empty() || mBytesPerPacketPerBuffer == 0)
        return 0;
    SInt32 least = 0;
    for (size_t i = 0; i < mRingBuffers.size(); ++i) {
        SInt32 bytes = 0;
        // One ring that cannot be counted makes the whole answer 0, so a writer sees no space and
        // a restrictive reader no frames.
        if (count(mRingBuffers[i], &bytes) != noErr)
            return 0;
        least = i == 0 ? bytes : std::min(least, bytes);
    }
    // The division drops a partial frame: 4098 bytes at 4 a frame count as 1024.
    return UInt32(least) / mBytesPerPacketPerBuffer;
}

UInt32 ZEPAudioRingBuffer::capacityFrames() const { return frames(ZEPRingBufferGetCapacity); }

// The least of all rings: a writer publishing without the lock has reached some rings and
// not yet others, and a reader has freed some and not yet others.
UInt32 ZEPAudioRingBuffer::spaceFrames() const { return frames(ZEPRingBufferGetSpace); }

UInt32 ZEPAudioRingBuffer::amountFrames() const { return frames(ZEPRingBufferGetAmount); }

UInt32 ZEPAudioRingBuffer::framesRead() const
{
    UInt32 bytes = 0;
    if (mRingBuffers.empty() || mBytesPerPacketPerBuffer == 0 || ZEPRingBufferGetRead(mRingBuffers[0], &bytes) != noErr)
        return 0;
    return bytes / mBytesPerPacketPerBuffer;
}

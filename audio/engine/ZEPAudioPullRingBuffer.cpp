/*
 * Moves audio from a producer to a reader through a ring that a loader keeps filled. The loader
 * calls loaderPull(), which renders one block into mBufferList and stores it in the ring; reads
 * copy frames out under the lock, then notify the loader. The scratch list and write position have
 * no lock of their own, so the loader must be stopped before other code changes them.
 */
#include "audio/engine/ZEPAudioPullRingBuffer.h"

#include "audio/engine/ZEPAudioBufferList.h"

#include <algorithm>
#include <new>

ZEPAudioPullRingBuffer::ZEPAudioPullRingBuffer(const AudioStreamBasicDescription& asbd, UInt32 capacityFrames)
    : ZEPAudioRingBuffer(asbd, capacityFrames, true), mLoader(*this, ZEPRingLoader::kLoaderPriority, true)
{
    mLoader.setRefillMark(capacityFrames / 2);
    setPullFrames(kDefaultPullFrames);
}

ZEPAudioPullRingBuffer::~ZEPAudioPullRingBuffer()
{
    // A pull that begins after this finds no source and ends. The list is freed only after stop(),
    // because the loader renders into it.
    setAudioSource(nullptr);
    stop();
    ZEPDisposeAudioBufferList(mBufferList);
}

void ZEPAudioPullRingBuffer::setPullFrames(UInt32 frames)
{
    const AudioStreamBasicDescription format = audioDescription();
    const bool nonInterleaved = format.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    const UInt32 buffers = nonInterleaved ? format.mChannelsPerFrame : 1;
    // For stereo Float32, 512 frames take 2048 bytes in each of two non-interleaved buffers, or
    // 4096 in one interleaved buffer.
    const UInt32 bytes = frames * format.mBytesPerPacket;
    AudioBufferList* list = ZEPCreateAudioBufferList(buffers, bytes);
    if (!list)
        throw std::bad_alloc();
    for (UInt32 i = 0; !nonInterleaved && i < buffers; ++i)
        list->mBuffers[i].mNumberChannels = format.mChannelsPerFrame;
    // Freed only once the new list exists, so a failed allocation leaves the old settings intact.
    ZEPDisposeAudioBufferList(mBufferList);
    mBufferList = list;
    mBufferListDataSize = bytes;
    mProcessFrames = frames;
    mLoader.setPullFrames(frames);
    const Float64 sampleRate = format.mSampleRate > 0 ? format.mSampleRate : 44100.0;
    mLoader.setFramesPerSecond(sampleRate);
}

void ZEPAudioPullRingBuffer::start()
{
    if (audioSource())
        mLoader.start();
}

void ZEPAudioPullRingBuffer::stop() { mLoader.stop(); }

void ZEPAudioPullRingBuffer::reset()
{
    stop();
    ZEPAudioRingBuffer::reset();
    mCurWriteSampleTime = 0;
}

bool ZEPAudioPullRingBuffer::consumeFramesFromReader(UInt32 frames)
{
    if (!tryLock())
        return false;
    consumeFramesLocked(frames);
    unlock();
    mLoader.readerDidRead();
    return true;
}

OSStatus ZEPAudioPullRingBuffer::readFrames(UInt32* ioFrames, AudioBufferList* bufferList)
{
    OSStatus status = noErr;
    bool served = false;
    if (tryLock()) {
        // All or nothing: with 500 frames stored, a request for 512 gets 0 and the 500 stay for a
        // later read.
        if (amountFrames() >= *ioFrames) {
            status = readFramesLocked(ioFrames, bufferList);
            served = true;
        }
        unlock();
    }
    if (!served) {
        *ioFrames = 0;
        for (UInt32 i = 0; bufferList && i < bufferList->mNumberBuffers; ++i)
            bufferList->mBuffers[i].mDataByteSize = 0;
    }
    // Called after an unserved read too, so a ring that ran short gets refilled.
    mLoader.readerDidRead();
    return status;
}

OSStatus ZEPAudioPullRingBuffer::readFramesWaitingForLock(UInt32* ioFrames, AudioBufferList* bufferList)
{
    lock();
    const OSStatus status = readFramesLocked(ioFrames, bufferList);
    unlock();
    mLoader.readerDidRead();
    return status;
}

OSStatus ZEPAudioPullRingBuffer::loaderPull(UInt32* delivered)
{
    *delivered = 0;
    ZEPAudioPullRingBufferAudioSource* source = audioSource();
    if (!source)
        return kZEPAudioSourceEndOfData;
    UInt32 frames = 0;
    const OSStatus result = ZEPRingLoader::pullSource(*source, mBufferList, mBufferListDataSize, mProcessFrames,
                                                      mCurWriteSampleTime, &frames);
    if (frames > 0) {
        // Whatever the answer, frames delivered are kept.
        for (UInt32 i = 0; i < mBufferList->mNumberBuffers; ++i)
            mBufferList->mBuffers[i].mDataByteSize = frames * audioDescription().mBytesPerPacket;
        // Into the space the loader found free: the lock is taken only to publish.
        writeFramesIntoSpace(frames, mBufferList);
        // Advances by what was delivered, not by what was asked: if the first pull of 512 brings
        // 300, the next one starts at 300.
        mCurWriteSampleTime += frames;
        *delivered = frames;
    }
    return result;
}

OSStatus ZEPAudioPullRingBuffer::prime(UInt32 frames)
{
    if (!audioSource())
        return noErr;
    // A target above the capacity could never be reached.
    return mLoader.prime(std::min(frames, capacityFrames()));
}

/*
 * Bridges a live input capture to a client that pulls audio. Start sizes the ring, rewinds the
 * read position and installs store as the capture's callback. From then on store writes chunks
 * under their sample times, while Render fetches successive windows and advances the read position
 * by the frames asked, ignoring the caller's time stamp. mCapturing gates Render, which gives
 * silence once Stop clears it.
 */
#include "audio/engine/ZEPAudio_BufferedInputCapture.h"

ZEPAudio_BufferedInputCapture::ZEPAudio_BufferedInputCapture(std::unique_ptr<ZEPAudio_InputCapture> capture,
                                                             double bufferedSeconds)
    : mCapture(capture ? std::move(capture) : std::make_unique<ZEPAudio_InputCapture>()),
      mBufferedSeconds(bufferedSeconds)
{
}

// The capture's callback holds a raw pointer to this object, and mRing, declared after mCapture,
// is destroyed before it, so the stream has to stop here first.
ZEPAudio_BufferedInputCapture::~ZEPAudio_BufferedInputCapture() { Stop(); }

OSStatus ZEPAudio_BufferedInputCapture::Start()
{
    if (!mCapture)
        return kZEPAudio_NoCaptureError;
    if (mCapture->IsRunning())
        return noErr;
    AudioStreamBasicDescription format;
    mCapture->GetStreamFormat(&format);
    try {
        // One buffer, because the capture delivers interleaved stereo: 44100 Hz for the default
        // 2.0 seconds asks for 88200 frames of 8 bytes. This comes before Start of the capture,
        // whose callback writes into the ring.
        mRing.Allocate(1, format.mBytesPerFrame, UInt32(format.mSampleRate * mBufferedSeconds));
    } catch (const std::bad_alloc&) {
        return kRingBufferMemoryError;
    }
    mReadPosition = 0;
    mCapture->SetCallback(&ZEPAudio_BufferedInputCapture::store, this);
    const OSStatus status = mCapture->Start();
    mCapturing = status == noErr;
    return status;
}

OSStatus ZEPAudio_BufferedInputCapture::Stop()
{
    if (!mCapture)
        return kZEPAudio_NoCaptureError;
    mCapturing = false;
    return mCapture->Stop();
}

void ZEPAudio_BufferedInputCapture::store(void* refCon, const AudioTimeStamp* timeStamp, UInt32 frames,
                                          const AudioBufferList* data)
{
    auto* self = static_cast<ZEPAudio_BufferedInputCapture*>(refCon);
    self->mRing.Store(data, frames, SInt64(timeStamp->mSampleTime));
}

SInt64 ZEPAudio_BufferedInputCapture::CapturedFrames() const
{
    SInt64 start = 0;
    SInt64 end = 0;
    return mRing.GetTimeBounds(start, end) == CASampleRing::kOK ? end : 0;
}

OSStatus ZEPAudio_BufferedInputCapture::GetDescription(AudioStreamBasicDescription* outDescription)
{
    return mCapture ? mCapture->GetStreamFormat(outDescription) : kZEPAudio_NoCaptureError;
}

OSStatus ZEPAudio_BufferedInputCapture::GetMaxRequestFrames(UInt32* outFrames)
{
    if (!outFrames)
        return kAudio_ParamError;
    *outFrames = mRing.GetCapacityFrames();
    return noErr;
}

OSStatus ZEPAudio_BufferedInputCapture::Render(AudioUnitRenderActionFlags* ioFlags, const AudioTimeStamp*, UInt32,
                                               UInt32 frames, AudioBufferList* ioData)
{
    if (!mCapture)
        return kZEPAudio_NoCaptureError;
    const UInt32 bytes = ioData->mBuffers[0].mDataByteSize;
    if (!mCapturing.load(std::memory_order_relaxed)) {
        ZEPRenderSilence(ioData, ioFlags);
        return noErr;
    }
    const Float64 position = mReadPosition.load(std::memory_order_relaxed);
    const SInt32 result = mRing.FetchWithinBounds(ioData, frames, SInt64(position));
    // Advances after a failed fetch too: when 512 frames are asked at position 0, the next call
    // reads from 512 whatever the result.
    mReadPosition.store(position + frames, std::memory_order_relaxed);
    if (result == 0)
        return noErr;
    // The fetch may have altered the byte size; restoring it makes the silence cover the size the
    // caller passed.
    ioData->mBuffers[0].mDataByteSize = bytes;
    ZEPRenderSilence(ioData, ioFlags);
    return mIgnoreErrors.load(std::memory_order_relaxed) ? noErr : OSStatus(result);
}

#include "audio/editor/CKAudioFileEditor.h"

#include "audio/editor/CKFeedRingPool.h"

#include "audio/engine/CAException.h"
#include "audio/engine/ZEPAudioBufferList.h"
#include "audio/files/ZEPAudioFileWriter.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"
#include "platform/VariantValues.h"

#include <QPointer>

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

namespace {

const QString kFileTypeKey = QStringLiteral("fileType");
const QString kAudioCacheDurationKey = QStringLiteral("AudioCacheDuration");
constexpr UInt32 kHeadBuffers = 2;

// Counts a render in progress for as long as it lives.
class RenderScope {
public:
    explicit RenderScope(std::atomic<int>& count) : mCount(count) { mCount.fetch_add(1); }
    ~RenderScope() { mCount.fetch_sub(1); }

private:
    std::atomic<int>& mCount;
};

} // namespace

std::unique_ptr<CKAudioFileEditor> CKAudioFileEditor::initWithPath(const QString& path, bool asynchronous)
{
    return initWithAudioFile(ZEPAudioFile::initWithPath(path, 0, asynchronous));
}

std::unique_ptr<CKAudioFileEditor> CKAudioFileEditor::initWithAudioFile(std::unique_ptr<ZEPAudioFile> file)
{
    if (!file)
        return nullptr;
    return std::unique_ptr<CKAudioFileEditor>(new CKAudioFileEditor(std::move(file)));
}

CKAudioFileEditor::CKAudioFileEditor(std::unique_ptr<ZEPAudioFile> file)
    : ZEPAudioFileEditor(std::move(file), false, true)
{
    mMixerInput = -1;
    mPlaybackVolume = 1.0f;
    const QVariant duration = UserDefaults::standardUserDefaults().objectForKey(kAudioCacheDurationKey);
    mAudioCacheDuration = duration.isValid() ? float(variant::doubleValue(duration)) : 1.0f;
    if (mAudioCacheDuration < 1.0f)
        mAudioCacheDuration = 1.0f;
}

CKAudioFileEditor::~CKAudioFileEditor()
{
    // The loader reads through this editor: it ends before anything here goes. A ring the
    // keeper lends meanwhile (to a press that came before the pool was made) goes back too.
    do {
        giveBackRing();
        waitForOldLoaders();
    } while (mCacheRingBuffer.load());
    ZEPDisposeAudioBufferList(mInitialCachedAudio);
}

void CKAudioFileEditor::waitForOldLoaders()
{
    if (mRingPool)
        mRingPool->waitForKeeper();
}

OSStatus CKAudioFileEditor::getReadyForExtraction()
{
    // The editor's playback and an export read the file: a loader of a ring given back
    // has ended first.
    waitForOldLoaders();
    return ZEPAudioFileEditor::getReadyForExtraction();
}

void CKAudioFileEditor::setSettings(const QVariantMap& settings)
{
    ZEPAudioFileEditor::setSettings(settings);
    repairEdits();
}

QVariantMap CKAudioFileEditor::encodeSettings()
{
    double rate = 44100.0;
    if (mPreservesOriginalSamplerate)
        rate = audioFile() ? audioFile()->fileAudioDescription().mSampleRate : 0.0;
    QVariantMap settings = ZEPAudioFileWriter::losslessSettingsWithSampleRate(rate);
    settings.insert(kFileTypeKey, qlonglong(kAudioFileM4AType));
    return settings;
}

void CKAudioFileEditor::setEncodeSettings(const QVariantMap& settings)
{
    QVariantMap m4a = settings;
    m4a.insert(kFileTypeKey, qlonglong(kAudioFileM4AType));
    ZEPAudioFileEditor::setEncodeSettings(m4a);
}

void CKAudioFileEditor::setPlaybackVolume(Float32 volume)
{
    if (volume == mPlaybackVolume)
        return;
    ZEPAudioFileEditor::setPlaybackVolume(volume);
    if (mDelegate)
        mDelegate->editorDidChangePlaybackVolume(this);
}

void CKAudioFileEditor::setPlaybackVolumeNumber(const QVariant& volume)
{
    setPlaybackVolume(Float32(variant::doubleValue(volume)));
}

Float32 CKAudioFileEditor::scaledPlaybackVolume() const
{
    const Float32 volume = mPlaybackVolume < 0 ? 1.0f : mPlaybackVolume;
    return volume * normalizeScaleFactorForTrack(0);
}

// The cache --------------------------------------------------------------------------------

void CKAudioFileEditor::setUseCache(bool useCache)
{
    if (useCache == mUseCache.load())
        return;
    if (!useCache) {
        giveBackRing();
        mUseCache = false;
        return;
    }
    // The shared pool starts making its rings when the first sound loads, so that a press
    // finds them made.
    if (!mRingPool) {
        try {
            mRingPool = &CKFeedRingPool::shared();
        } catch (const std::exception&) {
            return; // no thread to make them: the board's cache stays off
        }
    }
    mUseCache = true;
    restartPlaybackAtBeginning();
}

bool CKAudioFileEditor::ringFits(const ZEPAudioLocklessPullRingBuffer* ring)
{
    AudioStreamBasicDescription format;
    return getExtractionAudioDescription(&format) == noErr &&
           ring->audioDescription().mChannelsPerFrame == format.mChannelsPerFrame &&
           ring->audioDescription().mBytesPerFrame == format.mBytesPerFrame;
}

void CKAudioFileEditor::publishRing(ZEPAudioLocklessPullRingBuffer* ring)
{
    // The new ring has no pass yet: the loader starts the current one on its first pull, and
    // until then the render plays the head without reading the ring.
    mLoaderPass.store(kNoPass);
    mRingPass.store(kNoPass);
    mCacheRingBuffer.store(ring);
}

bool CKAudioFileEditor::takeRing()
{
    if (mCacheRingBuffer.load())
        return true;
    if (!mUseCache.load() || !mRingPool)
        return false;
    ZEPAudioLocklessPullRingBuffer* ring = mRingPool->take();
    if (!ring)
        return false;
    if (!ringFits(ring)) {
        mRingPool->giveBack(ring);
        return false;
    }
    // The pool's keeper makes this editor the ring's producer when it starts the loader.
    publishRing(ring);
    return true;
}

void CKAudioFileEditor::beginCaching()
{
    if (takeRing()) {
        mCurrentlyCaching = true;
        // A loader that runs for this feed takes up the new pass at once, with nothing for
        // the keeper to do.
        ZEPAudioLocklessPullRingBuffer* ring = mCacheRingBuffer.load();
        if (ring->audioSource() == this && ring->restartIfRunning())
            return;
        mKeeperWork.fetch_add(1);
        mRingPool->startLoading(ring, this);
    } else if (mUseCache.load() && mRingPool && mRingPool->isMaking()) {
        // The rings are still being made (the first moments after the first load): the
        // keeper lends the next one; the head plays meanwhile, and the sound goes on after it.
        mCurrentlyCaching = true;
        mKeeperWork.fetch_add(1);
        mRingPool->lendWhenMade(this);
    } else {
        mCurrentlyCaching = false; // every ring is lent: the head is all there is
    }
}

bool CKAudioFileEditor::adoptRing(ZEPAudioLocklessPullRingBuffer* ring)
{
    std::lock_guard lock(mWriteLock);
    if (!mUseCache.load() || !mCurrentlyCaching.load() || mCacheRingBuffer.load() || !ringFits(ring))
        return false;
    publishRing(ring);
    ring->setAudioSource(this);
    try {
        ring->start();
    } catch (const CAException&) {
        mCurrentlyCaching = false; // no thread: the head is all there is (the ring stays lent)
    }
    return true;
}

void CKAudioFileEditor::ringNotLent()
{
    std::lock_guard lock(mWriteLock);
    if (!mCacheRingBuffer.load())
        mCurrentlyCaching = false;
}

void CKAudioFileEditor::giveBackRing()
{
    std::lock_guard lock(mWriteLock);
    ZEPAudioLocklessPullRingBuffer* ring = mCacheRingBuffer.load();
    if (!ring)
        return;
    // The loader is asked to end, not waited for: the pool's keeper waits for it, and
    // whatever reads the file here next (a new loader, the head, an export) comes after.
    ring->requestStop();
    blockRenders();
    mCurrentlyCaching = false;
    mCacheRingBuffer.store(nullptr);
    unblockRenders();
    mKeeperWork.fetch_add(1);
    mRingPool->giveBack(ring, this);
}

void CKAudioFileEditor::keeperDidWork()
{
    if (mKeeperWork.fetch_sub(1) != 1)
        return;
    // The feed goes away only once the keeper is done with it: it is here to be pointed at.
    mainthread::post([feed = QPointer<CKAudioFileEditor>(this)] {
        if (feed)
            feed->releaseDecoderIfIdle();
    });
}

void CKAudioFileEditor::releaseDecoderIfIdle()
{
    // Only while nothing reads the file: no ring, no loader to come or to end, no playback,
    // scrub or export of the edit model's own.
    if (mCacheRingBuffer.load() || mCurrentlyCaching.load() || mKeeperWork.load() != 0 ||
        operationMode() == kPlaybackMode || isScrubing() || exportIsRunning() || !audioFile())
        return;
    // Readers that hold the model's lock (the waveform's values) are not waited for: a
    // model busy with one keeps its decoder this time.
    std::unique_lock model(mLock, std::try_to_lock);
    if (model.owns_lock())
        audioFile()->releaseDecoder();
}

void CKAudioFileEditor::loaderDidNotStart(ZEPAudioLocklessPullRingBuffer* ring)
{
    if (mCacheRingBuffer.load() == ring)
        mCurrentlyCaching = false; // no thread: the head is all there is
}

void CKAudioFileEditor::setCurrentlyCaching(bool caching)
{
    if (caching == mCurrentlyCaching.load())
        return;
    if (!caching) {
        mCurrentlyCaching = false;
        // Asked, not waited for: the loader ends after the pull under way.
        if (ZEPAudioLocklessPullRingBuffer* ring = mCacheRingBuffer.load())
            ring->requestStop();
        return;
    }
    std::lock_guard lock(mWriteLock);
    beginCaching();
}

OSStatus CKAudioFileEditor::updateCachedAudio()
{
    if (totalLengthVisible(false) < 0)
        return kZEPLengthError;
    waitForOldLoaders(); // one reader of the file at a time
    std::lock_guard lock(mWriteLock);
    const UInt32 capacity = UInt32(mAudioCacheDuration * samplesPerSecond());
    AudioStreamBasicDescription format;
    getExtractionAudioDescription(&format);
    const UInt32 bytesPerFrame = std::max<UInt32>(format.mBytesPerFrame, 4);
    // The render reads the head: none may be under way while it changes.
    blockRenders();
    if (!mInitialCachedAudio) {
        mInitialCachedAudio = ZEPCreateAudioBufferList(kHeadBuffers, capacity * bytesPerFrame);
        if (!mInitialCachedAudio || !mInitialCachedAudio->mBuffers[0].mData || !mInitialCachedAudio->mBuffers[1].mData) {
            ZEPDisposeAudioBufferList(mInitialCachedAudio);
            mInitialCachedAudio = nullptr;
            unblockRenders();
            return noErr;
        }
        mInitialCachedAudioMaxSizeFrames = capacity;
    }
    const UInt32 room = std::min(capacity, mInitialCachedAudioMaxSizeFrames);
    // One reader of the file at a time: a loader that is caching pauses, and goes on from
    // its place.
    ZEPAudioLocklessPullRingBuffer* ring = mCacheRingBuffer.load();
    const bool caching = mCurrentlyCaching.load() && ring;
    if (ring)
        ring->stop();
    const SInt64 loaderLocation = readLocation();

    for (UInt32 b = 0; b < kHeadBuffers; ++b)
        mInitialCachedAudio->mBuffers[b].mDataByteSize = 0;
    // A loader that read to the sound's end left the read out of audio: the head is read
    // from the beginning all the same, not taken for an empty sound.
    resetOutOfAudio();
    setReadLocation(0);
    UInt32 held = 0;
    OSStatus status = noErr;
    int emptyReads = 0;
    while (held < room && emptyReads < 2) {
        StackAudioBufferList<kHeadBuffers> part;
        for (UInt32 b = 0; b < kHeadBuffers; ++b)
            part.mBuffers[b] = AudioBuffer{1, (room - held) * bytesPerFrame,
                                           static_cast<UInt8*>(mInitialCachedAudio->mBuffers[b].mData) +
                                               size_t(held) * bytesPerFrame};
        UInt32 frames = room - held;
        status = readPackets(&frames, part.list(), nullptr, true, true);
        if (status != noErr && status != kZEPAudioSourceNoDataYet)
            break;
        held += std::min(frames, room - held);
        emptyReads = frames == 0 ? emptyReads + 1 : 0;
        for (UInt32 b = 0; b < kHeadBuffers; ++b)
            mInitialCachedAudio->mBuffers[b].mDataByteSize = held * bytesPerFrame;
    }
    mInitialCachedAudioSizeFrames = held;
    unblockRenders();

    setReadLocation(loaderLocation);
    resetOutOfAudio();
    if (caching)
        ring->start();
    else
        releaseDecoderIfIdle(); // a loaded sound that does not play keeps its head only
    return status;
}

void CKAudioFileEditor::blockRenders()
{
    mRenderBlocked.store(true);
    while (mRendersInProgress.load() != 0)
        std::this_thread::yield();
}

void CKAudioFileEditor::rewind()
{
    // The render plays the whole head from memory, whatever the ring holds: the loader goes
    // on right after it.
    const UInt32 head = mInitialCachedAudio ? mInitialCachedAudioSizeFrames : 0;
    const SInt64 length = totalLengthVisible(false);
    SInt64 next = head;
    if (length != 0 && next > length)
        next %= length; // a sound shorter than the head loops inside it
    mPassReadLocation.store(absoluteIndexWithRelativeIndex(next));
    mPassHeadFrames.store(head);
    mFramesRendered = 0;
    mFramesDelivered = 0;
    mPlaybackFrameCount = forceLoop() ? 0 : length;
    // Published last: whoever sees the new pass sees where it reads from.
    mPass.fetch_add(1);
}

void CKAudioFileEditor::restartPlaybackAtBeginning()
{
    std::lock_guard lock(mWriteLock);
    setCurrentlyCaching(false);
    rewind();
}

void CKAudioFileEditor::restartPlaybackAndContinue()
{
    std::lock_guard lock(mWriteLock);
    rewind();
    // The pool's keeper starts the loader (a running one takes up the pass at once, one
    // asked to end goes on instead); the render plays the head meanwhile.
    beginCaching();
}

void CKAudioFileEditor::prepareForPlayback(std::chrono::steady_clock::time_point beginBy)
{
    mFramesRendered = 0;
    mPlaybackFrameCount = forceLoop() ? 0 : totalLengthVisible(false);
    beginBy_.store(beginBy.time_since_epoch().count(), std::memory_order_relaxed);
    start_.store(Start::Waiting, std::memory_order_release);
}

bool CKAudioFileEditor::letGoUnlessBegun()
{
    Start start = Start::Waiting;
    return start_.compare_exchange_strong(start, Start::LetGo) || start == Start::LetGo;
}

bool CKAudioFileEditor::rendersStart()
{
    Start start = start_.load(std::memory_order_acquire);
    if (start == Start::Waiting) {
        // The control thread may be letting the start go at this very moment: one exchange
        // decides which side had it. Past its latest moment the render lets it go itself, so
        // that a control thread late to do so is never beaten to it.
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const Start decided = now > beginBy_.load(std::memory_order_relaxed) ? Start::LetGo : Start::Begun;
        if (start_.compare_exchange_strong(start, decided))
            start = decided;
    }
    return start == Start::Begun;
}

// The feed ---------------------------------------------------------------------------------

OSStatus CKAudioFileEditor::ranOutOfData(OSStatus status, UInt32 pass)
{
    if (mStoppedPass.exchange(pass) == pass)
        return status;
    if (ZEPAudioEditorRenderDelegate* player = mRenderDelegate.load())
        return player->audioEditorRanOutOfData(this);
    if (ZEPAudioEditorDelegate* delegate = mDelegate) {
        if (const std::optional<OSStatus> answer = delegate->audioEditorRanOutOfData(this))
            status = *answer;
    }
    return status;
}

UInt32 CKAudioFileEditor::renderHead(UInt32 offset, UInt32 frames, AudioBufferList* ioData)
{
    // The pass's ring goes on after the head it started with: a head read since (a sound
    // pressed before its head was read) is not played into the pass.
    const UInt32 head = std::min(mInitialCachedAudio ? mInitialCachedAudioSizeFrames : 0, mRenderHeadFrames);
    if (mRenderHeadPosition >= head)
        return 0;
    const UInt32 count = std::min(frames, head - mRenderHeadPosition);
    for (UInt32 b = 0; b < std::min<UInt32>(ioData->mNumberBuffers, kHeadBuffers); ++b) {
        if (ioData->mBuffers[b].mData)
            std::memcpy(static_cast<Float32*>(ioData->mBuffers[b].mData) + offset,
                        static_cast<const Float32*>(mInitialCachedAudio->mBuffers[b].mData) + mRenderHeadPosition,
                        size_t(count) * 4);
    }
    mRenderHeadPosition += count;
    return count;
}

UInt32 CKAudioFileEditor::renderRing(UInt32 pass, UInt32 offset, UInt32 frames, AudioBufferList* ioData)
{
    ZEPAudioLocklessPullRingBuffer* ring = mCacheRingBuffer.load();
    // Frames of another pass are never heard: until the loader has started this one, the
    // ring has nothing for it.
    if (!ring || mRingPass.load(std::memory_order_acquire) != pass)
        return 0;
    UInt32 count = std::min(frames, ring->amountFrames());
    if (count == 0)
        return 0;
    StackAudioBufferList<kHeadBuffers> part;
    part.mNumberBuffers = std::min<UInt32>(ioData->mNumberBuffers, kHeadBuffers);
    for (UInt32 b = 0; b < part.mNumberBuffers; ++b)
        part.mBuffers[b] = AudioBuffer{1, count * 4, static_cast<Float32*>(ioData->mBuffers[b].mData) + offset};
    ring->readFrames(&count, part.list());
    return count;
}

OSStatus CKAudioFileEditor::renderFrames(UInt32* frames, AudioBufferList* ioData,
                                         AudioUnitRenderActionFlags* renderFlags, const AudioTimeStamp*, void*)
{
    RenderScope inRender(mRendersInProgress);
    if (mRenderBlocked.load() || !mUseCache.load() || !rendersStart()) {
        // The head or the ring is changing, there is no feed, or its start was let go: this
        // slice is silence, and does not count.
        ZEPRenderSilence(ioData, renderFlags);
        return noErr;
    }
    const UInt32 pass = mPass.load(std::memory_order_acquire);
    if (pass != mRenderPass) {
        mRenderPass = pass;
        mRenderHeadPosition = 0;
        mRenderHeadFrames = mPassHeadFrames.load();
        mFramesRendered.store(0);
        mFramesDelivered.store(0);
    }
    if (mStoppedPass.load() == pass) {
        ZEPRenderSilence(ioData, renderFlags);
        return kZEPAudioSourceEndOfData;
    }
    const UInt32 wanted = *frames;
    UInt32 done = renderHead(0, wanted, ioData);
    if (done < wanted)
        done += renderRing(pass, done, wanted - done, ioData);
    for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
        AudioBuffer& buffer = ioData->mBuffers[b];
        if (buffer.mData && done < wanted)
            std::memset(static_cast<Float32*>(buffer.mData) + done, 0, size_t(wanted - done) * 4);
        buffer.mDataByteSize = wanted * 4;
    }
    *frames = wanted;
    mFramesDelivered.fetch_add(done);

    OSStatus status = noErr;
    if (done == 0) {
        if (renderFlags)
            *renderFlags |= kAudioUnitRenderAction_OutputIsSilence;
        // Nothing at all is the end once the loader has nothing more to give for this pass;
        // while it still has, it fell behind, and the slice is silence.
        const bool loaderDone = mLoaderEndPass.load() == pass || !mCurrentlyCaching.load();
        if (!forceLoop() && loaderDone)
            status = ranOutOfData(status, pass);
    }
    const SInt64 began = mFramesRendered.fetch_add(wanted);
    const SInt64 rendered = began + wanted;
    const SInt64 playLength = mPlaybackFrameCount.load();
    if (forceLoop())
        return status;
    if (status == kZEPAudioSourceEndOfData) {
        status = ranOutOfData(status, pass);
    } else if (playLength != 0 && rendered > playLength) {
        const OSStatus told = ranOutOfData(status, pass);
        // The slice that passes the length still holds the sound's last frames, and an end
        // answered with it would have its mixer drop the whole slice: it plays (nothing past
        // the length), and the next slice answers the end.
        if (began < playLength && done > 0) {
            const UInt32 kept = UInt32(playLength - began);
            for (UInt32 b = 0; b < ioData->mNumberBuffers && kept < done; ++b) {
                if (ioData->mBuffers[b].mData)
                    std::memset(static_cast<Float32*>(ioData->mBuffers[b].mData) + kept, 0, size_t(done - kept) * 4);
            }
        } else {
            status = told;
        }
    }
    return status;
}

OSStatus CKAudioFileEditor::getAudioDescription(AudioStreamBasicDescription* description)
{
    return getExtractionAudioDescription(description);
}

OSStatus CKAudioFileEditor::pullFrames(UInt32* frames, AudioBufferList* bufferList, const AudioTimeStamp*)
{
    const UInt32 pass = mPass.load(std::memory_order_acquire);
    if (pass != mLoaderPass.load()) {
        // A new pass: the file from just after the head, and nothing the ring held before
        // is read in it.
        mLoaderPass.store(pass);
        resetOutOfAudio();
        setReadLocation(mPassReadLocation.load());
        if (ZEPAudioLocklessPullRingBuffer* ring = mCacheRingBuffer.load())
            ring->setReaderFloor(ring->framesWritten());
        mRingPass.store(pass, std::memory_order_release);
    }
    const UInt32 wanted = *frames;
    const UInt32 buffers = std::min<UInt32>(bufferList->mNumberBuffers, kHeadBuffers);
    UInt32 capacity[kHeadBuffers] = {};
    for (UInt32 b = 0; b < buffers; ++b)
        capacity[b] = bufferList->mBuffers[b].mDataByteSize;
    OSStatus status = readPackets(frames, bufferList, nullptr, true, true);
    if (status == noErr && *frames == 0 && forceLoop()) {
        // A forced loop whose read stood at its end (a sound no longer than the head starts
        // every pass there) only wrapped to the loop's start: the read from there is the
        // pull. Only a loop with nothing in it delivers nothing again, and ends.
        *frames = wanted;
        for (UInt32 b = 0; b < buffers; ++b)
            bufferList->mBuffers[b].mDataByteSize = capacity[b];
        status = readPackets(frames, bufferList, nullptr, true, true);
    }
    if (status == kZEPAudioSourceEndOfData || (status == noErr && *frames == 0))
        mLoaderEndPass.store(pass);
    if (status != noErr && status != kZEPAudioSourceNoDataYet && status != kZEPAudioSourceEndOfData) {
        // A file that fails (a seek or a read) ends the sound after what came before it,
        // rather than leaving the loader to try again and the sound to play silence.
        mLoaderEndPass.store(pass);
        return *frames > 0 ? noErr : kZEPAudioSourceEndOfData;
    }
    return status;
}

OSStatus CKAudioFileEditor::fillCacheAudioBuffer(AudioBufferList* bufferList, UInt32* frames)
{
    waitForOldLoaders();
    std::lock_guard lock(mWriteLock);
    ZEPAudioLocklessPullRingBuffer* ring = mCacheRingBuffer.load();
    if (!ring)
        return noErr;
    if (mCurrentlyCaching.load() || ring->spaceFrames() <= *frames) {
        *frames = 0;
        return noErr;
    }
    ring->stop(); // a loader asked to end may still be in its last pull
    const OSStatus status = pullFrames(frames, bufferList, nullptr);
    if (*frames > 0)
        ring->writeFrames(*frames, bufferList);
    return status;
}

SInt64 CKAudioFileEditor::exportPacketsReturned()
{
    if (!mUseCache.load())
        return ZEPAudioFileEditor::exportPacketsReturned();
    SInt64 read = mFramesDelivered.load();
    const SInt64 length = totalLengthVisible(false);
    if (length != 0 && read > length)
        read %= length;
    return read;
}

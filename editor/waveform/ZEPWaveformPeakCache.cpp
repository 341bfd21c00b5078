/*
 * Builds, loads and hands out per-track arrays of sample peaks for one sound. reset() sizes the
 * arrays; loadStored() may then fill a prefix from saved data, and start() launches a thread in
 * run() that decodes from the first missing entry on. The main thread reads only as far as
 * mCompleted, which run() raises after each entry. The thread's end comes back as a queued
 * finishOnMainThread(), while cancel() joins it directly; both rebuild the approximation after the
 * join, and mRun tells a current end call from a stale one.
 */
#include "editor/waveform/ZEPWaveformPeakCache.h"

#include "audio/engine/ZEPAudioBufferList.h"
#include "audio/files/ZEPAudioFile.h"
#include "platform/ThreadName.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The largest magnitude of count samples, compared as the bit patterns of the magnitudes,
// which order non-negative floats as their values do: a loop the compiler vectorises.
float largestMagnitude(const float* samples, UInt32 count)
{
    // Masking off the sign bit turns -0.5 (0xBF000000) into 0x3F000000, which is greater than the
    // 0x3E800000 of 0.25, so the integer maximum yields the peak 0.5. A count of 0 gives 0.0.
    uint32_t largest = 0;
    for (UInt32 i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        largest = std::max(largest, bits & 0x7FFFFFFFu);
    }
    float value;
    std::memcpy(&value, &largest, sizeof value);
    return value;
}

} // namespace

ZEPWaveformPeakCache::ZEPWaveformPeakCache(QObject* parent) : QObject(parent)
{
    for (auto& max : mTrackMaxes)
        max.store(0.0f);
    mProgressTimer.setInterval(kProgressIntervalMs);
    connect(&mProgressTimer, &QTimer::timeout, this, &ZEPWaveformPeakCache::progressed);
}

ZEPWaveformPeakCache::~ZEPWaveformPeakCache()
{
    cancel();
}

UInt32 ZEPWaveformPeakCache::entryCountForLength(SInt64 length)
{
    if (length <= 0)
        return 0;
    // 5000 frames give 5000 / 256 = 19 entries. 100,000,000 frames would give 390,625, so the cap
    // of 262,144 applies and each entry then stands for about 381 frames.
    const SInt64 count = length <= SInt64(kFramesPerEntryUpTo) ? length : length / kFramesPerEntry;
    return UInt32(std::min<SInt64>({count, kMaxEntries, length}));
}

void ZEPWaveformPeakCache::reset(SInt64 length, UInt32 tracks)
{
    // Must come first: the building thread writes into the vectors resized below, and cancel()
    // itself rebuilds the approximation with the old mSize.
    cancel();
    mLength = std::max<SInt64>(length, 0);
    mSize = entryCountForLength(mLength);
    mTrackCount = std::min(tracks, kMaxTracks);
    mRatio = mSize ? double(mLength) / double(mSize) : 0.0;
    for (UInt32 t = 0; t < kMaxTracks; ++t)
        mEntries[t].assign(t < mTrackCount ? mSize : 0, 0.0f);
    mApproximation.clear();
    mCompleted.store(0, std::memory_order_release);
    for (auto& max : mTrackMaxes)
        max.store(0.0f);
    mEntriesBuilt.store(0);
}

bool ZEPWaveformPeakCache::isComplete() const
{
    // The size test also keeps the unsigned subtraction from wrapping. With 1000 entries, 996
    // completed are enough, so a file that decodes slightly short still counts as complete.
    return mSize >= 4 && completed() >= mSize - 4;
}

const float* ZEPWaveformPeakCache::entries(UInt32 track) const
{
    return track < mTrackCount ? mEntries[track].data() : nullptr;
}

float ZEPWaveformPeakCache::trackMax(UInt32 track) const
{
    return track < kMaxTracks ? mTrackMaxes[track].load(std::memory_order_relaxed) : 0.0f;
}

const float* ZEPWaveformPeakCache::approximation() const
{
    if (mTrackCount < 2)
        return entries(0);
    return mApproximation.empty() ? nullptr : mApproximation.data();
}

size_t ZEPWaveformPeakCache::memoryBytes() const
{
    size_t bytes = mApproximation.capacity() * sizeof(float);
    for (const auto& track : mEntries)
        bytes += track.capacity() * sizeof(float);
    return bytes;
}

void ZEPWaveformPeakCache::rebuildApproximation()
{
    if (mTrackCount < 2) {
        mApproximation.clear();
        return;
    }
    const UInt32 done = completed();
    mApproximation.assign(mSize, 0.0f);
    for (UInt32 i = 0; i < done; ++i)
        mApproximation[i] = std::max(mEntries[0][i], mEntries[1][i]);
}

bool ZEPWaveformPeakCache::loadStored(const QList<QByteArray>& tracks)
{
    cancel();
    const auto refuse = [this] {
        reset(mLength, mTrackCount);
        return false;
    };
    if (UInt32(tracks.size()) < mTrackCount)
        return refuse();
    // The shortest track decides: in a cache of 1000 entries, stored tracks of 1000 and 900 are
    // both taken up to 900, and a later start() resumes at entry 900.
    UInt32 count = mSize;
    for (UInt32 t = 0; t < mTrackCount; ++t) {
        const QByteArray& data = tracks[t];
        if (data.size() % qsizetype(sizeof(float)) != 0 || UInt32(data.size() / sizeof(float)) > mSize)
            return refuse();
        count = std::min(count, UInt32(data.size() / sizeof(float)));
    }
    for (UInt32 t = 0; t < mTrackCount; ++t) {
        std::fill(mEntries[t].begin(), mEntries[t].end(), 0.0f);
        std::memcpy(mEntries[t].data(), tracks[t].constData(), count * sizeof(float));
        float max = 0.0f;
        for (UInt32 i = 0; i < count; ++i) {
            const float value = mEntries[t][i];
            if (!std::isfinite(value) || value < 0.0f)
                return refuse();
            max = std::max(max, value);
        }
        mTrackMaxes[t].store(max);
    }
    mCompleted.store(count, std::memory_order_release);
    rebuildApproximation();
    return true;
}

QByteArray ZEPWaveformPeakCache::storedData(UInt32 track) const
{
    if (track >= mTrackCount)
        return {};
    return QByteArray(reinterpret_cast<const char*>(mEntries[track].data()), qsizetype(completed() * sizeof(float)));
}

bool ZEPWaveformPeakCache::start(const QString& path)
{
    return start([path] { return ZEPAudioFile::initWithPath(path, 0, false); });
}

bool ZEPWaveformPeakCache::start(ReaderOpener openReader)
{
    // mThread stays set until finishOnMainThread() or cancel() has joined it, so a thread that has
    // already ended still blocks a new start. The completed() >= mSize test covers sounds of fewer
    // than 4 entries, for which isComplete() is never true.
    if (mThread || mSize == 0 || completed() >= mSize || isComplete())
        return false;
    ++mRun;
    mContinue.store(true);
    mEntriesBuilt.store(0);
    mProgressTimer.start();
    mThread = std::make_unique<std::thread>(&ZEPWaveformPeakCache::run, this, std::move(openReader), completed(), mRun);
    return true;
}

void ZEPWaveformPeakCache::cancel()
{
    // The new number turns an end call already queued by the old thread into a no-op, even if
    // another build starts before it is delivered.
    ++mRun;
    mContinue.store(false);
    mProgressTimer.stop();
    if (mThread) {
        mThread->join();
        mThread.reset();
        rebuildApproximation();
    }
}

void ZEPWaveformPeakCache::storeTrackMax(UInt32 track, float value)
{
    // A separate load and store are enough because there is one writer at a time: the building
    // thread while it runs, while reset() and loadStored() write only after cancel() has joined
    // it.
    if (value > mTrackMaxes[track].load(std::memory_order_relaxed))
        mTrackMaxes[track].store(value, std::memory_order_relaxed);
}

void ZEPWaveformPeakCache::run(ReaderOpener openReader, UInt32 firstEntry, quint64 run)
{
    ThreadName::setCurrent("peak analysis");
    std::unique_ptr<ZEPAudioFile> reader = openReader ? openReader() : nullptr;
    AudioStreamBasicDescription format{};
    const bool opened = reader && reader->canPlay() && reader->getExtractionAudioDescription(&format) == noErr;
    // Two channels per track, as the edit model reads them.
    const UInt32 channels = std::max<UInt32>(format.mChannelsPerFrame, 2 * mTrackCount);
    AudioBufferList* buffers = opened ? ZEPCreateAudioBufferList(channels, kReadBufferBytes) : nullptr;
    // Truncates the same product as entryEnd(), so a resumed build starts on the very frame where
    // the previous entry ended.
    SInt64 position = SInt64(double(firstEntry) * mRatio);
    if (buffers && reader->setLocationPackets(position) == noErr) {
        const auto entryEnd = [this](UInt32 entry) {
            return entry + 1 >= mSize ? mLength : SInt64(double(entry + 1) * mRatio);
        };
        UInt32 entry = firstEntry;
        SInt64 end = entryEnd(entry);
        float peaks[2 * kMaxTracks] = {};
        bool started = false;
        // Publishes the entry: its values first, then the count that lets readers see them.
        const auto finishEntry = [&] {
            for (UInt32 t = 0; t < mTrackCount; ++t) {
                const float peak = std::max(peaks[2 * t], peaks[2 * t + 1]);
                mEntries[t][entry] = peak;
                storeTrackMax(t, peak);
            }
            mCompleted.store(entry + 1, std::memory_order_release);
            std::fill(std::begin(peaks), std::end(peaks), 0.0f);
            // Lets the end of the loop tell a partly read entry from one that has no frames yet,
            // which is not published.
            started = false;
            end = entryEnd(++entry);
        };
        // Whole buffers at a time: the reader's cost per call stays small beside the decoding.
        while (entry < mSize && mContinue.load(std::memory_order_relaxed)) {
            UInt32 frames = UInt32(std::clamp<SInt64>(mLength - position, 1, kReadBufferFrames));
            for (UInt32 b = 0; b < buffers->mNumberBuffers; ++b)
                buffers->mBuffers[b].mDataByteSize = frames * sizeof(float);
            const OSStatus status = reader->readPackets(&frames, buffers, nullptr);
            UInt32 offset = 0;
            while (offset < frames && entry < mSize) {
                // An entry may straddle two reads, and peaks carries over between them. For 65,552
                // frames the ratio is 256.0625, so entry 127 runs from frame 32,519 to 32,776: a
                // first full read of 32,768 frames gives it 249 frames, and the next read gives it
                // the remaining 8.
                const UInt32 take = UInt32(std::min<SInt64>(frames - offset, end - position));
                for (UInt32 b = 0; b < std::min<UInt32>(buffers->mNumberBuffers, 2 * mTrackCount); ++b)
                    peaks[b] = std::max(peaks[b],
                                        largestMagnitude(static_cast<const float*>(buffers->mBuffers[b].mData) + offset, take));
                started = true;
                offset += take;
                position += take;
                if (position >= end) {
                    finishEntry();
                    // A cancel stops the build after the entry under way.
                    if (!mContinue.load(std::memory_order_relaxed))
                        break;
                }
            }
            if (status != noErr || frames == 0) {
                // The file ran short or failed: what it gave of this entry counts.
                if (started && entry < mSize)
                    finishEntry();
                break;
            }
        }
        mEntriesBuilt.store(entry - firstEntry, std::memory_order_release);
    }
    ZEPDisposeAudioBufferList(buffers);
    reader.reset();
    // Queued on this object: dropped if it is gone, and it never waits for the main thread.
    QMetaObject::invokeMethod(this, [this, run] { finishOnMainThread(run); }, Qt::QueuedConnection);
}

void ZEPWaveformPeakCache::finishOnMainThread(quint64 run)
{
    // A cancel() or a newer start() has changed mRun, and the thread this call belongs to is
    // already joined.
    if (run != mRun || !mThread)
        return;
    mThread->join();
    mThread.reset();
    mProgressTimer.stop();
    mContinue.store(false);
    rebuildApproximation();
    // Emitted last, when isBuilding() is already false and the approximation is current, so a slot
    // may read the values or call start() again.
    emit finished();
}

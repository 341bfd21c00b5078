#pragma once
// The peak cache of one sound: per track, the largest sample magnitude of each run of frames
// of the file as stored (cut regions included), built once per sound by a thread of its own
// and kept beside the sound so that the next opening shows the waveform at once. The editor
// view draws every zoom below one frame per point from it.
//
// Size: n entries per track; a sound of L frames gets one entry a frame up to 4096 frames,
// else one per 256 frames, at most 262144 and never more than L.
//
// Threads. The building thread decodes through a reader of its own (the edit model serves one
// reader at a time and its playback may start meanwhile) and is the only writer of the
// entries while it runs; it never waits for the main thread. It writes an entry, then
// publishes the count of completed entries (release), so the main thread, reading no further
// than completed() (acquire), sees a finished prefix without a lock. The track maxima are
// atomics too. Progress is a 0.2 s timer on the main thread; the end reaches the main thread
// as a queued call on this object, which never outlives the thread: cancel() and the
// destructor join it, so no end call reaches a freed cache or view.
//
// A read that fails or delivers nothing ends the build with the entries done so far: the
// cache stays incomplete and a later build resumes there.

#include "platform/CoreAudioTypes.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class ZEPAudioFile;

class ZEPWaveformPeakCache : public QObject {
    Q_OBJECT

public:
    static constexpr UInt32 kMaxTracks = 2;
    static constexpr UInt32 kMaxEntries = 262144;
    static constexpr UInt32 kFramesPerEntry = 256;
    static constexpr UInt32 kFramesPerEntryUpTo = 4096;
    // Byte size of each read buffer (one per channel): reads never ask for more frames.
    static constexpr UInt32 kReadBufferBytes = 131072;
    static constexpr UInt32 kReadBufferFrames = kReadBufferBytes / sizeof(float);
    static constexpr int kProgressIntervalMs = 200;

    // Opens the reader the build decodes through; runs on the building thread.
    using ReaderOpener = std::function<std::unique_ptr<ZEPAudioFile>()>;

    explicit ZEPWaveformPeakCache(QObject* parent = nullptr);
    ~ZEPWaveformPeakCache() override;

    static UInt32 entryCountForLength(SInt64 length);

    // Sizes the cache for a sound of length frames and tracks tracks, every entry zeroed and
    // none completed. Main thread, no build running (it cancels one).
    void reset(SInt64 length, UInt32 tracks);

    UInt32 size() const { return mSize; }
    UInt32 trackCount() const { return mTrackCount; }
    SInt64 soundLength() const { return mLength; }
    // Frames per entry.
    double ratio() const { return mRatio; }
    UInt32 completed() const { return mCompleted.load(std::memory_order_acquire); }
    // n >= 4 and at most 4 entries missing.
    bool isComplete() const;
    // Entries of a track (size() of them; valid up to completed()); null beyond the tracks.
    const float* entries(UInt32 track) const;
    float trackMax(UInt32 track) const;
    // The element-wise maximum of both tracks over the completed entries (track 1's entries
    // with one track); rebuilt when a stored cache is loaded and when a build ends.
    const float* approximation() const;
    // Bytes of the entry arrays.
    size_t memoryBytes() const;

    // A stored cache, one data per track of 4-byte floats in this machine's order. Copied
    // only as far as its data goes; completed is the smaller track's count. Garbage (a size
    // not a multiple of 4, a value not finite or negative), a missing track, or more than n
    // entries: refused, and the cache is left empty to be built again. Answers whether it was
    // taken. Main thread, no build running.
    bool loadStored(const QList<QByteArray>& tracks);
    // The completed entries of a track, as stored; empty beyond the tracks.
    QByteArray storedData(UInt32 track) const;

    // Starts building from the first missing entry through a reader opened on the building
    // thread. Answers NO (and starts nothing) when complete or already building. Main thread.
    bool start(ReaderOpener openReader);
    // A reader of the file at path, opened synchronously.
    bool start(const QString& path);
    // Stops the thread after its current entry and waits for it; the entries built so far
    // stay. The end signal is not sent for a cancelled build. Main thread.
    void cancel();
    bool isBuilding() const { return bool(mThread); }
    // Loop passes of the last build (entries it attempted).
    UInt32 entriesBuiltByLastRun() const { return mEntriesBuilt.load(std::memory_order_acquire); }

signals:
    // Every 0.2 s while building, on the main thread.
    void progressed();
    // Once a build has ended by itself (complete, or its reader failed), on the main thread.
    void finished();

private:
    void run(ReaderOpener openReader, UInt32 firstEntry, quint64 run);
    void finishOnMainThread(quint64 run);
    void rebuildApproximation();
    void storeTrackMax(UInt32 track, float value);

    SInt64 mLength = 0;
    UInt32 mSize = 0;
    UInt32 mTrackCount = 0;
    double mRatio = 0;
    std::vector<float> mEntries[kMaxTracks];
    std::vector<float> mApproximation;
    std::atomic<UInt32> mCompleted{0};
    std::atomic<float> mTrackMaxes[kMaxTracks];
    std::atomic<bool> mContinue{false};
    std::atomic<UInt32> mEntriesBuilt{0};
    // Counts starts and cancels: an end call of an earlier run finds it changed and does nothing.
    quint64 mRun = 0;
    std::unique_ptr<std::thread> mThread;
    QTimer mProgressTimer;
};

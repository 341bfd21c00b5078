#pragma once
// The edit model of one sound file: owns the file's reader and turns the sorted list of
// skipped regions into audio. Its read with edits leaves out cuts, silences silence regions,
// fades at the edges of cuts, stops or wraps at the end of the region being played or
// exported, and reports the end of the audio. Every consumer of edited audio (editor
// playback, export, the board's cache, the waveform display) reads through it.
//
// Besides the list, every loaded model holds two cuts with the end-region flag: the start
// region, packet 0, and the end region, from packet count - 2 to the last packet (in a sound
// of two packets the second, in a sound of one none: it stands empty at the count). Cropping
// moves their inner edges: a crop from the first packet leaves the start region empty at 0,
// one to the last packet the end region empty at the count. The two never merge into one
// region, whatever the cuts between them take. Until a crop moves them, and while they have
// no fade type, they are handles only and leave no packet out
// (ZEPAudioRegion::isIdleCropHandle()): a sound without edits reads whole. A cut of exactly
// the packets such a handle holds (a sound's first packet, or its last two) is a cut of its
// own beside the handle, stored as it is: stored edits cannot say that a handle was moved
// over its own packets.
//
// Threads: edits and settings on the main thread. Reads (readPackets()) come on the thread
// of whoever pulls, one reader at a time, while no edit changes the list (edits stop playback
// first; the board's feed serialises its rewinds and fills). A read allocates nothing: it
// works in two regions and one buffer-list header made once. Reads decode the file, so
// they run on loader or conversion threads, never on a render thread.

#include "audio/editor/ZEPAudioEditor.h"
#include "audio/files/ZEPAudioFile.h"
#include "audio/files/ZEPMovieDelegate.h"

#include <memory>

class ZEPAudioFileEditor : public ZEPAudioEditor, public ZEPMovieDelegate {
    Q_OBJECT

public:
    // Key of the per-track statistics in the settings dictionary.
    static inline const QString TrackSettingsKey = QStringLiteral("TrackSettings");

    static bool canOpenPath(const QString& path);
    // Null when the file cannot be opened.
    static std::unique_ptr<ZEPAudioFileEditor> initWithPath(const QString& path, bool asynchronous = true);
    static std::unique_ptr<ZEPAudioFileEditor> initWithFileRef(const ZEPFileRef& fileRef);
    // Null for no file.
    static std::unique_ptr<ZEPAudioFileEditor> initWithAudioFile(std::unique_ptr<ZEPAudioFile> file);

    ~ZEPAudioFileEditor() override;

    // Also: the default encode settings of the file's type, a per-track effects chain with
    // levels on, the extraction format and the read header.
    OSStatus initAudioChain() override;

    // File delegate, main thread: build the chain and tell the delegate.
    void movieDidBecomePlayable(ZEPAudioFile* file) override;
    // File delegate, main thread: clip the playback region to the file, add the start and end
    // regions when there are none (recording no undo), tell the delegate. A file that did not
    // open gets no chain and no regions; the delegate is told all the same, and finds
    // canPlay() NO.
    void movieDidFinishLoading(ZEPAudioFile* file) override;

    ZEPAudioFile* audioFile() const { return mAudioFile.get(); }
    std::optional<ZEPFileRef> fileRef() override;
    QString name();
    QString description();
    bool isLoading() override;
    bool canPlay() override;
    UInt32 trackCount() override;
    SInt64 totalSampleCount() const override;
    ZEPAudioRegionRef absoluteTotalRegion() override;
    // The packet count less the packets the cuts leave out (with visibleOnly, those that are
    // neither visible nor show-both), each packet once however the cuts overlap, and none
    // past the last (ZEPLeftOutStretches); at least 0.
    SInt64 totalLengthVisible(bool visibleOnly) override;
    // From 0, one packet shorter than totalLengthVisible().
    ZEPAudioRegionRef totalRegionVisible(bool visibleOnly) override;
    // Beyond the packet count: the packet count. The file seeks at the next read.
    void setReadLocation(SInt64 location) override;

    // Raw read from the read location, without edits; moves the read location on.
    OSStatus readPackets(UInt32* packets, AudioBufferList* buffer) override;
    // The read with edits. packets: wanted in, delivered out. buffer: one float buffer per
    // channel of the extraction format, each big enough for the packets wanted (a smaller
    // buffer lowers the count; too few buffers answer kAudio_ParamError). skipAllRegions NO
    // reads through cuts that are visible or show-both; applyFade applies fades and silences.
    // Where regions overlap, cuts win and every fade and silence over a frame is multiplied
    // (the rule in full is in ZEPAudioFileEditorReading.cpp).
    // Answers 0, a file error (with the packets delivered before it), 667 at the end of the
    // file for the read that reaches it, and 666 with nothing once the audio has run out.
    // One read never delivers packets past the end of the playback or export region.
    OSStatus readPackets(UInt32* packets, AudioBufferList* buffer, AudioStreamPacketDescription* descriptions,
                         bool skipAllRegions, bool applyFade) override;

    // Seeks the file before the first read, then the edit model's playRegion().
    OSStatus playRegion(const ZEPAudioRegionRef& region) override;
    using ZEPAudioEditor::playRegion;
    // Clears the out-of-audio state, then the edit model's scrub.
    void scrubAtLocation(SInt64 location) override;
    // The edit model's stereo read, every sample clipped to [-1, 1].
    OSStatus readStereoPackets(UInt32* packets, AudioBufferList* buffer) override;

    // Clears the out-of-audio state, then operation mode 2.
    OSStatus getReadyForExtraction() override;
    bool outOfAudio() const { return mOutOfAudio; }
    void resetOutOfAudio() { mOutOfAudio = false; }
    // At the end of the limit region, start again instead of running out. Any thread (the
    // board's render reads it).
    bool forceLoop() const { return mForceLoop.load(); }
    void setForceLoop(bool forceLoop) { mForceLoop.store(forceLoop); }
    // The effect chain's, at most 0xFFFFFF.
    UInt32 chainMaxRequestFrames() override;
    SInt64 framesAvailable() override;

    OSStatus getExtractionAudioDescription(AudioStreamBasicDescription* description) override;
    OSStatus setExtractionAudioDescription(AudioStreamBasicDescription description);
    // A reading thread announces itself before and after its work.
    OSStatus enterThread();
    OSStatus exitThread();

    void clearSelectedMarkers();
    ZEPAudioMarkerList selectedMarkers() const;
    // The markers outside every skipped region that is neither visible nor an end region.
    ZEPAudioMarkerList visibleMarkers() override;

    // NO while loading; YES for Apple Lossless, or linear PCM of more than 15 bits at 44100
    // Hz or more.
    bool originalIsLossless() override;
    // Opens the file at the reference's path in place of the current one, when it opens.
    void reassignFile(const ZEPFileRef& fileRef);
    // A skipped region contains the location.
    bool isLocationDead(SInt64 location) const;

    // Edits (main thread).
    // Adds a region inside the file (an end equal to the packet count is accepted), sorts,
    // merges it with its neighbours and registers the whole-list undo. NO, changing nothing,
    // for a region outside the file or the same edit as one in the list (same index and
    // length, both or neither an end region: a cut of exactly the packets an idle crop handle
    // holds is taken, and stands beside it).
    bool addSkippedRegion(const ZEPAudioRegionRef& region);
    // Stops playback, removes every region that is the same edit as it; undo adds a copy back.
    void removeSkippedRegion(const ZEPAudioRegionRef& region);
    // Cuts: adds a hidden copy with the default fade ("DefaultFadeDuration" seconds, 1.0 when
    // absent; "DefaultFadeType" when set). Answers the copy, even when it was refused.
    ZEPAudioRegionRef removeRegion(const ZEPAudioRegionRef& region);
    // Silences: adds a visible copy of type 1 with a one-second fade, trimmed against the
    // neighbours. Answers it, even when it was refused.
    ZEPAudioRegionRef silenceRegion(const ZEPAudioRegionRef& region);
    // Silences every stretch of the region that no cut holds: a region made from a selection
    // of what is heard spans the collapsed cuts between its ends, and all it covers around
    // them is silenced. Answers the silences, in order (each as silenceRegion() answers it).
    ZEPAudioRegionList silenceRegionAcrossCuts(const ZEPAudioRegionRef& region);
    // A copy trimmed so that it does not overlap its neighbours of other types (an idle crop
    // handle, whose frames play, is none).
    ZEPAudioRegionRef adjustedRegion(const ZEPAudioRegionRef& region);
    // Keeps only the region, by moving the inner edges of the start and end regions, found by
    // what they are wherever they sort (a crop from packet 0 leaves the start region empty at
    // 0, one to the last packet the end region empty at the count; each keeps its fade); the
    // regions wholly inside them leave the list, which stays sorted. Where a moved region comes
    // to rest as an idle crop handle (a crop of just the first packet, or of just the last
    // two), a cut of its packets stands beside it. The region is taken within the file. One
    // undo step restores the list.
    void cropToRegion(const ZEPAudioRegion& region);
    // Merges a member of the list with neighbours it touches and shortens overlapping fades.
    // An idle crop handle takes in only a cut that reaches the sound's edge, and never becomes
    // a region that leaves out more than the cuts did (nor an idle handle that leaves out less).
    void compactRegion(const ZEPAudioRegionRef& region);
    // The same over the whole list, merging only what overlaps or is marked to merge.
    void compactRegions();
    // The neighbours of a member found by identity; null at either end or when absent.
    ZEPAudioRegionRef previousRegionRelativeTo(const ZEPAudioRegionRef& region) const;
    ZEPAudioRegionRef nextRegionRelativeTo(const ZEPAudioRegionRef& region) const;
    // Brings stored edits in line with the file: the start and end regions (found by what they
    // are, not by their place in the list) present and at the file's edges, nothing beyond the file (a region that starts past its end goes, and one
    // at its end but for the empty end region of a crop to the last packet, as does one of no
    // length that fades nothing), the list in order. Nothing else changes: what the editor
    // stored plays as it did. One undo step.
    void repairEdits();

    // The silent stretches in a reduced picture of the whole sound (n values, each standing
    // for 1/n of it): runs of values at or below the level, longer than minDuration seconds.
    ZEPAudioRegionList silentRegionsWithLevel(Float32 level, double minDuration, const Float32* samples, UInt32 count);
    // A marker at the middle of every silent stretch.
    ZEPAudioMarkerList markSilenceWithLevel(Float32 level, double minDuration, const Float32* samples, UInt32 count);
    // Cuts every silent stretch; answers the cuts added.
    ZEPAudioRegionList removeSilenceWithLevel(Float32 level, double minDuration, const Float32* samples, UInt32 count);
    // Crops to the span between the first and the last value louder than the level.
    void cropSilenceWithLevel(Float32 level, const Float32* samples, UInt32 count);

    // Settings with "TrackSettings": per track "SamplesMax", "NormalizedMax", "SamplesSum",
    // "SquaredSamplesSum" (and, read only, "ScaleFactor").
    QVariantMap settings() override;
    void setSettings(const QVariantMap& settings) override;
    QVariantList trackSettings() const;
    void setTrackSettings(const QVariantList& trackSettings);

protected:
    // The per-track effects chain (levels on), then the mixers and rings.
    OSStatus buildAudioChain() override;
    // livePreview: whether the chain built here makes preview converters (an editor that
    // never previews says so before its chain is built).
    // With defersChain, the mixers, rings and effects chain wait for ensureAudioChain().
    explicit ZEPAudioFileEditor(std::unique_ptr<ZEPAudioFile> file, bool livePreview = true, bool defersChain = false);

    // Where the model makes the end region: at packet count - 2, but never at 0, where the
    // start region stands (at 1 in a sound of two packets, and at the count, holding nothing,
    // in a sound of one).
    SInt64 endRegionIndex() const;
    // A start or end region of the region class: the start region's one packet at 0, the
    // end region from endRegionIndex() to the last packet (none in a sound of one packet).
    ZEPAudioRegionRef newStartRegion();
    ZEPAudioRegionRef newEndRegion();
    void addStartAndEndRegions();

private:
    ZEPAudioRegionRef newCropRegion(SInt64 index, SInt64 length);
    // Narrows the read window (starting at the read location) to one chunk: its start moved
    // past the cuts that hold it, its end before the next cut.
    void planChunk(ZEPAudioRegion& window, bool skipAllRegions) const;
    // Lays every fade and silence that reaches the chunk over its samples, which start at
    // offset in each buffer.
    void applyEffects(const ZEPAudioRegion& chunk, const AudioBufferList& samples, UInt32 offset, bool skipAllRegions);
    // Where the read with edits ends: out of audio, wrap, or nothing.
    OSStatus handleEnd(const ZEPAudioRegion* limit, UInt32 delivered, OSStatus status);
    void sortSkippedRegions();
    // After a crop: removes the regions lying wholly inside the start or the end region.
    void dropRegionsBeyondCrop();
    // Puts merged (what cur and other merge into) in their place, with cur's fade length and
    // visibility and the show-both of either.
    void mergeInCompaction(qsizetype& i, const ZEPAudioRegionRef& cur, const ZEPAudioRegionRef& other,
                           const ZEPAudioRegionRef& merged, const ZEPAudioRegionRef& added);
    void shortenOverlappingFades(ZEPAudioRegion& cur, ZEPAudioRegion& next);
    // The region before the i-th that a consolidation may merge it with: null for the first
    // and for the start region.
    ZEPAudioRegionRef previousToMergeWith(qsizetype i) const;
    SInt32 defaultFadeLength();

    std::unique_ptr<ZEPAudioFile> mAudioFile;
    AudioBufferList* mTempExtractionBufferList = nullptr;
    AudioStreamBasicDescription mExtractionDescription;
    // The read window and the effect being applied, rewritten on every read.
    ZEPAudioRegion mReusedReadRegion;
    ZEPAudioRegion mReusedEffectRegion;
    std::atomic<bool> mForceLoop{false};
    bool mOutOfAudio = false;
};

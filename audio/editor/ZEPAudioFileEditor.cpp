/*
 * Wraps one sound file's reader as the edit model: it starts the audio chain, hands out raw
 * packets and keeps per-track level statistics. A file still loading is set up by its two delegate
 * callbacks, one already loaded by the constructor, and initAudioChain() is written to be reached
 * from either. Seeks are lazy: setReadLocation() only records a place and raises
 * mNeedToSetReadLocation, and the next raw readPackets() moves the file. The two must stay in step
 * with the file's real position, so code that changes the file or restarts playback raises the
 * flag again.
 */
#include "audio/editor/ZEPAudioFileEditor.h"

#include "audio/editor/ZEPLeftOutStretches.h"
#include "audio/engine/ZEPAudioBufferList.h"
#include "audio/engine/ZEPPullAudioPlayer.h"
#include "audio/files/ZEPAudioFileWriter.h"
#include "audio/files/ZEPStreamDescriptionDictionary.h"
#include "platform/VariantValues.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString kSamplesMaxKey = QStringLiteral("SamplesMax");
const QString kNormalizedMaxKey = QStringLiteral("NormalizedMax");
const QString kSamplesSumKey = QStringLiteral("SamplesSum");
const QString kSquaredSamplesSumKey = QStringLiteral("SquaredSamplesSum");
const QString kScaleFactorKey = QStringLiteral("ScaleFactor");

} // namespace

bool ZEPAudioFileEditor::canOpenPath(const QString& path)
{
    return ZEPAudioFile::canOpenPath(path);
}

std::unique_ptr<ZEPAudioFileEditor> ZEPAudioFileEditor::initWithPath(const QString& path, bool asynchronous)
{
    return initWithAudioFile(ZEPAudioFile::initWithPath(path, 0, asynchronous));
}

std::unique_ptr<ZEPAudioFileEditor> ZEPAudioFileEditor::initWithFileRef(const ZEPFileRef& fileRef)
{
    // Takes the default of asynchronous loading, so the editor handed back may still be loading.
    return initWithPath(fileRef.path());
}

std::unique_ptr<ZEPAudioFileEditor> ZEPAudioFileEditor::initWithAudioFile(std::unique_ptr<ZEPAudioFile> file)
{
    // Checked here because the constructor uses the file at once. A file that failed to open in
    // initWithPath() also arrives here as null.
    if (!file)
        return nullptr;
    // The constructor is protected, so std::make_unique could not call it.
    return std::unique_ptr<ZEPAudioFileEditor>(new ZEPAudioFileEditor(std::move(file)));
}

ZEPAudioFileEditor::ZEPAudioFileEditor(std::unique_ptr<ZEPAudioFile> file, bool livePreview, bool defersChain)
    : mAudioFile(std::move(file))
{
    // Both flags must be in place before initAudioChain() below, which reads mDefersChain.
    mLivePreviewEnabled = livePreview;
    mDefersChain = defersChain;
    mAudioFile->setDelegate(this);
    // A file that is still loading is set up later by movieDidBecomePlayable() and
    // movieDidFinishLoading(). Virtual calls made here reach this class's versions, not those of a
    // class derived from it.
    if (!isLoading()) {
        addStartAndEndRegions();
        initAudioChain();
    }
}

ZEPAudioFileEditor::~ZEPAudioFileEditor()
{
    // An export, the players and the loaders read the file: they end before it goes.
    stopExport();
    stopAudio();
    // The file is a member and is destroyed after this body, so it must no longer call back into
    // an editor that is half gone.
    if (mAudioFile)
        mAudioFile->setDelegate(nullptr);
    ZEPFreeEmptyAudioBufferList(mTempExtractionBufferList);
}

SInt64 ZEPAudioFileEditor::endRegionIndex() const
{
    return std::max<SInt64>(totalSampleCount() - 2, 1);
}

ZEPAudioRegionRef ZEPAudioFileEditor::newCropRegion(SInt64 index, SInt64 length)
{
    ZEPAudioRegionRef region = mAudioRegionClass.regionAtIndexWithLength(index, length);
    region->setShowBoth(true);
    region->setEndRegion(true);
    return region;
}

ZEPAudioRegionRef ZEPAudioFileEditor::newStartRegion()
{
    return newCropRegion(0, 1);
}

ZEPAudioRegionRef ZEPAudioFileEditor::newEndRegion()
{
    // To the last packet, as a repair of stored edits makes it: a model whose edits were
    // never stored plays as it will once they are (a crop moves the inner edge only).
    const SInt64 index = endRegionIndex();
    // In a sound of 10 packets the index is 8 and the length 2, so it holds packets 8 and 9. With
    // no packets the index is 1 and the length would be -1, which the maximum raises to 0.
    return newCropRegion(index, std::max<SInt64>(totalSampleCount() - index, 0));
}

void ZEPAudioFileEditor::addStartAndEndRegions()
{
    // The regions made here are templates: removeRegion() adds a hidden copy with the default
    // fade, through the range and duplicate checks of addSkippedRegion(). A sound without packets
    // therefore gets neither region, as 0 and 1 both lie outside it.
    removeRegion(newStartRegion());
    removeRegion(newEndRegion());
}

OSStatus ZEPAudioFileEditor::initAudioChain()
{
    // Both loading callbacks come through here. Once the chain is up, a second pass would replace
    // the read header and the encode settings.
    if (mAudioChainInited)
        return noErr;
    mAudioFile->getExtractionAudioDescription(&mExtractionDescription);
    // An earlier attempt that failed in the base class leaves its header behind, so that one is
    // released before it is replaced. The new one takes its channel count from the description
    // fetched just above.
    ZEPFreeEmptyAudioBufferList(mTempExtractionBufferList);
    mTempExtractionBufferList = ZEPCreateEmptyAudioBufferList(mExtractionDescription.mChannelsPerFrame);
    if (const OSStatus status = ZEPAudioEditor::initAudioChain())
        return status;
    if (mDefersChain && !mChainBuilt)
        mEffectsGraphEnabled = true; // as a chain starts, built now or later

    // The default encode settings follow the file's extension, in any letter case. An extension
    // without a known type leaves the encode settings untouched.
    const QString extension = QFileInfo(mAudioFile->path()).suffix().toLower();
    const UInt32 fileType = ZEPAudioFileWriter::audioFileTypeForExtension(extension);
    if (fileType != 0) {
        QVariantMap settings{{QStringLiteral("fileType"), qlonglong(fileType)}};
        const AudioStreamBasicDescription fileFormat = mAudioFile->fileAudioDescription();
        // With more than two channels only the file type is set, without encoder settings. A bit
        // rate of 0 is left out too.
        if (fileFormat.mChannelsPerFrame <= 2) {
            QVariantMap encoderSettings = ZEPDictionaryFromASBD(fileFormat);
            if (const UInt32 bitRate = mAudioFile->fileBitrate())
                encoderSettings.insert(QStringLiteral("bitRate"), qlonglong(bitRate));
            settings.insert(QStringLiteral("encoderSettings"), encoderSettings);
        }
        setEncodeSettings(settings);
    }
    return noErr;
}

OSStatus ZEPAudioFileEditor::buildAudioChain()
{
    if (mChainBuilt)
        return noErr;
    // The effects chain comes first: the encode settings set its processing format.
    if (!mEffectsGraph) {
        OSStatus status = noErr;
        std::shared_ptr<ZEPMultiAudioGraph> graph = ZEPMultiAudioGraph::create(trackCount(), &status);
        // mEffectsGraph is still null after a failure, so a later call tries to create the graph
        // again.
        if (!graph)
            return status;
        graph->setLevelsEnabled(true);
        // The flag the model was given stays: a chain built late must not turn effects on.
        const bool enabled = mEffectsGraphEnabled;
        setEffectsGraph(std::move(graph));
        // While the chain is not yet marked as initialised, the value that setEffectsGraph()
        // leaves in the flag stands. After that, the saved one is put back.
        if (mAudioChainInited)
            mEffectsGraphEnabled = enabled;
    }
    return ZEPAudioEditor::buildAudioChain();
}

// Can come before loading has finished, so only the chain is started here. The start and end
// regions wait for movieDidFinishLoading(), since the end region's place depends on the packet
// count.
void ZEPAudioFileEditor::movieDidBecomePlayable(ZEPAudioFile*)
{
    initAudioChain();
    if (mDelegate)
        mDelegate->editorDidBecomePlayable(this);
}

void ZEPAudioFileEditor::movieDidFinishLoading(ZEPAudioFile*)
{
    if (!isLoading() && !canPlay()) {
        if (mDelegate)
            mDelegate->editorDidFinishLoading(this);
        return;
    }
    initAudioChain();
    if (!isLoading()) {
        const ZEPAudioRegionRef whole = absoluteTotalRegion();
        // Region ends are inclusive. With 1000 packets, a playback region from 200 to 1200 is cut
        // to end at 999. The relative region is derived from the absolute one, so it is worked out
        // again.
        if (mPlaybackRegion && mPlaybackRegion->end() > whole->end()) {
            mPlaybackRegion->setEnd(whole->end());
            mRelativePlaybackRegion = relativeRegionWithAbsoluteRegion(*mPlaybackRegion);
            // The stop time is one past the last sample of the relative region, hence index plus
            // length. A looping playback is given none.
            if (!mLoop && mPlayer)
                mPlayer->setStopSampleTime(
                    double(mRelativePlaybackRegion->index() + mRelativePlaybackRegion->length()));
        }
        // A list that already holds regions, such as stored edits, is left alone.
        if (mSkippedRegions.isEmpty()) {
            // The regions every loaded sound has are not an edit of the user's.
            const QPointer<UndoManager> undoManager = mUndoManager;
            // addSkippedRegion() registers an undo for each change, so the manager is set aside
            // while both regions are added and put back afterwards.
            mUndoManager = nullptr;
            addStartAndEndRegions();
            mUndoManager = undoManager;
        }
    }
    if (mDelegate)
        mDelegate->editorDidFinishLoading(this);
}

// Accessors.

std::optional<ZEPFileRef> ZEPAudioFileEditor::fileRef()
{
    return ZEPFileRef::fileRefWithPath(mAudioFile->path());
}

QString ZEPAudioFileEditor::name()
{
    const std::optional<ZEPFileRef> ref = fileRef();
    return ref ? ref->baseName() : QString();
}

QString ZEPAudioFileEditor::description()
{
    return QStringLiteral("<ZEPAudioFileEditor %1> %2").arg(quintptr(this), 0, 16).arg(mAudioFile->description());
}

bool ZEPAudioFileEditor::isLoading()
{
    // Having no file counts as loading. That keeps callers that test this first, such as
    // movieDidFinishLoading(), from using a null file.
    return !mAudioFile || mAudioFile->isLoading();
}

bool ZEPAudioFileEditor::canPlay()
{
    return mAudioFile->canPlay();
}

UInt32 ZEPAudioFileEditor::trackCount()
{
    return mAudioFile->trackCount();
}

SInt64 ZEPAudioFileEditor::totalSampleCount() const
{
    return mAudioFile->packetCount();
}

ZEPAudioRegionRef ZEPAudioFileEditor::absoluteTotalRegion()
{
    return mAudioRegionClass.regionAtIndexWithLength(0, totalSampleCount());
}

SInt64 ZEPAudioFileEditor::totalLengthVisible(bool visibleOnly)
{
    const SInt64 count = totalSampleCount();
    return std::max<SInt64>(count - ZEPLeftOutStretches::totalLength(mSkippedRegions, count, visibleOnly), 0);
}

ZEPAudioRegionRef ZEPAudioFileEditor::totalRegionVisible(bool visibleOnly)
{
    return mAudioRegionClass.regionAtIndexWithLength(0, totalLengthVisible(visibleOnly) - 1);
}

void ZEPAudioFileEditor::setReadLocation(SInt64 location)
{
    // Reads move mCurReadLocation on, so reading in sequence needs no seek: after 512 packets from
    // 0, asking for 512 leaves the flag as it is. The flag is never cleared here, so a seek still
    // pending is not lost.
    if (location != mCurReadLocation)
        mNeedToSetReadLocation = true;
    mCurReadLocation = std::min(location, totalSampleCount());
}

OSStatus ZEPAudioFileEditor::readPackets(UInt32* packets, AudioBufferList* buffer)
{
    if (mNeedToSetReadLocation) {
        // Nothing is read from the wrong place: a failed seek is the read's answer, and the
        // next read tries it again.
        if (const OSStatus status = mAudioFile->setLocationPackets(mCurReadLocation)) {
            *packets = 0;
            // The byte sizes are cleared along with the packet count, so a caller that goes by
            // either finds no data.
            for (UInt32 b = 0; b < buffer->mNumberBuffers; ++b)
                buffer->mBuffers[b].mDataByteSize = 0;
            return status;
        }
        mNeedToSetReadLocation = false;
    }
    const OSStatus status = mAudioFile->readPackets(packets, buffer, nullptr);
    // Moves on by what was delivered, not what was wanted, and after an error too. Otherwise the
    // recorded place would drift from the file's own and setReadLocation() would skip a seek it
    // needs.
    mCurReadLocation += *packets;
    return status;
}

OSStatus ZEPAudioFileEditor::playRegion(const ZEPAudioRegionRef& region)
{
    // Raised even when the region starts at mCurReadLocation, where setReadLocation() alone would
    // ask for no seek.
    mNeedToSetReadLocation = true;
    return ZEPAudioEditor::playRegion(region);
}

void ZEPAudioFileEditor::scrubAtLocation(SInt64 location)
{
    mOutOfAudio = false;
    ZEPAudioEditor::scrubAtLocation(location);
}

OSStatus ZEPAudioFileEditor::readStereoPackets(UInt32* packets, AudioBufferList* buffer)
{
    const OSStatus status = ZEPAudioEditor::readStereoPackets(packets, buffer);
    // Clips in place, and whatever the status, since a failed read may still have delivered
    // packets.
    ZEPClipAudioBufferList(-1.0f, 1.0f, buffer, buffer);
    return status;
}

OSStatus ZEPAudioFileEditor::getReadyForExtraction()
{
    mOutOfAudio = false;
    return ZEPAudioEditor::getReadyForExtraction();
}

UInt32 ZEPAudioFileEditor::chainMaxRequestFrames()
{
    constexpr UInt32 kLargestRequest = 0xFFFFFF;
    return mEffectsGraph ? std::min(mEffectsGraph->maxRequestFrames(), kLargestRequest) : kLargestRequest;
}

SInt64 ZEPAudioFileEditor::framesAvailable()
{
    // Outside an export the answer is -1, which must be told apart from 0, an export with nothing
    // left. With 5000 packets requested and 4096 returned, 904 remain.
    if (mOperationMode != kExtractionMode)
        return -1;
    return std::max<SInt64>(mExportPacketsRequested - mExportPacketsReturned, 0);
}

OSStatus ZEPAudioFileEditor::getExtractionAudioDescription(AudioStreamBasicDescription* description)
{
    return mAudioFile->getExtractionAudioDescription(description);
}

OSStatus ZEPAudioFileEditor::setExtractionAudioDescription(AudioStreamBasicDescription description)
{
    return mAudioFile->setExtractionAudioDescription(&description);
}

OSStatus ZEPAudioFileEditor::enterThread()
{
    return mAudioFile->enterThread();
}

OSStatus ZEPAudioFileEditor::exitThread()
{
    return mAudioFile->exitThread();
}

// Markers.

void ZEPAudioFileEditor::clearSelectedMarkers()
{
    for (const ZEPAudioMarkerRef& marker : mMarkers)
        marker->setSelected(false);
}

ZEPAudioMarkerList ZEPAudioFileEditor::selectedMarkers() const
{
    ZEPAudioMarkerList selected;
    for (const ZEPAudioMarkerRef& marker : mMarkers) {
        if (marker->selected())
            selected.append(marker);
    }
    return selected;
}

ZEPAudioMarkerList ZEPAudioFileEditor::visibleMarkers()
{
    ZEPAudioMarkerList visible;
    for (const ZEPAudioMarkerRef& marker : mMarkers) {
        const auto hides = [&](const ZEPAudioRegionRef& r) {
            // The start and end regions are hidden cuts as well, but markers inside them stay in
            // the answer.
            return !r->visible() && !r->endRegion() && r->containsLocation(marker->location());
        };
        if (std::none_of(mSkippedRegions.cbegin(), mSkippedRegions.cend(), hides))
            visible.append(marker);
    }
    return visible;
}

// Rarely used.

bool ZEPAudioFileEditor::originalIsLossless()
{
    if (isLoading())
        return false;
    const AudioStreamBasicDescription format = mAudioFile->fileAudioDescription();
    if (format.mFormatID == kAudioFormatAppleLossless)
        return true;
    // 16-bit samples at 44100 Hz pass; the same at 22050 Hz, or 8-bit samples at any rate, do not.
    return format.mFormatID == kAudioFormatLinearPCM && format.mSampleRate >= 44100 && format.mBitsPerChannel > 15;
}

void ZEPAudioFileEditor::reassignFile(const ZEPFileRef& fileRef)
{
    // Opened before the current file is let go, so a failure changes nothing. The skipped regions
    // and the audio chain stay as they are.
    std::unique_ptr<ZEPAudioFile> file = ZEPAudioFile::initWithPath(fileRef.path(), 0, false);
    if (!file)
        return;
    mAudioFile->setDelegate(nullptr);
    mAudioFile = std::move(file);
    mAudioFile->setDelegate(this);
    // The new reader has its own position, so the recorded read location holds only after a seek.
    mNeedToSetReadLocation = true;
}

bool ZEPAudioFileEditor::isLocationDead(SInt64 location) const
{
    // Only containment is asked, so a silence or a crop handle counts as well as a cut.
    return std::any_of(mSkippedRegions.cbegin(), mSkippedRegions.cend(),
                       [&](const ZEPAudioRegionRef& region) { return region->containsLocation(location); });
}

// Settings.

QVariantMap ZEPAudioFileEditor::settings()
{
    QVariantMap settings = ZEPAudioEditor::settings();
    settings.insert(TrackSettingsKey, trackSettings());
    return settings;
}

void ZEPAudioFileEditor::setSettings(const QVariantMap& settings)
{
    ZEPAudioEditor::setSettings(settings);
    const QVariant tracks = settings.value(TrackSettingsKey);
    if (tracks.typeId() == QMetaType::QVariantList) {
        setTrackSettings(tracks.toList());
    } else if (isReverting()) {
        // Reverting without stored statistics keeps the measured maxima and takes each track's
        // level back to its native maximum. Outside a revert, the branch below sets all three
        // values to 1.
        for (UInt32 track = 0; track < trackCount(); ++track)
            setMaxAfterNormalization(samplesNativeMaxForTrack(track), track);
    } else {
        for (UInt32 track = 0; track < trackCount(); ++track) {
            setSamplesNativeMax(1, track);
            setMaxAfterNormalization(1, track);
            setNormalizedMax(1, track);
        }
    }
}

QVariantList ZEPAudioFileEditor::trackSettings() const
{
    QVariantList tracks;
    // Stops at the first track that is not valid, so the list has no gaps and an entry's position
    // is its track number.
    for (UInt32 track = 0; track < mAudioFile->trackCount() && validTrack(track); ++track) {
        tracks.append(QVariantMap{
            {kSamplesMaxKey, double(samplesNativeMaxForTrack(track))},
            {kNormalizedMaxKey, double(normalizedMaxForTrack(track))},
            {kSamplesSumKey, sumForTrack(track)},
            {kSquaredSamplesSumKey, squaredSamplesSumForTrack(track)},
        });
    }
    return tracks;
}

void ZEPAudioFileEditor::setTrackSettings(const QVariantList& trackSettings)
{
    UInt32 track = 0;
    for (const QVariant& entry : trackSettings) {
        const QVariantMap values = entry.toMap();
        // The two maxima are taken only as a pair; an entry with just one of them leaves both as
        // they were.
        if (values.contains(kSamplesMaxKey) && values.contains(kNormalizedMaxKey)) {
            const Float32 nativeMax = Float32(variant::doubleValue(values.value(kSamplesMaxKey)));
            setSamplesNativeMax(nativeMax, track);
            // Capped at full scale: a native maximum of 1.4 gives 1, and one of 0.6 stays 0.6.
            setMaxAfterNormalization(nativeMax > 1 ? 1 : nativeMax, track);
            setNormalizedMax(Float32(variant::doubleValue(values.value(kNormalizedMaxKey))), track);
        }
        if (values.contains(kScaleFactorKey))
            setNormalizeScaleFactor(Float32(variant::doubleValue(values.value(kScaleFactorKey))), track);
        if (values.contains(kSamplesSumKey))
            setSum(variant::doubleValue(values.value(kSamplesSumKey)), track);
        if (values.contains(kSquaredSamplesSumKey))
            setSquaredSamplesSum(variant::doubleValue(values.value(kSquaredSamplesSumKey)), track);
        // Counts every entry, even one that is no map or lacks the keys, since tracks are matched
        // by position.
        ++track;
    }
}

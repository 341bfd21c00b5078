/*
 * Holds the edit model of one sound (skipped regions, markers, tags, levels per track, encode
 * settings) and maps positions between the whole file and what still plays after the cuts. Reading
 * the audio is left to the subclass, whose operations throw here. initAudioChain() comes first;
 * when the chain is deferred, values set meanwhile are kept until ensureAudioChain() builds it and
 * puts them in. setEncodeSettings() ties the model to playback: it rebuilds the preview converters
 * and moves a playing editor from its old rings to new ones. The marker edits and the undoable
 * region edits register their own inverse with the undo manager.
 */
#include "audio/editor/ZEPAudioEditor.h"

#include "audio/editor/ZEPLeftOutStretches.h"
#include "audio/engine/ZEPAudioBufferList.h"
#include "audio/engine/ZEPAudioPullRingBuffer.h"
#include "audio/engine/ZEPAudioUnitUtils.h"
#include "audio/engine/ZEPPullAudioPlayer.h"
#include "audio/engine/ZEPSlamAudioPlayer.h"
#include "audio/files/ZEPAudioConverter.h"
#include "audio/files/ZEPAudioFileWriter.h"
#include "audio/files/ZEPPreviewConverter.h"
#include "audio/files/ZEPStreamDescriptionDictionary.h"
#include "platform/VariantValues.h"

#include <QCoreApplication>
#include <QDate>
#include <QSet>

#include <algorithm>

namespace {

const QString kFileTypeKey = QStringLiteral("fileType");
const QString kEncoderSettingsKey = QStringLiteral("encoderSettings");

// Both kinds convert with toList(), so a list holding nothing but strings is accepted too.
bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

bool isMap(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

} // namespace

ZEPAudioEditor::ZEPAudioEditor() : mTags(defaultTags())
{
    // The chain is built by the subclass at the end of its construction (or when its file
    // has loaded): a constructor here cannot reach the subclass's own steps.
}

ZEPAudioEditor::~ZEPAudioEditor()
{
    stopExport(); // the conversion thread reads this model: it is joined first
    stopAudio();
    // The registered actions capture this, so they have to go before the model does.
    if (mUndoManager)
        mUndoManager->removeAllActionsWithTarget(this);
    // The buffer lists and mixers are let go only after export and audio have stopped, so that
    // neither is still using them.
    for (AudioBufferList*& list : mTrackInputBufferLists)
        ZEPDisposeAudioBufferList(list);
    ZEPDisposeAudioBufferList(mScrubInputBufferList);
    for (AudioUnit* mixer : {mInputMixer.get(), mOutputMixer.get(), mStereoMatrixMixer.get()}) {
        if (mixer)
            mixer->uninitialize();
    }
}

void ZEPAudioEditor::stopAudio()
{
    mScrubPlayer.reset();
    stopTrackRings();
    releasePlayer();
}

QVariantMap ZEPAudioEditor::defaultTags()
{
    return {
        {QStringLiteral("title"), QString("")},
        {QStringLiteral("artist"), QString("")},
        {QStringLiteral("album"), QString("")},
        {QStringLiteral("genre"), QStringLiteral("Sound Clip")},
        {QStringLiteral("copyright"), QString("")},
        {QStringLiteral("comments"), QString("")},
        {QStringLiteral("encoder"), QStringLiteral("Glassjar Studio")},
        {QStringLiteral("year"), qlonglong(QDate::currentDate().year())},
    };
}

OSStatus ZEPAudioEditor::initAudioChain()
{
    // A second call must not go on: it would put the levels back to 1 and the encode settings back
    // to the default.
    if (mAudioChainInited)
        return noErr;
    if (!mDefersChain) {
        // A failed build returns with mAudioChainInited still false, so a later call tries again
        // from the start.
        if (const OSStatus status = buildAudioChain())
            return status;
    }
    // Kept for graphSettings(), which has to answer per track while there is no graph to ask.
    mDeferredChainTracks = std::max<UInt32>(trackCount(), 1);
    for (UInt32 track = 0; track < kMaxTracks; ++track) {
        // Peak and target both start at 1, which makes the scale factor 1 / 1 and leaves the sound
        // as it is.
        mSamplesNativeMax[track] = 1;
        mNormalizedMax[track] = 1;
    }
    setEncodeSettings({{kFileTypeKey, qlonglong(FourCC("AIFF"))}});
    setScrubDuration(1.0f);
    mAudioChainInited = true;
    return noErr;
}

OSStatus ZEPAudioEditor::buildAudioChain()
{
    if (mChainBuilt)
        return noErr;
    OSStatus status = setupInputMixer();
    if (status == noErr)
        status = setupOutputMixer();
    if (status == noErr)
        status = setupInputRingBuffers();
    // Whatever step failed, the rings and both mixers are dropped, so the next attempt does not
    // start on a half-built chain.
    if (status != noErr) {
        mTrackRingBuffers.clear();
        mOutputMixer.reset();
        mInputMixer.reset();
        return status;
    }
    mChainBuilt = true;
    return noErr;
}

// Callers that need the real chain come through here. It covers three states: never initialised,
// initialised and built, and initialised with the build put off.
OSStatus ZEPAudioEditor::ensureAudioChain()
{
    if (!mAudioChainInited)
        return initAudioChain();
    if (mChainBuilt)
        return noErr;
    if (const OSStatus status = buildAudioChain())
        return status;
    // What was set while there was no chain now goes into it.
    if (mDeferredGraphSettings && mEffectsGraph)
        mEffectsGraph->setWithArray(*mDeferredGraphSettings);
    mDeferredGraphSettings.reset();
    // Storing each target again looks idle, but setNormalizedMax() also sends the scale to the
    // graph and the stereo mixer, which were not there when the value was first set.
    for (UInt32 track = 0; track < kMaxTracks; ++track)
        setNormalizedMax(mNormalizedMax[track], track);
    // The same idea for encoding: without mInputMixer the earlier call could only store the
    // settings, and this one makes the preview converters.
    setEncodeSettings(encodeSettings());
    return noErr;
}

void ZEPAudioEditor::subclassMustImplement(const char* operation)
{
    // The throw is also what lets the callers below do without a return value.
    throw ZEPSubclassMustImplementException(
        QStringLiteral("ZEPAudioEditor Subclass must implement %1").arg(QLatin1String(operation)).toStdString());
}

OSStatus ZEPAudioEditor::readPackets(UInt32*, AudioBufferList*)
{
    subclassMustImplement("readPackets:intoBuffer:");
}

OSStatus ZEPAudioEditor::readPackets(UInt32*, AudioBufferList*, AudioStreamPacketDescription*, bool, bool)
{
    subclassMustImplement("readPackets:intoBuffer:packetDescriptions:skipAllRegions:applyFade:");
}

OSStatus ZEPAudioEditor::getExtractionAudioDescription(AudioStreamBasicDescription*)
{
    subclassMustImplement("getExtractionAudioDescription:");
}

ZEPAudioRegionRef ZEPAudioEditor::absoluteTotalRegion()
{
    subclassMustImplement("absoluteTotalRegion");
}

ZEPAudioRegionRef ZEPAudioEditor::totalRegionVisible(bool)
{
    subclassMustImplement("totalRegionVisible:");
}

SInt64 ZEPAudioEditor::totalLengthVisible(bool)
{
    subclassMustImplement("totalLengthVisible:");
}

void ZEPAudioEditor::setReadLocation(SInt64)
{
    subclassMustImplement("setReadLocation:");
}

ZEPAudioMarkerList ZEPAudioEditor::visibleMarkers()
{
    subclassMustImplement("visibleMarkers");
}

void ZEPAudioEditor::registerUndo(UndoManager::Action action)
{
    // Without an undo manager the edit still takes place; it just cannot be undone.
    if (mUndoManager)
        mUndoManager->registerUndoWithTarget(this, std::move(action));
}

// Undo steps keep copies, because the regions are shared objects and a later change to one in
// place would otherwise alter the remembered state as well.
ZEPAudioRegionList ZEPAudioEditor::deepCopy(const ZEPAudioRegionList& regions)
{
    ZEPAudioRegionList copies;
    copies.reserve(regions.size());
    for (const ZEPAudioRegionRef& region : regions)
        copies.append(region->copy());
    return copies;
}

// Compares by edit, not by pointer, so a copy held by an undo step still finds its region. Gives
// the first match, or -1.
qsizetype ZEPAudioEditor::indexOfEqualRegion(const ZEPAudioRegion& region) const
{
    for (qsizetype i = 0; i < mSkippedRegions.size(); ++i) {
        if (mSkippedRegions[i]->isSameEdit(&region))
            return i;
    }
    return -1;
}

// Regions and markers.

void ZEPAudioEditor::setSkippedRegions(const ZEPAudioRegionList& regions)
{
    if (isPlaying())
        stopPlayback();
    // The argument must not be mSkippedRegions itself, which this line empties before the loop
    // reads it.
    mSkippedRegions.clear();
    // The same edit twice (ZEPAudioRegion::isSameEdit()) found by a set, not by a walk of the
    // list for each: a stored list of thousands of edits is taken at once. A cut beside the
    // crop handle of its extent, or beside a silence of its extent, is an edit of its own,
    // and stays.
    using Key = std::pair<std::pair<SInt64, SInt64>, std::pair<UInt32, bool>>;
    QSet<Key> taken;
    taken.reserve(regions.size());
    for (const ZEPAudioRegionRef& region : regions) {
        if (!region)
            continue;
        const Key key{{region->index(), region->length()}, {region->type(), region->endRegion()}};
        if (taken.contains(key))
            continue;
        taken.insert(key);
        // The caller's region objects are kept, not copied; of several equal edits the first one
        // stays.
        mSkippedRegions.append(region);
    }
}

// The action calls this same method with the old list, so undoing registers the step that redoes
// it. The old list has to be captured before setSkippedRegions() clears it.
void ZEPAudioEditor::undoSkippedRegions(const ZEPAudioRegionList& regions)
{
    registerUndo([this, previous = deepCopy(mSkippedRegions)] { undoSkippedRegions(previous); });
    setSkippedRegions(regions);
}

void ZEPAudioEditor::replaceRegionWithRegion(const ZEPRegionReplacement& replacement)
{
    // Playback stops even when the replacement turns out to be incomplete or its region is not
    // found.
    stopPlayback();
    if (!replacement.replaceMe || !replacement.replaceWith)
        return;
    const qsizetype index = indexOfEqualRegion(*replacement.replaceMe);
    if (index < 0)
        return;
    mSkippedRegions[index] = replacement.replaceWith;
    // The pair is swapped, so running the action puts the old region back and registers the way
    // forward again. A region that was not found registers nothing.
    registerUndo([this, swapped = ZEPRegionReplacement{replacement.replaceWith, replacement.replaceMe}] {
        replaceRegionWithRegion(swapped);
    });
}

void ZEPAudioEditor::replaceMarkerWithMarker(const ZEPMarkerReplacement& replacement)
{
    if (!replacement.replaceMe || !replacement.replaceWith)
        return;
    for (ZEPAudioMarkerRef& marker : mMarkers) {
        if (marker->isEqual(replacement.replaceMe.get())) {
            // Replaced in its slot, so the order of the list stays the same. Only the first equal
            // marker is changed, and the return below ends the walk.
            marker = replacement.replaceWith;
            registerUndo([this, swapped = ZEPMarkerReplacement{replacement.replaceWith, replacement.replaceMe}] {
                replaceMarkerWithMarker(swapped);
            });
            return;
        }
    }
}

void ZEPAudioEditor::setMarkers(const ZEPAudioMarkerList& markers)
{
    mMarkers.clear();
    for (const ZEPAudioMarkerRef& marker : markers) {
        if (marker)
            mMarkers.append(marker);
    }
}

// Sorts a copy; mMarkers keeps its own order. Markers that compare as equal stay in the order in
// which they are listed.
ZEPAudioMarkerList ZEPAudioEditor::sortedMarkers() const
{
    ZEPAudioMarkerList sorted = mMarkers;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ZEPAudioMarkerRef& a, const ZEPAudioMarkerRef& b) { return a->compare(*b) < 0; });
    return sorted;
}

void ZEPAudioEditor::addMarker(const ZEPAudioMarkerRef& marker)
{
    if (!marker)
        return;
    // An equal marker already present makes this a call without effect, and no undo step may be
    // left for it.
    for (const ZEPAudioMarkerRef& existing : mMarkers) {
        if (existing->isEqual(marker.get()))
            return;
    }
    mMarkers.append(marker);
    // A copy is enough for the undo step, since removeMarker() looks for an equal marker and not
    // for this object.
    registerUndo([this, copy = marker->copy()] { removeMarker(copy); });
}

void ZEPAudioEditor::removeMarker(const ZEPAudioMarkerRef& marker)
{
    if (!marker)
        return;
    const auto atLocation = [&](const ZEPAudioMarkerRef& existing) { return existing->isEqual(marker.get()); };
    // Checked first so that a removal that changes nothing registers no undo step, which would
    // later add a marker that was not there.
    if (std::none_of(mMarkers.cbegin(), mMarkers.cend(), atLocation))
        return;
    registerUndo([this, copy = marker->copy()] { addMarker(copy); });
    mMarkers.removeIf(atLocation);
}

ZEPAudioMarkerRef ZEPAudioEditor::markLocation(SInt64 location)
{
    ZEPAudioMarkerRef marker =
        ZEPAudioMarker::markerWithName(QCoreApplication::translate("ZEPAudioLocalizable", "New Marker"), location);
    addMarker(marker);
    // Returned even when addMarker() found an equal one and added nothing, so the caller's object
    // may not be the one in the list.
    return marker;
}

ZEPAudioMarkerList ZEPAudioEditor::markersInRegion(const ZEPAudioRegion& region) const
{
    ZEPAudioMarkerList inside;
    for (const ZEPAudioMarkerRef& marker : mMarkers) {
        if (region.containsLocation(marker->location()))
            inside.append(marker);
    }
    return inside;
}

// A marker at 1500 in a region that begins at 1000 comes out at 500. The results are new markers
// made from name and location, so those of the model stay where they are.
ZEPAudioMarkerList ZEPAudioEditor::markersInAndRelativeToRegion(const ZEPAudioRegion& region) const
{
    ZEPAudioMarkerList moved;
    for (const ZEPAudioMarkerRef& marker : markersInRegion(region))
        moved.append(ZEPAudioMarker::markerWithName(marker->name(), marker->location() - region.index()));
    return moved;
}

// An edit counts by where it begins: one that starts before the region and reaches into it is not
// found.
ZEPAudioRegionList ZEPAudioEditor::regionsOfType(UInt32 type, const ZEPAudioRegion& region) const
{
    ZEPAudioRegionList found;
    for (const ZEPAudioRegionRef& skipped : mSkippedRegions) {
        if ((type == kZEPAudioRegionAnyType || skipped->type() == type) && region.containsLocation(skipped->index()))
            found.append(skipped);
    }
    return found;
}

ZEPAudioRegionList ZEPAudioEditor::regionsOfTypeRelativeToRegion(UInt32 type, const ZEPAudioRegion& region) const
{
    ZEPAudioRegionList moved;
    for (const ZEPAudioRegionRef& skipped : regionsOfType(type, region)) {
        ZEPAudioRegionRef copy = skipped->copy();
        // Cuts off what reaches past the region. For a region of packets 1000 to 1499, an edit of
        // 1400 to 1699 is trimmed to 1400 to 1499 and then moved to index 400 with length 100.
        if (ZEPAudioRegionRef overlap = copy->regionByIntersectionWith(region)) {
            copy->setIndex(overlap->index());
            copy->setLength(overlap->length());
        }
        // The length is read before the move and written back after it, so the result does not
        // depend on what setIndex() does to the length.
        const SInt64 length = copy->length();
        copy->setIndex(copy->index() - region.index());
        copy->setLength(length);
        moved.append(copy);
    }
    return moved;
}

void ZEPAudioEditor::setAudioRegionClass(const ZEPAudioRegionClass& regionClass)
{
    mAudioRegionClass = regionClass;
    // The regions already listed are remade in the new class with their values taken over. These
    // are new objects: a pointer to an old region taken earlier no longer refers to one in the
    // list.
    for (ZEPAudioRegionRef& region : mSkippedRegions) {
        ZEPAudioRegionRef remade = regionClass.alloc();
        remade->takeValuesFrom(*region);
        region = remade;
    }
}

// Position mapping.

SInt64 ZEPAudioEditor::absoluteIndexWithRelativeIndex(SInt64 relative) const
{
    // Each stretch that begins at or before the position reached so far pushes it on by its
    // length. With packets 100 to 149 and 300 to 399 cut, relative 260 becomes 310 and then 410.
    // Comparing with the growing value is essential: 260 itself lies before the second cut, which
    // would be missed. The stretches have to come in ascending order, without overlap.
    SInt64 absolute = relative;
    ZEPLeftOutStretches stretches(mSkippedRegions, totalSampleCount());
    for (ZEPLeftOutStretches::Stretch cut; stretches.next(cut) && cut.first <= absolute;)
        absolute += cut.length();
    return absolute;
}

// The way back compares with the unchanged absolute position while the result shrinks. With
// packets 100 to 149 and 300 to 399 cut, 410 becomes 360 and then 260. Position 320 lies inside
// the second cut: 270 less the 20 packets into it gives 250, the place where playback goes on
// after the cut.
SInt64 ZEPAudioEditor::relativeIndexWithAbsoluteIndex(SInt64 absolute) const
{
    SInt64 relative = absolute;
    ZEPLeftOutStretches stretches(mSkippedRegions, totalSampleCount());
    for (ZEPLeftOutStretches::Stretch cut; stretches.next(cut) && cut.first <= absolute;) {
        if (cut.last >= absolute)
            return relative - (absolute - cut.first); // inside the cut: where it begins
        relative -= cut.length();
    }
    return relative;
}

namespace {

// A copy of the region inside the file: the index at least 0, the end at most the count.
ZEPAudioRegionRef clampedCopy(const ZEPAudioRegion& region, SInt64 totalSampleCount)
{
    ZEPAudioRegionRef clamped = region.copy();
    if (clamped->index() < 0)
        clamped->setIndex(0);
    if (clamped->end() > totalSampleCount)
        clamped->setEnd(totalSampleCount);
    return clamped;
}

} // namespace

ZEPAudioRegionRef ZEPAudioEditor::relativeRegionWithAbsoluteRegion(const ZEPAudioRegion& region)
{
    ZEPAudioRegionRef c = clampedCopy(region, totalSampleCount());
    // From where its first packet plays (or, inside a cut, where the cut begins), as long as
    // the packets of it that play.
    SInt64 length = c->length();
    ZEPLeftOutStretches stretches(mSkippedRegions, totalSampleCount());
    // Takes off the packets shared with each cut. For a region of packets 120 to 219 with 100 to
    // 149 and 200 to 299 cut, that is 30 and 20, so 50 of 100 remain. A cut that ends before the
    // region gives a negative overlap, which the maximum turns into 0.
    for (ZEPLeftOutStretches::Stretch cut; stretches.next(cut) && cut.first <= c->end();)
        length -= std::max<SInt64>(std::min(cut.last, c->end()) - std::max(cut.first, c->index()) + 1, 0);
    // Moved only after the loop, which needs the absolute bounds of the region.
    c->setIndex(relativeIndexWithAbsoluteIndex(c->index()));
    c->setLength(length);
    return c;
}

SInt64 ZEPAudioEditor::playbackLengthWithAbsoluteRegion(const ZEPAudioRegion& region)
{
    const SInt64 count = totalSampleCount();
    ZEPAudioRegionRef c = clampedCopy(region, count);
    SInt64 length = c->length();
    for (const ZEPAudioRegionRef& cut : mSkippedRegions) {
        // The list also holds regions that do not shorten playback; those are passed over here.
        if (!cut->leavesPacketsOut(count))
            continue;
        if (cut->isSubsetOfRegion(c.get())) {
            length -= cut->length();
        } else if (cut->isSuperSetOfRegion(c.get())) {
            length = 0;
            // Nothing of the region is left to play, so the remaining cuts must not lower the
            // result further.
            break;
        } else if (cut->containsLocation(c->index())) {
            length -= cut->end() - c->index();
        } else if (cut->containsLocation(c->end())) {
            length -= c->end() - cut->index();
        }
    }
    return length;
}

// Normalisation.

void ZEPAudioEditor::setSamplesNativeMax(Float32 max, UInt32 track)
{
    storeForTrack(mSamplesNativeMax, track, max);
}

Float32 ZEPAudioEditor::samplesNativeMaxForTrack(UInt32 track) const
{
    return valueForTrack(mSamplesNativeMax, track);
}

void ZEPAudioEditor::setSum(double sum, UInt32 track)
{
    storeForTrack(mSamplesSum, track, sum);
}

double ZEPAudioEditor::sumForTrack(UInt32 track) const
{
    return valueForTrack(mSamplesSum, track);
}

void ZEPAudioEditor::setSquaredSamplesSum(double sum, UInt32 track)
{
    storeForTrack(mSquaredSamplesSum, track, sum);
}

double ZEPAudioEditor::squaredSamplesSumForTrack(UInt32 track) const
{
    return valueForTrack(mSquaredSamplesSum, track);
}

void ZEPAudioEditor::setRMS(double rms, UInt32 track)
{
    storeForTrack(mRMS, track, rms);
}

double ZEPAudioEditor::rmsForTrack(UInt32 track) const
{
    return valueForTrack(mRMS, track);
}

// A peak of 0.5 with a target of 1 gives 2. A silent track has peak 0 and gets 0 instead of a
// division by zero. With normalisation switched off the factor is 1, and a track out of range gets
// 0.
Float32 ZEPAudioEditor::normalizeScaleFactorForTrack(UInt32 track) const
{
    if (!validTrack(track))
        return 0;
    if (!mAppliesNormalization)
        return 1;
    return mSamplesNativeMax[track] > 0 ? mNormalizedMax[track] / mSamplesNativeMax[track] : 0;
}

void ZEPAudioEditor::setNormalizedMax(Float32 max, UInt32 track)
{
    if (!validTrack(track))
        return;
    mNormalizedMax[track] = max;
    // The scale depends on the stored peak too. setSamplesNativeMax() sends nothing to the mixers,
    // so after a new peak the target has to be set again for the change to be heard.
    const Float32 scale = normalizeScaleFactorForTrack(track);
    if (mEffectsGraph)
        mEffectsGraph->setVolume(scale, track);
    if (mStereoMixerSetUp) {
        // Each track takes two neighbouring mixer inputs, the first going to output 0 and the
        // second to output 1; track 1 has inputs 2 and 3.
        ZEPAudioUnitUtils::matrixMixerUnit(mStereoMatrixMixer.get(), scale, 2 * track, 0);
        ZEPAudioUnitUtils::matrixMixerUnit(mStereoMatrixMixer.get(), scale, 2 * track + 1, 1);
    }
}

Float32 ZEPAudioEditor::normalizedMaxForTrack(UInt32 track) const
{
    return valueForTrack(mNormalizedMax, track);
}

// Turns the factor into a target: peak 0.5 and factor 2 store 1, from which the same factor is
// worked out again. With a peak of 0 the target is 0 whatever factor was asked for.
void ZEPAudioEditor::setNormalizeScaleFactor(Float32 factor, UInt32 track)
{
    setNormalizedMax(samplesNativeMaxForTrack(track) * factor, track);
}

Float32 ZEPAudioEditor::maxAfterNormalizationForTrack(UInt32 track) const
{
    return samplesNativeMaxForTrack(track) * normalizeScaleFactorForTrack(track);
}

void ZEPAudioEditor::setNormalizedMaxWithDict(const QVariantMap& dictionary)
{
    setNormalizedMax(Float32(variant::doubleValue(dictionary.value(QStringLiteral("normalizedMax")))),
                     UInt32(variant::integerValue(dictionary.value(QStringLiteral("track")))));
}

// Settings.

QVariantMap ZEPAudioEditor::settings()
{
    QVariantMap settings;
    const QVariantMap encode = encodeSettings();
    if (!encode.isEmpty())
        settings.insert(EncodeSettingsKey, encode);
    // With no graph and no deferred chain the key is left out, and setSettings() then leaves the
    // effects as they are.
    if (const std::optional<QVariantList> graph = graphSettings())
        settings.insert(GraphSettingsKey, *graph);
    settings.insert(EditsKey, serializableRemovedRegions());
    settings.insert(MarkersKey, serializableMarkers());
    settings.insert(TagsKey, mTags);
    // Written for whoever reads the settings; setSettings() does not take it back.
    settings.insert(DurationKey, duration());
    return settings;
}

void ZEPAudioEditor::setSettings(const QVariantMap& settings)
{
    // A value of the wrong kind is left alone like an absent one: a damaged settings file
    // must not wipe the edits it could not describe.
    if (isMap(settings.value(EncodeSettingsKey)))
        setEncodeSettings(settings.value(EncodeSettingsKey).toMap());
    if (isList(settings.value(GraphSettingsKey)))
        setGraphSettings(settings.value(GraphSettingsKey).toList());
    if (isList(settings.value(EditsKey)))
        setSerializableRegions(settings.value(EditsKey).toList());
    if (isList(settings.value(MarkersKey)))
        setSerializableMarkers(settings.value(MarkersKey).toList());
    if (isMap(settings.value(TagsKey)))
        setTags(settings.value(TagsKey).toMap());
}

QVariantMap ZEPAudioEditor::settingsRelativeToRegion(const ZEPAudioRegion& region)
{
    // Starts from the full settings and replaces only markers and edits, so tags, encoding and the
    // duration remain those of the whole sound.
    QVariantMap relative = settings();
    QVariantList markers;
    for (const ZEPAudioMarkerRef& marker : markersInAndRelativeToRegion(region))
        markers.append(marker->asDictionary());
    relative.insert(MarkersKey, markers);
    QVariantList edits;
    for (const ZEPAudioRegionRef& edit : regionsOfTypeRelativeToRegion(kZEPAudioRegionAnyType, region))
        edits.append(edit->asDictionary());
    relative.insert(EditsKey, edits);
    return relative;
}

QVariantList ZEPAudioEditor::serializableRemovedRegions() const
{
    QVariantList regions;
    for (const ZEPAudioRegionRef& region : mSkippedRegions)
        regions.append(region->asDictionary());
    return regions;
}

void ZEPAudioEditor::setSerializableRegions(const QVariantList& dictionaries)
{
    ZEPAudioRegionList regions;
    for (const QVariant& dictionary : dictionaries) {
        if (!isMap(dictionary))
            continue;
        ZEPAudioRegionRef region = mAudioRegionClass.regionWithDictionary(dictionary.toMap());
        if (region->type() == kZEPAudioRegionSilence)
            region->setShowBoth(true);
        regions.append(region);
    }
    // The reading with edits walks the list in order: a list stored out of order is put right.
    ZEPAudioRegion::sortRegions(regions);
    // Going through the setter also stops playback and drops repeated edits. No undo step is
    // registered on this path.
    setSkippedRegions(regions);
}

QVariantList ZEPAudioEditor::serializableMarkers() const
{
    QVariantList markers;
    for (const ZEPAudioMarkerRef& marker : mMarkers)
        markers.append(marker->asDictionary());
    return markers;
}

void ZEPAudioEditor::setSerializableMarkers(const QVariantList& dictionaries)
{
    ZEPAudioMarkerList markers;
    for (const QVariant& dictionary : dictionaries) {
        if (isMap(dictionary))
            markers.append(ZEPAudioMarker::markerWithDictionary(dictionary.toMap()));
    }
    setMarkers(markers);
}

QVariantMap ZEPAudioEditor::encodeSettings()
{
    // No type has been set yet. The empty map makes settings() leave the key out.
    if (mFileType == 0)
        return {};
    QVariantMap settings{{kFileTypeKey, qlonglong(mFileType)}};
    std::optional<QVariantMap> encoder;
    // The converters are rebuilt from one common format, so the first track can answer for the
    // others.
    if (!mTrackPreviewers.empty())
        encoder = mTrackPreviewers.front()->encoder()->settings();
    // Without a preview converter (live preview off, or settings no encoder takes) the
    // settings stay as they were given, so saving never loses them.
    if (!encoder && !mEncoderSettings.isEmpty())
        encoder = mEncoderSettings;
    if (encoder)
        settings.insert(kEncoderSettingsKey, *encoder);
    return settings;
}

// Works in a fixed order: check the format, bring a playing editor to the point of switching,
// store the settings and rebuild the converters under mLock, let the player finish the switch,
// then send the change notices.
void ZEPAudioEditor::setEncodeSettings(const QVariantMap& settings)
{
    UInt32 fileType = UInt32(variant::integerValue(settings.value(kFileTypeKey)));
    QVariantMap encoderSettings = settings.value(kEncoderSettingsKey).toMap();
    // With neither type nor encoder given, the lossless settings stand in for both. A type on its
    // own is kept and gets its default format further down.
    if (fileType == 0 && encoderSettings.isEmpty()) {
        const QVariantMap lossless = ZEPAudioFileWriter::losslessSettings();
        fileType = UInt32(variant::integerValue(lossless.value(kFileTypeKey)));
        encoderSettings = lossless.value(kEncoderSettingsKey).toMap();
    }
    // More than two channels are refused here, before any ring has been stopped or any setting
    // stored.
    if (!encoderSettings.isEmpty() && ZEPASBDFromDictionary(encoderSettings).mChannelsPerFrame > 2)
        return;
    const UInt32 bitRate = UInt32(variant::integerValue(encoderSettings.value(QStringLiteral("bitRate"))));
    const UInt32 quality = UInt32(variant::integerValue(encoderSettings.value(QStringLiteral("quality"))));
    // Taken before anything changes, for the notice at the end.
    const QVariantMap oldSettings = encodeSettings();

    // A playing editor keeps playing from the old ring while the chain is rebuilt.
    const bool switching = canPlay();
    SInt64 location = 0;
    if (switching) {
        if (ZEPAudioPullRingBuffer* first = firstTrackRing())
            first->stop();
        if (mPlayer)
            mPlayer->beginSwitch();
        // The position where the switch began: the new ring starts there, and the player
        // drops from it what it plays until the swap.
        location = mPlayer && mPlayer->isSwitching()
                       ? absoluteIndexWithRelativeIndex(relativeLocationAtSampleTime(mPlayer->switchSampleTime()))
                       : playbackLocation();
        // The rings go only after the location has been worked out, so the position is taken from
        // the state in which the switch began.
        stopTrackRings();
        resetTrackRings();
    }
    {
        std::lock_guard lock(mLock);
        // Stored even when no converter can be made below, so that encodeSettings() still reports
        // them and a chain built later can use them.
        mFileType = fileType;
        mEncoderSettings = encoderSettings;
        AudioStreamBasicDescription preview;
        bool haveFormat = !encoderSettings.isEmpty();
        if (haveFormat)
            preview = ZEPASBDFromDictionary(encoderSettings);
        else
            haveFormat = ZEPAudioConverter::defaultOutputDescription(&preview, fileType) == noErr;
        AudioStreamBasicDescription extraction;
        // Without an input mixer, as in a deferred chain, the check ends here and the description
        // is not asked for; extraction is read below only when this succeeded.
        bool ready = haveFormat && mInputMixer && getExtractionAudioDescription(&extraction) == noErr;
        // A mono target makes the effects run on one channel; otherwise they run on two.
        if (ready && mEffectsGraph)
            ready = mEffectsGraph->setProcessingChannelCount(preview.mChannelsPerFrame == 1 ? 1 : 2,
                                                              extraction.mSampleRate) == noErr;
        if (ready) {
            rebuildPreviewConverters(preview, bitRate, quality, fileType);
            if (isPlaying()) {
                // The read location has to be set before the new rings are primed, or they would
                // fill from the wrong place.
                setReadLocation(location);
                mPlayingThroughPreview = !mTrackPreviewers.empty();
                if (mPlayingThroughPreview)
                    primeAndStartTrackRings();
            }
        }
    }
    // Called whether or not the converters could be rebuilt, so that the player is not left in the
    // middle of a switch.
    if (switching && mPlayer)
        mPlayer->finishSwitch();
    // Both notices go out after mLock is released, so observers do not run while it is held. This
    // one carries no values and only says that the estimate is out of date.
    didChangeValueForKey(QStringLiteral("estimatedFileSize"), QVariant(), QVariant());
    didChangeValueForKey(QStringLiteral("encodeSettings"), oldSettings, encodeSettings());
}

QString ZEPAudioEditor::audioSettingsDescription()
{
    const QVariantMap settings = encodeSettings();
    const std::optional<QString> format =
        ZEPAudioFileWriter::formatNameForFileType(UInt32(variant::integerValue(settings.value(kFileTypeKey))));
    // A file type without a known name gives an empty description, not half a one.
    if (!format)
        return {};
    return QStringLiteral("%1, %2").arg(
        *format, ZEPAudioConverter::descriptionWithEncoderSettings(settings.value(kEncoderSettingsKey).toMap()));
}

// Effects chain.

void ZEPAudioEditor::setEffectsGraph(std::shared_ptr<ZEPMultiAudioGraph> graph)
{
    mEffectsGraph = std::move(graph);
    // The graph draws its input from this editor, so a new graph has to be connected before it can
    // render.
    if (mEffectsGraph)
        mEffectsGraph->setInputSource(ownRender());
    mEffectsGraphEnabled = true;
}

// A live graph answers for itself. Without one, only a chain still waiting to be built has an
// answer: the settings put aside for it, or else the default for each track.
std::optional<QVariantList> ZEPAudioEditor::graphSettings() const
{
    if (mEffectsGraph)
        return mEffectsGraph->serializableArray();
    if (!mDefersChain || mChainBuilt)
        return std::nullopt;
    if (mDeferredGraphSettings)
        return mDeferredGraphSettings;
    // What a chain of no effects saves: per track, only its enabled flag.
    const QVariantList closing{QVariantMap{{kZEPAudioGraphIsEnabledKey, true}}};
    // Two tracks give a list of two lists, each holding one map with the enabled flag. The
    // explicit QVariant keeps each inner list as a single element.
    return QVariantList(qsizetype(mDeferredChainTracks), QVariant(closing));
}

void ZEPAudioEditor::setGraphSettings(const QVariantList& settings)
{
    // With neither a graph nor a deferred chain there is nowhere to keep the settings, and they
    // are dropped.
    if (mEffectsGraph)
        mEffectsGraph->setWithArray(settings);
    else if (mDefersChain && !mChainBuilt)
        mDeferredGraphSettings = settings;
}

Float32 ZEPAudioEditor::leftOutputLevel() const
{
    return mEffectsGraph ? mEffectsGraph->leftOutputLevel() : 0;
}

Float32 ZEPAudioEditor::rightOutputLevel() const
{
    return mEffectsGraph ? mEffectsGraph->rightOutputLevel() : 0;
}

double ZEPAudioEditor::samplesPerSecond()
{
    AudioStreamBasicDescription description;
    getExtractionAudioDescription(&description);
    return description.mSampleRate;
}

// 88200 packets at 44100 per second give 2 seconds. An empty sound or a missing rate gives 0,
// which also avoids dividing by zero.
double ZEPAudioEditor::duration()
{
    const SInt64 length = totalLengthVisible(false);
    const double rate = samplesPerSecond();
    if (length <= 0 || rate <= 0)
        return 0;
    return double(length) / rate;
}

// Extraction and playback state.

OSStatus ZEPAudioEditor::getReadyForExtraction()
{
    // The mode is set before the graph starts, so that rendering does not begin in the old mode.
    mOperationMode = kExtractionMode;
    if (mEffectsGraph)
        mEffectsGraph->start();
    return noErr;
}

void ZEPAudioEditor::resetExportRegion()
{
    // Puts the export back to the whole sound, whatever region was chosen before.
    mExportRegion = absoluteTotalRegion();
}

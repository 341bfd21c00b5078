// The sound's playback feed: building it from a sound file, making it ready to play, and
// what the feed tells the sound (its load, its volume, its end on the render thread).
#include "clipdeck/CKSoundSource.h"

#include "clipdeck/CKPlayClock.h"
#include "clipdeck/CKPlaybackSettings.h"
#include "clipdeck/CKSoundParent.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "audio/engine/ZEPAudioMixer.h"
#include "platform/MainThread.h"
#include "platform/RegularFile.h"
#include "platform/audiounits/AudioUnitTypes.h"
#include "platform/ValueRanges.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString kGraphEnabledKey = QStringLiteral("ZEPAudioGraphIsEnabled");

// The saved chains of a feed hold an effect: some track's list has an entry besides the
// closing one that carries the enabled flag.
bool effectsAreSet(const std::optional<QVariantList>& chains)
{
    if (!chains)
        return false;
    for (const QVariant& chain : *chains) {
        QVariantList entries = chain.toList();
        if (!entries.isEmpty() && entries.last().toMap().contains(kGraphEnabledKey))
            entries.removeLast();
        if (!entries.isEmpty())
            return true;
    }
    return false;
}

} // namespace

CKAudioFileEditor* CKSoundSource::editor() { return mError ? nullptr : mEditor.get(); }

void CKSoundSource::setEditorLoaded(bool loaded)
{
    mEditorIsLoaded = loaded;
    if (loaded)
        mLastPlayID = CKPlayClock::next();
}

void CKSoundSource::setWaitingPress(std::function<void()> press, bool stopsOnLift)
{
    // The latest press stands for all made while the feed loads: an earlier one may have been
    // overtaken by a stop of every sound, which the latest came after.
    mWaitingPress = std::move(press);
    mWaitingPressStopsOnLift = stopsOnLift;
}

void CKSoundSource::makeWaitingPress()
{
    // Made on a pass of its own, not inside the report that the sound is ready: the press
    // handler decides anew (and holds the sound weakly, so a sound gone by then is not pressed).
    if (std::function<void()> press = std::exchange(mWaitingPress, nullptr))
        mainthread::postUrgent(std::move(press));
}

void CKSoundSource::unloadEditor()
{
    setEditor(nullptr);
    mEditorIsLoaded = false;
}

void CKSoundSource::setEditor(std::shared_ptr<CKAudioFileEditor> feed)
{
    if (mEditor) {
        mEditor->setDelegate(nullptr);
        mEditor->setSoundSource(nullptr);
    }
    mEditor = std::move(feed);
    if (mEditor) {
        mEditor->setSoundSource(this);
        mEditor->setDelegate(this);
        mEditor->setPlaybackVolume(mPlaybackVolume);
    }
}

bool CKSoundSource::buildEditorWithPath(const QString& path, bool asynchronous)
{
    mEditorIsLoaded = false;
    std::shared_ptr<CKAudioFileEditor> feed = CKAudioFileEditor::initWithPath(path, asynchronous);
    if (!feed) {
        setEditor(nullptr);
        setLoadFailedError(path);
        return false;
    }
    setEditor(feed);
    if (!feed->isLoading())
        editorFinishedLoading(feed.get());
    return true;
}

Error CKSoundSource::removableSoundError(qint64 code, const QString& description, const QString& failureReason)
{
    Error error(ImportErrorDomain, code, description, failureReason);
    error.localizedRecoveryOptions = {QStringLiteral("Leave"), QStringLiteral("Remove")};
    std::weak_ptr<CKSoundSource> weak = weak_from_this();
    error.recoveryAttempter = [weak](int option) {
        if (const auto sound = weak.lock(); sound && option == 1)
            sound->deleteFromParentClipdeck();
        return true;
    };
    return error;
}

QString CKSoundSource::shownFilePath(const QString& path) const { return QDir::toNativeSeparators(path); }

void CKSoundSource::setLoadFailedError(const QString& path)
{
    // Why the file would not open, as the file is now: missing, no regular file, or one that
    // may not be read is told so, not taken for a damaged sound.
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    const QString why = path.isEmpty() ? QString() : RegularFile::whyNotReadable(path, &kind);
    QString reason;
    if (path.isEmpty()) {
        reason = QStringLiteral("The sound \u201c%1\u201d has no file.").arg(mName);
    } else if (kind == RegularFile::Kind::Missing) {
        reason = QStringLiteral("The file \u201c%1\u201d of the sound \u201c%2\u201d is missing.")
                     .arg(shownFilePath(path), mName);
    } else if (!why.isEmpty()) {
        reason = QStringLiteral("The file \u201c%1\u201d of the sound \u201c%2\u201d cannot be played: %3.")
                     .arg(shownFilePath(path), mName, why);
    } else {
        reason = QStringLiteral("The file \u201c%1\u201d of the sound \u201c%2\u201d is damaged or holds no sound that "
                                "can be played.")
                     .arg(shownFilePath(path), mName);
    }
    setError(removableSoundError(0, QStringLiteral("Sound could not be loaded"),
                                 reason + QStringLiteral(" Would you like to remove the sound from the clipdeck?")));
}

void CKSoundSource::editorDidFinishLoading(ZEPAudioEditor* editor)
{
    if (editor == mEditor.get())
        editorFinishedLoading(mEditor.get());
}

void CKSoundSource::editorFinishedLoading(CKAudioFileEditor* feed)
{
    if (!mainthread::isMainThread()) {
        mainthread::postAndWait([this, feed] { editorFinishedLoading(feed); });
        return;
    }
    if (mEditorIsLoaded || !prepareLoadedEditor(feed))
        return;
    setEditorLoaded(true);
    finishLoadingEditor(feed);
}

bool CKSoundSource::prepareLoadedEditor(CKAudioFileEditor* feed)
{
    const QVariantMap settings = editorSettings();
    bool effects = false;
    if (!settings.isEmpty()) {
        feed->setSettings(settings);
        effects = effectsAreSet(feed->graphSettings());
    }
    feed->setEffectsGraphEnabled(effects);
    feed->setLivePreviewEnabled(false);
    feed->beginExternalExtraction();
    AudioStreamBasicDescription format;
    if (feed->getExtractionAudioDescription(&format) != noErr)
        return false;
    feed->resetExportRegion();
    if (mLoops)
        feed->setForceLoop(true);
    return true;
}

void CKSoundSource::finishLoadingEditor(CKAudioFileEditor* feed)
{
    feed->updateCachedAudio();
    feed->setUseCache(true);
    setIsPlayable(true);
    makeWaitingPress();
}

void CKSoundSource::editorDidChangePlaybackVolume(ZEPAudioEditor* editor)
{
    if (editor != mEditor.get())
        return;
    const std::optional<float> taken = clampedFinite(mEditor->playbackVolume(), CKPlaybackSettings::kMinimumLevel,
                                                     CKPlaybackSettings::kMaximumLevel);
    if (!taken)
        return;
    changeValue(QStringLiteral("playbackVolume"), mPlaybackVolume, *taken, &CKSoundSource::playbackVolumeChanged);
    if (mPlayingCount > 0)
        emit feedVolumeChanged(mEditor->scaledPlaybackVolume());
    if (mParentClipdeck)
        mParentClipdeck->setNeedsSave();
}

double CKSoundSource::duration() { return mEditor ? mEditor->duration() : 0.0; }

double CKSoundSource::currentTime() { return mEditor ? mEditor->relativePlaybackTime() : 0.0; }

float CKSoundSource::playbackProgress() { return mEditor ? mEditor->playbackPercentage() : 0.0f; }

namespace {

float inputLevel(const CKAudioFileEditor* feed, Float32 (ZEPAudioMixer::*level)(UInt32) const)
{
    // Off the mixer: the floor of the board mixer's meters, which read in decibels.
    const ZEPAudioMixer* mixer = feed ? feed->mixer() : nullptr;
    if (!mixer)
        return kMatrixMixerMeterFloorDecibels;
    return (mixer->*level)(UInt32(feed->mixerInput()));
}

} // namespace

float CKSoundSource::leftPeakLevel() const { return inputLevel(mEditor.get(), &ZEPAudioMixer::leftPeakLevelForInput); }
float CKSoundSource::rightPeakLevel() const { return inputLevel(mEditor.get(), &ZEPAudioMixer::rightPeakLevelForInput); }
float CKSoundSource::leftAvgLevel() const { return inputLevel(mEditor.get(), &ZEPAudioMixer::leftAvgLevelForInput); }
float CKSoundSource::rightAvgLevel() const { return inputLevel(mEditor.get(), &ZEPAudioMixer::rightAvgLevelForInput); }

#include "clipdeck/CKPlaybackController.h"

#include "midi/CKMIDIController.h"
#include "clipdeck/CKPlaybackSettings.h"
#include "clipdeck/CKSoundCell.h"
#include "clipdeck/CKSoundSource.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "audio/engine/ZEPAudioDevice.h"
#include "audio/engine/ZEPAudioGraph.h"
#include "audio/engine/ZEPCanonicalFormats.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/devices/HardwareOutputUnit.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

std::atomic<CKPlaybackController*> g_shared{nullptr};

} // namespace

CKPlaybackController* CKPlaybackController::sharedPlaybackController()
{
    if (CKPlaybackController* controller = g_shared.load(std::memory_order_acquire))
        return controller;
    static std::mutex creation;
    std::lock_guard lock(creation);
    if (!g_shared.load())
        g_shared.store(new CKPlaybackController, std::memory_order_release);
    return g_shared.load();
}

CKPlaybackController::CKPlaybackController()
{
    CKPlaybackSettings::registerRanges();
    mProgressTimer.setAction([this] { updateProgressAndLevels(); });
    mOutputRetryTimer.setAction([this] {
        if (!mTerminating && !mOutputPlayer->isRunning())
            restartOutput(mOutputRetries);
    });
    listenForDeviceChanges();
    makeOutput();
    setUpMIDI();
}

CKPlaybackController::~CKPlaybackController()
{
    tearDownMIDI();
    AudioHardware::shared().removeListener(mDeviceListenerToken);
    if (mOutputPlayer) {
        mOutputPlayer->stop();
        mOutputPlayer->setDelegate(nullptr);
    }
    mConfigurationController->setPlayer(nullptr);
    mMixer->setDelegate(nullptr);
    for (const PlayingSound& entry : mPlaying)
        entry.feed->setRenderDelegate(nullptr);
}

void CKPlaybackController::makeOutput()
{
    const AudioStreamBasicDescription format = ZEPPlaybackFormat();
    OSStatus status = noErr;
    mMixer = ZEPAudioMixer::create(kMaxPlayingSounds, 1, kMaxRequestFrames, format, &status);
    if (!mMixer)
        qFatal("The board mixer could not be built (status %d).", int(status));
    mMixer->setDelegate(this);
    mMixer->setLevelsEnabled(true);

    mConfigurationController = CKMasterChainConfiguration::make(CKMasterChainConfiguration::presetsFolder());

    const QString storedUID = UserDefaults::standardUserDefaults().stringForKey(OutputDeviceKey);
    if (!storedUID.isEmpty())
        mOutputDevice = ZEPAudioDevice::audioDeviceWithDeviceUID(storedUID);
    mOutputPlayer = ZEPAudioPlayer::create(mOutputDevice ? mOutputDevice->audioDeviceID() : 0, mMixer.get(), format,
                                           &status);
    if (!mOutputPlayer)
        qFatal("The output player could not be made (status %d).", int(status));
    mOutputPlayer->setDelegate(this);
    mConfigurationController->setPlayer(mOutputPlayer.get());
    mOutputPlayer->setAudioGraph(mConfigurationController->sharedAudioGraph());
    mConfigurationController->resetGraphNodes();
    mOutputPlayer->setLevelsEnabled(false);
    outputAsked();
    // A list of devices not read yet (it is read aside) cannot say which is the stored one:
    // the output starts once it has been read (followStoredOutputDevice()).
    if (mOutputPlayer->opensDeviceAside() && AudioHardware::shared().readCount() == 0) {
        mOutputAwaitsDeviceList = true;
        return;
    }
    // While the program starts, no board takes presses yet: a sound server that refuses the
    // output for a moment is waited on, so that the start does not say the output is missing.
    // (An output whose device is opened aside always waits so, on its own thread.)
    if (const OSStatus playing = mOutputPlayer->play()) {
        qWarning("The output does not run (%d): %s", int(playing), qPrintable(mOutputPlayer->lastErrorText()));
        outputAnswered(false);
    } else if (!mOutputPlayer->opensDeviceAside()) {
        outputAnswered(true);
    }
    // From here on the main thread takes presses: a refusal is asked again later, never waited on.
    mOutputPlayer->setWaitsOnRefusingServer(false);
}

OSStatus CKPlaybackController::startOutput(int retry)
{
    mOutputRetries = retry;
    outputAsked();
    const OSStatus status = mOutputPlayer->play();
    if (status != noErr)
        outputStartFailed();
    else if (!mOutputPlayer->opensDeviceAside())
        outputAnswered(true);
    return status;
}

void CKPlaybackController::playerDeviceAnswered(ZEPAudioPlayer* player, OSStatus status)
{
    if (player != mOutputPlayer.get() || mTerminating)
        return;
    if (status != noErr) {
        qWarning("The output did not start (%d): %s", int(status), qPrintable(mOutputPlayer->lastErrorText()));
        outputStartFailed();
    } else {
        outputAnswered(true);
    }
}

void CKPlaybackController::outputStartFailed()
{
    outputAnswered(false);
    if (mOutputPlayer->lastPlayMayPassLater() && mOutputRetries < kOutputRetries) {
        ++mOutputRetries;
        mOutputRetryTimer.start(kOutputRetryStep * mOutputRetries);
        return; // the sounds held wait for the next try
    }
    mOutputRetries = 0;
    if (outputReadiness() == OutputReadiness::CannotPlay)
        dropHeldSounds();
}

void CKPlaybackController::outputAnswered(bool running)
{
    mOutputProbing = false;
    if (running) {
        mOutputRetryTimer.stop();
        mOutputRetries = 0;
        mOutputStartLimitTimer.stop();
        // The held sounds are heard from its first cycle, if it comes within their limit (the
        // limit timer sees whether the output began them).
        emit outputRuns();
    }
    if (mOutputAnsweredOnce)
        return;
    mOutputAnsweredOnce = true;
    if (auto then = std::exchange(mOutputFirstAnswer, nullptr))
        then(running, running ? QString() : mOutputPlayer->lastErrorText());
}

void CKPlaybackController::whenOutputFirstAnswers(std::function<void(bool, const QString&)> then)
{
    if (!mOutputAnsweredOnce) {
        mOutputFirstAnswer = std::move(then);
        return;
    }
    const bool running = mOutputPlayer->isRunning();
    then(running, running ? QString() : mOutputPlayer->lastErrorText());
}

void CKPlaybackController::willTerminate()
{
    mTerminating = true;
    mOutputPlayer->pause();
    mOutputPlayer->stop();
    // A device let go aside is given a moment to close cleanly; a server that does not
    // answer does not hold the end of the program.
    HardwareOutputUnit::waitForDeviceWork(std::chrono::milliseconds(250));
}

// Playing ----------------------------------------------------------------------------------

OSStatus CKPlaybackController::soundSourceBeganPlaying(CKSoundSource* sound, double pressedAt)
{
    const size_t before = mPlaying.size();
    if (before >= kMaxPlayingSounds)
        return kCKPlaybackNoFreeInputError;
    if (!sound->sharedEditor())
        return kCKPlaybackNoFeedError;
    if (const OSStatus status = playSound(sound, pressedAt))
        return status;
    if (sound->loops())
        sound->sharedEditor()->setLoop(true);
    if (CKSoundCell* cell = sound->cellLayer())
        cell->soundDidPlay(sound);
    if (before == 0) {
        if (outputReadiness() == OutputReadiness::CannotPlay)
            startOutput();
        NotificationCenter::defaultCenter().post(StartedNotification);
        emit playbackStarted();
    }
    if (!sound->suppressPlayNotification()) {
        NotificationCenter::defaultCenter().post(CKSoundSource::BeganPlayingNotification, sound);
        emit soundBeganPlaying(sound->shared_from_this());
    }
    return noErr;
}

OSStatus CKPlaybackController::playSound(CKSoundSource* sound, double pressedAt)
{
    std::shared_ptr<CKAudioFileEditor> feed = sound->sharedEditor();
    if (UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("singleSoundMode")))
        stopAllSounds(false);
    // A press is held while the output starts, refused while it cannot play.
    if (outputReadiness() == OutputReadiness::CannotPlay && !handleAudioNotRunningError())
        return kZEPOutputNotRunningError;
    if (!feed || !sound->isEditorLoaded())
        return kCKPlaybackNoFeedError;
    if (mPlaying.size() >= kMaxPlayingSounds)
        return kCKPlaybackNoFreeInputError;

    sound->setLastPlayID(nextPlayID());
    const bool held = outputReadiness() == OutputReadiness::Starting;
    // A press made while everything is paused waits for the pause's end, as long as it lasts.
    const bool watched = !mOutputPlayer->isPaused() && !mPauseWanted;
    mPlaying.push_back(
        PlayingSound{sound->shared_from_this(), feed, sound->lastPlayID(), held, pressedAt, watched, {}});
    // The limit is kept by the render too, on the steady clock: a first cycle that comes after
    // it (an output that starts late, a sound server that holds its cycles back), before the
    // limit timer has fired here, plays none of it.
    using namespace std::chrono;
    const auto left = duration_cast<steady_clock::duration>(
        duration<double>(pressedAt + kHoldLimit - TimeSource::currentTime()));
    feed->prepareForPlayback(watched ? steady_clock::now() + left : steady_clock::time_point::max());
    if (addEditorToMixer(mPlaying.back()) == kMaxPlayingSounds) {
        mPlaying.pop_back();
        return kCKPlaybackNoFreeInputError;
    }
    if (watched)
        setPressLimitTimer();
    mPlaying.back().volume = connect(sound, &CKSoundSource::feedVolumeChanged, this, [this, feed](float volume) {
        if (feed->mixerInput() >= 0)
            mMixer->setVolumeForInput(volume, UInt32(feed->mixerInput()));
    });
    if (!mProgressTimer.isActive())
        mProgressTimer.start(kProgressInterval, true);
    return noErr;
}

bool CKPlaybackController::handleAudioNotRunningError()
{
    const QString why = mOutputPlayer->lastErrorText();
    // Asked again, unless it is already: a start under way aside may find its server back
    // (and then play the next press), but it holds no press, as the one refused here.
    if (!mOutputPlayer->isStarting()) {
        letGoSoundsTheOutputNeverPlayed();
        startOutput();
        mOutputProbing = mOutputPlayer->isStarting();
    }
    qWarning("Error: Audio System Wasn't Playing! (%s)", qPrintable(why));
    return outputReadiness() == OutputReadiness::Plays;
}

UInt32 CKPlaybackController::addEditorToMixer(const PlayingSound& entry)
{
    UInt32 input = 0;
    while (input < kMaxPlayingSounds && mMixer->audioSourceForInput(input))
        ++input;
    if (input == kMaxPlayingSounds)
        return kMaxPlayingSounds;
    CKAudioFileEditor* feed = entry.feed.get();
    feed->setMaxRequestFrames(kMaxRequestFrames);
    mMixer->setVolumeForInput(feed->scaledPlaybackVolume(), input);
    // The render thread may look the feed up, and tell of its end, as soon as it is on the input.
    feed->setRenderDelegate(this);
    mFeedTable.publish(input, feed, entry.playID);
    if (mMixer->setAudioSource(entry.feed, input) != noErr) {
        mFeedTable.clear(input);
        return kMaxPlayingSounds;
    }
    mMixer->addedSources();
    mMixer->setInputAtIndex(input, true);
    feed->setMixerInput(SInt32(input), mMixer.get());
    return input;
}

UInt32 CKPlaybackController::removeEditorFromMixer(CKAudioFileEditor* feed)
{
    const UInt32 input = mMixer->indexForAudioSource(feed);
    if (input >= kMaxPlayingSounds)
        return kMaxPlayingSounds;
    // Off from the next cycle on: an empty input left on would still be pulled and mixed as
    // silence every cycle. The next press on it turns it on again with its feed.
    mMixer->setInputAtIndex(input, false);
    mMixer->setAudioSource(nullptr, input);
    mFeedTable.clear(input);
    feed->setMixerInput(-1);
    if (outputReadiness() == OutputReadiness::Plays && !mOutputPlayer->isPaused())
        return input; // the mixer reports the removal
    // Nothing renders: the mixer's report would be all that is left to wait for.
    mMixer->removedSources();
    const qsizetype index = indexOfFeed(feed);
    if (index >= 0)
        soundDidFinishPlayingAtIndex(index);
    return input;
}

bool CKPlaybackController::canBeginPlayingAnotherSound() const
{
    return mCanPlay && mPlaying.size() < kMaxPlayingSounds;
}

bool CKPlaybackController::soundIsPaused(const CKSoundSource* sound) const
{
    const qsizetype index = indexOfSound(sound);
    if (index < 0 || !sound->isEditorLoaded())
        return false;
    const SInt32 input = mPlaying[size_t(index)].feed->mixerInput();
    return input >= 0 && !mMixer->isInputAtIndexEnabled(UInt32(input));
}

bool CKPlaybackController::soundIsLeaving(const CKSoundSource* sound) const
{
    const qsizetype index = indexOfSound(sound);
    if (index < 0)
        return false;
    const CKAudioFileEditor* feed = mPlaying[size_t(index)].feed.get();
    return feed->mixerInput() < 0 || feed->isStopping();
}

qsizetype CKPlaybackController::indexOfSound(const CKSoundSource* sound) const
{
    for (size_t i = 0; i < mPlaying.size(); ++i) {
        if (mPlaying[i].sound.get() == sound)
            return qsizetype(i);
    }
    return -1;
}

qsizetype CKPlaybackController::indexOfFeed(const ZEPAudioSource* feed) const
{
    for (size_t i = 0; i < mPlaying.size(); ++i) {
        if (mPlaying[i].feed.get() == feed)
            return qsizetype(i);
    }
    return -1;
}

std::shared_ptr<CKSoundSource> CKPlaybackController::soundAtIndex(qsizetype index) const
{
    return index >= 0 && size_t(index) < mPlaying.size() ? mPlaying[size_t(index)].sound : nullptr;
}

CKAudioFileEditor* CKPlaybackController::editorForSound(const CKSoundSource* sound) const
{
    const qsizetype index = indexOfSound(sound);
    return index >= 0 ? mPlaying[size_t(index)].feed.get() : nullptr;
}

std::vector<std::shared_ptr<CKSoundSource>> CKPlaybackController::playingSounds() const
{
    std::vector<std::shared_ptr<CKSoundSource>> sounds;
    for (const PlayingSound& entry : mPlaying)
        sounds.push_back(entry.sound);
    return sounds;
}

bool CKPlaybackController::isPlaying() const { return mOutputPlayer->isRunning() && !mPlaying.empty(); }

// Stopping and pausing ---------------------------------------------------------------------

void CKPlaybackController::onMainThread(std::function<void()> fn)
{
    if (mainthread::isMainThread())
        fn();
    else
        mainthread::post(std::move(fn));
}

bool CKPlaybackController::handOverToMainThread(void (CKPlaybackController::*method)(CKSoundSource*),
                                                CKSoundSource* sound)
{
    if (mainthread::isMainThread())
        return false;
    mainthread::post([this, method, held = sound->shared_from_this()] { (this->*method)(held.get()); });
    return true;
}

void CKPlaybackController::stopSound(CKSoundSource* sound)
{
    if (handOverToMainThread(&CKPlaybackController::stopSound, sound))
        return;
    if (!soundIsPlaying(sound))
        return;
    const bool fades = fadeOutDuration() > kShortestFade && !sound->fader() && !paused() && !soundIsPaused(sound);
    endPlaying(sound, fades ? &CKPlaybackController::fadeOutSound : &CKPlaybackController::stopSoundImmediately);
}

void CKPlaybackController::endPlaying(CKSoundSource* sound, void (CKPlaybackController::*stop)(CKSoundSource*))
{
    (this->*stop)(sound);
    sound->setIsPlaying(false);
}

void CKPlaybackController::stopSoundImmediately(CKSoundSource* sound)
{
    if (handOverToMainThread(&CKPlaybackController::stopSoundImmediately, sound))
        return;
    const qsizetype index = indexOfSound(sound);
    if (index >= 0)
        stopSoundAtIndex(index);
}

void CKPlaybackController::fadeOutSound(CKSoundSource* sound)
{
    if (handOverToMainThread(&CKPlaybackController::fadeOutSound, sound))
        return;
    const qsizetype index = indexOfSound(sound);
    if (index >= 0)
        fadeOutSoundAtIndex(index);
}

void CKPlaybackController::pauseSound(CKSoundSource* sound)
{
    if (handOverToMainThread(&CKPlaybackController::pauseSound, sound))
        return;
    togglePauseForSoundAtIndex(indexOfSound(sound));
}

void CKPlaybackController::stopAllSounds(bool immediately)
{
    ++mStopsOfAllSounds;
    const bool stop = immediately || paused();
    for (const std::shared_ptr<CKSoundSource>& sound : playingSounds())
        endPlaying(sound.get(), stop ? &CKPlaybackController::stopSound : &CKPlaybackController::fadeOutSound);
}

void CKPlaybackController::stopSoundAtIndex(qsizetype index)
{
    if (index < 0 || size_t(index) >= mPlaying.size())
        return;
    // Held: the removal may take the sound out of the list.
    const std::shared_ptr<CKAudioFileEditor> feed = mPlaying[size_t(index)].feed;
    removeEditorFromMixer(feed.get());
}

double CKPlaybackController::fadeOutDuration() const
{
    return UserDefaults::standardUserDefaults().floatForKey(CKPlaybackSettings::FadeOutDurationKey);
}

void CKPlaybackController::fadeOutSoundAtIndex(qsizetype index)
{
    if (index < 0 || size_t(index) >= mPlaying.size())
        return;
    const PlayingSound entry = mPlaying[size_t(index)];
    CKSoundSource* sound = entry.sound.get();
    if (sound->fader())
        return;
    double fadeTime = fadeOutDuration();
    const double left = entry.feed->duration() - entry.feed->relativePlaybackTime();
    if (fadeTime > left && !sound->loops())
        fadeTime = left;
    if (fadeTime < kShortestFade) {
        endPlaying(sound, &CKPlaybackController::stopSoundImmediately);
        return;
    }
    auto fader = std::make_unique<CKEditorFaderAnimation>(sound, mMixer.get(), fadeTime);
    fader->setAction([sound](double volume) { sound->setPlaybackVolumeNumber(volume); });
    fader->setEndVolume(0.0f);
    fader->setResetWhenDone(true);
    fader->setDelegate(this);
    CKEditorFaderAnimation* running = fader.get();
    sound->setFader(std::move(fader));
    if (!mOutputPlayer->isPaused())
        running->startAnimation();
    if (CKSoundCell* cell = sound->cellLayer())
        cell->soundWillFade(nullptr);
}

void CKPlaybackController::togglePauseForSoundAtIndex(qsizetype index)
{
    if (index < 0 || size_t(index) >= mPlaying.size())
        return;
    const PlayingSound entry = mPlaying[size_t(index)];
    CKSoundSource* sound = entry.sound.get();
    const bool wasPaused = soundIsPaused(sound);
    const SInt32 input = entry.feed->mixerInput();
    if (input >= 0)
        mMixer->setInputAtIndex(UInt32(input), wasPaused);
    emit sound->valueChanged(QStringLiteral("paused"), wasPaused, !wasPaused);
    emit sound->pausedChanged(!wasPaused);
    if (CKEditorFaderAnimation* fader = sound->fader()) {
        if (wasPaused)
            fader->startAnimation();
        else
            fader->stopAnimation();
    }
    if (CKSoundCell* cell = sound->cellLayer()) {
        if (wasPaused)
            cell->soundDidPlay(sound);
        else
            cell->soundDidPause(sound);
    }
}

void CKPlaybackController::pauseAllFaders()
{
    for (const PlayingSound& entry : mPlaying) {
        if (CKEditorFaderAnimation* fader = entry.sound->fader())
            fader->stopAnimation();
    }
    if (mDuckingFader)
        mDuckingFader->stopAnimation();
}

void CKPlaybackController::resumeAllFaders()
{
    for (const PlayingSound& entry : mPlaying) {
        CKEditorFaderAnimation* fader = entry.sound->fader();
        if (fader && !soundIsPaused(entry.sound.get()))
            fader->startAnimation();
    }
    if (mDuckingFader)
        mDuckingFader->startAnimation();
}

// Delegate calls ---------------------------------------------------------------------------

void CKPlaybackController::mixerDidUpdateSources(ZEPAudioMixer*)
{
    if (mMixerUpdatePending)
        return;
    mMixerUpdatePending = true;
    mainthread::post([this] { handleMixerSourceUpdates(); });
}

void CKPlaybackController::handleMixerSourceUpdates()
{
    mMixerUpdatePending = false;
    // Held until the end: a feed may be the last reference to its sound's audio.
    const std::vector<std::shared_ptr<ZEPAudioSource>> removed = mMixer->removedSources();
    for (const std::shared_ptr<ZEPAudioSource>& source : removed) {
        const qsizetype index = indexOfFeed(source.get());
        if (index >= 0)
            soundDidFinishPlayingAtIndex(index);
    }
}

OSStatus CKPlaybackController::audioEditorRanOutOfData(CKAudioFileEditor* feed)
{
    const std::optional<SInt64> playID = mFeedTable.playIDForFeed(feed);
    if (!playID)
        return kZEPAudioSourceEndOfData;
    if (feed->forceLoop())
        return noErr;
    mainthread::postRealtime(&CKPlaybackController::stopSoundThatRanOut, this, intptr_t(*playID));
    return kZEPAudioSourceEndOfData;
}

void CKPlaybackController::stopSoundThatRanOut(void* context, intptr_t playID)
{
    auto* controller = static_cast<CKPlaybackController*>(context);
    for (const PlayingSound& entry : controller->mPlaying) {
        if (entry.playID == SInt64(playID)) {
            controller->stopSoundImmediately(entry.sound.get());
            return;
        }
    }
}

void CKPlaybackController::playerDidOverload(ZEPLocklessPullAudioPlayer*)
{
    onMainThread([this] {
        if (mPlaying.size() < 2)
            return;
        // Held: the stop may end the list's reference to the sound.
        const std::shared_ptr<CKSoundSource> newest = mPlaying.back().sound;
        endPlaying(newest.get(), &CKPlaybackController::stopSound);
    });
}

void CKPlaybackController::animationDidEnd(CKEditorFaderAnimation* animation)
{
    if (animation == mDuckingFader.get()) {
        mDuckingFader.reset();
        return;
    }
    CKSoundSource* sound = animation->soundSource();
    if (!sound)
        return;
    // Held: the stop may end the list's reference to the sound.
    const std::shared_ptr<CKSoundSource> held = sound->shared_from_this();
    stopSoundImmediately(sound);
    if (sound->fader() == animation)
        sound->setFader(nullptr);
}

void CKPlaybackController::soundDidFinishPlayingAtIndex(qsizetype index)
{
    if (index < 0 || size_t(index) >= mPlaying.size())
        return;
    const PlayingSound entry = mPlaying[size_t(index)];
    disconnect(entry.volume);
    // A restart's stop is not announced, only the end of the sound's last start.
    const bool finishes = entry.sound->playingCount() == 1 && !entry.sound->suppressStopNotification();
    entry.sound->didStop();
    if (finishes) {
        NotificationCenter::defaultCenter().post(CKSoundSource::FinishedPlayingNotification, entry.sound.get());
        emit soundFinishedPlaying(entry.sound.get());
    }
    // didStop() may have changed the list: the entry is found again.
    const qsizetype at = indexOfSound(entry.sound.get());
    if (at >= 0)
        mPlaying.erase(mPlaying.begin() + at);
    if (entry.feed->mixerInput() < 0)
        entry.feed->setRenderDelegate(nullptr); // the feed may outlive this controller
    if (mPlaying.empty()) {
        NotificationCenter::defaultCenter().post(StoppedNotification);
        emit playbackStopped();
    }
}

void CKPlaybackController::updateProgressAndLevels()
{
    for (const std::shared_ptr<CKSoundSource>& sound : playingSounds()) {
        if (CKSoundCell* cell = sound->cellLayer())
            cell->setPercentFinished(sound->playbackProgress());
    }
    emit progressUpdated();
    if (mPlaying.empty())
        mProgressTimer.stop();
}

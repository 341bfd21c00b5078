#include "clipdeck/CKPressHandler.h"

#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKPlaybackHost.h"
#include "clipdeck/CKSoundCell.h"
#include "clipdeck/CKSoundSource.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"

#include <algorithm>
#include <limits>
#include <utility>

void CKPressPlayback::tellPressLetGo(const CKSoundSource& sound, const char* why)
{
    qWarning("A press of \u201c%s\u201d was let go: %s.", qPrintable(sound.name()), why);
}

CKPressHandler& CKPressHandler::shared()
{
    // Never destroyed, as the controller it plays on: its limit timer outlives the program's
    // time source.
    static CKPressHandler& handler = *new CKPressHandler(
        []() -> CKPressPlayback& { return *CKPlaybackController::sharedPlaybackController(); });
    return handler;
}

CKPressHandler::CKPressHandler(std::function<CKPressPlayback&()> playback) : playback_(std::move(playback)) {}

bool CKPressHandler::canBePlayedFromParentClipdeck(const CKSoundSource* sound)
{
    return sound->suppressParentClipdeckCheck() ||
           (sound->parentClipdeck() && CKPlaybackHost::current().selectedClipdeck() == sound->parentClipdeck());
}

void CKPressHandler::forAnyBoard(CKSoundSource* sound, const std::function<void()>& fn)
{
    const bool was = sound->suppressParentClipdeckCheck();
    sound->setSuppressParentClipdeckCheck(true);
    fn();
    sound->setSuppressParentClipdeckCheck(was);
}

void CKPressHandler::play(CKSoundSource* sound, double pressedAt)
{
    if (!mainthread::isMainThread()) {
        mainthread::post([this, held = sound->shared_from_this(), pressedAt] { play(held.get(), pressedAt); });
        return;
    }
    press(sound, pressAsItComes(sound->suppressParentClipdeckCheck(), pressedAt));
}

CKPressHandler::Press CKPressHandler::pressAsItComes(bool anyBoard, double pressedAt)
{
    const CKPlaybackHost& host = CKPlaybackHost::current();
    Press press;
    press.anyBoard = anyBoard;
    press.pressedAt = pressedAt;
    press.toggleLooping = host.isTogglingLooping();
    press.toggleStopOnLift = host.isTogglingStopOnLift();
    return press;
}

void CKPressHandler::press(CKSoundSource* sound, const Press& press)
{
    // A sound whose file is missing or damaged is not playable either: it says why first.
    if (!sound->parentClipdeck() || sound->presentErrorOnce() || !sound->isPlayable())
        return;
    // A note or a remote command that reached this thread only after the limit (a main
    // thread held up) would be heard late.
    if (TimeSource::currentTime() >= press.pressedAt + CKPressPlayback::kHoldLimit) {
        CKPressPlayback::tellPressLetGo(*sound, "it reached the program's main thread more than 3 s after it came");
        return;
    }
    if (!sound->isEditorLoaded())
        sound->editor();
    if (sound->presentErrorOnce())
        return;
    // A feed still loading (or read in anew, converted, copied in) plays once it is ready.
    const std::shared_ptr<CKAudioFileEditor> feed = sound->sharedEditor();
    if (!sound->isEditorLoaded() || !feed || !feed->useCache()) {
        waitToPress(sound, press, Wait::Feed);
        return;
    }
    // Nothing reaches the output without the master chain the user set up: a press made while
    // the stored chain is still being made (at the start) waits for it, as for a feed.
    if (!playback().masterChainIsInPlace()) {
        waitToPress(sound, press, Wait::MasterChain);
        awaitMasterChain(sound);
        return;
    }
    // A sound that has just ended, its feed run out or stopped, is still leaving the mixer for
    // a cycle or two: a press now would only end it again. It starts anew once it has left,
    // which its stop here makes sure of (a feed that ran out may not have been taken off yet).
    if (playback().soundIsLeaving(sound)) {
        waitToPress(sound, press, Wait::Leaving);
        playback().stopSoundImmediately(sound);
        return;
    }

    // The key's hold is on the sound from the press made on: a sound that was still leaving
    // the mixer when the key went down stopped before this start, not while the key held it.
    if (press.byKey && sound->keyHold()) {
        CKSoundSource::KeyHold hold = *sound->keyHold();
        hold.soundStops = sound->stopsSoFar();
        sound->setKeyHold(hold);
    }

    // A remote's press restarts, and loops as it asks; the sound's flags are put back after.
    const bool storedRestart = sound->storedRestartOnPress(), storedLoops = sound->loops();
    if (press.remote) {
        sound->setRestartOnPress(true);
        sound->setLoops(press.loops);
    }
    // The toggles held at the press apply to this press only.
    const auto swapped = [](qulonglong behavior) {
        return behavior == CKSoundSource::kKeepPlayingOnLift ? CKSoundSource::kStopOnLift
                                                             : CKSoundSource::kKeepPlayingOnLift;
    };
    if (press.toggleLooping)
        sound->setLoops(!sound->loops());
    if (press.toggleStopOnLift)
        sound->setLiftBehavior(swapped(sound->liftBehavior()));
    feed->setForceLoop(sound->loops());
    if (press.anyBoard)
        forAnyBoard(sound, [this, sound, &press] { pressBehavior(sound, press.pressedAt); });
    else
        pressBehavior(sound, press.pressedAt);
    if (press.toggleLooping)
        sound->setLoops(!sound->loops());
    if (press.toggleStopOnLift)
        sound->setResetLiftBehaviorTo(int(swapped(sound->liftBehavior())));
    if (press.remote) {
        sound->setRestartOnPress(storedRestart);
        sound->setLoops(storedLoops);
    }
}

void CKPressHandler::waitToPress(CKSoundSource* sound, const Press& press, Wait wait)
{
    // The press is made as it came once the sound is ready, unless every sound was stopped
    // meanwhile (a stop of all that came after the press wins over it), or its limit passed
    // before the limit timer could let it go.
    const bool keepsPlayingOnLift = sound->liftBehavior() == CKSoundSource::kKeepPlayingOnLift;
    const bool stopsOnLift = !press.remote && keepsPlayingOnLift == press.toggleStopOnLift;
    sound->setWaitingPress(
        [this, weak = sound->weak_from_this(), press, wait, stops = playback().stopsOfAllSounds()] {
            const std::shared_ptr<CKSoundSource> held = weak.lock();
            if (!held || playback().stopsOfAllSounds() != stops)
                return;
            if (TimeSource::currentTime() >= press.pressedAt + CKPressPlayback::kHoldLimit)
                CKPressPlayback::tellPressLetGo(*held, whatKeptWaiting(wait));
            else
                this->press(held.get(), press);
        },
        stopsOnLift);
    const auto entry = std::find_if(waiting_.begin(), waiting_.end(),
                                    [sound](const Waiting& waiting) { return waiting.sound.lock().get() == sound; });
    if (entry != waiting_.end())
        *entry = {sound->weak_from_this(), press.pressedAt, wait};
    else
        waiting_.push_back({sound->weak_from_this(), press.pressedAt, wait});
    setLimitTimer();
}

const char* CKPressHandler::whatKeptWaiting(Wait wait)
{
    switch (wait) {
    case Wait::Feed: return "its sound had not loaded within 3 s of it";
    case Wait::MasterChain: return "the master effects chain was not in place within 3 s of it";
    case Wait::Leaving: break;
    }
    return "its sound had not left the mixer within 3 s of it";
}

void CKPressHandler::setLimitTimer()
{
    double due = std::numeric_limits<double>::infinity();
    for (const Waiting& waiting : waiting_)
        due = std::min(due, waiting.pressedAt + CKPressPlayback::kHoldLimit);
    limit_.setFor(due);
}

void CKPressHandler::waitingPressesReachedTheirLimit()
{
    const double due = limit_.due();
    std::vector<Waiting> reached;
    std::erase_if(waiting_, [&](const Waiting& waiting) {
        const bool passed = waiting.pressedAt + CKPressPlayback::kHoldLimit <= due;
        if (passed)
            reached.push_back(waiting);
        return passed || waiting.sound.expired();
    });
    for (const Waiting& waiting : reached) {
        const std::shared_ptr<CKSoundSource> sound = waiting.sound.lock();
        if (!sound || !sound->hasWaitingPress())
            continue; // made meanwhile, or dropped by a stop
        sound->dropWaitingPress();
        CKPressPlayback::tellPressLetGo(*sound, whatKeptWaiting(waiting.wait));
    }
    setLimitTimer();
}

void CKPressHandler::awaitMasterChain(CKSoundSource* sound)
{
    const bool first = awaitingMasterChain_.empty();
    awaitingMasterChain_.push_back(sound->weak_from_this());
    if (first)
        playback().whenMasterChainIsInPlace([this] { pressThoseAwaitingMasterChain(); });
}

void CKPressHandler::pressThoseAwaitingMasterChain()
{
    // Each press decides anew when it is made (a stop meanwhile has dropped it already).
    for (const std::weak_ptr<CKSoundSource>& weak : std::exchange(awaitingMasterChain_, {})) {
        if (const std::shared_ptr<CKSoundSource> sound = weak.lock())
            sound->makeWaitingPress();
    }
}

void CKPressHandler::pressBehavior(CKSoundSource* sound, double pressedAt)
{
    CKPressPlayback& engine = playback();
    const bool hadFade = bool(sound->fader());
    sound->dropFader();
    if (engine.soundIsPaused(sound)) {
        engine.pauseSound(sound);
        return;
    }
    const auto announceNextChanges = [sound](bool announce) {
        sound->setSuppressPlayNotification(!announce);
        sound->setSuppressStopNotification(!announce);
    };
    if (!canBePlayedFromParentClipdeck(sound)) {
        announceNextChanges(true);
        return;
    }
    if (!sound->isPlaying() && hadFade) {
        // A press during a fade-out: the fade is gone and the sound starts over.
        restartAndContinue(sound);
    } else if (sound->restartOnPress() && sound->isPlaying()) {
        announceNextChanges(false);
        restartAndContinue(sound);
    } else if (engine.canBeginPlayingAnotherSound() && sound->playingCount() == 0) {
        start(sound, pressedAt);
    } else if (!hadFade) {
        fadeOut(sound);
    }
    announceNextChanges(true);
}

void CKPressHandler::start(CKSoundSource* sound, double pressedAt)
{
    sound->setResetLiftBehaviorTo(CKSoundSource::kNoLiftBehaviorToReset);
    sound->beginPlaying();
    // The feed goes onto the mixer first and its loader starts after: the head it plays
    // first is in memory, and starting a thread takes longer than all the rest of a press.
    if (playback().soundSourceBeganPlaying(sound, pressedAt) != noErr)
        sound->rollBackStart();
    else if (sound->sharedEditor() && sound->playingCount() > 0) // (an observer of the start may have stopped it)
        sound->sharedEditor()->setCurrentlyCaching(true);
}

void CKPressHandler::restartAndContinue(CKSoundSource* sound)
{
    if (const std::shared_ptr<CKAudioFileEditor> feed = sound->sharedEditor())
        feed->restartPlaybackAndContinue();
    sound->setIsPlaying(true);
    NotificationCenter::defaultCenter().post(CKSoundSource::LoopedNotification, sound);
    if (CKSoundCell* cell = sound->cellLayer())
        cell->soundDidPlay(sound);
}

void CKPressHandler::handleMIDIPress(CKSoundSource* sound, double pressedAt)
{
    if (!mainthread::isMainThread()) {
        mainthread::post(
            [this, held = sound->shared_from_this(), pressedAt] { handleMIDIPress(held.get(), pressedAt); });
        return;
    }
    press(sound, pressAsItComes(true, pressedAt));
}

void CKPressHandler::handleMIDILift(CKSoundSource* sound)
{
    if (!canBePlayedFromParentClipdeck(sound))
        return;
    // Released before its feed was ready: a press that stops on lift is over already.
    if (sound->hasWaitingPress() && sound->waitingPressStopsOnLift())
        sound->dropWaitingPress();
    if (sound->liftBehavior() != CKSoundSource::kKeepPlayingOnLift)
        stop(sound);
    putBackLiftBehavior(sound);
}

void CKPressHandler::putBackLiftBehavior(CKSoundSource* sound)
{
    if (sound->resetLiftBehaviorTo() == CKSoundSource::kNoLiftBehaviorToReset)
        return;
    sound->setLiftBehavior(qulonglong(sound->resetLiftBehaviorTo()));
    sound->setResetLiftBehaviorTo(CKSoundSource::kNoLiftBehaviorToReset);
}

void CKPressHandler::handleMIDINoteOff(CKSoundSource* sound)
{
    // A note plays a sound of any board, so its release must count for any board too: else a
    // sound that stops on lift would play on, and a lift behaviour swapped by a toggle for the
    // press would never be put back (and would be saved swapped).
    forAnyBoard(sound, [this, sound] { handleMIDILift(sound); });
}

void CKPressHandler::handleKeyPress(CKSoundSource* sound, double pressedAt)
{
    if (canBePlayedFromParentClipdeck(sound))
        sound->setKeyHold(CKSoundSource::KeyHold{sound->stopsSoFar(), playback().stopsOfAllSounds()});
    else
        sound->setKeyHold(std::nullopt);
    Press byKey = pressAsItComes(sound->suppressParentClipdeckCheck(), pressedAt);
    byKey.byKey = true;
    press(sound, byKey);
}

void CKPressHandler::handleKeyLift(CKSoundSource* sound)
{
    // A release whose press started nothing here (pressed in a text field or another window,
    // or already let go when the window lost the keyboard) is no release of the sound: a
    // sound that stops on release and that a note or a click holds plays on.
    const std::optional<CKSoundSource::KeyHold> hold = sound->keyHold();
    if (!hold)
        return;
    sound->setKeyHold(std::nullopt);
    // Nor is one whose sound stopped while the key was down: the note or the click that started
    // it again holds it now, and their own release stops it.
    if (sound->stopsSoFar() != hold->soundStops || playback().stopsOfAllSounds() != hold->stopsOfAllSounds) {
        putBackLiftBehavior(sound);
        return;
    }
    handleMIDINoteOff(sound);
}

void CKPressHandler::handleSysExAction(CKSoundSource* sound, UInt32 triggerAction, UInt32 playbackMode,
                                       Float32 volume, double receivedAt)
{
    switch (triggerAction) {
    case 0:
        sound->dropWaitingPress();
        if (sound->isPlaying())
            stop(sound);
        break;
    case 2: {
        Press remote = pressAsItComes(true, receivedAt);
        remote.remote = true;
        remote.loops = playbackMode == 1;
        press(sound, remote);
        break;
    }
    case 10:
        sound->setPlaybackVolume(volume);
        break;
    default:
        break;
    }
}

void CKPressHandler::fadeOut(CKSoundSource* sound)
{
    sound->dropWaitingPress();
    playback().fadeOutSound(sound);
    sound->setIsPlaying(false);
}

void CKPressHandler::stop(CKSoundSource* sound)
{
    sound->dropWaitingPress();
    playback().stopSound(sound);
    sound->setIsPlaying(false);
}

void CKPressHandler::stopImmediately(CKSoundSource* sound)
{
    sound->dropWaitingPress();
    playback().stopSoundImmediately(sound);
    sound->setIsPlaying(false);
}

bool CKPressHandler::isPaused(const CKSoundSource* sound) const { return playback().soundIsPaused(sound); }

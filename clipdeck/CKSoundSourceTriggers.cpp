// What fires a sound: its MIDI note, the remote's commands for its uuid and its computer key,
// registered with the shared MIDI client and the key dispatcher.
#include "clipdeck/CKSoundSource.h"

#include "clipdeck/CKMirroredValues.h"
#include "clipdeck/CKKeyEventDispatch.h"
#include "midi/CKMIDIInformation.h"
#include "clipdeck/CKPressHandler.h"
#include "clipdeck/CKSoundCell.h"
#include "midi/ZEPMIDIClient.h"

namespace {

// Removes a listener from the client that made it, and forgets it. A listener removed
// returns knowing its action never runs again.
template <typename Listener>
void dropMIDIListener(std::shared_ptr<Listener>& listener)
{
    if (!listener)
        return;
    if (ZEPMIDIClient* client = listener->client())
        client->removeListener(listener);
    listener.reset();
}

void dropKeyListener(std::shared_ptr<CKKeyEventListener>& listener)
{
    if (!listener)
        return;
    CKKeyEventDispatch::sharedDispatcher().removeListener(listener, listener->key(), listener->keyCode(),
                                                          listener->eventType());
    listener.reset();
}

} // namespace

void CKSoundSource::setRegistersTriggers(bool registers)
{
    if (registers == mRegistersTriggers)
        return;
    mRegistersTriggers = registers;
    resetMIDIListeners();
    updateSysExListener();
    resetKeyListeners();
}

void CKSoundSource::removeMIDIListeners()
{
    dropMIDIListener(mMIDIListener);
    dropMIDIListener(mMIDILiftListener);
    dropMIDIListener(mSysExListener);
}

// MIDI notes -------------------------------------------------------------------------------

void CKSoundSource::setMIDIChannel(qint64 channel, qint64 button)
{
    std::tie(mMIDIChannel, mMIDIButton) = CKMIDIBindingInRange(channel, button);
    resetMIDIListeners();
}

bool CKSoundSource::listensForMIDIBindingOn(const ZEPMIDIClient* client) const
{
    const auto listensFor = [this, client](const std::shared_ptr<ZEPMIDIListener>& listener) {
        return listener && listener->isRegistered() && listener->client() == client &&
               listener->desiredChannel() == mMIDIChannel && listener->desiredButtonID() == mMIDIButton;
    };
    return listensFor(mMIDIListener) && listensFor(mMIDILiftListener);
}

void CKSoundSource::resetMIDIListeners()
{
    ZEPMIDIClient* client = mRegistersTriggers && hasMIDIBinding() ? ZEPMIDIClient::sharedMIDIClient() : nullptr;
    // Listeners that already hear this binding stay: a note handed to the main thread for them
    // and not yet delivered there would be lost with them. A cell that shows the sound asks
    // for its listeners again (the board shown at the start, a switch of boards), and notes
    // come then too.
    if (client && listensForMIDIBindingOn(client))
        return;
    dropMIDIListener(mMIDIListener);
    dropMIDIListener(mMIDILiftListener);
    if (!client)
        return; // unbound, no triggers, or MIDI is off
    // On the main thread, in the order the notes came: the sound's state belongs there.
    mMIDIListener = client->addListener(
        this, [this](const ZEPMIDIAction& note) { handleMIDIPress(note.receivedAt()); }, mMIDIChannel,
        ZEPMIDIAction::kNoteDownEvent, mMIDIButton, ZEPMIDIListener::Delivery::MainThread);
    mMIDILiftListener = client->addListener(
        this, [this](const ZEPMIDIAction&) { CKPressHandler::shared().handleMIDINoteOff(this); }, mMIDIChannel,
        ZEPMIDIAction::kNoteUpEvent, mMIDIButton, ZEPMIDIListener::Delivery::MainThread);
}

// The remote's commands --------------------------------------------------------------------

void CKSoundSource::setUuid(const QString& uuid)
{
    if (!CKMirroredValues::isTextThatTravels(uuid)) {
        qWarning("A sound's uuid that remotes could not be sent was refused");
        return;
    }
    if (changeValue(QStringLiteral("uuid"), mUuid, uuid) || !mSysExListener)
        updateSysExListener();
}

void CKSoundSource::updateSysExListener()
{
    dropMIDIListener(mSysExListener);
    if (!mRegistersTriggers || mUuid.isEmpty())
        return;
    ZEPMIDIClient* client = ZEPMIDIClient::sharedMIDIClient();
    if (!client)
        return;
    mSysExListener = client->addListenerForTriggerUUID(
        this,
        [this](const CKSysExAction& command) {
            handleSysExAction(UInt32(command.triggerAction()), UInt32(command.playbackMode()), command.volume(),
                              command.receivedAt());
        },
        mUuid);
}

// The computer key -------------------------------------------------------------------------

void CKSoundSource::setTriggerKey(const QString& key, quint16 keyCode)
{
    removeKeyListeners();
    mTriggerKey.clear();
    mTriggerKeyCode = 0;
    if (key.isEmpty())
        return;
    mTriggerKey = key;
    mTriggerKeyCode = keyCode;
    resetKeyListeners();
    if (keyCode != 0 && mCellLayer)
        mCellLayer->setKeyCharacter(key, keyCode);
}

void CKSoundSource::removeKeyListeners()
{
    dropKeyListener(mKeyListener);
    dropKeyListener(mLiftKeyListener);
}

void CKSoundSource::resetKeyListeners()
{
    removeKeyListeners();
    if (!mRegistersTriggers || mTriggerKey.isEmpty())
        return;
    CKKeyEventDispatch& dispatcher = CKKeyEventDispatch::sharedDispatcher();
    // The release reaches the sound whose press it was even after a switch of boards removed
    // these listeners (the dispatcher hands it to those that heard the press).
    // A press counts from when the key went down, however late the main thread took it up.
    mKeyListener = dispatcher.addListener(
        this,
        [this, &dispatcher] { CKPressHandler::shared().handleKeyPress(this, dispatcher.momentOfKeyBeingCalled()); },
        mTriggerKey, mTriggerKeyCode, CKKeyEventListener::kKeyDown);
    mLiftKeyListener = dispatcher.addListener(
        this, [this] { CKPressHandler::shared().handleKeyLift(this); }, mTriggerKey, mTriggerKeyCode,
        CKKeyEventListener::kKeyUp);
}

/*
 * Runs one learn from the button press to the stored binding and keeps the binding in step with
 * the user defaults. learn() empties the binding and registers a listener; a released button comes
 * back through learnThisButton(), which refuses it and keeps listening, or stores it with
 * setMIDIChannel() and ends the learn. Values read from the defaults take a shorter path, from
 * updateFromDefaults() straight to setBinding(), so reading does not write back. Both paths end in
 * announceDerivedChanges(), which compares the derived keys with the last announced snapshot.
 */
#include "midi/CKMIDIController.h"

#include "midi/ZEPMIDIClient.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"

namespace {
constexpr double kRefusalFlashSeconds = 2.0;
}

// announced_ is declared last, so derived() reads members that already have their initial values.
// The first announcement is then compared with the empty, idle state.
CKMIDIController::CKMIDIController(QObject* parent)
    : ObservableObject(parent), refusalTimer_(std::make_unique<Timer>()), announced_(derived())
{
    refusalTimer_->setAction([this] { setLearningTriedToUseTakenButton(false); });
    defaultsConnection_ = QObject::connect(&UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, this,
                                           [this](const QString& key) {
                                               // The signal carries the keys of other settings too.
                                               // The empty test keeps a controller without a key
                                               // from reacting at all.
                                               if (!defaultsKey_.isEmpty() && key == defaultsKey_)
                                                   updateFromDefaults();
                                           });
}

CKMIDIController::~CKMIDIController()
{
    QObject::disconnect(defaultsConnection_);
    // A learn in progress ends with the controller: it frees the event lock it holds.
    if (learning_)
        setLearning(false, false);
}

void CKMIDIController::setDefaultsKey(const QString& key)
{
    if (changeValue("defaultsKey", defaultsKey_, key)) {
        // With an empty key this returns at once, so taking the key away leaves the current
        // binding in place.
        updateFromDefaults();
        announceDerivedChanges();
    }
}

void CKMIDIController::setNeedsExclusive(bool needsExclusive)
{
    changeValue("needsExclusive", needsExclusive_, needsExclusive);
}

void CKMIDIController::setLearningTriedToUseTakenButton(bool tried)
{
    if (changeValue("learningTriedToUseTakenButton", triedTakenButton_, tried))
        announceDerivedChanges();
}

bool CKMIDIController::clearButtonHidden() const
{
    return channel_ == kCKMIDINoChannel || buttonID_ == kCKMIDINoButton;
}

void CKMIDIController::setMIDIInformation(const QVariantMap& information)
{
    int32_t channel = kCKMIDINoChannel;
    uint16_t button = kCKMIDINoButton;
    // A map without the two keys still counts as a dictionary and yields the empty binding, so an
    // empty map clears the controller.
    CKMIDIInformationDictionary(information, &channel, &button);
    setMIDIChannel(channel, button);
}

QString CKMIDIController::MIDIDescription() const
{
    if (learning_)
        return triedTakenButton_ ? tr("MIDI button already in use.") : tr("Press a MIDI button.");
    if (!clearButtonHidden())
        return tr("Channel %1, button #%2").arg(channel_).arg(buttonID_);
    return tr("No MIDI button specified.");
}

QColor CKMIDIController::MIDIStatusColor() const
{
    return triedTakenButton_ ? QColor(Qt::red) : QColor(Qt::black);
}

QString CKMIDIController::learnButtonTitle() const
{
    return learning_ ? tr("Cancel") : tr("Learn MIDI");
}

void CKMIDIController::learnButtonPressed()
{
    if (learning_)
        cancelLearn();
    else
        learn();
}

void CKMIDIController::learn()
{
    if (!midiClient_) {
        midiClient_ = ZEPMIDIClient::sharedMIDIClient();
        if (midiClient_)
            midiClient_->listenToAllSources();
    }
    // With a defaults key this also stores the empty binding before listening begins, so
    // cancelling the learn does not bring the old button back.
    clearButton();
    setLearning(true);
}

void CKMIDIController::clearButton()
{
    setMIDIChannel(kCKMIDINoChannel, kCKMIDINoButton);
    updateFromDefaults();
}

void CKMIDIController::cancelLearn()
{
    // Sets the binding to itself: no value changes, but midiClient_ is dropped and the binding is
    // written under defaultsKey again. An empty binding is out of range and so comes back as the
    // empty binding.
    setMIDIChannel(channel_, buttonID_);
    setLearning(false, false);
    updateFromDefaults();
}

void CKMIDIController::learnThisButton(const ZEPMIDIAction& event)
{
    // This method is public and may be called outside a learn; such a call must not replace the
    // binding.
    if (!learning_)
        return;
    const int32_t channel = event.channel();
    const uint16_t button = event.buttonID();
    ZEPMIDIClient* client = ZEPMIDIClient::sharedMIDIClient();
    const auto holder = client ? client->listenerForChannel(channel, button) : nullptr;
    // Either side can insist on exclusivity, so a button is shared only when neither this
    // controller nor the holder does. A button nobody holds, or a missing client, passes.
    if (holder && (needsExclusive_ || holder->exclusive())) {
        emit learnRefused();
        setLearningTriedToUseTakenButton(true);
        refusalTimer_->start(kRefusalFlashSeconds);
        // Returning before setLearning() leaves upListener_ registered, so the next release is
        // tried in turn.
        return;
    }
    // The binding is set before the learn ends, so a receiver of learningChanged(false) already
    // reads the new channel and button. Releasing note 60 on the first channel gives channel 0,
    // button 60.
    setMIDIChannel(channel, button);
    setLearning(false, false);
}

void CKMIDIController::setBinding(int32_t channel, uint16_t buttonID)
{
    changeValue("channel", channel_, channel);
    changeValue("buttonID", buttonID_, buttonID);
    // Runs after both numbers are in, so the announced description does not pair the new channel
    // with the old button.
    announceDerivedChanges();
}

void CKMIDIController::setMIDIChannel(qint64 channel, qint64 buttonID)
{
    const auto [boundChannel, boundButton] = CKMIDIBindingInRange(channel, buttonID);
    // The fields are set before the defaults are written, so when valueChanged reports that write,
    // updateFromDefaults() reads back the same numbers. Channel 16 with button 60 becomes the
    // empty binding, both here and in the defaults.
    setBinding(boundChannel, boundButton);
    midiClient_ = nullptr;
    if (!defaultsKey_.isEmpty())
        UserDefaults::standardUserDefaults().setObject(CKMIDIInformationForChannel(boundChannel, boundButton), defaultsKey_);
}

void CKMIDIController::setLearning(bool learning, bool stayLocked)
{
    ZEPMIDIClient* client = ZEPMIDIClient::sharedMIDIClient();
    // An earlier listener is removed first, whatever the new state, so calling this twice with
    // learning true leaves one listener and a button is not handled twice.
    if (upListener_) {
        if (client)
            client->removeLearningListener(upListener_);
        upListener_.reset();
    }
    // The one-argument overload passes stayLocked as true, so setLearning(false) alone removes the
    // listener but keeps the event lock. The places here that end a learn therefore pass false
    // explicitly.
    if (learning) {
        if (stayLocked && client) {
            client->setLearning(true);
            client->lockEvents();
        }
        if (client) {
            upListener_ = client->addLearningListener(
                this, [this](const ZEPMIDIAction& event) { learnThisButton(event); }, ZEPMIDIAction::kAnyChannel,
                ZEPMIDIAction::kNoteUpEvent, ZEPMIDIAction::kAnyButton, ZEPMIDIListener::Delivery::MainThread);
        }
    } else if (!stayLocked && client) {
        client->unlockEvents();
        client->setLearning(false);
    }
    // Announced last, so receivers find the listener and the lock already in their new state. A
    // repeated call with the same value emits nothing.
    if (changeValue("learning", learning_, learning)) {
        emit learningChanged(learning_);
        announceDerivedChanges();
    }
}

void CKMIDIController::updateFromDefaults()
{
    if (defaultsKey_.isEmpty())
        return;
    // When nothing is stored the parser writes nothing, and these starting values become the
    // binding.
    int32_t channel = kCKMIDINoChannel;
    uint16_t button = kCKMIDINoButton;
    CKMIDIInformationDictionary(UserDefaults::standardUserDefaults().objectForKey(defaultsKey_), &channel, &button);
    setBinding(channel, button);
}

CKMIDIController::Derived CKMIDIController::derived() const
{
    return {clearButtonHidden(), MIDIInformation(), MIDIDescription(), MIDIStatusColor(), learnButtonTitle(),
            learnButtonState()};
}

void CKMIDIController::announceDerivedChanges()
{
    const Derived now = derived();
    // A reference, so each changeValue() below also updates the snapshot that the next call
    // compares with.
    Derived& before = announced_;
    bool shownChanged = changeValue("clearButtonHidden", before.clearButtonHidden, now.clearButtonHidden);
    // Left out of shownChanged because views do not show the dictionary; its change is still
    // announced under its own key.
    changeValue("MIDIInformation", before.information, now.information);
    // The |= form runs every changeValue() even after a change was found; a short-circuiting ||
    // would leave later keys unannounced. Going from button 60 to 61 changes the description but
    // not the title, and learnStateChanged goes out once.
    shownChanged |= changeValue("MIDIDescription", before.description, now.description);
    shownChanged |= changeValue("MIDIStatusColor", before.statusColor, now.statusColor);
    shownChanged |= changeValue("learnButtonTitle", before.learnButtonTitle, now.learnButtonTitle);
    shownChanged |= changeValue("learnButtonState", before.learnButtonState, now.learnButtonState);
    if (shownChanged)
        emit learnStateChanged();
}

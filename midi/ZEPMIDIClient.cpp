/*
 * Connects one input port to the machine's MIDI sources and hands each packet, once decoded, to
 * the listeners registered here. The constructor goes through setNeedsRelisten() to
 * listenToAllSources(), which makes the port and the set-up monitor on its way; the monitor's
 * callback later takes the same path. Registrations and removals end in add() and remove(), which
 * change two lists under one mutex, while MIDIActionReceived() copies one list under it and fires
 * after letting it go. An event lock shared by the whole process, together with this client's
 * learning flag, decides which list that is.
 */
#include "midi/ZEPMIDIClient.h"

#include "midi/ZEPMIDIPacketDecoder.h"
#include "platform/UserDefaults.h"
#include "platform/midi/MIDIInputPort.h"
#include "platform/midi/MIDISetupMonitor.h"
#include "platform/midi/MIDISystem.h"

#include <algorithm>

namespace {

// Null while nobody holds the event lock. The pointer only identifies the owner by its address and
// is never followed.
std::atomic<const ZEPMIDIClient*> g_eventLockOwner{nullptr};
ZEPMIDIClient* g_sharedClient = nullptr;

} // namespace

ZEPMIDIClient* ZEPMIDIClient::sharedMIDIClient()
{
    if (g_sharedClient)
        return g_sharedClient;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // A default that was never stored counts as enabled, hence the isValid() test before the
    // value. A refusal is not remembered: the next call asks the defaults again.
    if (defaults.objectForKey("MIDIEnabled").isValid() && !defaults.boolForKey("MIDIEnabled"))
        return nullptr;
    g_sharedClient = new ZEPMIDIClient("Clipdeck");
    return g_sharedClient;
}

void ZEPMIDIClient::disposeSharedMIDIClient()
{
    delete g_sharedClient;
    g_sharedClient = nullptr;
}

ZEPMIDIClient::ZEPMIDIClient(const QString& name) : clientName_(name)
{
    setNeedsRelisten();
}

ZEPMIDIClient::~ZEPMIDIClient()
{
    // The monitor goes first, so that its callback cannot relisten on a port already gone. The
    // port goes before the listener lists, which its thread reads in MIDIActionReceived().
    setupMonitor_.reset();
    inPort_.reset(); // joins the MIDI thread
    // Does nothing unless this client owns the lock. Left held, it would keep the ordinary
    // listeners of every other client silent.
    unlockEvents();
}

void ZEPMIDIClient::setNeedsRelisten()
{
    if (needsRelisten_)
        return;
    needsRelisten_ = true;
    listenToAllSources();
}

void ZEPMIDIClient::setupMIDIClient()
{
    if (!inPort_) {
        // The callback keeps a bare this, so the port must not outlive the client. Later relistens
        // find the port already made and keep its connections.
        inPort_ = std::make_unique<MIDIInputPort>(clientName_, "Input port",
                                                  [this](const uint8_t* bytes, size_t length, const QString&) {
                                                      if (auto event = ZEPMIDIActionFromPacket(bytes, length, this))
                                                          MIDIActionReceived(event);
                                                  });
    }
    if (!setupMonitor_)
        setupMonitor_ = std::make_unique<MIDISetupMonitor>([this] { setNeedsRelisten(); });
}

void ZEPMIDIClient::listenToAllSources()
{
    if (!needsRelisten_)
        return;
    // Cleared before the sources are read: a setNeedsRelisten() that comes during the listing then
    // starts another one instead of returning early on a flag still set.
    needsRelisten_ = false;
    setupMIDIClient();
    const auto sources = MIDISystem::shared().sources();
    QStringList present;
    for (const auto& source : sources) {
        // The answer is not looked at: a refused source still counts as present, so it is included
        // in numberOfDevices. With A and C connected and A and B listed, B is connected, C is
        // dropped below and the count is 2.
        connectSource(source.uid);
        present << source.uid;
    }
    // Ports are known by name, not by number: a vanished source's connection is dropped
    // rather than left for whatever port comes to take its number.
    for (const QString& uid : inPort_->connectedSources()) {
        if (!present.contains(uid))
            inPort_->disconnectSource(uid);
    }
    if (changeValue("numberOfDevices", numberOfDevices_, unsigned(sources.size())))
        emit numberOfDevicesChanged(numberOfDevices_);
}

void ZEPMIDIClient::listenToSourceAtIndex(unsigned index)
{
    setupMIDIClient();
    const auto sources = MIDISystem::shared().sources();
    // An index past the end, as after a source has vanished, connects nothing.
    if (index < sources.size())
        connectSource(sources[index].uid);
}

bool ZEPMIDIClient::connectSource(const QString& uid)
{
    return inPort_->connectSource(uid);
}

QStringList ZEPMIDIClient::destinationConnections() const
{
    return inPort_ ? inPort_->connectedSources() : QStringList();
}

int ZEPMIDIClient::connectionsMade() const
{
    return inPort_ ? inPort_->connectionsMade() : 0;
}

// Listeners

ZEPMIDIClient::ListenerPtr ZEPMIDIClient::add(std::vector<ListenerPtr>& list, ListenerPtr listener)
{
    if (!listener)
        return nullptr;
    // Marked before it enters the list: a listener once removed is still invalidated, and an event
    // dispatched right after the insertion would find it refusing to fire.
    listener->markRegistered();
    std::lock_guard lock(listenersMutex_);
    // Duplicates are kept: a listener registered twice fires twice for each matching event and
    // needs two removals.
    list.push_back(listener);
    return listener;
}

void ZEPMIDIClient::remove(std::vector<ListenerPtr>& list, const ListenerPtr& listener)
{
    bool stillRegistered = false;
    {
        std::lock_guard lock(listenersMutex_);
        auto it = std::find(list.begin(), list.end(), listener);
        if (it == list.end())
            return;
        list.erase(it);
        // Both lists are counted because the listener has a single registered flag for the two.
        // One that is in the ordinary and the learning list stays valid after the first removal
        // and is invalidated by the second.
        stillRegistered = std::count(listenerArray_.begin(), listenerArray_.end(), listener) != 0 ||
                          std::count(learningListenerArray_.begin(), learningListenerArray_.end(), listener) != 0;
    }
    // Outside the lock: this waits for a call of the listener in progress on the MIDI thread,
    // which may itself register or remove listeners.
    if (!stillRegistered)
        listener->invalidate();
}

ZEPMIDIClient::ListenerPtr ZEPMIDIClient::addListener(ListenerPtr listener)
{
    return add(listenerArray_, std::move(listener));
}

ZEPMIDIClient::ListenerPtr ZEPMIDIClient::addListener(QObject* target, Action action, int32_t channel,
                                                      int32_t eventType, uint16_t buttonID, Delivery delivery)
{
    return add(listenerArray_, std::make_shared<ZEPMIDIListener>(target, std::move(action), channel, eventType,
                                                                 buttonID, this, delivery));
}

ZEPMIDIClient::ListenerPtr ZEPMIDIClient::addListener(QObject* target, Action action, int32_t channel,
                                                      int32_t eventType, Delivery delivery)
{
    return addListener(target, std::move(action), channel, eventType, ZEPMIDIAction::kAnyButton, delivery);
}

ZEPMIDIClient::ListenerPtr ZEPMIDIClient::addListener(QObject* target, Action action, int32_t channel,
                                                      Delivery delivery)
{
    return addListener(target, std::move(action), channel, ZEPMIDIAction::kAllEvents, ZEPMIDIAction::kAnyButton,
                       delivery);
}

ZEPMIDIClient::ListenerPtr ZEPMIDIClient::addListenerForEventType(QObject* target, Action action, int32_t eventType,
                                                                  Delivery delivery)
{
    return addListener(target, std::move(action), ZEPMIDIAction::kAnyChannel, eventType, ZEPMIDIAction::kAnyButton,
                       delivery);
}

ZEPMIDIClient::SysExListenerPtr ZEPMIDIClient::addListenerForTargetType(QObject* target,
                                                                        CKSysExListener::SysExAction action,
                                                                        int32_t targetType)
{
    // The cast holds because the call returns the very pointer it was given, made here as a
    // CKSysExListener.
    return std::static_pointer_cast<CKSysExListener>(
        addListener(std::make_shared<CKSysExListener>(target, std::move(action), targetType, this)));
}

ZEPMIDIClient::SysExListenerPtr ZEPMIDIClient::addListenerForTriggerUUID(QObject* target,
                                                                         CKSysExListener::SysExAction action,
                                                                         const QString& uuid)
{
    return std::static_pointer_cast<CKSysExListener>(
        addListener(std::make_shared<CKSysExListener>(target, std::move(action), uuid, this)));
}

ZEPMIDIClient::ListenerPtr ZEPMIDIClient::addLearningListener(ListenerPtr listener)
{
    return add(learningListenerArray_, std::move(listener));
}

ZEPMIDIClient::ListenerPtr ZEPMIDIClient::addLearningListener(QObject* target, Action action, int32_t channel,
                                                              int32_t eventType, uint16_t buttonID, Delivery delivery)
{
    return add(learningListenerArray_, std::make_shared<ZEPMIDIListener>(target, std::move(action), channel,
                                                                         eventType, buttonID, this, delivery));
}

ZEPMIDIClient::ListenerPtr ZEPMIDIClient::addLearningListener(QObject* target, Action action, int32_t channel,
                                                              int32_t eventType, Delivery delivery)
{
    return addLearningListener(target, std::move(action), channel, eventType, ZEPMIDIAction::kAnyButton, delivery);
}

void ZEPMIDIClient::removeListener(const ListenerPtr& listener)
{
    remove(listenerArray_, listener);
}

void ZEPMIDIClient::removeLearningListener(const ListenerPtr& listener)
{
    remove(learningListenerArray_, listener);
}

ZEPMIDIClient::ListenerPtr ZEPMIDIClient::listenerForChannel(int32_t channel, uint16_t buttonID) const
{
    std::lock_guard lock(listenersMutex_);
    for (const auto& listener : listenerArray_) {
        // The first match in order of registration wins. The shared pointer keeps the listener
        // alive for the caller even if it is removed meanwhile.
        if (listener->desiredChannel() == channel && listener->desiredButtonID() == buttonID)
            return listener;
    }
    return nullptr;
}

// The event lock

bool ZEPMIDIClient::lockEvents()
{
    const ZEPMIDIClient* expected = nullptr;
    // Succeeds only from null, so the lock does not nest: a second call by the owner answers false
    // as well, and one unlockEvents() frees it.
    return g_eventLockOwner.compare_exchange_strong(expected, this);
}

bool ZEPMIDIClient::unlockEvents()
{
    const ZEPMIDIClient* expected = this;
    // The comparison and the release are one atomic step, so a client can never free a lock that
    // another one holds.
    return g_eventLockOwner.compare_exchange_strong(expected, nullptr);
}

// Dispatch

void ZEPMIDIClient::MIDIActionReceived(const std::shared_ptr<const ZEPMIDIAction>& event)
{
    if (!event)
        return;
    std::vector<ListenerPtr> listeners;
    {
        std::lock_guard lock(listenersMutex_);
        // Any owner counts, not just this client: a learn run by another client silences the
        // ordinary listeners here too. The copy holds shared pointers, so a listener removed
        // during the walk stays alive, and its cleared registered flag stops it from firing.
        if (!g_eventLockOwner.load())
            listeners = listenerArray_;
        else if (learning_.load())
            listeners = learningListenerArray_;
        else
            return; // a learn holds the lock but has stopped listening: nobody hears the event
    }
    // Every listener whose filter matches fires; none stops the others.
    for (const auto& listener : listeners)
        listener->fireIfMatchesAction(event);
}

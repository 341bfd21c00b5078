/*
 * Runs a network MIDI session for each online entity of its device: a virtual source, a responder
 * that feeds it and a DNS-SD announcement. Property changes do not start anything directly; they
 * queue one update() per entity, which compares the entity's properties with sessions_ and starts,
 * adjusts or ends the session. Going offline and being removed skip the queue and call end() at
 * once. Starting a session writes the port it got back into the entity's properties, which queues
 * one more, harmless update.
 */
#include "platform/netmidi/MIDINetworkDriver.h"

#include "platform/dnssd/DNSServicePublisher.h"
#include "platform/midi/MIDIVirtualSource.h"
#include "platform/netmidi/RTPMIDIResponder.h"

#include <QCoreApplication>
#include <QDebug>

namespace {

MIDINetworkDriver* g_installed = nullptr;
bool g_endsWithApplication = false;

// Runs as a Qt post routine, when the application object is destroyed. It reaches the driver
// through g_installed, which the destructor clears, so a driver already gone is not touched.
void endSessionsAtExit()
{
    g_endsWithApplication = false; // a later application may register again
    if (g_installed)
        g_installed->endAllSessions();
}

// Sessions end before the application's statics go (the MIDI system among them), as their
// threads still feed it.
void endSessionsWithApplication()
{
    // Registers once per application. With no application object yet nothing is recorded, so the
    // next session to start tries again.
    if (g_endsWithApplication || !QCoreApplication::instance())
        return;
    g_endsWithApplication = true;
    qAddPostRoutine(endSessionsAtExit);
}

} // namespace

struct MIDINetworkDriver::Session {
    // Destroyed in reverse: the announcement goes, then the responder stops (BY to every
    // participant, its thread joined), then the source it fed.
    std::unique_ptr<MIDIVirtualSource> source;
    // Its message handler holds a plain pointer to source, which is why source must be declared
    // before it and outlive it.
    std::unique_ptr<RTPMIDIResponder> responder;
    std::unique_ptr<DNSServicePublisher> publisher;
    // The name last passed to publish(); update() compares it with the wanted one to announce
    // again only after a change.
    QString announcedName;
};

MIDINetworkDriver& MIDINetworkDriver::install(MIDIDeviceSetup& setup)
{
    g_installed = new MIDINetworkDriver(setup);
    return *g_installed;
}

MIDINetworkDriver& MIDINetworkDriver::shared()
{
    MIDIDeviceSetup::shared(); // installs the driver
    return *g_installed;
}

MIDINetworkDriver::MIDINetworkDriver(MIDIDeviceSetup& setup) : setup_(setup)
{
    device_ = setup_.addDevice(QStringLiteral("Network"), kDriverName, this);
}

MIDINetworkDriver::~MIDINetworkDriver()
{
    if (g_installed == this)
        g_installed = nullptr;
    // Sessions end first, then removeDevice() calls entityWillBeRemoved() on this driver for each
    // entity. That still works here because the members live until the destructor's body is done.
    endAllSessions();
    setup_.removeDevice(device_);
}

const RTPMIDIResponder* MIDINetworkDriver::responderFor(MIDIEntityRef entity) const
{
    const auto found = sessions_.find(entity);
    return found == sessions_.end() ? nullptr : found->second->responder.get();
}

const DNSServicePublisher* MIDINetworkDriver::publisherFor(MIDIEntityRef entity) const
{
    const auto found = sessions_.find(entity);
    return found == sessions_.end() ? nullptr : found->second->publisher.get();
}

void MIDINetworkDriver::endAllSessions()
{
    // Relies on end() taking the entry out of the map; otherwise the loop would not finish.
    while (!sessions_.empty())
        end(sessions_.begin()->first);
}

void MIDINetworkDriver::entityAdded(MIDIEntityRef entity)
{
    // Comes straight back through entityPropertyChanged(), which finds no session to end and
    // queues an update that sees the entity offline.
    setup_.setIntegerProperty(entity, kMIDIPropertyOffline, 1);
}

void MIDINetworkDriver::entityPropertyChanged(MIDIEntityRef entity, const QString& property)
{
    // Going offline ends the session at once, like a removal; everything else waits a pass.
    SInt32 offline = 0;
    // Setting "offline" to 1 and then 0 within one pass therefore restarts the session: the first
    // write ends it, and the single queued update starts a new one.
    if (property == kMIDIPropertyOffline && setup_.integerProperty(entity, property, &offline) == noErr && offline != 0)
        end(entity);
    scheduleUpdate(entity);
}

void MIDINetworkDriver::entityWillBeRemoved(MIDIEntityRef entity)
{
    // Makes an update already in the queue do nothing when its turn comes.
    pendingUpdates_.erase(entity);
    end(entity);
}

void MIDINetworkDriver::scheduleUpdate(MIDIEntityRef entity)
{
    // Several writes in one pass give one update: setting the dictionary and then "offline" queues
    // a single call, which reads both.
    if (!pendingUpdates_.insert(entity).second)
        return;
    QMetaObject::invokeMethod(
        &context_,
        [this, entity] {
            // Erased before update() runs, so a write made during the update can queue another.
            if (pendingUpdates_.erase(entity))
                update(entity);
        },
        Qt::QueuedConnection);
}

void MIDINetworkDriver::update(MIDIEntityRef entity)
{
    SInt32 offline = 0;
    QVariantMap settings;
    // An entity whose "offline" is missing or not an integer counts as online.
    const bool online = setup_.exists(entity) &&
                        (setup_.integerProperty(entity, kMIDIPropertyOffline, &offline) != noErr || offline == 0);
    if (!online || setup_.dictionaryProperty(entity, kSessionProperty, &settings) != noErr) {
        end(entity);
        return;
    }
    // Missing keys read as an empty name, policy 0, no hosts and port 0.
    const QString networkName = settings.value(kNetworkNameKey).toString();
    const uint32_t joinPolicy = settings.value(kJoinPolicyKey).toUInt();
    QStringList allowedHosts;
    for (const QVariant& peer : settings.value(kPeersKey).toList()) {
        if (peer.typeId() == QMetaType::QString)
            allowedHosts << peer.toString();
    }
    // Makes an empty entry when there is no session yet. It must be filled or erased before
    // returning, since end() and responderFor() use the session without a null test.
    std::unique_ptr<Session>& session = sessions_[entity];
    if (session) {
        // A running session takes new hosts, policy and name without a restart, so its
        // participants stay. The port is not looked at here; it counts only at the start.
        session->responder->setAllowedHosts(allowedHosts);
        session->responder->setJoinPolicy(joinPolicy);
        if (networkName != session->announcedName)
            announce(entity, *session, networkName);
        return;
    }

    QString entityName;
    setup_.stringProperty(entity, kMIDIPropertyName, &entityName);
    auto made = std::make_unique<Session>();
    made->source = std::make_unique<MIDIVirtualSource>(entityName);
    made->responder = std::make_unique<RTPMIDIResponder>(
        networkName, joinPolicy,
        [source = made->source.get()](const uint8_t* bytes, size_t length) { source->send(bytes, length); });
    // Set before start(), so the responder has its host list when the first peer asks to join.
    made->responder->setAllowedHosts(allowedHosts);
    // A port asked for (an entity kept from an earlier run) may be taken now: then any pair.
    const uint32_t asked = settings.value(kPortKey).toUInt();
    QString error;
    // With 5004 asked for, start(5004) is tried first and start(0) only if it fails; 0 and 65535
    // go straight to start(0). The error logged is that of the last attempt.
    if (!(asked > 0 && asked < 65535 && made->responder->start(uint16_t(asked))) && !made->responder->start(0, &error)) {
        qWarning().noquote() << "The network MIDI session" << entityName << "could not start:" << error;
        // Leaves no empty entry behind, so a later property change tries the start again; the
        // source goes with made on return.
        sessions_.erase(entity);
        return;
    }
    session = std::move(made);
    endSessionsWithApplication();
    settings.insert(kPortKey, int(session->responder->port()));
    setup_.setDictionaryProperty(entity, kSessionProperty, settings); // comes back here as a change: nothing to do
    announce(entity, *session, networkName);
}

void MIDINetworkDriver::announce(MIDIEntityRef entity, Session& session, const QString& networkName)
{
    session.announcedName = networkName;
    // One publisher serves the whole session; a new name is published through the same one.
    if (!session.publisher) {
        session.publisher = DNSServicePublisher::create();
        session.publisher->setFailedHandler([this, entity](const Error& error) {
            QString entityName;
            setup_.stringProperty(entity, kMIDIPropertyName, &entityName);
            qWarning().noquote() << "The network MIDI session" << entityName
                                 << "is not announced on the network:" << error.description()
                                 << error.localizedFailureReason;
        });
    }
    session.publisher->publish(kServiceType, networkName, session.responder->port());
}

void MIDINetworkDriver::end(MIDIEntityRef entity)
{
    const auto found = sessions_.find(entity);
    if (found == sessions_.end())
        return;
    // Taken out of the map before anything stops, so lookups no longer find the session and a
    // second end() for the entity returns early.
    std::unique_ptr<Session> session = std::move(found->second);
    sessions_.erase(found);
    if (session->publisher)
        session->publisher->stop();
    // The responder stops before the session is destroyed, so it no longer feeds the source when
    // that goes.
    session->responder->stop();
    session.reset();
}

/*
 * Pairs remotes with the program over a CKRemoteServer and keeps the paired ones in step with its
 * state. A connection begins unpaired; a whitelisted identifier makes it active, while others are
 * challenged and wait among the pending clients until clientName() is given their passcode.
 * dictionaryReceived() queues what arrives and handleDictionary() acts on it later, so each looks
 * the sender up for itself. Outgoing changes pass through postDictionary() and leave in
 * performScheduledPostings(). The session, with its timers, observers and network MIDI, begins
 * with the first active remote and ends with the last.
 */
#include "remote/CKServerController.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundSource.h"
#include "platform/ApplicationNotifications.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/dnssd/DNSServicePublisher.h"
#include "platform/netmidi/RTPMIDIResponder.h"
#include "platform/network/SocketAddress.h"
#include "remote/CKClipdeckParent.h"
#include "remote/CKClosingSockets.h"
#include "remote/CKCompleteState.h"
#include "remote/CKRemoteException.h"
#include "remote/CKRemoteProtocol.h"
#include "remote/AsyncSocket.h"
#include "remote/CKRemoteServer.h"
#include "remote/ZEPMIDINetworkSession.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>

namespace P = CKRemoteProtocol;

namespace {

// The messages a connection may send before it is paired; other types from it are dropped.
bool isConnectionMessage(const QString& type)
{
    return type == P::ConnectVerify || type == P::ConnectRequest || type == P::CloseConnection;
}

// The copy matters to callers such as switchOff(): disconnectClients() empties the lists while it
// works through these numbers.
std::vector<CKConnectionID> connectionsOf(const QList<CKClientEntry>& clients)
{
    std::vector<CKConnectionID> connections;
    for (const CKClientEntry& client : clients)
        connections.push_back(client.connection());
    return connections;
}

// Serves const and changeable lists alike, since the return type follows the list. Where several
// remotes share an address it finds the first filed, so work on one particular remote goes by its
// connection.
template <class List>
auto firstWithAddress(List& list, const QString& address) -> decltype(&*list.begin())
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const CKClientEntry& e) { return e.address() == address; });
    return it == list.end() ? nullptr : &*it;
}

QStringList namesOf(const QList<CKClientEntry>& clients)
{
    QStringList names;
    for (const CKClientEntry& client : clients)
        names << client.name();
    return names;
}

// Clears the external-change flag however handling ends.
class ExternalChangeScope {
public:
    explicit ExternalChangeScope(std::function<void(bool)> set) : set_(std::move(set)) { set_(true); }
    ~ExternalChangeScope() { set_(false); }

private:
    std::function<void(bool)> set_;
};

} // namespace

// Never deleted, so its destructor does not run at exit: willTerminateApplication() does the
// closing down instead.
CKServerController* CKServerController::sharedSyncController()
{
    static CKServerController* controller = new CKServerController;
    return controller;
}

CKServerController::CKServerController()
{
    // The timers get their actions here but stay still: the first two run during a session, the
    // third while the service is on.
    theChecksumTimer.setAction([this] { sendChecksumToClients(); });
    theKeepAliveTimer.setAction([this] { killInactiveClients(); });
    theUnpairedTimer.setAction([this] { closeOverdueConnections(); });
    NotificationCenter::defaultCenter().addObserver(this, ApplicationWillTerminateNotification, nullptr,
                                                    [this](const Notification&) { willTerminateApplication(); });
}

CKServerController::~CKServerController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // switchOff() returns at once when no server exists, so the session is ended on its own as
    // well.
    switchOff();
    endSession();
}

ObservableObject* CKServerController::getMasterControls() const
{
    return theMasterControls ? theMasterControls : CKPlaybackController::sharedPlaybackController();
}

UserDefaults* CKServerController::getPreferences() const
{
    return thePreferences ? thePreferences : &UserDefaults::standardUserDefaults();
}

// The pointer leads into the list and holds only until an entry is added or removed; look up again
// after anything that may disconnect.
const CKClientEntry* CKServerController::entryIn(const QList<CKClientEntry>& list, CKConnectionID connection)
{
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const CKClientEntry& e) { return e.connection() == connection; });
    return it == list.end() ? nullptr : &*it;
}

CKClientEntry* CKServerController::entryIn(QList<CKClientEntry>& list, CKConnectionID connection)
{
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const CKClientEntry& e) { return e.connection() == connection; });
    return it == list.end() ? nullptr : &*it;
}

const CKClientEntry* CKServerController::activeClient(CKConnectionID connection) const
{
    return entryIn(theActiveClients, connection);
}

const CKClientEntry* CKServerController::pendingClient(CKConnectionID connection) const
{
    return entryIn(thePendingClients, connection);
}

const CKClientEntry* CKServerController::activeClient(const QString& address) const
{
    return firstWithAddress(theActiveClients, address);
}

const CKClientEntry* CKServerController::pendingClient(const QString& address) const
{
    return firstWithAddress(thePendingClients, address);
}

std::vector<CKConnectionID> CKServerController::activeConnections() const
{
    return connectionsOf(theActiveClients);
}

QStringList CKServerController::listOfPendingClientNames() const { return namesOf(thePendingClients); }

QStringList CKServerController::listOfActiveClientNames() const { return namesOf(theActiveClients); }

void CKServerController::postStatusChange()
{
    NotificationCenter::defaultCenter().post(StatusChangeNotification);
}

// Switching ------------------------------------------------------------------------------

void CKServerController::setRemoteEnabled(bool enabled)
{
    enabled ? switchOn() : switchOff();
}

void CKServerController::switchOn()
{
    if (theServer)
        return;
    ZEPMIDINetworkSession::removeZEPMIDINetworkSessionNamed(MIDISessionName);
    UserDefaults& preferences = *getPreferences();
    // 0 when no port is kept yet, so the system chooses, say 51000, and that is kept below. If a
    // later start finds 51000 taken and gets 51200, theTakenPort is 51000 and 51200 becomes the
    // kept port.
    const uint16_t asked = keptPort();
    theServer = std::make_unique<CKRemoteServer>(this, theListeningInterface, asked);
    theServer->setConnectionAcceptedHandler([this](CKConnectionID connection, const QString&) {
        connectionAccepted(connection);
    });
    theServer->setConnectionClosedHandler([this](CKConnectionID connection, const QString&) {
        connectionClosed(connection);
    });
    theServer->setConnectionStalledHandler([this](CKConnectionID connection) {
        // Runs inside the server's checkForStalls(), which allows for it by finding each stalled
        // connection again by number.
        disconnectClients({connection}, reasons().kCKReasonServerTimeout);
    });
    if (theServer->port() == 0) {
        // theServer must still be set here, since switchOff(), called by serviceFailed(), does
        // nothing without one. It is gone on return.
        serviceFailed(theServer->listenError());
        return;
    }
    theTakenPort = theServer->portWasTaken() ? asked : 0;
    if (theServer->port() != asked)
        preferences.setInteger(theServer->port(), RemotePortKey);
    // The network MIDI session's port is chosen now, so that the user can give it to remotes
    // set up by address before any of them pairs; its sessions ask for it from then on.
    if (keptMIDIPort() == 0) {
        if (const uint16_t free = RTPMIDIResponder::freePort())
            preferences.setInteger(free, RemoteMIDIPortKey);
    }
    theUnpairedTimer.start(kKeepAliveInterval, true);
    // On before the name is announced: remotes that know the address can connect from here,
    // whatever becomes of the announcement.
    setEnabled(true);
    postStatusChange();
    theSyncService = DNSServicePublisher::create();
    // Set before publish(), so that no answer can be missed. A success clears the earlier failure,
    // which makes addressNotice() empty again.
    theSyncService->setPublishedHandler([this](const QString& name) {
        theServiceName = name;
        theAnnouncementFailure.clear();
        postStatusChange();
    });
    theSyncService->setFailedHandler([this](const Error& error) {
        // Without a name the service goes on: remotes connect by address and port.
        if (theAnnouncementFailure.isEmpty())
            qWarning("Remote service not announced by name, remotes connect by address: %s %s",
                     qPrintable(error.description()), qPrintable(error.localizedFailureReason));
        // theAnnouncementFailure doubles as the sign that the failure was logged: failures in a
        // row are logged once, until a success clears it.
        theServiceName.clear();
        theAnnouncementFailure = error.localizedFailureReason.isEmpty() ? error.description() : error.localizedFailureReason;
        postStatusChange();
    });
    theSyncService->publish(ServiceType, QString(), theServer->port());
}

QStringList CKServerController::listeningAddresses() const
{
    if (!theServer)
        return {};
    if (!theListeningInterface.isEmpty())
        return {theServer->listeningSocket()->localHost()};
    return socketaddress::reachableInterfaceAddresses();
}

uint16_t CKServerController::port() const
{
    return theServer ? theServer->port() : 0;
}

uint16_t CKServerController::keptPort() const
{
    const qint64 kept = getPreferences()->integerForKey(RemotePortKey);
    // The range is checked before the cast: 70000 would otherwise be cut to 4464 and asked for as
    // if it had been kept.
    return kept > 0 && kept <= 0xFFFF ? uint16_t(kept) : 0;
}

QString CKServerController::portNotice() const
{
    if (!theServer || theTakenPort == 0)
        return {};
    return QCoreApplication::translate("CKServerController",
                                       "Port %1, which remotes set up by address use, is taken by another program: "
                                       "the Remote service listens on port %2 now. Give those remotes the new port.")
        .arg(theTakenPort)
        .arg(theServer->port());
}

uint16_t CKServerController::keptMIDIPort() const
{
    // 65534 is accepted, with 65535 as its data port; 65535 itself reads as no port at all.
    const qint64 kept = getPreferences()->integerForKey(RemoteMIDIPortKey);
    // The data port is the one above: the control port is below the last.
    return kept > 0 && kept < 0xFFFF ? uint16_t(kept) : 0;
}

QString CKServerController::midiPortNotice() const
{
    if (keptMIDIPort() == 0)
        return {};
    // midiNetworkSessionDidStart() has replaced the kept port by then, so keptMIDIPort() gives the
    // new port and theTakenMIDIPort the old one.
    if (theServer && theTakenMIDIPort != 0)
        return QCoreApplication::translate("CKServerController",
                                           "Port %1 of the network MIDI session is taken by another program: remotes "
                                           "set up by address send their MIDI to port %2 now.")
            .arg(theTakenMIDIPort)
            .arg(keptMIDIPort());
    return QCoreApplication::translate("CKServerController",
                                       "Paired remotes fire sounds through the network MIDI session on port %1.")
        .arg(keptMIDIPort());
}

QString CKServerController::addressNotice() const
{
    if (!theServer || theAnnouncementFailure.isEmpty())
        return {};
    const QStringList addresses = listeningAddresses();
    const QString where = addresses.isEmpty()
                              ? QCoreApplication::translate("CKServerController", "this computer's network address")
                              : addresses.join(QCoreApplication::translate("CKServerController", " or "));
    return QCoreApplication::translate("CKServerController",
                                       "Remotes cannot find Clipdeck by name: %1 Connect them by address instead: "
                                       "%2, port %3.")
        .arg(theAnnouncementFailure, where)
        .arg(theServer->port());
}

void CKServerController::serviceFailed(const Error& listenError)
{
    // Made into text before switchOff(), because listenError belongs to the server that
    // switchOff() destroys.
    const QString reason = listenError.localizedFailureReason.isEmpty() ? listenError.description()
                                                                        : listenError.localizedFailureReason;
    qWarning("Remote service could not start: %s", qPrintable(reason));
    switchOff();
    CKClipdeckHost::current().presentError(
        Error(QStringLiteral("CKServerController"), 1, QCoreApplication::translate("CKServerController", "Clipdeck Remote"),
              QCoreApplication::translate("CKServerController",
                                          "Clipdeck was unable to start the Remote service: it cannot listen for "
                                          "remotes (%1).")
                  .arg(reason)));
}

void CKServerController::switchOff()
{
    if (!theServer)
        return;
    // The remotes in both lists are told why. Connections in neither list are closed without a
    // word when the server is destroyed.
    std::vector<CKConnectionID> remotes = connectionsOf(thePendingClients);
    for (CKConnectionID connection : connectionsOf(theActiveClients))
        remotes.push_back(connection);
    // Needs the server, so it comes before the reset. The sockets with their last message then
    // belong to CKClosingSockets and outlive the server. A running session ends inside this call,
    // with its last remote.
    disconnectClients(remotes, reasons().kCKReasonServerQuit);
    if (theSyncService) {
        theSyncService->stop();
        theSyncService.reset();
    }
    theUnpairedTimer.stop();
    theUnpaired = CKUnpairedConnections();
    theServer.reset();
    theTakenPort = 0;
    theTakenMIDIPort = 0;
    theServiceName.clear();
    theAnnouncementFailure.clear();
    setEnabled(false);
    postStatusChange();
}

void CKServerController::willTerminateApplication()
{
    // First, because it hands the sockets to CKClosingSockets; finishAll() can only finish those
    // it already has.
    switchOff();
    // No loop runs after this: the remotes' quit text gets its last chance now.
    CKClosingSockets::shared().finishAll();
}

// Sessions -------------------------------------------------------------------------------

void CKServerController::beginSession()
{
    CKSyncController::beginSession();
    addAllObservers();
    if (!theMidiSession) {
        theMidiSession = std::make_unique<ZEPMIDINetworkSession>(MIDISessionName, theServiceName, this, keptMIDIPort());
        // The first remote is already filed when a session begins, so its host is allowed from the
        // start.
        updateMIDISessionHosts();
    }
    if (auto* playback = qobject_cast<CKPlaybackController*>(getMasterControls())) {
        theProgressConnection = connect(playback, &CKPlaybackController::progressUpdated, this,
                                         [this, playback] { sendProgressUpdateWithSources(playback->playingSounds()); });
    }
    theChecksumTimer.start(kChecksumInterval, true);
    theKeepAliveTimer.start(kKeepAliveInterval, true);
}

void CKServerController::endSession()
{
    // disconnectClients() comes here also when only a waiting remote left and no session ran; then
    // there is nothing to undo.
    if (isActive()) {
        removeAllObservers();
        disconnect(theProgressConnection);
        theChecksumTimer.stop();
        theKeepAliveTimer.stop();
        theMidiSession.reset();
    }
    CKSyncController::endSession();
    // What was queued for the remotes of the session has nobody to go to.
    mutablePostQueue().clear();
}

void CKServerController::updateMIDISessionHosts()
{
    if (!theMidiSession)
        return;
    // Rebuilt from the active clients each time: two remotes at one address give one host, and
    // when one of them leaves, the other still keeps it allowed.
    QStringList hosts;
    for (const CKClientEntry& client : std::as_const(theActiveClients)) {
        if (std::none_of(hosts.cbegin(), hosts.cend(),
                         [&](const QString& each) { return socketaddress::sameHost(each, client.address()); }))
            hosts << client.address();
    }
    theMidiSession->setAllowedHosts(hosts);
}

void CKServerController::midiNetworkSessionDidStart(ZEPMIDINetworkSession* session)
{
    // With 5004 asked for and 5010 had, the notice names both. With nothing kept before, asked is
    // 0 and the notice speaks of no taken port.
    const uint16_t asked = keptMIDIPort();
    const uint32_t port = session->networkPort();
    if (port == asked || port == 0 || port >= 0xFFFF)
        return;
    // Another program holds the kept port: the new one is kept, and said.
    theTakenMIDIPort = asked;
    getPreferences()->setInteger(port, RemoteMIDIPortKey);
    postStatusChange();
}

void CKServerController::sendChecksumToClients()
{
    // The question also keeps remotes alive: each answer, passed or failed, renews lastSeen, and
    // killInactiveClients() closes those that stay silent too long.
    const QVariantMap checksum = P::performChecksum(performChecksumOfState());
    if (!CKRemoteTerminal::completeMessageFromDictionary(checksum)) {
        // A digest holding the separator (by chance, about once in a billion states) cannot
        // be sent. The remotes were not asked: their silence this round is no fault of theirs.
        const double now = TimeSource::currentTime();
        for (CKClientEntry& client : theActiveClients)
            client.setLastSeen(now);
        return;
    }
    postDictionary(checksum);
}

void CKServerController::killInactiveClients()
{
    const double now = TimeSource::currentTime();
    std::vector<CKConnectionID> silent;
    // An entry without a lastSeen is passed over. The numbers are collected first because
    // disconnectClients() removes entries from this list.
    for (const CKClientEntry& client : std::as_const(theActiveClients)) {
        if (client.lastSeen() && now - *client.lastSeen() > kSilenceLimit)
            silent.push_back(client.connection());
    }
    if (!silent.empty())
        disconnectClients(silent, reasons().kCKReasonServerTimeout);
}

// Posting --------------------------------------------------------------------------------

void CKServerController::postDictionary(const QVariantMap& message)
{
    CKSyncController::postDictionary(P::commitFromVote(message));
}

void CKServerController::performScheduledPostings()
{
    // Without a server or an active remote nothing is sent, yet the base class's part below still
    // runs.
    if (const std::optional<QVariantMap> outgoing = postQueue().outgoingMessage();
        outgoing && theServer && !theActiveClients.isEmpty()) {
        // sendDictionary() gives false also when just one remote is gone. The message is therefore
        // framed again as a test: taking every false for a framing failure would send the other
        // remotes the same contents twice.
        const std::vector<CKConnectionID> connections = activeConnections();
        // A composite that cannot be framed costs only the message that cut it: the others
        // go one by one.
        if (!theServer->sendDictionary(*outgoing, connections) && P::messageType(*outgoing) == P::CompositeMessage
            && !CKRemoteTerminal::completeMessageFromDictionary(*outgoing)) {
            for (const QVariantMap& message : P::unpackedMessages(*outgoing))
                theServer->sendDictionary(message, connections);
        }
    }
    CKSyncController::performScheduledPostings();
}

void CKServerController::sendProgressUpdateWithSources(const std::vector<std::shared_ptr<CKSoundSource>>& sources)
{
    if (!isActive())
        return;
    QVariantMap bundle;
    // Empty pointers are skipped and entries are filed by uuid. With no source at all an empty
    // bundle still goes out.
    for (const std::shared_ptr<CKSoundSource>& sound : sources) {
        if (sound) {
            bundle.insert(sound->uuid(),
                          CKCompleteState::progressEntry(sound->duration(), sound->currentTime(), sound->leftPeakLevel(),
                                                         sound->rightPeakLevel(), sound->leftAvgLevel(),
                                                         sound->rightAvgLevel()));
        }
    }
    postDictionary(P::progressUpdate(bundle));
}

bool CKServerController::sendTo(const QVariantMap& message, CKConnectionID connection)
{
    return theServer && theServer->sendDictionary(message, connection);
}

// Pairing --------------------------------------------------------------------------------

bool CKServerController::clientName(const QString& name, const QVariant& authenticatesWith)
{
    // The first waiting remote of that name is the one tried. Passcodes are compared as whole
    // numbers, so the text 0042 matches 42; a missing value on either side never matches.
    const auto it = std::find_if(thePendingClients.begin(), thePendingClients.end(),
                                 [&](const CKClientEntry& client) { return client.name() == name; });
    if (it == thePendingClients.end() || !it->passcode().isValid() || !authenticatesWith.isValid()
        || it->passcode().toLongLong() != authenticatesWith.toLongLong())
        return false;
    const CKClientEntry client = *it;
    thePendingClients.erase(it);
    // The waiting ends before the remote is filed: if there is no room for it, its connection then
    // closes in due time like other unpaired ones.
    theUnpaired.setWaiting(client.connection(), false);
    UserDefaults& defaults = *getPreferences();
    // The whitelist keeps identifiers, not connections, so the same remote passes
    // handleConnectRequest() without a passcode next time. An identifier already there is not
    // added again.
    QVariantList whitelist = defaults.arrayForKey(WhitelistedRemotesKey);
    if (!whitelist.contains(client.identifier())) {
        whitelist << client.identifier();
        defaults.setObject(whitelist, WhitelistedRemotesKey);
    }
    addConnectedClient(client);
    return true;
}

void CKServerController::addConnectedClient(const CKClientEntry& client)
{
    // A remote that is active already has its entry replaced where it stands, so asking again
    // takes no second place under the limit.
    CKClientEntry* filed = entryIn(theActiveClients, client.connection());
    if (!filed) {
        // A fourth remote stays unpaired, and its connection closes when its time is up.
        if (theActiveClients.size() >= kMaximumActiveClients)
            return;
        theUnpaired.forget(client.connection());
        // One that waited for its passcode and came in by the whitelist meanwhile waits no more.
        thePendingClients.removeIf([&](const CKClientEntry& c) { return c.connection() == client.connection(); });
        theActiveClients << client;
        filed = &theActiveClients.last();
    } else {
        *filed = client;
    }
    // Starts the silence clock: without it killInactiveClients() would pass this entry over until
    // the remote's first answer.
    filed->setLastSeen(TimeSource::currentTime());
    // The network MIDI session lets the remote in before the remote hears that it is paired:
    // the driver takes the session's settings (starting the first remote's session) on the
    // main loop's next pass, before the answer below is written, so an invitation sent the
    // moment the answer arrives finds the session listening and is accepted.
    if (!isActive())
        beginSession();
    // beginSession() does this for the first remote only; those that join a running session get
    // their host allowed here.
    updateMIDISessionHosts();
    const CKClipdeckParent* parent = getClipdeckParent();
    const std::optional<std::size_t> selected = parent ? parent->selectedClipdeckIndex() : std::nullopt;
    // The answer carries the complete state, so the remote starts in step and can follow the
    // changes posted from then on.
    sendTo(P::connectAccept(selected ? qint64(*selected) : P::SelectedCKNotFound, completeState()), client.connection());
    postStatusChange();
}

void CKServerController::deauthorizeAllRemotes()
{
    // Taken away first, so that a remote connecting again meets the passcode challenge. Waiting
    // remotes stay in their list.
    getPreferences()->removeObjectForKey(WhitelistedRemotesKey);
    disconnectClients(activeConnections(), reasons().kCKReasonServerDeauth);
}

void CKServerController::disconnectClients(const std::vector<CKConnectionID>& connections,
                                           const std::optional<QString>& withReason)
{
    if (connections.empty())
        return;
    for (CKConnectionID connection : connections) {
        // removeConnection() calls no handler, so the client lists must be put right below.
        // Entries are removed even if the server no longer knows the connection.
        if (theServer)
            theServer->removeConnection(connection, withReason);
        theUnpaired.forget(connection);
    }
    const auto leaving = [&](const CKClientEntry& client) {
        return std::find(connections.begin(), connections.end(), client.connection()) != connections.end();
    };
    theActiveClients.removeIf(leaving);
    thePendingClients.removeIf(leaving);
    if (theActiveClients.isEmpty())
        endSession();
    updateMIDISessionHosts();
    postStatusChange();
}

// Receiving ------------------------------------------------------------------------------

void CKServerController::dictionaryReceived(const std::optional<QVariantMap>& dictionary, const QString& fromHost,
                                            CKConnectionID fromConnection)
{
    if (!dictionary)
        return;
    const QString type = P::messageType(*dictionary);
    // The outer type counts: a composite from an unpaired connection is dropped whole, even if it
    // holds a connect request.
    if (!entryIn(theActiveClients, fromConnection) && !isConnectionMessage(type))
        return;
    // Marks the connection as one that has asked to pair, so that closeOverdueConnections() tells
    // it of a timeout instead of closing it in silence.
    if (type == P::ConnectRequest || type == P::ConnectVerify)
        theUnpaired.introduced(fromConnection);
    const QDateTime received = P::dateThatTravels(QDateTime::currentDateTimeUtc());
    for (QVariantMap message : P::unpackedMessages(*dictionary)) {
        // Set here over anything the remote sent under these keys. The messages of one composite
        // share one date.
        message.insert(P::ExternalHostKey, fromHost);
        message.insert(P::ReceivedDateKey, received);
        queueForHandling(message, fromConnection);
    }
}

void CKServerController::handleDictionary(const QVariantMap& message, CKConnectionID connection)
{
    ExternalChangeScope scope([this](bool handling) { setHandlingAnExternalChange(handling); });
    const QString type = P::messageType(message);
    // The sender may have been closed since its message arrived.
    CKClientEntry* client = entryIn(theActiveClients, connection);
    // Past this test client is null only for connection messages, so the branches for the other
    // types use it without asking. The pointer dies with the entry when the remote is
    // disconnected.
    if (!client && !isConnectionMessage(type))
        return;
    const double now = TimeSource::currentTime();
    if (type == P::VoteIncChange) {
        client->setLastSeen(now);
        handleVote(message, connection);
    } else if (type == P::ChecksumPassed) {
        client->setLastSeen(now);
    } else if (type == P::ChecksumFailed) {
        client->setLastSeen(now);
        handleChecksumFailed(*client);
    } else if (type == P::LoadClipdeck) {
        client->setLastSeen(now);
        if (CKClipdeckParent* parent = getClipdeckParent()) {
            // Flushed for each load message, before the clipdeck is looked up; a uuid that is not
            // text, or that finds nothing, ends the work there.
            parent->flushCache();
            const QVariant uuid = message.value(P::LoadClipdeckUUIDKey);
            if (uuid.typeId() == QMetaType::QString) {
                if (const std::shared_ptr<CKClipdeck> clipdeck = findClipdeck(uuid.toString()))
                    parent->loadEditorsOfClipdeck(clipdeck);
            }
        }
    } else if (type == P::ConnectRequest) {
        handleConnectRequest(message, connection);
    } else if (type == P::ConnectVerify) {
        handleConnectVerify(message, connection);
    } else if (type == P::CloseConnection) {
        disconnectClients({connection}, std::nullopt);
    }
}

void CKServerController::handleVote(const QVariantMap& message, CKConnectionID connection)
{
    std::optional<QVariantMap> applied;
    try {
        applied = applyIncrementalChange(message);
    } catch (const CKRemoteException& exception) {
        qWarning("Remote vote refused: %s", exception.what());
    }
    // An applied vote goes to all active remotes, the sender included, who learns of the success
    // that way; a failure is told to the sender alone.
    if (applied)
        postDictionary(*applied);
    else
        sendTo(P::voteIncChangeFail(), connection);
}

void CKServerController::handleChecksumFailed(CKClientEntry& client)
{
    std::vector<double>& failures = client.checksumFailureDates();
    failures.push_back(TimeSource::currentTime());
    // Failures at 10, 40 and 70 s span 60: if that is within the window the remote is closed,
    // otherwise 10 is dropped and 40 and 70 wait for the next. The list thus never holds more than
    // two between calls.
    if (failures.size() >= 3) {
        if (failures.back() - failures.front() <= kChecksumFailureWindow) {
            disconnectClients({client.connection()}, reasons().kCKReasonNetworkFail);
            // client was a reference into the list that disconnectClients() has just shortened, so
            // it must not be used again.
            return;
        }
        failures.erase(failures.begin());
    }
    sendTo(P::completeUpdate(completeState()), client.connection());
}

void CKServerController::handleConnectRequest(const QVariantMap& message, CKConnectionID connection)
{
    const QString host = message.value(P::ExternalHostKey).toString();
    const QVariant version = message.value(P::RemoteVersionKey);
    // The version must be text and match exactly. This comes before the whitelist, so a known
    // remote with another version is refused too.
    if (version.typeId() != QMetaType::QString || version.toString() != P::ProtocolVersion) {
        qWarning("Remote connection from %s denied: %s", qPrintable(host), qPrintable(P::versionMismatchText(version)));
        disconnectClients({connection}, reasons().kCKReasonIncompatible);
        return;
    }
    const QVariant identifier = message.value(P::ClientIdentifierKey);
    const QVariant name = message.value(P::ClientHostNameKey);
    // Without both texts the whitelist is not even asked, and the remote gets the challenge like
    // an unknown one.
    const bool named = identifier.typeId() == QMetaType::QString && name.typeId() == QMetaType::QString;
    if (named && getPreferences()->arrayForKey(WhitelistedRemotesKey).contains(identifier.toString()))
        addConnectedClient(CKClientEntry(connection, host, name.toString(), identifier.toString()));
    else
        sendTo(P::connectChallenge(), connection);
}

void CKServerController::handleConnectVerify(const QVariantMap& message, CKConnectionID connection)
{
    const QVariant identifier = message.value(P::ClientIdentifierKey);
    const QVariant name = message.value(P::ClientHostNameKey);
    const QVariant passcode = message.value(P::PasscodeKey);
    // A malformed request, or one from a remote already active, is dropped without an answer.
    if (identifier.typeId() != QMetaType::QString || name.typeId() != QMetaType::QString
        || !P::valueHasType(passcode, P::MirroredType::Number) || entryIn(theActiveClients, connection))
        return;
    // An earlier request of the same connection goes before the count, so that asking again never
    // pushes out another remote. The new entry then counts as the newest.
    thePendingClients.removeIf([&](const CKClientEntry& client) { return client.connection() == connection; });
    if (thePendingClients.size() >= kMaximumPendingClients) {
        // The oldest gives way; its connection closes when its time is up.
        theUnpaired.setWaiting(thePendingClients.first().connection(), false);
        thePendingClients.removeFirst();
    }
    CKClientEntry entry(connection, message.value(P::ExternalHostKey).toString(), name.toString(), identifier.toString());
    // The passcode is the one the remote sent; clientName() compares it with the one it is given.
    entry.setPasscode(passcode);
    thePendingClients << entry;
    theUnpaired.setWaiting(connection, true);
    postStatusChange();
}

// Connections that are not paired --------------------------------------------------------

void CKServerController::connectionAccepted(CKConnectionID connection)
{
    if (theUnpaired.accepted(connection, TimeSource::currentTime()))
        return;
    // Closed once the socket class has finished accepting it.
    mainthread::post([connection, controller = QPointer<CKServerController>(this)] {
        // By now the controller may be destroyed or the service switched off. If another server
        // runs, the number is unknown to it and nothing happens.
        if (controller && controller->theServer)
            controller->theServer->removeConnection(connection, std::nullopt);
    });
}

void CKServerController::closeOverdueConnections()
{
    // Both disconnectClients() calls below return at once on an empty list, so a round with
    // nothing overdue posts no status change.
    std::vector<CKConnectionID> silent, unpaired;
    for (const CKUnpairedConnections::Overdue& overdue : theUnpaired.takeOverdue(TimeSource::currentTime()))
        (overdue.introduced ? unpaired : silent).push_back(overdue.connection);
    // One that never said a word hears none; one that asked to pair is told it timed out.
    disconnectClients(silent, std::nullopt);
    disconnectClients(unpaired, reasons().kCKReasonServerTimeout);
}

void CKServerController::connectionClosed(CKConnectionID connection)
{
    // Runs later: the server may be in the middle of its own work on the list.
    mainthread::post([controller = QPointer<CKServerController>(this), connection] {
        if (!controller || !controller->theServer)
            return;
        // A remote whose connection has gone can never be reached again: it leaves the lists.
        controller->theUnpaired.forget(connection);
        const auto gone = [&](const CKClientEntry& c) { return c.connection() == connection; };
        // The sum runs both removals; with || the second would be skipped after a hit in the
        // first.
        const bool wasKnown = controller->thePendingClients.removeIf(gone) + controller->theActiveClients.removeIf(gone) > 0;
        if (!wasKnown)
            return;
        if (controller->theActiveClients.isEmpty())
            controller->endSession();
        controller->updateMIDISessionHosts();
        controller->postStatusChange();
    });
}

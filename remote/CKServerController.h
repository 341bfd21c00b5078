#pragma once
// The program's end of the remote protocol: publishes the service by DNS-SD
// ("_zep-clipdeck._tcp"), accepts remotes, pairs them by passcode or by the whitelist of
// remotes once paired ("WhitelistedRemotes"), keeps at most three paired, runs a session
// while any is (posting every 0.05 s, a checksum every 8 s, a keep-alive check every second,
// the network MIDI session "Clipdeck"), handles what remotes send and closes them with a
// reason text (CKCloseReasons).
//
// A remote is its connection (CKConnectionID): connected -> waiting (after "ConnectVerify")
// -> paired (the right passcode typed, or a whitelisted "ConnectRequest") -> closed. Every
// answer, vote, checksum answer and close belongs to the connection it came on; the peer's
// address is only shown and relayed ("ExternalHost"). Two remotes behind one address pair
// and work side by side, and nothing on a paired remote's address can speak for it.
//
// The service listens on the port kept under "RemotePort" in the preferences when it is free
// (the first start keeps the one the system chose), so remotes set up by address find it
// again; when another program holds it, the system chooses a new one, which is kept and told
// (portNotice()). The network MIDI session keeps its control port likewise, under
// "RemoteMIDIPort" (chosen when the service is first switched on, so that it can be told
// before any remote pairs; midiPortNotice()), and lets only peers on the addresses of paired
// remotes join: a remote pairs over its connection before it may fire a sound.
//
// Guards against bad or stalled peers, beside the server's own limits (CKRemoteServer):
//  - a connection is paired within CKUnpairedConnections::kPairingLimit seconds of its accept
//    or closed, whatever it sends; at most CKUnpairedConnections::kMaximumStrangers
//    connections that are neither paired nor waiting stay open, more are closed at once;
//  - a connection that stopped reading (CKRemoteServer::kStallLimit) is closed with the
//    time-out text;
//  - only the connection messages pass from a connection that is not paired, also when it
//    was paired a moment ago (handling checks the sender again);
//  - a vote that is not a well-formed modify of a mirrored property, in a form the model
//    keeps, is refused.
//
// "NotificationStatusChange" (no object) is posted whenever the service or the set of
// remotes changes. Times (lastSeen, failures, silence) are on TimeSource's clock.
//
// Main thread only. The program uses the one sharedSyncController(); tests make their own and
// give it a model (setMasterControls, setPreferences, setClipdeckParent) and a listening
// interface ("localhost").

#include "platform/Error.h"
#include "remote/CKClientEntry.h"
#include "remote/CKSyncController.h"
#include "remote/CKUnpairedConnections.h"
#include "remote/ZEPMIDINetworkSession.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class AsyncSocket;
class CKRemoteServer;
class CKSoundSource;
class DNSServicePublisher;

class CKServerController : public CKSyncController, public ZEPMIDINetworkSessionDelegate {
    Q_OBJECT
public:
    static inline const QString StatusChangeNotification = QStringLiteral("NotificationStatusChange");
    static inline const QString ServiceType = QStringLiteral("_zep-clipdeck._tcp.");
    static inline const QString MIDISessionName = QStringLiteral("Clipdeck");
    static inline const QString WhitelistedRemotesKey = QStringLiteral("WhitelistedRemotes");
    static inline const QString RemotePortKey = QStringLiteral("RemotePort");
    static inline const QString RemoteMIDIPortKey = QStringLiteral("RemoteMIDIPort");
    static constexpr qsizetype kMaximumActiveClients = 3;
    static constexpr qsizetype kMaximumPendingClients = 3;
    static constexpr double kChecksumInterval = 8.0;
    static constexpr double kKeepAliveInterval = 1.0;
    static constexpr double kSilenceLimit = 15.0;
    static constexpr double kChecksumFailureWindow = 60.0;

    // The program's controller, made on first use.
    static CKServerController* sharedSyncController();

    CKServerController();
    ~CKServerController() override;

    // Where the server listens: every interface unless set ("localhost" in tests).
    void setListeningInterface(const QString& interface) { theListeningInterface = interface; }
    // The model; unset, the shared playback controller, the standard user defaults and no
    // boards.
    void setMasterControls(ObservableObject* controls) { theMasterControls = controls; }
    void setPreferences(UserDefaults* preferences) { thePreferences = preferences; }
    void setClipdeckParent(CKClipdeckParent* parent) { theClipdeckParent = parent; }

    // Switches the service on (listening, and publishing its name) or off (closing every
    // paired and waiting remote with the quit text). The service is on once it listens;
    // remotes that cannot find it by name connect by address and port. A publication that
    // fails (no Avahi daemon, as in containers and on many desktops) is logged once per
    // switching on and leaves the service on, only nameless (addressNotice() says so); a
    // server that cannot listen releases the service, shows one error with the reason, and
    // leaves the service off.
    void setRemoteEnabled(bool enabled);

    // Why remotes cannot find the running service by name ("The Avahi daemon is not
    // running."); empty while it is published, being published, or off.
    const QString& announcementFailure() const { return theAnnouncementFailure; }
    // The port the service listens on; 0 while off.
    uint16_t port() const;
    // The port kept for the next start (the one the service last listened on); 0 when none.
    uint16_t keptPort() const;
    // For the user, when the kept port was taken and remotes set up by address must be given
    // the new one: which it was and which it is now. Empty otherwise.
    QString portNotice() const;
    // The network MIDI session's control port kept for its sessions (its data port is the one
    // above); 0 when none is kept yet.
    uint16_t keptMIDIPort() const;
    // For the user: the port remotes set up by address send their MIDI to, and, when the kept
    // one was taken, which it was. Empty while there is none to tell.
    QString midiPortNotice() const;
    // The addresses a remote can type to reach the service: the one it listens on when given
    // an interface, else this machine's reachable addresses. Empty while off.
    QStringList listeningAddresses() const;
    // For the user, while the service runs but cannot be found by name: that, why, and the
    // address(es) and port to type in the remote instead. Empty otherwise.
    QString addressNotice() const;

    QStringList listOfPendingClientNames() const;
    QStringList listOfActiveClientNames() const;
    QStringList listOfAllClientNames() const { return listOfPendingClientNames() + listOfActiveClientNames(); }
    // The remotes, in the order they were filed.
    const QList<CKClientEntry>& pendingClients() const { return thePendingClients; }
    const QList<CKClientEntry>& activeClients() const { return theActiveClients; }

    // True when the first waiting remote named name showed passcode; pairs it.
    bool clientName(const QString& name, const QVariant& authenticatesWith);
    // The progress of the playing sounds, for every paired remote (only in a session).
    void sendProgressUpdateWithSources(const std::vector<std::shared_ptr<CKSoundSource>>& sources);
    // Forgets the whitelist and closes every paired remote; waiting ones stay.
    void deauthorizeAllRemotes();

    void addConnectedClient(const CKClientEntry& client);
    // Closes these connections (sending reason first when given) and forgets their remotes.
    void disconnectClients(const std::vector<CKConnectionID>& connections, const std::optional<QString>& withReason);
    void sendChecksumToClients();
    void killInactiveClients();
    void willTerminateApplication();
    // ZEPMIDINetworkSessionDelegate: keeps the port the session got.
    void midiNetworkSessionDidStart(ZEPMIDINetworkSession* session) override;

    // CKSyncController
    void beginSession() override;
    void endSession() override;
    void postDictionary(const QVariantMap& message) override;
    void performScheduledPostings() override;
    ObservableObject* getMasterControls() const override;
    UserDefaults* getPreferences() const override;
    CKClipdeckParent* getClipdeckParent() const override { return theClipdeckParent; }
    void dictionaryReceived(const std::optional<QVariantMap>& dictionary, const QString& fromHost,
                            CKConnectionID fromConnection) override;

    CKRemoteServer* server() const { return theServer.get(); }
    const QString& serviceName() const { return theServiceName; }
    DNSServicePublisher* syncService() const { return theSyncService.get(); }
    ZEPMIDINetworkSession* midiSession() const { return theMidiSession.get(); }
    const Timer& checksumTimer() const { return theChecksumTimer; }
    const Timer& keepAliveTimer() const { return theKeepAliveTimer; }
    const CKClientEntry* activeClient(CKConnectionID connection) const;
    const CKClientEntry* pendingClient(CKConnectionID connection) const;
    // The first entry whose remote's address is address: for people and tests only, since
    // several remotes may share one.
    const CKClientEntry* activeClient(const QString& address) const;
    const CKClientEntry* pendingClient(const QString& address) const;
    const CKUnpairedConnections& unpairedConnections() const { return theUnpaired; }

protected:
    void handleDictionary(const QVariantMap& message, CKConnectionID connection) override;

private:
    void switchOn();
    void switchOff();
    // Drops server, service and name when the server cannot listen; says so, with the
    // reason, once per switching on.
    void serviceFailed(const Error& listenError);
    void postStatusChange();

    void handleVote(const QVariantMap& message, CKConnectionID connection);
    void handleChecksumFailed(CKClientEntry& client);
    void handleConnectRequest(const QVariantMap& message, CKConnectionID connection);
    void handleConnectVerify(const QVariantMap& message, CKConnectionID connection);
    bool sendTo(const QVariantMap& message, CKConnectionID connection);
    std::vector<CKConnectionID> activeConnections() const;

    // The session lets in the peers of the paired remotes' addresses, and no others.
    void updateMIDISessionHosts();

    void connectionAccepted(CKConnectionID connection);
    void connectionClosed(CKConnectionID connection);
    void closeOverdueConnections();

    static CKClientEntry* entryIn(QList<CKClientEntry>& list, CKConnectionID connection);
    static const CKClientEntry* entryIn(const QList<CKClientEntry>& list, CKConnectionID connection);

    QString theListeningInterface;
    ObservableObject* theMasterControls = nullptr;
    UserDefaults* thePreferences = nullptr;
    CKClipdeckParent* theClipdeckParent = nullptr;

    std::unique_ptr<CKRemoteServer> theServer;
    // The kept port the server could not have this time (0: none).
    uint16_t theTakenPort = 0;
    // The kept network MIDI port a session could not have (0: none).
    uint16_t theTakenMIDIPort = 0;
    QString theServiceName;
    QString theAnnouncementFailure;
    std::unique_ptr<DNSServicePublisher> theSyncService;
    std::unique_ptr<ZEPMIDINetworkSession> theMidiSession;
    // In the order they were filed: the oldest waiting remote gives way first.
    QList<CKClientEntry> theActiveClients;
    QList<CKClientEntry> thePendingClients;
    CKUnpairedConnections theUnpaired;
    Timer theChecksumTimer;
    Timer theKeepAliveTimer;
    Timer theUnpairedTimer;
    QMetaObject::Connection theProgressConnection;
};

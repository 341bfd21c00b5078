/*
 * Binds two UDP sockets per address family and serves them from a single thread that waits in
 * poll(). Each datagram read goes to Session::handleDatagram(), which sorts session messages
 * (joining, leaving, clock) from MIDI and passes the MIDI to the decoder of the participant that
 * sent it. After each round of reading, keepUp() drops participants, sends feedback that is due
 * and sets the next wait. The participant list belongs to that thread; other threads see a copied
 * snapshot, the atomic counters and the join policy. start() must set up the session before the
 * thread begins, and stop() joins the thread before tearing it down.
 */
#include "platform/netmidi/RTPMIDIResponder.h"

#include "platform/TimeSource.h"
#include "platform/network/SocketAddress.h"
#include "platform/netmidi/RTPMIDISessionMessage.h"
#include "platform/ThreadName.h"

#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The values index the second dimension of Session::sockets, and run() counts from Control to
// Data, so they must stay 0 and 1.
enum Channel { Control = 0, Data = 1 };

// UDP's 16-bit length field keeps a datagram below this size, so recvfrom() never cuts one short.
constexpr size_t kLargestDatagram = 65536;
// Datagrams read from one socket before the others get their turn.
constexpr int kReadsPerWake = 64;

// A peer's socket address as recvfrom() filled it in. length is the part of the storage in use,
// which differs between IPv4 and IPv6.
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;

    int family() const { return address.ss_family; }

    // Compares addresses without ports, because a peer's control and data sockets have different
    // ports on one host. Endpoints of different families never match.
    bool sameHost(const Endpoint& other) const
    {
        if (family() != other.family())
            return false;
        if (family() == AF_INET)
            return reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr ==
                   reinterpret_cast<const sockaddr_in&>(other.address).sin_addr.s_addr;
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(other.address).sin6_addr, sizeof(in6_addr)) == 0;
    }

    // Same host and same port. Ports are compared in network byte order on both sides, so no
    // conversion is needed.
    bool operator==(const Endpoint& other) const
    {
        if (!sameHost(other))
            return false;
        return family() == AF_INET ? reinterpret_cast<const sockaddr_in&>(address).sin_port ==
                                         reinterpret_cast<const sockaddr_in&>(other.address).sin_port
                                   : reinterpret_cast<const sockaddr_in6&>(address).sin6_port ==
                                         reinterpret_cast<const sockaddr_in6&>(other.address).sin6_port;
    }

    // Copies only the bytes in use, not the whole sockaddr_storage.
    QByteArray record() const { return QByteArray(reinterpret_cast<const char*>(&address), int(length)); }
};

// Reads errno, so call it before another system call can overwrite the error.
QString systemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A non-blocking UDP socket bound to port on every address of family; -1 with errno set.
int bindUDP(int family, uint16_t port)
{
    const int descriptor = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    int bound = -1;
    if (family == AF_INET6) {
        // A dual-stack IPv6 socket can claim the IPv4 port as well, and would then collide with
        // the IPv4 socket that bindPorts() already holds on this number.
        const int only = 1; // IPv4 has sockets of its own on the same port
        ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(port);
        bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&any), sizeof any);
    } else {
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(port);
        bound = ::bind(descriptor, reinterpret_cast<sockaddr*>(&any), sizeof any);
    }
    if (bound != 0) {
        // close() may change errno, and bindPorts() decides by errno whether a failed IPv6 bind
        // matters.
        const int saved = errno;
        ::close(descriptor);
        errno = saved;
        return -1;
    }
    return descriptor;
}

// The port in host byte order, or 0 when it can't be read. It is how bindPorts() learns which port
// the system chose when it asked for port 0.
uint16_t boundPort(int descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<sockaddr_in&>(address).sin_port);
}

} // namespace

// Sockets and participants of one run. Once start() has launched the thread, only that thread
// touches it until stop() has joined the thread, so its members need no lock.
struct RTPMIDIResponder::Session {
    // One peer, created when its invitation on the control port is accepted. It can send MIDI only
    // after the data port invitation has set joinedData.
    struct Member {
        uint32_t ssrc = 0;
        // The token of the peer's latest accepted invitation, sent back in the BY that ends its
        // membership.
        uint32_t token = 0;
        QString name;
        Endpoint control;
        Endpoint data;
        bool joinedData = false;
        double lastHeard = 0;
        // So far in the past that the first MIDI datagram is acknowledged at once, whatever the
        // clock reads.
        double lastFeedback = -1e300;
        // MIDI has arrived that no receiver feedback has acknowledged yet.
        bool feedbackDue = false;
        uint16_t lastSequence = 0;
        RTPMIDIDatagramDecoder decoder;
    };

    // sockets[family index][channel]: family index 0 IPv4, 1 IPv6; -1 where missing.
    int sockets[2][2] = {{-1, -1}, {-1, -1}};
    uint16_t port = 0; // the control port bound
    // Held by pointer, so a Member* stays valid when the vector grows.
    std::vector<std::unique_ptr<Member>> members;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kLargestDatagram);
    // Null until start() sets it. The destructor must not use it, since bindPorts() and freePort()
    // destroy sessions that never had an owner.
    RTPMIDIResponder* owner = nullptr;

    // Also closes a half-bound set of sockets, which is how bindPorts() gives up an attempt: it
    // lets the session go out of scope.
    ~Session()
    {
        for (auto& family : sockets) {
            for (int& descriptor : family) {
                if (descriptor >= 0)
                    ::close(descriptor);
                descriptor = -1;
            }
        }
    }

    int socketFor(int family, Channel channel) const { return sockets[family == AF_INET6 ? 1 : 0][channel]; }

    void send(int family, Channel channel, const Endpoint& to, const RTPMIDISessionMessage& message)
    {
        const int descriptor = socketFor(family, channel);
        // Without IPv6 on the machine its two descriptors stay -1.
        if (descriptor < 0)
            return;
        const std::vector<uint8_t> datagram = message.encode();
        // A full send buffer loses the message, as the network may: never wait here.
        ::sendto(descriptor, datagram.data(), datagram.size(), MSG_DONTWAIT,
                 reinterpret_cast<const sockaddr*>(&to.address), to.length);
    }

    QByteArray ourName() const { return owner->networkName_.toUtf8(); }

    Member* find(uint32_t ssrc)
    {
        for (auto& member : members) {
            if (member->ssrc == ssrc)
                return member.get();
        }
        return nullptr;
    }

    void remove(uint32_t ssrc)
    {
        members.erase(std::remove_if(members.begin(), members.end(), [ssrc](const auto& m) { return m->ssrc == ssrc; }),
                      members.end());
        publish();
    }

    // Gives participants() a fresh copy. The copy is built before the lock is taken, so readers
    // hold up this thread only for the move. Call it after each change to the members or to the
    // fields copied here.
    void publish()
    {
        std::vector<Participant> snapshot;
        for (const auto& member : members)
            snapshot.push_back({member->ssrc, member->name, member->control.record(),
                                member->joinedData ? member->data.record() : QByteArray()});
        std::lock_guard lock(owner->snapshotMutex_);
        owner->snapshot_ = std::move(snapshot);
    }

    // Replies on the channel the invitation came to, so the peer sees the answer come from the
    // port it wrote to.
    void answer(Channel channel, const Endpoint& from, RTPMIDISessionMessage::Command command, uint32_t token)
    {
        send(from.family(), channel, from, RTPMIDISessionMessage::exchange(command, token, owner->ssrc_, ourName()));
    }

    // Handles both steps of joining. A refusal returns early and leaves the members as they were;
    // every accepted case falls through to the shared lines at the end, which store the token and
    // name, answer and publish.
    void handleInvitation(Channel channel, const RTPMIDISessionMessage& message, const Endpoint& from, double now)
    {
        if (message.version != RTPMIDISessionMessage::kProtocolVersion) {
            answer(channel, from, RTPMIDISessionMessage::Refuse, message.token);
            return;
        }
        Member* member = find(message.ssrc);
        if (channel == Data) {
            // The data step needs a member that the control step created, from the same host. The
            // ports will differ, so only the host is compared.
            if (!member || !member->control.sameHost(from)) {
                answer(channel, from, RTPMIDISessionMessage::Refuse, message.token);
                return;
            }
            member->data = from;
            member->joinedData = true;
            // The peer may start again at any sequence number. Without the reset, the decoder
            // could take its first datagrams for late ones and drop them.
            member->decoder.reset();
        } else if (member) {
            // An SSRC that another host holds, or a host no longer let in.
            if (!member->control.sameHost(from) || !admits(from)) {
                answer(channel, from, RTPMIDISessionMessage::Refuse, message.token);
                return;
            }
            member->control = from;
            // Joining anew starts over: the old data address stays stored but is ignored, and MIDI
            // is refused until the peer also repeats its data port invitation.
            member->joinedData = false;
            member->decoder.reset();
        } else {
            // Only a new SSRC is held to the limit. With 16 members a 17th peer gets NO, while a
            // member joining again took the branch above.
            if (!admits(from) || members.size() >= kMaxParticipants) {
                answer(channel, from, RTPMIDISessionMessage::Refuse, message.token);
                return;
            }
            members.push_back(std::make_unique<Member>());
            member = members.back().get();
            member->ssrc = message.ssrc;
            member->control = from;
        }
        member->token = message.token;
        member->name = QString::fromUtf8(message.name);
        member->lastHeard = now;
        answer(channel, from, RTPMIDISessionMessage::Accept, message.token);
        publish();
    }

    // Whether the join policy lets a peer on from's host in.
    bool admits(const Endpoint& from) const
    {
        switch (owner->joinPolicy_.load()) {
        case kJoinPolicyAnyone:
            return true;
        case kJoinPolicyAllowedHosts: {
            // A host is known by its address, not by how its text is written.
            const std::optional<QString> host = socketaddress::host(from.record());
            // A copy taken under the lock, so the comparisons below run without holding it.
            const QStringList allowed = owner->allowedHosts();
            return host && std::any_of(allowed.begin(), allowed.end(),
                                       [&](const QString& each) { return socketaddress::sameHost(*host, each); });
        }
        default:
            return false;
        }
    }

    // The participant that sent a datagram from from, or null.
    Member* sender(uint32_t ssrc, const Endpoint& from)
    {
        // Knowing the SSRC is not enough: the datagram must come from the host that joined with
        // it. The port is left out, so a peer may send from its control or its data port.
        Member* member = find(ssrc);
        return member && member->control.sameHost(from) ? member : nullptr;
    }

    void handleSessionMessage(Channel channel, const RTPMIDISessionMessage& message, const Endpoint& from, double now)
    {
        switch (message.command) {
        case RTPMIDISessionMessage::Invitation:
            handleInvitation(channel, message, from, now);
            return;
        case RTPMIDISessionMessage::Bye:
            if (sender(message.ssrc, from))
                remove(message.ssrc);
            return;
        case RTPMIDISessionMessage::ClockSync:
            if (Member* member = sender(message.ssrc, from)) {
                member->lastHeard = now;
                // Only count 0 asks for an answer; other counts just show that the peer is alive.
                if (message.count == 0)
                    send(from.family(), channel, from,
                         RTPMIDISessionMessage::clockSync(owner->ssrc_, 1, message.stamps[0], clockStamp(now), 0));
            }
            return;
        case RTPMIDISessionMessage::ReceiverFeedback:
            if (Member* member = sender(message.ssrc, from))
                member->lastHeard = now;
            return;
        case RTPMIDISessionMessage::Accept:
        case RTPMIDISessionMessage::Refuse:
            return; // we invite nobody
        }
    }

    void handleMIDI(const uint8_t* datagram, size_t length, const Endpoint& from, double now)
    {
        RTPMIDIDatagramDecoder::Header header;
        Member* member = nullptr;
        if (RTPMIDIDatagramDecoder::readHeader(datagram, length, &header)) {
            member = find(header.ssrc);
            // Stricter than sender(): MIDI must come from the exact address and port that joined
            // the data port, and only after that step is complete.
            if (member && !(member->joinedData && member->data == from))
                member = nullptr;
        }
        if (!member) {
            owner->refused_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Set before decoding, so a stale or malformed datagram still counts as a sign of life.
        member->lastHeard = now;
        // Calls the handler on this thread for each complete message, so a slow handler delays all
        // participants. A malformed datagram may have delivered messages before its fault, yet it
        // counts as refused.
        const auto result = member->decoder.decode(datagram, length, owner->deliver_);
        (result == RTPMIDIDatagramDecoder::Result::Decoded ? owner->decoded_ : owner->refused_)
            .fetch_add(1, std::memory_order_relaxed);
        // A stale datagram must not set lastSequence, or the feedback would report an older number
        // than one already received.
        if (result != RTPMIDIDatagramDecoder::Result::Stale) {
            member->lastSequence = header.sequence;
            member->feedbackDue = true;
            sendFeedbackIfDue(*member, now);
        }
    }

    // Limits feedback to one per kFeedbackInterval and participant. With feedback sent at 10.0 s
    // and MIDI arriving at 10.4 s, nothing goes out yet; feedbackDue stays set, keepUp() asks for
    // a wait of about 0.6 s, and the feedback leaves at about 11.0 s with the newest sequence
    // number.
    void sendFeedbackIfDue(Member& member, double now)
    {
        if (!member.feedbackDue || now - member.lastFeedback < kFeedbackInterval)
            return;
        member.feedbackDue = false;
        member.lastFeedback = now;
        send(member.control.family(), Control, member.control,
             RTPMIDISessionMessage::receiverFeedback(owner->ssrc_, member.lastSequence));
    }

    void handleDatagram(Channel channel, const uint8_t* datagram, size_t length, const Endpoint& from, double now)
    {
        if (RTPMIDISessionMessage::isSessionDatagram(datagram, length)) {
            // A datagram that looks like a session message but doesn't parse is counted as refused
            // and gets no answer.
            if (const auto message = RTPMIDISessionMessage::parse(datagram, length))
                handleSessionMessage(channel, *message, from, now);
            else
                owner->refused_.fetch_add(1, std::memory_order_relaxed);
        } else if (channel == Data) {
            handleMIDI(datagram, length, from, now);
        } else {
            owner->refused_.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Silent participants go; feedback that came due goes out. Answers the seconds until
    // something is due again.
    double keepUp(double now)
    {
        const size_t before = members.size();
        // A participant dropped is told so, whatever the reason: one that went on sending
        // into a session that no longer hears it would never learn why its presses go nowhere.
        // A host taken off the list of those let in takes its participants with it.
        const bool byHost = owner->joinPolicy_.load() == kJoinPolicyAllowedHosts;
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [&](const auto& m) {
                                         // A silence of exactly kSilenceLimit still passes. The
                                         // host is checked only under kJoinPolicyAllowedHosts, so
                                         // switching to a policy that refuses everyone keeps the
                                         // present participants.
                                         if (now - m->lastHeard <= kSilenceLimit && (!byHost || admits(m->control)))
                                             return false;
                                         // Must run while the member still exists, as the message
                                         // needs its address and token. remove_if tests each
                                         // element once, so each one dropped gets a single BY.
                                         sayGoodbye(*m);
                                         return true;
                                     }),
                      members.end());
        if (members.size() != before)
            publish();
        // The longest wait, which bounds how late silence or a changed host list is noticed when
        // no datagram arrives.
        double next = 1.0;
        for (auto& member : members) {
            sendFeedbackIfDue(*member, now);
            // The floor of 1 ms keeps the wait positive even when the due time has just passed, so
            // poll() doesn't spin.
            if (member->feedbackDue)
                next = std::min(next, std::max(0.001, member->lastFeedback + kFeedbackInterval - now));
        }
        return next;
    }

    void sayGoodbye(const Member& member)
    {
        send(member.control.family(), Control, member.control,
             RTPMIDISessionMessage::exchange(RTPMIDISessionMessage::Bye, member.token, owner->ssrc_));
    }

    // Runs once as the thread ends. Publishing the empty list makes participants() return nothing
    // after stop().
    void sayGoodbye()
    {
        for (const auto& member : members)
            sayGoodbye(*member);
        members.clear();
        publish();
    }

    // Seconds to units of 100 microseconds, rounded: 12.34567 s becomes 123457. Negative times
    // become 0, because converting them to unsigned would give huge stamps.
    static uint64_t clockStamp(double now) { return uint64_t(std::llround(std::max(now, 0.0) * 10000.0)); }
};

RTPMIDIResponder::RTPMIDIResponder(const QString& networkName, uint32_t joinPolicy, MessageHandler deliver)
    : networkName_(networkName.isEmpty() ? QSysInfo::machineHostName() : networkName),
      deliver_(std::move(deliver)),
      joinPolicy_(joinPolicy)
{
    // Draws again on 0, the value ssrc_ has before one is chosen.
    do
        ssrc_ = QRandomGenerator::system()->generate();
    while (ssrc_ == 0);
}

RTPMIDIResponder::~RTPMIDIResponder()
{
    stop();
}

std::unique_ptr<RTPMIDIResponder::Session> RTPMIDIResponder::bindPorts(uint16_t port, QString* failure)
{
    // The system picks a free control port; the data port above it may be taken, and an
    // IPv6 pair may collide where the IPv4 one did not: then try another pair.
    const int attempts = port ? 1 : 32;
    // A failed attempt leaves the loop body by continue, which destroys its session and closes
    // whatever it had bound before the next try.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto session = std::make_unique<Session>();
        auto& s = session->sockets;
        s[0][Control] = bindUDP(AF_INET, port);
        if (s[0][Control] < 0) {
            *failure = systemError("binding the control port");
            continue;
        }
        const uint16_t control = boundPort(s[0][Control]);
        // 0 means the port could not be read. Above 65535 there is no port: the sum would wrap to
        // 0, and bind() would then choose an unrelated port.
        if (control == 0 || control == 65535) {
            *failure = QStringLiteral("no data port above control port %1").arg(control);
            continue;
        }
        s[0][Data] = bindUDP(AF_INET, uint16_t(control + 1));
        if (s[0][Data] < 0) {
            *failure = systemError("binding the data port");
            continue;
        }
        // Uses the number IPv4 got, not the port argument, which may be 0 and would give IPv6 a
        // different port.
        s[1][Control] = bindUDP(AF_INET6, control);
        // These two errors mean that IPv6 is not available here, so the session goes on with IPv4
        // alone. Any other error, such as a port in use, fails the attempt.
        if (s[1][Control] < 0 && errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL) {
            *failure = systemError("binding the IPv6 control port");
            continue;
        }
        // Once IPv6 has its control port, the data port is required too: a peer could otherwise
        // begin to join over IPv6 and never finish.
        if (s[1][Control] >= 0) {
            s[1][Data] = bindUDP(AF_INET6, uint16_t(control + 1));
            if (s[1][Data] < 0) {
                *failure = systemError("binding the IPv6 data port");
                continue;
            }
        }
        session->port = control;
        return session;
    }
    return nullptr;
}

uint16_t RTPMIDIResponder::freePort()
{
    QString failure;
    // Never started, only bound to test the ports. Its destructor closes them on return, after the
    // port number has been read.
    const std::unique_ptr<Session> session = bindPorts(0, &failure);
    return session ? session->port : 0;
}

bool RTPMIDIResponder::start(uint16_t port, QString* error)
{
    // While running, a second call succeeds and keeps the present ports, even if it asks for
    // another one.
    if (running_)
        return true;
    QString failure;
    std::unique_ptr<Session> session = bindPorts(port, &failure);
    if (!session) {
        if (error)
            *error = failure;
        return false;
    }
    session->owner = this;
    port_ = session->port;
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
        if (error)
            *error = systemError("eventfd");
        port_ = 0;
        return false;
    }
    // Must come before the thread starts, because run() dereferences session_ straight away.
    session_ = std::move(session);
    running_ = true;
    thread_ = std::thread([this] {
        ThreadName::setCurrent("network midi");
        run();
    });
    return true;
}

void RTPMIDIResponder::stop()
{
    // Covers a responder that never started as well as a second call, such as the destructor's
    // after an explicit stop().
    if (!running_)
        return;
    const uint64_t one = 1;
    // Makes the eventfd readable, which ends the poll() in run().
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    // The thread says its goodbyes before it ends, so the sockets and wake_ must stay open until
    // it has been joined.
    thread_.join();
    session_.reset(); // closes the ports
    ::close(wake_);
    wake_ = -1;
    port_ = 0;
    running_ = false;
}

void RTPMIDIResponder::setAllowedHosts(const QStringList& hosts)
{
    // The session thread reads the list on its next pass through keepUp(), so present participants
    // are checked against it without a wake-up.
    std::lock_guard lock(allowedMutex_);
    allowedHosts_ = hosts;
}

QStringList RTPMIDIResponder::allowedHosts() const
{
    std::lock_guard lock(allowedMutex_);
    return allowedHosts_;
}

std::vector<RTPMIDIResponder::Participant> RTPMIDIResponder::participants() const
{
    std::lock_guard lock(snapshotMutex_);
    return snapshot_;
}

void RTPMIDIResponder::run()
{
    Session& session = *session_;
    // Room for two families with two channels each, plus the wake-up descriptor. Missing sockets
    // are left out, and channels[i] tells which channel watched[i] serves.
    pollfd watched[5];
    Channel channels[5];
    nfds_t count = 0;
    for (auto& family : session.sockets) {
        for (int channel = Control; channel <= Data; ++channel) {
            if (family[channel] >= 0) {
                watched[count] = {family[channel], POLLIN, 0};
                channels[count++] = Channel(channel);
            }
        }
    }
    watched[count] = {wake_, POLLIN, 0};
    const nfds_t wakeIndex = count++;

    double wait = 1.0;
    for (;;) {
        // Rounded up to whole milliseconds: rounding down could wake the thread just before the
        // feedback is due, or turn a short wait into 0.
        const int ready = ::poll(watched, count, int(std::ceil(wait * 1000.0)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break; // cannot happen with valid descriptors; the goodbye below still goes out
        }
        // Checked before the sockets, so steady traffic can't put off stop(). Datagrams still
        // queued are then left unread.
        if (watched[wakeIndex].revents & POLLIN)
            break; // stop()
        for (nfds_t i = 0; i < wakeIndex; ++i) {
            if (!(watched[i].revents & POLLIN))
                continue;
            // What is left after 64 reads stays in the socket, and the next poll() reports it at
            // once. This lets keepUp() and the wake-up check run even under a flood.
            for (int read = 0; read < kReadsPerWake; ++read) {
                Endpoint from;
                // recvfrom() overwrites the length with the actual address size, so it must be set
                // to the full capacity before each call.
                from.length = sizeof from.address;
                const ssize_t length = ::recvfrom(watched[i].fd, session.buffer.data(), session.buffer.size(), 0,
                                                  reinterpret_cast<sockaddr*>(&from.address), &from.length);
                if (length < 0)
                    break; // drained (or an error the next poll reports again)
                session.handleDatagram(channels[i], session.buffer.data(), size_t(length), from,
                                       TimeSource::currentTime());
            }
        }
        wait = session.keepUp(TimeSource::currentTime());
    }
    session.sayGoodbye();
}

#pragma once
// The framing of the remote protocol on AsyncSocket. Every message, either way, is one
// dictionary in binary property-list form followed by the separator FA DE DE AD; nothing
// escapes the separator, so a body that happens to hold those bytes is cut there and both
// halves are dropped as unreadable (the connection stays up). This end never writes such a
// body: completeMessageFromDictionary() refuses it (and logs it), so a value that slipped
// past the model's checks (CKMirroredValues) costs one message, never a remote.
//
// Reading: after a connection opens, the terminal keeps one read to the separator armed
// (re-armed before each message is handled) and hands every message to its delegate. A
// message of more than kMaximumMessageLength bytes closes the connection with
// AsyncSocketReadMaxedOutError.
//
// Main thread only. The delegate is not owned.

#include "clipdeck/CKMirroredValues.h"
#include "remote/AsyncSocket.h"
#include "remote/CKRemoteTerminalDelegate.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class CKRemoteTerminal : public AsyncSocketDelegate {
public:
    // Largest message read, separator included (the socket's read maximum).
    static constexpr uint32_t kMaximumMessageLength = 1u << 20;

    explicit CKRemoteTerminal(CKRemoteTerminalDelegate* delegate);
    ~CKRemoteTerminal() override = default;
    CKRemoteTerminal(const CKRemoteTerminal&) = delete;
    CKRemoteTerminal& operator=(const CKRemoteTerminal&) = delete;

    CKRemoteTerminalDelegate* delegate() const { return theDelegate; }
    void setDelegate(CKRemoteTerminalDelegate* delegate) { theDelegate = delegate; }

    // The four bytes FA DE DE AD.
    static const QByteArray& messageSeparatorData() { return CKMirroredValues::messageSeparator(); }
    // The binary property-list form of dictionary, or nothing when a value cannot be stored.
    static std::optional<QByteArray> serializedDictionary(const QVariantMap& dictionary);
    // The property list in data (binary or XML), or nothing when it does not parse.
    static std::optional<QVariant> deserializedData(const QByteArray& data);
    // The serialised dictionary followed by the separator; the bare separator (an empty
    // message, which receivers ignore) when the dictionary cannot be serialised. Nothing
    // when the serialised dictionary holds the separator: such a message is never sent.
    static std::optional<QByteArray> completeMessageFromDictionary(const QVariantMap& dictionary);

    // Hands one read message (body and separator) to the delegate, decoded.
    void receiveMessage(const QByteArray& data, const QString& fromHost, CKConnectionID fromConnection);

    // AsyncSocketDelegate
    void onSocketDidConnectToHost(AsyncSocket& sock, const QString& host, uint16_t port) override;
    void onSocketDidReadData(AsyncSocket& sock, const QByteArray& data, long tag) override;

protected:
    // The connection a socket stands for: the number kept as its user data.
    static CKConnectionID connectionOf(const AsyncSocket& sock) { return CKConnectionID(sock.userData()); }
    // Arms the next read of one message on sock.
    static void readNextMessage(AsyncSocket& sock);

private:
    CKRemoteTerminalDelegate* theDelegate;
};

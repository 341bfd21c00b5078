/*
 * Turns dictionaries into framed messages and back. Outgoing, a dictionary is serialised, checked
 * for the separator and ended with it. Incoming, one read after another runs up to the next
 * separator, and what it brings is decoded and passed to the delegate with the number of its
 * connection. A body that cannot be decoded still reaches the delegate, as nothing.
 */
#include "remote/CKRemoteTerminal.h"

#include "platform/PropertyList.h"

CKRemoteTerminal::CKRemoteTerminal(CKRemoteTerminalDelegate* delegate) : theDelegate(delegate) {}

std::optional<QByteArray> CKRemoteTerminal::serializedDictionary(const QVariantMap& dictionary)
{
    return PropertyList::serialize(dictionary, PropertyList::Format::Binary);
}

std::optional<QVariant> CKRemoteTerminal::deserializedData(const QByteArray& data)
{
    return PropertyList::parse(data);
}

std::optional<QByteArray> CKRemoteTerminal::completeMessageFromDictionary(const QVariantMap& dictionary)
{
    QByteArray message = serializedDictionary(dictionary).value_or(QByteArray());
    if (CKMirroredValues::holdsSeparator(message)) {
        qWarning("A remote message (%s) whose body holds the separator was not sent",
                 qPrintable(dictionary.value(QStringLiteral("MessageType")).toString().left(64)));
        return std::nullopt;
    }
    message.append(messageSeparatorData());
    return message;
}

void CKRemoteTerminal::receiveMessage(const QByteArray& data, const QString& fromHost, CKConnectionID fromConnection)
{
    const qsizetype separatorLength = messageSeparatorData().size();
    std::optional<QVariantMap> dictionary;
    // A read of the separator alone is an empty message; the delegate hears of it as nothing.
    if (data.size() > separatorLength) {
        const std::optional<QVariant> body = deserializedData(data.first(data.size() - separatorLength));
        if (body && body->typeId() == QMetaType::QVariantMap)
            dictionary = body->toMap();
    }
    if (theDelegate)
        theDelegate->dictionaryReceived(dictionary, fromHost, fromConnection);
}

void CKRemoteTerminal::readNextMessage(AsyncSocket& sock)
{
    sock.readDataToData(messageSeparatorData(), -1, kMaximumMessageLength, 0);
}

void CKRemoteTerminal::onSocketDidConnectToHost(AsyncSocket& sock, const QString&, uint16_t)
{
    readNextMessage(sock);
}

void CKRemoteTerminal::onSocketDidReadData(AsyncSocket& sock, const QByteArray& data, long)
{
    // Armed first, because the delegate may close sock while it handles the message.
    readNextMessage(sock);
    receiveMessage(data, sock.connectedHost(), connectionOf(sock));
}

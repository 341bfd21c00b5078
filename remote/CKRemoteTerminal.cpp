#include "remote/CKRemoteTerminal.h"

#include "platform/PropertyList.h"

CKRemoteTerminal::CKRemoteTerminal(CKRemoteTerminalDelegate* delegate) : theDelegate(delegate) {}

const QByteArray& CKRemoteTerminal::messageSeparatorData()
{
    static const QByteArray separator("\xFA\xDE\xDE\xAD", 4);
    return separator;
}

std::optional<QByteArray> CKRemoteTerminal::serializedDictionary(const QVariantMap& dictionary)
{
    return PropertyList::serialize(dictionary, PropertyList::Format::Binary);
}

std::optional<QVariant> CKRemoteTerminal::deserializedData(const QByteArray& data)
{
    return PropertyList::parse(data);
}

QByteArray CKRemoteTerminal::completeMessageFromDictionary(const QVariantMap& dictionary)
{
    QByteArray message = serializedDictionary(dictionary).value_or(QByteArray());
    message.append(messageSeparatorData());
    return message;
}

void CKRemoteTerminal::receiveMessage(const QByteArray& data, const QString& fromHost)
{
    const qsizetype separatorLength = messageSeparatorData().size();
    std::optional<QVariantMap> dictionary;
    if (data.size() > separatorLength) {
        const std::optional<QVariant> body = deserializedData(data.first(data.size() - separatorLength));
        if (body && body->typeId() == QMetaType::QVariantMap)
            dictionary = body->toMap();
    }
    if (theDelegate)
        theDelegate->dictionaryReceived(dictionary, fromHost);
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
    readNextMessage(sock);
    receiveMessage(data, sock.connectedHost());
}

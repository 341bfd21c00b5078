/*
 * Plays the remote's end of the connection: poll cuts the received bytes into messages and passes
 * them to handle, which keeps a copy of the server's state and counts what happened. ConnectAccept
 * and CompleteUpdate replace that copy whole, and each CommitIncChange changes it through
 * applyCommit. Messages are handled in stream order, so a PerformChecksum is judged against the
 * state left by the commits before it. Nothing is read in the background: a test sees new messages
 * only after poll, directly or through waitFor. The static builders make messages that send then
 * frames.
 */
#include "RemoteTestClient.h"

#include "DocumentedStateWriter.h"

#include "platform/PropertyList.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>

#include <algorithm>

namespace remotetest {
namespace {

const QByteArray kSeparator("\xFA\xDE\xDE\xAD", 4);

// A message without a MessageType yields an empty string, which no branch of handle matches.
QString typeOf(const QVariantMap& message)
{
    return message.value(QStringLiteral("MessageType")).toString();
}

// The result points at storage, a copy, so a caller that changes it must write it back to list at
// *at. With duplicate uuids the first entry wins; on no match, storage and *at stay as they were.
QVariantMap* findByUUID(QVariantList& list, const QString& uuid, QVariantMap& storage, qsizetype* at)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].toMap().value(QStringLiteral("uuid")).toString() == uuid) {
            storage = list[i].toMap();
            *at = i;
            return &storage;
        }
    }
    return nullptr;
}

// Stable, so sounds with equal indexes keep their relative order. A missing index sorts as 0.
void sortByIndex(QVariantList& sounds)
{
    std::stable_sort(sounds.begin(), sounds.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value(QStringLiteral("index")).toLongLong() < b.toMap().value(QStringLiteral("index")).toLongLong();
    });
}

} // namespace

RemoteTestClient::RemoteTestClient(const char* host, uint16_t port, const char* sourceAddress, int receiveBuffer)
    : peer_(std::make_unique<sockettest::Peer>(host, port, sourceAddress, receiveBuffer))
{
}

QByteArray RemoteTestClient::frame(const QVariantMap& message)
{
    // The separator follows every message, the last included, as the receiver knows a message is
    // complete only by it. If serializing fails, the separator goes out alone.
    return PropertyList::serialize(message, PropertyList::Format::Binary).value_or(QByteArray()) + kSeparator;
}

void RemoteTestClient::send(const QVariantMap& message)
{
    peer_->send(frame(message));
}

void RemoteTestClient::sendXML(const QVariantMap& message)
{
    peer_->send(PropertyList::serialize(message, PropertyList::Format::XML).value_or(QByteArray()) + kSeparator);
}

void RemoteTestClient::sendRaw(const QByteArray& bytes)
{
    peer_->send(bytes);
}

bool RemoteTestClient::poll()
{
    // Without a connection the flag is returned as it stands, so a failed connect does not read as
    // a close by the server.
    if (!peer_->isConnected())
        return closed;
    const bool ended = peer_->readAvailable();
    // received() holds earlier bytes too; consumed_ marks how far they were taken, so no byte is
    // handled twice.
    pending_ += peer_->received().mid(consumed_);
    consumed_ = peer_->received().size();
    // One read may bring several messages or part of one. Given A, separator, B, this handles A
    // and leaves B in pending_ until its own separator arrives.
    for (qsizetype end; (end = pending_.indexOf(kSeparator)) >= 0;) {
        const QByteArray body = pending_.left(end);
        pending_.remove(0, end + kSeparator.size());
        // Two separators in a row give an empty body, which counts as unreadable without reaching
        // the parser.
        const std::optional<QVariant> value = body.isEmpty() ? std::nullopt : PropertyList::parse(body);
        if (!value || value->typeId() != QMetaType::QVariantMap) {
            ++unreadable;
            continue;
        }
        const QVariantMap message = value->toMap();
        received << message;
        // The composite goes into received only, its entries into handled. Unpacking is one level
        // deep: a composite inside another would be recorded by handle but not opened.
        if (typeOf(message) == QLatin1String("CompositeMessage")) {
            for (const QVariant& entry : message.value(QStringLiteral("MessageArray")).toList())
                handle(entry.toMap());
        } else {
            handle(message);
        }
    }
    // Checked after the loop, so a CloseConnection that arrived in the same read as the end of the
    // stream still counts as before it. The closed test lets this be decided only once.
    if (ended && !closed) {
        closed = true;
        closeReasonBeforeEnd = !closeReason.isNull();
    }
    return closed;
}

bool RemoteTestClient::waitFor(const std::function<bool()>& condition)
{
    // Polls before each test of condition, so condition sees the newest state. A close does not
    // end the wait by itself.
    return clipdeck::test::waitUntil([&] {
        poll();
        return condition();
    });
}

bool RemoteTestClient::waitForClose()
{
    return waitFor([&] { return closed; });
}

int RemoteTestClient::count(const QString& type) const
{
    return int(std::count_if(handled.begin(), handled.end(), [&](const QVariantMap& m) { return typeOf(m) == type; }));
}

QByteArray RemoteTestClient::mirrorChecksum() const
{
    // Hashes the mirror as it is now and returns the 16 raw bytes, not hex text. Progress and the
    // selected clipdeck are kept outside the mirror and do not enter into it.
    return QCryptographicHash::hash(DocumentedStateWriter().write(mirror), QCryptographicHash::Md5);
}

void RemoteTestClient::handle(const QVariantMap& message)
{
    handled << message;
    const QString type = typeOf(message);
    if (type == QLatin1String("ConnectAccept")) {
        selectedClipdeck = message.value(QStringLiteral("SelectedCKOfServer")).toLongLong();
        mirror = message.value(QStringLiteral("CompleteState")).toMap();
    } else if (type == QLatin1String("CompleteUpdate")) {
        mirror = message.value(QStringLiteral("CompleteState")).toMap();
    } else if (type == QLatin1String("CommitIncChange")) {
        applyCommit(message) ? ++commitsApplied : ++commitsNotApplied;
    } else if (type == QLatin1String("ProgressUpdate")) {
        progress = message.value(QStringLiteral("ProgressBundle")).toMap();
    } else if (type == QLatin1String("VoteIncChangeFail")) {
        ++voteFailures;
    } else if (type == QLatin1String("PerformChecksum")) {
        const bool matches = message.value(QStringLiteral("ChecksumHash")).toByteArray() == mirrorChecksum();
        matches ? ++checksumsMatched : ++checksumsMismatched;
        // With answers off the match is still counted, but the server hears nothing.
        if (answerChecksums)
            send(ofType(matches ? QStringLiteral("ChecksumPassed") : QStringLiteral("ChecksumFailed")));
    } else if (type == QLatin1String("CloseConnection")) {
        closeReason = message.value(QStringLiteral("CloseConnectionReason")).toString();
    }
}

// Works on copies and stores into mirror only as the last step of a success, so a commit that
// returns false leaves the mirror unchanged.
bool RemoteTestClient::applyCommit(const QVariantMap& commit)
{
    const QString target = commit.value(QStringLiteral("ChangeTarget")).toString();
    const QString type = commit.value(QStringLiteral("ChangeType")).toString();
    const QString uuid = commit.value(QStringLiteral("IncChangeUUID")).toString();
    // An absent index reads as 0, the same as an explicit first position.
    const qsizetype index = qsizetype(commit.value(QStringLiteral("IncChangeIndex")).toLongLong());
    const qsizetype other = qsizetype(commit.value(QStringLiteral("IncChangeIndexOther")).toLongLong());
    const QString key = commit.value(QStringLiteral("IncChangeModifyKey")).toString();
    const QString arrayKey = QStringLiteral("ClipdeckArray");
    QVariantList clipdecks = mirror.value(arrayKey).toList();

    if (type == QLatin1String("IncChangeModify") && (target == QLatin1String("ControllerChange") || target == QLatin1String("PreferencesChange"))) {
        // The new value travels under the changed key's own name: with IncChangeModifyKey
        // "masterVolume", it is commit["masterVolume"]. A commit lacking that entry is not
        // applied.
        if (!commit.contains(key))
            return false;
        mirror.insert(key, commit.value(key));
        return true;
    }
    if (target == QLatin1String("ClipdeckChange")) {
        if (type == QLatin1String("IncChangeModify")) {
            QVariantMap clipdeck;
            qsizetype at = 0;
            if (!findByUUID(clipdecks, uuid, clipdeck, &at) || !commit.contains(key))
                return false;
            clipdeck.insert(key, commit.value(key));
            clipdecks[at] = clipdeck;
        } else if (type == QLatin1String("IncChangeAdd") && index >= 0 && index <= clipdecks.size()) {
            // An index equal to the size appends: with two clipdecks, 2 is accepted and 3 is not.
            clipdecks.insert(index, commit.value(QStringLiteral("IncChangeAddDictionary")).toMap());
        } else if (type == QLatin1String("IncChangeRearrange") && index >= 0 && other >= 0 && index < clipdecks.size()
                   && other < clipdecks.size()) {
            // An exchange, not a move: A, B, C with 0 and 2 becomes C, B, A.
            clipdecks.swapItemsAt(index, other);
        } else if (type == QLatin1String("IncChangeDelete") && index >= 0 && index < clipdecks.size()) {
            clipdecks.removeAt(index);
        } else {
            return false;
        }
        mirror.insert(arrayKey, clipdecks);
        return true;
    }
    if (target != QLatin1String("SoundChange"))
        return false;

    // Here uuid names the sound itself, so every clipdeck is searched until one holds it. In the
    // other sound changes below, uuid names the clipdeck.
    if (type == QLatin1String("IncChangeModify")) {
        for (QVariant& entry : clipdecks) {
            QVariantMap clipdeck = entry.toMap();
            QVariantList sounds = clipdeck.value(QStringLiteral("sounds")).toList();
            QVariantMap sound;
            qsizetype at = 0;
            if (!findByUUID(sounds, uuid, sound, &at))
                continue;
            if (!commit.contains(key))
                return false;
            sound.insert(key, commit.value(key));
            sounds[at] = sound;
            // The changed key may be "index" itself, so the order is restored.
            sortByIndex(sounds);
            clipdeck.insert(QStringLiteral("sounds"), sounds);
            // entry refers into clipdecks, so this puts the changed clipdeck into the list stored
            // next.
            entry = clipdeck;
            mirror.insert(arrayKey, clipdecks);
            return true;
        }
        return false;
    }
    QVariantMap clipdeck;
    qsizetype clipdeckAt = 0;
    if (!findByUUID(clipdecks, uuid, clipdeck, &clipdeckAt))
        return false;
    QVariantList sounds = clipdeck.value(QStringLiteral("sounds")).toList();
    // A sound's index is its cell, not its place in the list, as cells may be empty. With sounds
    // in cells 3 and 9, cell(9) gives 1 and cell(4) gives -1.
    const auto cell = [&](qsizetype i) -> qsizetype {
        for (qsizetype s = 0; s < sounds.size(); ++s)
            if (sounds[s].toMap().value(QStringLiteral("index")).toLongLong() == i)
                return s;
        return -1;
    };
    const auto moveCell = [&](qsizetype from, qsizetype to) {
        QVariantMap sound = sounds[from].toMap();
        sound.insert(QStringLiteral("index"), qlonglong(to));
        sounds[from] = sound;
    };
    if (type == QLatin1String("IncChangeAdd")) {
        // The cell comes from the added dictionary's own "index"; IncChangeIndex is not consulted.
        sounds << commit.value(QStringLiteral("IncChangeAddDictionary")).toMap();
    } else if (type == QLatin1String("IncChangeRearrange")) {
        // Both cells are looked up before either sound moves; afterwards two sounds could share an
        // index and the second lookup could find the wrong one. With sounds in 3 and 9, exchanging
        // 3 and 9 swaps them, while 3 and 5 just moves the first to 5. Two empty cells change
        // nothing and still count as applied.
        const qsizetype first = cell(index);
        const qsizetype second = cell(other);
        if (first >= 0)
            moveCell(first, other);
        if (second >= 0)
            moveCell(second, index);
    } else if (type == QLatin1String("IncChangeDelete")) {
        const qsizetype at = cell(index);
        if (at < 0)
            return false;
        sounds.removeAt(at);
    } else {
        return false;
    }
    sortByIndex(sounds);
    clipdeck.insert(QStringLiteral("sounds"), sounds);
    clipdecks[clipdeckAt] = clipdeck;
    mirror.insert(arrayKey, clipdecks);
    return true;
}

QVariantMap RemoteTestClient::ofType(const QString& type)
{
    return QVariantMap{{QStringLiteral("MessageType"), type}};
}

QVariantMap RemoteTestClient::connectRequest(const QString& identifier, const QString& hostName,
                                             const std::optional<QString>& version)
{
    QVariantMap message = ofType(QStringLiteral("ConnectRequest"));
    message.insert(QStringLiteral("ClientIdentifier"), identifier);
    message.insert(QStringLiteral("ClientHostName"), hostName);
    // nullopt leaves the key out altogether, which differs from sending an empty version.
    if (version)
        message.insert(QStringLiteral("RemoteVersionKey"), *version);
    return message;
}

QVariantMap RemoteTestClient::connectVerify(const QString& identifier, const QString& hostName, qint64 passcode)
{
    QVariantMap message = ofType(QStringLiteral("ConnectVerify"));
    message.insert(QStringLiteral("ClientIdentifier"), identifier);
    message.insert(QStringLiteral("ClientHostName"), hostName);
    message.insert(QStringLiteral("Passcode"), passcode);
    return message;
}

QVariantMap RemoteTestClient::modifyVote(const QString& target, const QString& key, const QVariant& value, const QString& uuid)
{
    QVariantMap message = ofType(QStringLiteral("VoteIncChange"));
    message.insert(QStringLiteral("ChangeTarget"), target);
    message.insert(QStringLiteral("ChangeType"), QStringLiteral("IncChangeModify"));
    message.insert(QStringLiteral("IncChangeModifyKey"), key);
    // An invalid value leaves the entry out, so the vote names a key but carries no value for it.
    // The vote does not touch the mirror; only a commit from the server does.
    if (value.isValid())
        message.insert(key, value);
    if (!uuid.isNull())
        message.insert(QStringLiteral("IncChangeUUID"), uuid);
    return message;
}

} // namespace remotetest

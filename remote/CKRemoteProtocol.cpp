/*
 * Builds the dictionaries this end sends and checks those it receives, both against one table of
 * mirrored properties. A received message is split by unpackedMessages(); a modify in it is then
 * checked by acceptableModifyValue(), and once the model has taken the value, appliedModify()
 * rebuilds the change from known keys and commitFromVote() can turn it into a commit. The builders
 * share message() and change(), which set the type keys, and add their own keys to the result. The
 * table is constant after its first use, and the functions otherwise work on their arguments
 * alone.
 */
#include "remote/CKRemoteProtocol.h"

#include "clipdeck/CKMirroredValues.h"
#include "platform/PropertyList.h"
#include "platform/ValueRanges.h"
#include "platform/VariantValues.h"
#include "remote/CKRemoteException.h"

#include <QDateTime>

#include <cassert>

namespace CKRemoteProtocol {
namespace {

// The forms the model keeps (CKMirroredValues), for a value of the property's type.
bool anyValue(const QVariant&) { return true; }
bool textThatTravels(const QVariant& value) { return CKMirroredValues::isTextThatTravels(value.toString()); }
// Like the other predicates of the table, this converts without looking at the type, so
// valueHasType() must have accepted the value first.
bool labelColor(const QVariant& value) { return CKMirroredValues::isLabelColor(value.toString()); }
bool liftBehavior(const QVariant& value) { return CKMirroredValues::isLiftBehavior(value.toULongLong()); }
bool realThatTravels(const QVariant& value)
{
    // An integer is held as a real: it is written as one.
    return CKMirroredValues::isRealThatTravels(value.toDouble());
}

// One row of the table. The target is a reference to a namespace constant, which lives as long as
// the program; takes judges the value's form once its type is known to fit.
struct MirroredProperty {
    const QString& target;
    QString key;
    MirroredType type;
    bool (*takes)(const QVariant& value);
};

// Built on the first call and constant from then on, so pointers to its rows stay valid. The order
// of the rows is the order in which mirroredKeys() lists the keys.
const std::vector<MirroredProperty>& mirroredProperties()
{
    static const std::vector<MirroredProperty> table{
        {ControllerChange, QStringLiteral("masterVolume"), MirroredType::Float, realThatTravels},
        {ControllerChange, QStringLiteral("paused"), MirroredType::Boolean, anyValue},
        {ControllerChange, QStringLiteral("ducked"), MirroredType::Boolean, anyValue},
        {PreferencesChange, QStringLiteral("duckingVolume"), MirroredType::Number, realThatTravels},
        {PreferencesChange, QStringLiteral("duckingDuration"), MirroredType::Number, realThatTravels},
        {ClipdeckChange, QStringLiteral("name"), MirroredType::String, textThatTravels},
        {ClipdeckChange, QStringLiteral("uuid"), MirroredType::String, textThatTravels},
        {ClipdeckChange, QStringLiteral("sounds"), MirroredType::Slots, anyValue},
        {SoundChange, QStringLiteral("name"), MirroredType::String, textThatTravels},
        {SoundChange, QStringLiteral("loops"), MirroredType::Boolean, anyValue},
        {SoundChange, QStringLiteral("restartOnPress"), MirroredType::Boolean, anyValue},
        {SoundChange, QStringLiteral("uuid"), MirroredType::String, textThatTravels},
        {SoundChange, QStringLiteral("playbackVolume"), MirroredType::Float, realThatTravels},
        {SoundChange, QStringLiteral("liftBehavior"), MirroredType::Unsigned, liftBehavior},
        {SoundChange, QStringLiteral("index"), MirroredType::Unsigned, anyValue},
        {SoundChange, QStringLiteral("backgroundColor"), MirroredType::String, labelColor},
        {SoundChange, QStringLiteral("sticky"), MirroredType::Boolean, anyValue},
        {SoundChange, QStringLiteral("isPlayable"), MirroredType::Boolean, anyValue},
    };
    return table;
}

// Both parts are needed to find a row: "name" and "uuid" exist for boards and for sounds.
const MirroredProperty* mirroredProperty(const QString& target, const QString& key)
{
    for (const MirroredProperty& property : mirroredProperties())
        if (property.target == target && property.key == key)
            return &property;
    return nullptr;
}

bool isReal(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

bool isUnsignedInteger(const QVariant& value)
{
    if (!variant::isInteger(value))
        return false;
    // Unsigned types are accepted before any conversion: a 64-bit value of 2^63 or more would turn
    // negative in toLongLong() and be refused. A signed value passes from 0 up, so 3 passes and -1
    // does not.
    switch (value.typeId()) {
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
        return true;
    default:
        return value.toLongLong() >= 0;
    }
}

// What a property list can carry as a changed value.
bool isPropertyListValue(const QVariant& value)
{
    return variant::isInteger(value) || isReal(value) || value.typeId() == QMetaType::Bool
        || value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray
        || value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList
        || value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QDateTime;
}

QVariantMap message(const QString& type)
{
    return QVariantMap{{MessageTypeKey, type}};
}

// The common part of the four kinds of change. It starts each one as a vote; commitFromVote()
// makes the commit from it.
QVariantMap change(const QString& target, const QString& type, const QString& uuid)
{
    QVariantMap vote{{MessageTypeKey, VoteIncChange}, {ChangeTargetKey, target}, {ChangeTypeKey, type}};
    // The test is for null, not for empty: an empty uuid that is not null still gets its key.
    if (!uuid.isNull())
        vote.insert(IncChangeUUIDKey, uuid);
    return vote;
}

} // namespace

std::optional<MirroredType> mirroredPropertyType(const QString& target, const QString& key)
{
    const MirroredProperty* property = mirroredProperty(target, key);
    return property ? std::optional(property->type) : std::nullopt;
}

QStringList mirroredKeys(const QString& target)
{
    QStringList keys;
    for (const MirroredProperty& property : mirroredProperties())
        if (property.target == target)
            keys << property.key;
    return keys;
}

bool valueHasType(const QVariant& value, MirroredType type)
{
    switch (type) {
    case MirroredType::Float:
    case MirroredType::Number:
        return isReal(value) || variant::isInteger(value);
    case MirroredType::Boolean:
        return value.typeId() == QMetaType::Bool;
    case MirroredType::Unsigned:
        return isUnsignedInteger(value);
    case MirroredType::String:
        return value.typeId() == QMetaType::QString;
    case MirroredType::Slots:
        return value.typeId() == QMetaType::QVariantList;
    }
    // Reached only with a value outside the enumeration, which no property can then match.
    return false;
}

QString versionMismatchText(const QVariant& version)
{
    if (!version.isValid())
        return QStringLiteral("the remote sent no protocol version (\"%1\")").arg(RemoteVersionKey);
    if (version.typeId() != QMetaType::QString)
        return QStringLiteral("the remote's protocol version (\"%1\") is a %2, not a text such as \"%3\"")
            .arg(RemoteVersionKey, QString::fromLatin1(version.typeName()), ProtocolVersion);
    // Both texts go in through a single arg() call, so a "%1" inside the remote's version is not
    // replaced in turn. A version "2" against "1" gives "Clipdeck has protocol 1, Remote has
    // protocol 2".
    return QStringLiteral("Clipdeck has protocol %1, Remote has protocol %2").arg(ProtocolVersion, version.toString());
}

QString messageType(const QVariantMap& message)
{
    const QVariant type = message.value(MessageTypeKey);
    // A type that is not a string reads as empty and so equals none of the message type names.
    return type.typeId() == QMetaType::QString ? type.toString() : QString();
}

QList<QVariantMap> unpackedMessages(const QVariantMap& message)
{
    // Only one level is unpacked: a composite inside the array comes out as it is, as a single
    // message.
    if (messageType(message) != CompositeMessage)
        return {message};
    QList<QVariantMap> messages;
    const QVariant array = message.value(MessageArrayKey);
    if (array.typeId() != QMetaType::QVariantList)
        return messages;
    for (const QVariant& entry : array.toList())
        if (entry.typeId() == QMetaType::QVariantMap)
            messages << entry.toMap();
    return messages;
}

std::optional<quint64> indexValue(const QVariant& value)
{
    // The type is checked before the conversion, because toULongLong() alone would turn a text
    // such as "5" into an index.
    if (!isUnsignedInteger(value))
        return std::nullopt;
    return value.toULongLong();
}

// Checks run from the names to the value, and the first one to fail ends the call. Nothing is
// changed here: the caller applies the value that is returned.
std::optional<QVariant> acceptableModifyValue(const QVariantMap& change)
{
    const QVariant target = change.value(ChangeTargetKey);
    const QVariant key = change.value(IncChangeModifyKeyKey);
    if (target.typeId() != QMetaType::QString || key.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString name = key.toString();
    // Structure and identity change only from this end.
    if (name == QLatin1String("sounds") || name == QLatin1String("index") || name == QLatin1String("uuid"))
        return std::nullopt;
    // The value travels under the property's own name, so that name has to be present as a key
    // besides being in the table.
    const MirroredProperty* property = mirroredProperty(target.toString(), name);
    if (!property || !change.contains(name))
        return std::nullopt;
    const QVariant value = change.value(name);
    // The order matters: takes() converts the value and relies on its type having been checked.
    if (!valueHasType(value, property->type) || !property->takes(value))
        return std::nullopt;
    // The commit names the target again: a name that cannot travel is refused like a value.
    const QVariant uuid = change.value(IncChangeUUIDKey);
    // A change without a uuid passes this test; whether the target needs one is not decided here.
    if (uuid.isValid() && (uuid.typeId() != QMetaType::QString || !CKMirroredValues::isTextThatTravels(uuid.toString())))
        return std::nullopt;
    // -0 is 0: one number, held and sent in one form.
    if (isReal(value))
        return QVariant::fromValue(withoutNegativeZero(value.toDouble()));
    // An integer given for a real property comes back as the integer it was.
    return value;
}

// Builds a new dictionary instead of editing the vote, so a key that is not named here cannot slip
// through. The vote should have passed acceptableModifyValue(), since its property name is used as
// a key without another check.
QVariantMap appliedModify(const QVariantMap& vote, const QVariant& heldValue)
{
    const QString key = vote.value(IncChangeModifyKeyKey).toString();
    QVariantMap applied{{MessageTypeKey, VoteIncChange},
                        {ChangeTargetKey, vote.value(ChangeTargetKey)},
                        {ChangeTypeKey, IncChangeModify},
                        {IncChangeModifyKeyKey, key},
                        {key, heldValue}};
    // Absent keys are skipped, because inserting them would put invalid values into the message.
    for (const QString& kept : {IncChangeUUIDKey, ExternalHostKey, ReceivedDateKey}) {
        if (vote.contains(kept))
            applied.insert(kept, vote.value(kept));
    }
    return applied;
}

QDateTime dateThatTravels(QDateTime date)
{
    const auto holds = [](const QDateTime& d) {
        const std::optional<QByteArray> written = PropertyList::serialize(d, PropertyList::Format::Binary);
        return written && CKMirroredValues::holdsSeparator(*written);
    };
    // The date is written out again after each added millisecond, since the bytes change with it.
    // A date that cannot be serialised counts as free of the separator, which ends the loop and
    // returns it as it stands.
    while (holds(date))
        date = date.addMSecs(1);
    return date;
}

QVariantMap connectChallenge()
{
    return message(ConnectChallenge);
}

QVariantMap connectAccept(qint64 selectedClipdeck, const QVariantMap& completeState)
{
    QVariantMap accept = message(ConnectAccept);
    accept.insert(SelectedCKOfServerKey, selectedClipdeck);
    accept.insert(CompleteStateKey, completeState);
    return accept;
}

QVariantMap voteIncChangeFail()
{
    return message(VoteIncChangeFail);
}

QVariantMap completeUpdate(const QVariantMap& completeState)
{
    QVariantMap update = message(CompleteUpdate);
    update.insert(CompleteStateKey, completeState);
    return update;
}

QVariantMap progressUpdate(const QVariantMap& progressBundle)
{
    QVariantMap update = message(ProgressUpdate);
    update.insert(ProgressBundleKey, progressBundle);
    return update;
}

QVariantMap performChecksum(const QByteArray& checksumHash)
{
    QVariantMap checksum = message(PerformChecksum);
    checksum.insert(ChecksumHashKey, checksumHash);
    return checksum;
}

QVariantMap closeConnection(const QString& reason)
{
    QVariantMap close = message(CloseConnection);
    close.insert(CloseConnectionReasonKey, reason);
    return close;
}

// The counterpart of unpackedMessages(), which gives back the same dictionaries in the same order.
// An empty list gives a composite with an empty array.
QVariantMap compositeMessage(const QList<QVariantMap>& messages)
{
    QVariantList array;
    array.reserve(messages.size());
    for (const QVariantMap& entry : messages)
        array << entry;
    QVariantMap composite = message(CompositeMessage);
    composite.insert(MessageArrayKey, array);
    return composite;
}

QVariantMap addChange(const QString& target, const QVariantMap& addDictionary, quint64 index, const QString& uuid)
{
    QVariantMap vote = change(target, IncChangeAdd, uuid);
    // Indexes are stored as unsigned 64-bit values, a form that indexValue() accepts when reading.
    vote.insert(IncChangeIndexKey, index);
    vote.insert(IncChangeAddDictionaryKey, addDictionary);
    return vote;
}

QVariantMap modifyChange(const QString& target, const QString& key, const QVariant& value, const QString& uuid)
{
    // Checked before anything is built, so no half-made change gets out. Unlike the assertion on
    // the type below, this check stays in place when NDEBUG is defined.
    if (!value.isValid() || value.isNull())
        throw CKRemoteException("CKSyncController trying to modify a value to nil or NSNull.");
    assert(isPropertyListValue(value) && "a changed value must be a number, string, data, array, dictionary or date");
    QVariantMap vote = change(target, IncChangeModify, uuid);
    // The property is named twice, once as the modify key and once as the key of its value:
    // "playbackVolume" with 0.5 gives "IncChangeModifyKey": "playbackVolume" and "playbackVolume":
    // 0.5. acceptableModifyValue() reads the same layout.
    vote.insert(IncChangeModifyKeyKey, key);
    vote.insert(key, value);
    return vote;
}

QVariantMap rearrangeChange(const QString& target, quint64 index, quint64 indexOther, const QString& uuid)
{
    QVariantMap vote = change(target, IncChangeRearrange, uuid);
    vote.insert(IncChangeIndexKey, index);
    vote.insert(IncChangeIndexOtherKey, indexOther);
    return vote;
}

QVariantMap deleteChange(const QString& target, quint64 index, const QString& uuid)
{
    QVariantMap vote = change(target, IncChangeDelete, uuid);
    vote.insert(IncChangeIndexKey, index);
    return vote;
}

QVariantMap commitFromVote(const QVariantMap& message)
{
    // A commit passes through unchanged as well, so calling this twice does no harm.
    if (messageType(message) != VoteIncChange)
        return message;
    QVariantMap commit = message;
    // Inserting under an existing key replaces its value, so the copy keeps one type and the vote
    // itself is untouched.
    commit.insert(MessageTypeKey, CommitIncChange);
    return commit;
}

} // namespace CKRemoteProtocol

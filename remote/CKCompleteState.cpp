/*
 * Builds the nested dictionaries that mirror the model and turns them into bytes that can be
 * hashed. Data flows from the inside out: sound dictionaries go into the list of a board's
 * dictionary, boards into the array given to make(), and its result through serializedState() into
 * checksumOfState(). The functions keep the order of sounds and boards they are given, so the
 * caller decides it. Progress entries stand apart and are no part of what make() returns.
 */
#include "remote/CKCompleteState.h"

#include "clipdeck/CKMirroredValues.h"
#include "platform/PropertyList.h"
#include "remote/CKRemoteException.h"
#include "remote/CKRemoteProtocol.h"

#include <QCryptographicHash>

namespace CKCompleteState {

QVariantMap make(const MasterValues& master, const PreferenceValues& preferences, const QVariantList& clipdeckArray)
{
    return QVariantMap{
        {QStringLiteral("duckingVolume"), preferences.duckingVolume},
        {QStringLiteral("duckingDuration"), preferences.duckingDuration},
        {QStringLiteral("masterVolume"), master.masterVolume},
        {QStringLiteral("ducked"), master.ducked},
        {QStringLiteral("paused"), master.paused},
        {ClipdeckArrayKey, clipdeckArray},
    };
}

QVariantMap clipdeckDictionary(const QVariant& name, const QVariant& uuid, const QVariantList& sounds)
{
    return QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("uuid"), uuid}, {QStringLiteral("sounds"), sounds}};
}

QVariantMap soundDictionary(const std::function<QVariant(const QString& key)>& valueForKey)
{
    QVariantMap sound;
    // The keys come from the table in CKRemoteProtocol, so a sound property added there is read
    // and mirrored here too.
    for (const QString& key : CKRemoteProtocol::mirroredKeys(CKRemoteProtocol::SoundChange)) {
        const QVariant value = valueForKey(key);
        // One missing value abandons the whole dictionary: no caller gets a sound with a key left
        // out.
        if (!value.isValid() || value.isNull())
            throw CKRemoteException("CKSyncController trying to mirror a nil or NSNull.");
        sound.insert(key, value);
    }
    return sound;
}

QVariantMap progressEntry(double duration, double currentTime, float leftPeakLevel, float rightPeakLevel,
                          float leftAvgLevel, float rightAvgLevel)
{
    // Times and levels vary all the while: one of them may, by chance, be written with the
    // message separator in it; one step of precision less says the same and travels.
    const auto travelling = [](double value) { return QVariant(CKMirroredValues::realThatTravels(value)); };
    // Each number passes through travelling() on its own, so adjusting one leaves the other five
    // as they were.
    return QVariantMap{
        {QStringLiteral("duration"), travelling(duration)},
        {QStringLiteral("currentTime"), travelling(currentTime)},
        {QStringLiteral("leftPeakLevel"), travelling(leftPeakLevel)},
        {QStringLiteral("rightPeakLevel"), travelling(rightPeakLevel)},
        {QStringLiteral("leftAvgLevel"), travelling(leftAvgLevel)},
        {QStringLiteral("rightAvgLevel"), travelling(rightAvgLevel)},
    };
}

QByteArray md5ChecksumOfData(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QByteArray serializedState(const QVariantMap& state)
{
    // A failed serialisation becomes an empty array, and checksumOfState() then hashes zero bytes:
    // a 16-byte digest comes back in that case too.
    return PropertyList::serialize(state, PropertyList::Format::Binary).value_or(QByteArray());
}

QByteArray checksumOfState(const QVariantMap& state)
{
    return md5ChecksumOfData(serializedState(state));
}

} // namespace CKCompleteState

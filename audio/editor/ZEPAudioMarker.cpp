/*
 * Turns markers into dictionaries and back, and orders them by location alone. Reading is split
 * from checking: initWithDictionary() takes the stored location without a range check, so
 * problemWithDictionary() has to be asked first where the data may be out of range.
 */
#include "audio/editor/ZEPAudioMarker.h"

#include "audio/editor/ZEPAudioRegion.h"
#include "platform/VariantValues.h"

namespace {
const QString kNameKey = QStringLiteral("Name");
const QString kIndexKey = QStringLiteral("Index");
} // namespace

ZEPAudioMarkerRef ZEPAudioMarker::markerWithName(const QString& name, SInt64 location)
{
    return std::make_shared<ZEPAudioMarker>(name, location);
}

ZEPAudioMarkerRef ZEPAudioMarker::markerWithDictionary(const QVariantMap& dictionary)
{
    ZEPAudioMarkerRef marker = std::make_shared<ZEPAudioMarker>();
    marker->initWithDictionary(dictionary);
    return marker;
}

// The reset clears the selection too, and a key that is absent leaves its field at the default.
void ZEPAudioMarker::initWithDictionary(const QVariantMap& dictionary)
{
    *this = ZEPAudioMarker();
    if (dictionary.contains(kNameKey))
        mName = variant::stringValue(dictionary.value(kNameKey));
    if (dictionary.contains(kIndexKey))
        mLocation = SInt64(UInt64(variant::integerValue(dictionary.value(kIndexKey))));
}

QString ZEPAudioMarker::problemWithDictionary(const QVariantMap& dictionary)
{
    const SInt64 location = variant::integerValue(dictionary.value(kIndexKey));
    if (location < 0 || location > ZEPAudioRegion::kMaximumPosition)
        return QStringLiteral("a marker stands at frame %1").arg(location);
    return {};
}

QVariantMap ZEPAudioMarker::asDictionary() const
{
    // The location goes out as a signed number: the same bits as the unsigned form for
    // every real position, and one a property list can always hold.
    QVariantMap dictionary{{kIndexKey, qlonglong(mLocation)}};
    // Null and empty differ here: an empty name that is not null is still written.
    if (!mName.isNull())
        dictionary.insert(kNameKey, mName);
    return dictionary;
}

int ZEPAudioMarker::compare(const ZEPAudioMarker& other) const
{
    // Comparing instead of subtracting avoids a difference too large for the int result.
    if (mLocation == other.mLocation)
        return 0;
    return mLocation < other.mLocation ? -1 : 1;
}

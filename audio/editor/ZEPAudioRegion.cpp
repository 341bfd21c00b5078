/*
 * Stores a region as index and length and works out the inclusive end from them, so changing the
 * index or the end comes down to setting the length. The factories make a zeroed object and then
 * run one of the init methods on it. The crop lookups expect a list in the order sortRegions()
 * gives. Unions, intersections and copies go through regionClass(), so a subclass gets its own
 * kind back, while the fade regions are plain.
 */
#include "audio/editor/ZEPAudioRegion.h"

#include "platform/VariantValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kTypeKey = QStringLiteral("Type");
const QString kIndexKey = QStringLiteral("Index");
const QString kLengthKey = QStringLiteral("Length");
const QString kVisibleKey = QStringLiteral("Visible");
const QString kFadeTypeKey = QStringLiteral("FadeType");
const QString kFadeLengthKey = QStringLiteral("FadeLength");
const QString kEndRegionKey = QStringLiteral("EndRegion");
const QString kFadeEnabledKey = QStringLiteral("FadeEnabled");
const QString kFadeParameterKey = QStringLiteral("FadeParameter");

} // namespace

ZEPAudioRegionRef ZEPAudioRegionClass::regionAtIndex(SInt64 index, SInt64 end) const
{
    ZEPAudioRegionRef region = alloc();
    region->initWithIndex(index, end);
    return region;
}

ZEPAudioRegionRef ZEPAudioRegionClass::regionAtIndexWithLength(SInt64 index, SInt64 length) const
{
    ZEPAudioRegionRef region = alloc();
    region->initWithIndexLength(index, length);
    return region;
}

ZEPAudioRegionRef ZEPAudioRegionClass::regionWithDictionary(const QVariantMap& dictionary) const
{
    ZEPAudioRegionRef region = alloc();
    region->initWithDictionary(dictionary);
    return region;
}

void ZEPAudioRegion::sortRegions(ZEPAudioRegionList& regions)
{
    // Among regions of one extent: the start region (an end region at 0), the others, an end
    // region elsewhere.
    const auto rank = [](const ZEPAudioRegion& r) { return r.mEndRegion ? (r.mIndex == 0 ? 0 : 2) : 1; };
    // The rank only settles ties of compare(). An end region and a cut both at 0 to 0 rank 0 and
    // 1; at 98 to 99 the cut ranks 1 and the end region 2.
    std::stable_sort(regions.begin(), regions.end(), [&](const ZEPAudioRegionRef& a, const ZEPAudioRegionRef& b) {
        const int order = a->compare(*b);
        return order != 0 ? order < 0 : rank(*a) < rank(*b);
    });
}

ZEPAudioRegionRef ZEPAudioRegion::startCropRegionIn(const ZEPAudioRegionList& regions)
{
    const auto isCrop = [](const ZEPAudioRegionRef& r) { return r->mEndRegion; };
    const auto first = std::find_if(regions.cbegin(), regions.cend(), isCrop);
    if (first == regions.cend())
        return nullptr;
    // With two or more end regions the first is the start region whatever its index; a single one
    // at 98 is left for endCropRegionIn() to return.
    const bool alone = std::find_if(first + 1, regions.cend(), isCrop) == regions.cend();
    return alone && (*first)->mIndex > 0 ? nullptr : *first;
}

ZEPAudioRegionRef ZEPAudioRegion::endCropRegionIn(const ZEPAudioRegionList& regions)
{
    const auto last = std::find_if(regions.crbegin(), regions.crend(), [](const auto& r) { return r->mEndRegion; });
    if (last == regions.crend() || *last == startCropRegionIn(regions))
        return nullptr;
    return *last;
}

ZEPAudioRegionRef ZEPAudioRegion::regionAtIndex(SInt64 index, SInt64 end)
{
    return ZEPAudioRegionClass::of<ZEPAudioRegion>().regionAtIndex(index, end);
}

ZEPAudioRegionRef ZEPAudioRegion::regionAtIndexWithLength(SInt64 index, SInt64 length)
{
    return ZEPAudioRegionClass::of<ZEPAudioRegion>().regionAtIndexWithLength(index, length);
}

ZEPAudioRegionRef ZEPAudioRegion::regionWithDictionary(const QVariantMap& dictionary)
{
    return ZEPAudioRegionClass::of<ZEPAudioRegion>().regionWithDictionary(dictionary);
}

void ZEPAudioRegion::initWithIndex(SInt64 index, SInt64 end)
{
    *this = ZEPAudioRegion();
    mIndex = index;
    setEnd(end);
    mEnabled = true;
}

void ZEPAudioRegion::initWithIndexLength(SInt64 index, SInt64 length)
{
    // The end is inclusive, hence the - 1: index 100 and length 50 give end 149. Length 0 at index
    // 0 gives end -1, which setEnd() ignores, so the length stays 0 from the reset.
    initWithIndex(index, index + length - 1);
}

void ZEPAudioRegion::initWithDictionary(const QVariantMap& dictionary)
{
    *this = ZEPAudioRegion();
    if (dictionary.contains(kTypeKey))
        mType = UInt32(variant::integerValue(dictionary.value(kTypeKey)));
    // Index first, so that the end follows from index and length.
    if (dictionary.contains(kIndexKey))
        setIndex(variant::integerValue(dictionary.value(kIndexKey)));
    // Set before the index, the length would be lost: 10 at index 0 ends at 9, and moving the
    // index to 100 with that end kept leaves length 0.
    if (dictionary.contains(kLengthKey))
        setLength(variant::integerValue(dictionary.value(kLengthKey)));
    if (dictionary.contains(kVisibleKey))
        mVisible = variant::boolValue(dictionary.value(kVisibleKey));
    // asDictionary() writes the fade type as unsigned 32 bits: -1 goes out as 4294967295, and
    // these casts bring it back as -1.
    if (dictionary.contains(kFadeTypeKey))
        mFadeType = SInt32(UInt32(variant::integerValue(dictionary.value(kFadeTypeKey))));
    if (dictionary.contains(kFadeLengthKey))
        setFadeLength(SInt32(variant::integerValue(dictionary.value(kFadeLengthKey))));
    if (dictionary.contains(kEndRegionKey))
        mEndRegion = variant::boolValue(dictionary.value(kEndRegionKey));
    if (dictionary.contains(kFadeEnabledKey))
        mFadeEnabled = variant::boolValue(dictionary.value(kFadeEnabledKey));
    if (dictionary.contains(kFadeParameterKey))
        mFadeParameter = Float32(variant::doubleValue(dictionary.value(kFadeParameterKey)));
    // Show-both is not among the saved keys, so it is derived here. Enabled is not saved either
    // and stays false, unlike after initWithIndex().
    if (mEndRegion)
        mShowBoth = true;
}

QString ZEPAudioRegion::problemWithDictionary(const QVariantMap& dictionary)
{
    const SInt64 index = variant::integerValue(dictionary.value(kIndexKey));
    const SInt64 length = variant::integerValue(dictionary.value(kLengthKey));
    if (index < 0 || index > kMaximumPosition)
        return QStringLiteral("an edit starts at frame %1").arg(index);
    // Subtracting from the limit, instead of adding index and length, cannot overflow on a huge
    // stored length, because the check above has already bounded the index.
    if (length < 0 || length > kMaximumPosition - index)
        return QStringLiteral("an edit of %1 frames starts at frame %2").arg(length).arg(index);
    const SInt64 fadeLength = variant::integerValue(dictionary.value(kFadeLengthKey));
    // initWithDictionary() narrows this value to SInt32, which would turn a larger one into
    // another number. A negative one that fits passes, and setFadeLength() stores it as 0.
    if (fadeLength < std::numeric_limits<SInt32>::min() || fadeLength > std::numeric_limits<SInt32>::max())
        return QStringLiteral("an edit has a fade of %1 frames").arg(fadeLength);
    if (dictionary.contains(kFadeParameterKey) && !std::isfinite(variant::doubleValue(dictionary.value(kFadeParameterKey))))
        return QStringLiteral("an edit has a gain that is no number");
    return {};
}

QVariantMap ZEPAudioRegion::asDictionary() const
{
    return {
        {kTypeKey, qlonglong(mType)},
        {kIndexKey, qlonglong(mIndex)},
        {kLengthKey, qlonglong(mLength)},
        {kVisibleKey, mVisible},
        {kFadeTypeKey, qlonglong(UInt32(mFadeType))},
        {kFadeLengthKey, qlonglong(mFadeLength)},
        {kEndRegionKey, mEndRegion},
        {kFadeEnabledKey, mFadeEnabled},
        {kFadeParameterKey, double(mFadeParameter)},
    };
}

void ZEPAudioRegion::setIndex(SInt64 index)
{
    // The end must be read before mIndex changes, since end() is computed from it. Packets 10 to
    // 19 with the index moved to 15 keep end 19 and get length 5; moved to 30 they give 19 + 1 -
    // 30, which setLength() stores as 0.
    const SInt64 oldEnd = end();
    mIndex = index;
    setEnd(oldEnd);
}

void ZEPAudioRegion::setEnd(SInt64 end)
{
    if (end < 0)
        return;
    setLength(end + 1 - mIndex);
}

SInt32 ZEPAudioRegion::nextFadeType() const
{
    switch (mFadeType) {
    case kZEPFadeNone: return kZEPFadeLinear;
    case kZEPFadeLinear: return kZEPFadeSquare;
    case kZEPFadeSquare: return kZEPFadeLog;
    default: return kZEPFadeNone;
    }
}

SInt32 ZEPAudioRegion::leftFadeType() const
{
    switch (mFadeType) {
    case kZEPFadeLog: return kZEPFadeLogOut;
    case kZEPFadeSquare: return kZEPFadeSquareOut;
    case kZEPFadeLinear: return kZEPFadeLinearOut;
    case kZEPFadeConstantGain: return kZEPFadeConstantGain;
    // One-sided numbers end here as well: a region from leftFadeRegion() with type 3 answers none,
    // so its hasFadeShape() is false.
    default: return kZEPFadeNone;
    }
}

SInt32 ZEPAudioRegion::rightFadeType() const
{
    switch (mFadeType) {
    case kZEPFadeLog: return kZEPFadeLogIn;
    case kZEPFadeSquare: return kZEPFadeSquareIn;
    case kZEPFadeLinear: return kZEPFadeLinearIn;
    case kZEPFadeConstantGain: return kZEPFadeConstantGain;
    default: return kZEPFadeNone;
    }
}

ZEPAudioRegionRef ZEPAudioRegion::leftFadeRegion() const
{
    // Both ends are inclusive and packet mIndex is shared with this region: index 100 with fade
    // length 20 gives 80 to 100, which is 21 packets.
    ZEPAudioRegionRef fade = regionAtIndex(mIndex - mFadeLength, mIndex);
    fade->setFadeType(leftFadeType());
    return fade;
}

ZEPAudioRegionRef ZEPAudioRegion::rightFadeRegion() const
{
    ZEPAudioRegionRef fade = regionAtIndex(end(), end() + mFadeLength);
    fade->setFadeType(rightFadeType());
    return fade;
}

bool ZEPAudioRegion::isIdleCropHandle(SInt64 packetCount) const
{
    if (!mEndRegion || mType != kZEPAudioRegionCut || mLength < 1 || hasFadeShape())
        return false;
    if (mIndex == 0)
        return mLength == 1;
    // In 100 packets the end handle starts at 98 and may end at 98 or 99. In 2 packets the maximum
    // moves it to index 1, off the start region's packet 0.
    return mIndex == std::max<SInt64>(packetCount - 2, 1) && end() <= packetCount - 1;
}

int ZEPAudioRegion::compare(const ZEPAudioRegion& other) const
{
    if (mIndex != other.mIndex)
        return mIndex < other.mIndex ? -1 : 1;
    if (mLength != other.mLength)
        return mLength < other.mLength ? -1 : 1;
    return 0;
}

bool ZEPAudioRegion::isEqual(const ZEPAudioRegion* other) const
{
    return other && (other == this || compare(*other) == 0);
}

bool ZEPAudioRegion::isSameEdit(const ZEPAudioRegion* other) const
{
    return isEqual(other) && mType == other->mType && mEndRegion == other->mEndRegion;
}

bool ZEPAudioRegion::isEqualtoRegion(const ZEPAudioRegion* other) const
{
    // The dictionary holds only the saved fields, so regions that differ just in enabled,
    // show-both or the consolidate flags still count as equal.
    return other && (other == this || (isEqual(other) && asDictionary() == other->asDictionary()));
}

bool ZEPAudioRegion::intersects(const ZEPAudioRegion* other) const
{
    return other && (containsLocation(other->mIndex) || other->containsLocation(mIndex));
}

bool ZEPAudioRegion::isAdjoiningWithRegion(const ZEPAudioRegion* other) const
{
    // This matters for length 0: such a region at index 5 has end 4 and would seem to touch 5 to
    // 9, but its index lies inside that range, so the two intersect.
    if (!other || intersects(other))
        return false;
    return end() + 1 == other->mIndex || other->end() + 1 == mIndex;
}

bool ZEPAudioRegion::isSuperSetOfRegion(const ZEPAudioRegion* other) const
{
    return other && mIndex <= other->mIndex && end() >= other->end();
}

bool ZEPAudioRegion::isSubsetOfRegion(const ZEPAudioRegion* other) const
{
    return other && mIndex >= other->mIndex && end() <= other->end();
}

ZEPAudioRegionRef ZEPAudioRegion::regionByUnionWith(const ZEPAudioRegion& other) const
{
    // A gap between the two is filled: 0 to 4 and 10 to 14 give 0 to 14. The result is a fresh cut
    // without fades; neither region's type or settings carry over.
    return regionClass().regionAtIndex(std::min(mIndex, other.mIndex), std::max(end(), other.end()));
}

ZEPAudioRegionRef ZEPAudioRegion::regionByIntersectionWith(const ZEPAudioRegion& other) const
{
    if (!intersects(&other))
        return nullptr;
    const ZEPAudioRegion& later = compare(other) <= 0 ? other : *this;
    return regionClass().regionAtIndex(later.mIndex, std::min(end(), other.end()));
}

ZEPAudioRegionRef ZEPAudioRegion::copy() const
{
    // The copy comes out enabled even if this region is not, since takeValuesFrom() leaves that
    // field alone.
    ZEPAudioRegionRef region = regionClass().regionAtIndexWithLength(mIndex, mLength);
    region->takeValuesFrom(*this);
    return region;
}

void ZEPAudioRegion::takeValuesFrom(const ZEPAudioRegion& other)
{
    mType = other.mType;
    // Index and length together stand for index and end; taking the length itself keeps a
    // region of length 0 at index 0 (end -1, which setEnd() would ignore).
    mIndex = other.mIndex;
    mLength = other.mLength;
    mFadeType = other.mFadeType;
    mFadeLength = other.mFadeLength;
    mFadeEnabled = other.mFadeEnabled;
    mFadeParameter = other.mFadeParameter;
    mVisible = other.mVisible;
    mShowBoth = other.mShowBoth;
    mEndRegion = other.mEndRegion;
}

QString ZEPAudioRegion::description() const
{
    return QStringLiteral("<%1 %2>\nindex: %3\nend: %4\nlength: %5\ntype: %6\nfadeLength: %7")
        .arg(QString::fromLatin1(typeid(*this).name()))
        .arg(quintptr(this), 0, 16)
        .arg(mIndex)
        .arg(end())
        .arg(mLength)
        .arg(mType)
        .arg(mFadeLength);
}

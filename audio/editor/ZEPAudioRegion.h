#pragma once
// One edit of a sound, as a value object: a closed range of packets of the file (index to
// end, both included) with an edit type and the settings of the fades around it. The edit
// model keeps a sorted list of them (cuts and silences); the reading with edits turns them
// into skipped packets, silenced packets and fades.
//
// Regions are shared objects (ZEPAudioRegionRef): the edit model's list, its undo actions and
// the editor's views hold the same objects, and some operations find a region by identity.
// Subclasses are allowed: a subclass overrides regionClass() and, when it has fields of its
// own, copy(); the edit model then makes every region of that class (ZEPAudioRegionClass).
//
// Plain data, no locking: regions are changed on the main thread; a reader thread only reads
// the regions of an edit model while no edit runs (see ZEPAudioFileEditor.h).

#include "platform/CoreAudioTypes.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <typeinfo>

class ZEPAudioRegion;
using ZEPAudioRegionRef = std::shared_ptr<ZEPAudioRegion>;
using ZEPAudioRegionList = QList<ZEPAudioRegionRef>;

// Edit types.
constexpr UInt32 kZEPAudioRegionCut = 0;      // the packets are left out of playback and export
constexpr UInt32 kZEPAudioRegionSilence = 1;  // the packets keep their place and are silenced
constexpr UInt32 kZEPAudioRegionAnyType = 0xFFFFFFFF; // queries: every type

// Fade type numbers. A shape has a base number b (log 1, square 4, linear 7); b + 1 is its
// fade-in and b + 2 its fade-out. 10 is the constant gain of silence regions.
enum ZEPAudioFadeType : SInt32 {
    kZEPFadeNone = 0,
    kZEPFadeLog = 1,
    kZEPFadeLogIn = 2,
    kZEPFadeLogOut = 3,
    kZEPFadeSquare = 4,
    kZEPFadeSquareIn = 5,
    kZEPFadeSquareOut = 6,
    kZEPFadeLinear = 7,
    kZEPFadeLinearIn = 8,
    kZEPFadeLinearOut = 9,
    kZEPFadeConstantGain = 10,
};

// The class of the regions an edit model makes, in place of a class object: makes zeroed
// instances of one region class, and the class methods that build on that.
class ZEPAudioRegionClass {
public:
    template <class Region>
    static ZEPAudioRegionClass of()
    {
        return ZEPAudioRegionClass(&typeid(Region), [] { return ZEPAudioRegionRef(std::make_shared<Region>()); });
    }

    // A zeroed instance (every field 0, NO or 0.0; the fade is enabled).
    ZEPAudioRegionRef alloc() const { return make_(); }
    ZEPAudioRegionRef regionAtIndex(SInt64 index, SInt64 end) const;
    ZEPAudioRegionRef regionAtIndexWithLength(SInt64 index, SInt64 length) const;
    ZEPAudioRegionRef regionWithDictionary(const QVariantMap& dictionary) const;

    const std::type_info& type() const { return *type_; }
    bool operator==(const ZEPAudioRegionClass& other) const { return *type_ == *other.type_; }

private:
    ZEPAudioRegionClass(const std::type_info* type, ZEPAudioRegionRef (*make)()) : type_(type), make_(make) {}
    const std::type_info* type_;
    ZEPAudioRegionRef (*make_)();
};

class ZEPAudioRegion {
public:
    // The largest position or length a stored region or marker may give: far beyond any
    // sound (over 290 days at 44100 Hz, 16 at 768 kHz), and small enough that no sum of
    // positions, lengths and fades the model works out can overflow.
    static constexpr SInt64 kMaximumPosition = SInt64(1) << 40;

    // Puts regions in compare() order, keeping the order of equal ones; of an end region and
    // a region of the same extent (an idle crop handle and the cut of the frames it holds,
    // isSameEdit()), the start region comes first and the end region last, where the model
    // expects them.
    static void sortRegions(ZEPAudioRegionList& regions);
    // The two crop regions of a list, found by what they are wherever other edits sort (a
    // silence of a sound's last frame sorts after the end region, one at frame 0 may sort
    // before the start region): of the end regions, the first is the start region and the
    // last the end region; a lone one is the start region at packet 0, else the end region.
    // Null when there is none.
    static ZEPAudioRegionRef startCropRegionIn(const ZEPAudioRegionList& regions);
    static ZEPAudioRegionRef endCropRegionIn(const ZEPAudioRegionList& regions);

    // Zeroed; the fade is enabled (the state initWithDictionary starts from).
    ZEPAudioRegion() = default;
    virtual ~ZEPAudioRegion() = default;

    // New regions of the plain class; a subclass's are made through its ZEPAudioRegionClass.
    static ZEPAudioRegionRef regionAtIndex(SInt64 index, SInt64 end);
    static ZEPAudioRegionRef regionAtIndexWithLength(SInt64 index, SInt64 length);
    static ZEPAudioRegionRef regionWithDictionary(const QVariantMap& dictionary);

    // Index, then end (so a negative end leaves length 0); enabled, fade type 0, fade
    // enabled; every other field 0, NO or 0.0.
    void initWithIndex(SInt64 index, SInt64 end);
    void initWithIndexLength(SInt64 index, SInt64 length);
    // Sets each field whose key is present, leniently (numbers, bools or numeric strings).
    void initWithDictionary(const QVariantMap& dictionary);
    // The nine saved keys: "Type", "Index", "Length", "Visible", "FadeType", "FadeLength",
    // "EndRegion", "FadeEnabled", "FadeParameter".
    QVariantMap asDictionary() const;
    // Why a stored dictionary is no region the model can hold, in a few words ("an edit
    // starts at frame 4611686018427387904"); empty when it is one: index, length and their
    // sum within kMaximumPosition and not negative, a fade length a 32-bit count holds, a
    // finite fade parameter (the gain of a silence). Check before initWithDictionary().
    static QString problemWithDictionary(const QVariantMap& dictionary);

    SInt64 index() const { return mIndex; }
    // Keeps the end: the length changes.
    void setIndex(SInt64 index);
    SInt64 length() const { return mLength; }
    // A negative length stores 0.
    void setLength(SInt64 length) { mLength = length < 0 ? 0 : length; }
    // The last packet (inclusive); index - 1 for a region of length 0.
    SInt64 end() const { return mIndex + mLength - 1; }
    // A negative end is ignored.
    void setEnd(SInt64 end);
    SInt64 midPoint() const { return (mIndex + end()) / 2; }
    UInt32 type() const { return mType; }
    void setType(UInt32 type) { mType = type; }
    SInt32 fadeLength() const { return mFadeLength; }
    // A negative length stores 0.
    void setFadeLength(SInt32 fadeLength) { mFadeLength = fadeLength < 0 ? 0 : fadeLength; }
    SInt32 fadeType() const { return mFadeType; }
    void setFadeType(SInt32 fadeType) { mFadeType = fadeType; }
    Float32 fadeParameter() const { return mFadeParameter; }
    void setFadeParameter(Float32 fadeParameter) { mFadeParameter = fadeParameter; }
    bool visible() const { return mVisible; }
    void setVisible(bool visible) { mVisible = visible; }
    bool showBoth() const { return mShowBoth; }
    void setShowBoth(bool showBoth) { mShowBoth = showBoth; }
    bool endRegion() const { return mEndRegion; }
    void setEndRegion(bool endRegion) { mEndRegion = endRegion; }
    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    bool fadeEnabled() const { return mFadeEnabled; }
    void setFadeEnabled(bool fadeEnabled) { mFadeEnabled = fadeEnabled; }
    bool consolidateWithPrevRegion() const { return mConsolidateWithPrevRegion; }
    void setConsolidateWithPrevRegion(bool consolidate) { mConsolidateWithPrevRegion = consolidate; }
    bool consolidateWithNextRegion() const { return mConsolidateWithNextRegion; }
    void setConsolidateWithNextRegion(bool consolidate) { mConsolidateWithNextRegion = consolidate; }

    // The shape cycle of the editor: none, linear, square, log, none.
    SInt32 nextFadeType() const;
    // The fade-out before a cut and the fade-in after it; 0 unless the fade type is a base
    // number (1, 4, 7) or 10.
    SInt32 leftFadeType() const;
    SInt32 rightFadeType() const;
    // Plain regions (whatever this region's class): [index - fadeLength, index] with the
    // left fade type, and [end, end + fadeLength] with the right fade type.
    ZEPAudioRegionRef leftFadeRegion() const;
    ZEPAudioRegionRef rightFadeRegion() const;

    // By index, then by length (the shorter first): -1, 0 or 1.
    int compare(const ZEPAudioRegion& other) const;
    // Same index and length (type and fades are not compared).
    bool isEqual(const ZEPAudioRegion* other) const;
    // isEqual(), the same type, and both or neither an end region: the edit model holds no
    // two such regions. Regions of one extent may otherwise stand side by side: a cut of
    // exactly a silence's frames, and an end region with a cut or silence of its frames (an
    // idle crop handle keeps its frames, and a cut of exactly those is an edit of its own
    // beside it: the stored form of a cut of a sound's first frame or its last two).
    bool isSameEdit(const ZEPAudioRegion* other) const;
    // isEqual() and equal dictionary forms.
    bool isEqualtoRegion(const ZEPAudioRegion* other) const;
    // The closed ranges overlap. NO for null, as for every relation below.
    bool intersects(const ZEPAudioRegion* other) const;
    // Touching without overlapping.
    bool isAdjoiningWithRegion(const ZEPAudioRegion* other) const;
    bool isSuperSetOfRegion(const ZEPAudioRegion* other) const;
    bool isSubsetOfRegion(const ZEPAudioRegion* other) const;
    bool containsLocation(SInt64 location) const { return mIndex <= location && location <= end(); }
    // The region fades its edges with a shape (whatever the fade's length): its fade is
    // enabled and of a fade type.
    bool hasFadeShape() const { return mFadeEnabled && leftFadeType() != kZEPFadeNone; }
    // In a sound of packetCount packets, a start or end region that no crop has moved and
    // that has no fade shape: the start region of one packet at 0, or the end region at
    // packet count - 2 (1 in a sound of two packets) reaching no further than the last
    // packet, where the model makes it (to the last packet; older stored edits may hold
    // only its first). It is the crop's
    // handle and leaves nothing out: a sound without edits plays every frame. Stored edits
    // hold these regions whether or not the user cropped; a cut or crop of exactly the frames
    // such a handle holds is a cut of the same extent beside it (isSameEdit()). One with a
    // fade shape (a default fade type, or one set on the handle) cuts its packets as it
    // always did, so that its fade ends in silence; the shape alone decides, not the fade's
    // length, which neighbouring edits shorten.
    bool isIdleCropHandle(SInt64 packetCount) const;
    // Its packets are left out of what plays and what is exported (a read that skips every
    // region, the positions of the edited sound): a cut of some length, not an idle handle.
    bool leavesPacketsOut(SInt64 packetCount) const
    {
        return mType == kZEPAudioRegionCut && mLength > 0 && !isIdleCropHandle(packetCount);
    }
    // New regions of this region's class: from the smaller index to the larger end; and the
    // overlap (from the later region's index to the smaller end), null when there is none.
    ZEPAudioRegionRef regionByUnionWith(const ZEPAudioRegion& other) const;
    ZEPAudioRegionRef regionByIntersectionWith(const ZEPAudioRegion& other) const;

    virtual ZEPAudioRegionClass regionClass() const { return ZEPAudioRegionClass::of<ZEPAudioRegion>(); }
    // A region of this region's class with takeValuesFrom() this one. A subclass with fields
    // of its own extends it.
    virtual ZEPAudioRegionRef copy() const;
    // Type, index, end, fade type, fade length, fade enabled, fade parameter, visible,
    // show-both and end-region; not enabled nor the consolidate flags.
    void takeValuesFrom(const ZEPAudioRegion& other);
    QString description() const;

private:
    SInt64 mIndex = 0;
    SInt64 mLength = 0;
    UInt32 mType = kZEPAudioRegionCut;
    bool mEnabled = false;
    bool mVisible = false;
    bool mShowBoth = false;
    bool mEndRegion = false;
    bool mFadeEnabled = true;
    SInt32 mFadeLength = 0;
    SInt32 mFadeType = kZEPFadeNone;
    Float32 mFadeParameter = 0;
    bool mConsolidateWithPrevRegion = false;
    bool mConsolidateWithNextRegion = false;
};

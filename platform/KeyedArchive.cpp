/*
 * Turns a value tree into a flat table of objects that refer to each other by index, and back
 * again, with a property list as the stored form. On writing, archiveTree() runs one Archiver over
 * the root and wraps the table it filled in the outer dictionary, which is then serialized or
 * written to a file. On reading, the outer dictionary is checked first, then an Unarchiver follows
 * references from the root and builds the values depth first. Both classes hold the state of a
 * single archive, so each call makes its own. A failure at any depth sets the error and gives up
 * the whole tree, so no partial value comes out.
 */
#include "platform/KeyedArchive.h"

#include "platform/BoundedFileRead.h"
#include "platform/PropertyList.h"
#include "platform/VariantValues.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <vector>

namespace KeyedArchive {
namespace {

using PropertyList::UID;

const QString kArchiver = QStringLiteral("NSKeyedArchiver");
const qlonglong kVersion = 100000;
const QString kNull = QStringLiteral("$null");
const QString kClass = QStringLiteral("$class");
const QString kClassName = QStringLiteral("$classname");
const QString kClasses = QStringLiteral("$classes");
// Serves two shapes: the elements of an array, and the values of a dictionary, where entry i
// belongs to entry i of the kKeys list.
const QString kObjects = QStringLiteral("NS.objects");
const QString kKeys = QStringLiteral("NS.keys");

// Deeper than any list or dictionary the program stores; keeps a hostile archive from
// exhausting the stack.
constexpr int kMaxDepth = 256;

Error unsupported(const QString& typeName)
{
    return Error(ErrorDomain, UnsupportedType,
                 QStringLiteral("A value of type %1 cannot be stored in a keyed archive.").arg(typeName));
}

Error damaged(const QString& reason)
{
    return Error(ErrorDomain, DamagedArchive, QStringLiteral("The archive is damaged."), reason);
}

QVariant uid(qsizetype index) { return QVariant::fromValue(UID{quint64(index)}); }

// The object index a reference holds: a UID, or in an archive converted to XML the
// dictionary {"CF$UID": index} that stands for one there.
std::optional<quint64> referenceIndex(const QVariant& value)
{
    // UID is a type registered by the program, not a built-in one, so it is recognised by its meta
    // type.
    if (value.metaType() == QMetaType::fromType<UID>())
        return value.value<UID>().value;
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant index = map.value(QStringLiteral("CF$UID"));
    // The dictionary must hold this one key and a non-negative integer: {"CF$UID": 3} gives 3,
    // while {"CF$UID": -1} or a dictionary with a second entry is no reference. The sign is
    // checked before the cast, which would turn -1 into a huge index.
    if (map.size() != 1 || index.typeId() != QMetaType::LongLong || index.toLongLong() < 0)
        return std::nullopt;
    return quint64(index.toLongLong());
}

// Builds "$objects": each object takes its slot before its contents, so the root is 1.
class Archiver {
public:
    // Slot 0 is taken by the null marker before anything is encoded, so real objects start at 1
    // and a reference to 0 can be refused on reading.
    Archiver() { objects_.append(kNull); }

    // Stores value in objects_ and gives back the reference to it, not the value. Containers come
    // back here for each element. After a failure objects_ still holds half-built entries, so the
    // archiver must be dropped, as archiveTree() does.
    std::optional<QVariant> encode(const QVariant& value, Error* error)
    {
        switch (value.typeId()) {
        case QMetaType::QVariantList:
        // toList() turns the strings into single variants, so a string list is stored exactly like
        // a list of strings.
        case QMetaType::QStringList:
            return encodeArray(value.toList(), error);
        case QMetaType::QVariantMap:
            return encodeDictionary(value.toMap(), error);
        case QMetaType::QString:
            return encodeString(value.toString());
        case QMetaType::QByteArray:
            return append(value);
        default:
            // Numbers and bools stand in "$objects" as they are.
            if (variant::isNumber(value))
                return append(value);
            // An invalid variant has no type name; without the fallback a null pointer would be
            // passed on.
            setError(error, unsupported(QString::fromLatin1(value.typeName() ? value.typeName() : "invalid")));
            return std::nullopt;
        }
    }

    QVariantList objects() const { return objects_; }

private:
    QVariant append(const QVariant& value)
    {
        objects_.append(value);
        return uid(objects_.size() - 1);
    }

    // The reference to the object stored for key in stored, storing object first when
    // there is none.
    QVariant storedOnce(QHash<QString, qsizetype>& stored, const QString& key, const QVariant& object)
    {
        auto it = stored.constFind(key);
        if (it != stored.cend())
            return uid(*it);
        // The size before the append is the index the new object gets: with 4 objects stored, 4 is
        // remembered and append() returns a reference to 4.
        stored.insert(key, objects_.size());
        return append(object);
    }

    // Equal strings are stored once (dictionaries of one shape repeat their keys).
    QVariant encodeString(const QString& text) { return storedOnce(strings_, text, text); }

    QVariant classReference(const QString& name)
    {
        return storedOnce(classes_, name,
                          QVariantMap{{kClassName, name}, {kClasses, QStringList{name, QStringLiteral("NSObject")}}});
    }

    // Reserves its slot, encodes the elements behind it, then fills the slot in. For the root list
    // ["a", "b"] the list takes slot 1, the strings 2 and 3, and the class dictionary 4.
    std::optional<QVariant> encodeArray(const QVariantList& list, Error* error)
    {
        const qsizetype slot = objects_.size();
        objects_.append(QVariant());
        QVariantList references;
        references.reserve(list.size());
        for (const QVariant& element : list) {
            auto reference = encode(element, error);
            if (!reference)
                return std::nullopt;
            references.append(*reference);
        }
        // The slot is addressed by index because the appends in between may move the list's
        // storage. classReference() may append as well; since C++17 the right side of an
        // assignment is evaluated first, so objects_[slot] is looked up only after that.
        objects_[slot] = QVariantMap{{kObjects, references}, {kClass, classReference(QStringLiteral("NSArray"))}};
        return uid(slot);
    }

    std::optional<QVariant> encodeDictionary(const QVariantMap& map, Error* error)
    {
        const qsizetype slot = objects_.size();
        objects_.append(QVariant());
        QVariantList keys, values;
        // The map iterates in key order, and keys and values grow together, which keeps them
        // parallel. A value equal to a key shares its object: the root {"a": "a"} puts the string
        // in slot 2 and refers to it twice.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            keys.append(encodeString(it.key()));
            auto reference = encode(it.value(), error);
            if (!reference)
                return std::nullopt;
            values.append(*reference);
        }
        objects_[slot] = QVariantMap{
            {kKeys, keys}, {kObjects, values}, {kClass, classReference(QStringLiteral("NSDictionary"))}};
        return uid(slot);
    }

    // Only ever grows, so an index handed out as a reference stays valid.
    QVariantList objects_;
    QHash<QString, qsizetype> strings_;
    // Kept apart from strings_, so that a stored string "NSArray" is not mistaken for the class
    // dictionary of that name.
    QHash<QString, qsizetype> classes_;
};

std::optional<QVariant> archiveTree(const QVariant& root, Error* error)
{
    Archiver archiver;
    auto top = archiver.encode(root, error);
    if (!top)
        return std::nullopt;
    return QVariantMap{{QStringLiteral("$archiver"), kArchiver},
                       {QStringLiteral("$version"), kVersion},
                       {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), *top}}},
                       {QStringLiteral("$objects"), archiver.objects()}};
}

// Reads objects by reference, each at most once, refusing cycles and runaway depth.
class Unarchiver {
public:
    // The sizes come from the member, since the parameter has been moved from by then. This relies
    // on objects_ being declared before state_ and values_.
    explicit Unarchiver(QVariantList objects)
        : objects_(std::move(objects)), state_(size_t(objects_.size()), State::Unread),
          values_(size_t(objects_.size()))
    {
    }

    // Answers the value behind a reference, reading the object on first use and taking it from
    // values_ afterwards. The index is checked against the table before it is used on state_ and
    // values_, which have the same length.
    std::optional<QVariant> decode(const QVariant& reference, Error* error, int depth = 0)
    {
        const std::optional<quint64> found = referenceIndex(reference);
        if (!found)
            return fail(error, QStringLiteral("A reference is not an object reference."));
        const quint64 index = *found;
        if (index >= quint64(objects_.size()))
            return fail(error, QStringLiteral("A reference points outside the archive's objects."));
        if (index == 0)
            return fail(error, QStringLiteral("The archive holds a null object where a value is due."));
        switch (state_[index]) {
        case State::Read:
            return values_[index];
        case State::Reading:
            return fail(error, QStringLiteral("An object of the archive contains itself."));
        case State::Unread:
            break;
        }
        // The root is read at depth 0, so 256 levels, 0 to 255, are accepted. An object read
        // earlier is answered above without this check, as it needs no further recursion.
        if (depth >= kMaxDepth)
            return fail(error, QStringLiteral("The archive's objects are nested too deeply."));
        // Marked before its contents are read, so that a way back to it is noticed: a list in slot
        // 1 that holds a reference to 1 arrives here again, finds Reading and fails instead of
        // recursing without end. When reading fails the mark stays, which does no harm because the
        // error ends the whole decoding.
        state_[index] = State::Reading;
        auto value = decodeObject(objects_.at(qsizetype(index)), error, depth);
        if (!value)
            return std::nullopt;
        state_[index] = State::Read;
        values_[index] = *value;
        return value;
    }

private:
    enum class State { Unread, Reading, Read };

    // Callers whose result is another kind of optional use this only to set the error and return
    // their own empty result.
    static std::optional<QVariant> fail(Error* error, const QString& reason)
    {
        setError(error, damaged(reason));
        return std::nullopt;
    }

    std::optional<QVariant> decodeObject(const QVariant& object, Error* error, int depth)
    {
        switch (object.typeId()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::QByteArray:
            return object;
        case QMetaType::QVariantMap:
            return decodeInstance(object.toMap(), error, depth);
        // A bare UID standing as an object ends here: references are followed from collections and
        // the root, not from one slot to another.
        default:
            return fail(error, QStringLiteral("The archive holds an object of a kind it cannot hold."));
        }
    }

    // Looks the class dictionary up directly instead of through decode(), which would refuse it
    // because it carries no class reference of its own.
    std::optional<QString> className(const QVariant& reference, Error* error)
    {
        const std::optional<quint64> index = referenceIndex(reference);
        if (!index || *index >= quint64(objects_.size())) {
            fail(error, QStringLiteral("An object's class reference is missing or points outside the archive."));
            return std::nullopt;
        }
        const QVariant classObject = objects_.at(qsizetype(*index));
        const QVariant name = classObject.toMap().value(kClassName);
        if (classObject.typeId() != QMetaType::QVariantMap || name.typeId() != QMetaType::QString) {
            fail(error, QStringLiteral("An object's class has no name."));
            return std::nullopt;
        }
        return name.toString();
    }

    std::optional<QVariantList> decodeList(const QVariant& references, Error* error, int depth)
    {
        if (references.typeId() != QMetaType::QVariantList) {
            fail(error, QStringLiteral("A collection's contents are not a list of references."));
            return std::nullopt;
        }
        QVariantList list;
        for (const QVariant& reference : references.toList()) {
            // The one place where depth grows: each step into a collection counts as one level.
            auto element = decode(reference, error, depth + 1);
            if (!element)
                return std::nullopt;
            list.append(*element);
        }
        return list;
    }

    std::optional<QVariant> decodeInstance(const QVariantMap& object, Error* error, int depth)
    {
        auto name = className(object.value(kClass), error);
        if (!name)
            return std::nullopt;
        if (*name == QLatin1String("NSArray") || *name == QLatin1String("NSMutableArray")) {
            auto list = decodeList(object.value(kObjects), error, depth);
            if (!list)
                return std::nullopt;
            return *list;
        }
        if (*name == QLatin1String("NSDictionary") || *name == QLatin1String("NSMutableDictionary")) {
            auto keys = decodeList(object.value(kKeys), error, depth);
            if (!keys)
                return std::nullopt;
            auto values = decodeList(object.value(kObjects), error, depth);
            if (!values)
                return std::nullopt;
            // Checked before the loop, which uses one index for both lists.
            if (keys->size() != values->size())
                return fail(error, QStringLiteral("A dictionary has not as many keys as values."));
            QVariantMap map;
            for (qsizetype i = 0; i < keys->size(); ++i) {
                if (keys->at(i).typeId() != QMetaType::QString)
                    return fail(error, QStringLiteral("A dictionary has a key that is not a string."));
                // When a key occurs twice, the later value replaces the earlier one.
                map.insert(keys->at(i).toString(), values->at(i));
            }
            return map;
        }
        if (*name == QLatin1String("NSString") || *name == QLatin1String("NSMutableString"))
            return boxed(object.value(QStringLiteral("NS.string")), QMetaType::QString, error);
        if (*name == QLatin1String("NSData") || *name == QLatin1String("NSMutableData"))
            return boxed(object.value(QStringLiteral("NS.data")), QMetaType::QByteArray, error);
        return fail(error, QStringLiteral("The archive holds an object of class %1, which is not read here.").arg(*name));
    }

    // The type must match exactly, without conversion. A missing entry arrives as an invalid
    // variant and fails the same test.
    static std::optional<QVariant> boxed(const QVariant& value, int type, Error* error)
    {
        if (value.typeId() != type)
            return fail(error, QStringLiteral("A string or data object holds a value of another kind."));
        return value;
    }

    QVariantList objects_;
    std::vector<State> state_;
    std::vector<QVariant> values_;
};

} // namespace

std::optional<QByteArray> archivedDataWithRootObject(const QVariant& root, Error* error)
{
    auto tree = archiveTree(root, error);
    if (!tree)
        return std::nullopt;
    return PropertyList::serialize(*tree, PropertyList::Format::Binary, error);
}

bool archiveRootObjectToFile(const QVariant& root, const QString& path, Error* error)
{
    auto tree = archiveTree(root, error);
    // The tree is complete before writing starts, so a value that cannot be stored leaves the file
    // at path untouched.
    return tree && PropertyList::writeToFile(*tree, path, PropertyList::Format::Binary, error);
}

std::optional<QVariant> unarchiveObjectWithData(const QByteArray& data, Error* error)
{
    Error parseError;
    auto tree = PropertyList::parse(data, &parseError);
    if (!tree) {
        // The parser's error is wrapped as this module's DamagedArchive, with its description as
        // the reason, so callers deal with one error domain.
        setError(error, damaged(parseError.description()));
        return std::nullopt;
    }
    const QVariantMap archive = tree->toMap();
    // toMap() gives an empty map for anything that is not a map, so reading from it before the
    // type test is harmless.
    if (tree->typeId() != QMetaType::QVariantMap || archive.value(QStringLiteral("$archiver")) != kArchiver) {
        setError(error, damaged(QStringLiteral("The data is not a keyed archive.")));
        return std::nullopt;
    }
    const QVariant objects = archive.value(QStringLiteral("$objects"));
    const QVariant top = archive.value(QStringLiteral("$top"));
    if (objects.typeId() != QMetaType::QVariantList || top.typeId() != QMetaType::QVariantMap) {
        setError(error, damaged(QStringLiteral("The archive has no objects or no top.")));
        return std::nullopt;
    }
    Unarchiver unarchiver(objects.toList());
    // Without a "root" entry the reference is an invalid variant, which decode() refuses.
    return unarchiver.decode(top.toMap().value(QStringLiteral("root")), error);
}

std::optional<QVariant> unarchiveObjectWithFile(const QString& path, Error* error, qint64 limit)
{
    Error readError;
    const std::optional<QByteArray> data =
        BoundedFileRead::readFile(path, std::min(limit, qint64(PropertyList::kMaximumDataSize)), &readError);
    if (!data) {
        // A failed read gets its own code, FileError, so a caller can tell it from a file that was
        // read but is damaged.
        setError(error, Error(ErrorDomain, FileError, readError.description()));
        return std::nullopt;
    }
    return unarchiveObjectWithData(*data, error);
}

} // namespace KeyedArchive

/*
 * Serialises a QVariant tree into a binary property list in two passes. The first pass, walk(),
 * flattens the tree into a numbered object table, with containers holding the numbers of their
 * children. The second runs encode() over that table in order, noting where each object starts,
 * then appends the offset table and the trailer. The passes are separate because the width of a
 * reference depends on the final object count. Both tables are cleared at the start of write(), so
 * one instance can write several roots in turn.
 */
#pragma once
// The binary property-list form of a complete state or a message, written from the rules of
// docs/remote-protocol.md alone, as a remote's author would write it: objects numbered in the
// order of a depth-first walk, equal scalars shared (equal reals are the same number: -0 and
// 0 are one object), references and offsets in the fewest whole bytes.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace remotetest {

class DocumentedStateWriter {
public:
    QByteArray write(const QVariant& root)
    {
        objects_.clear();
        shared_.clear();
        walk(root);
        // Taken from the object count, not the highest number: 256 objects are numbered up to 255,
        // yet get two-byte references.
        const int refSize = fewestBytesFor(objects_.size());
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        for (const Object& object : objects_) {
            offsets.push_back(quint64(out.size()));
            out += encode(object, refSize);
        }
        const quint64 tableAt = quint64(out.size());
        // The table's own position exceeds every object offset, so a width that holds it holds
        // them all.
        const int offsetSize = fewestBytesFor(tableAt);
        for (quint64 offset : offsets)
            out += bigEndian(offset, offsetSize);
        // The trailer is 32 bytes: six zeros, the two widths, then the object count, the root's
        // number (0, as walk() numbers the root first) and the table's position.
        out += QByteArray(6, '\0');
        out += char(offsetSize);
        out += char(refSize);
        out += bigEndian(objects_.size(), 8) + bigEndian(0, 8) + bigEndian(tableAt, 8);
        return out;
    }

private:
    enum class Kind { Dictionary, Array, Key, String, Integer, Real, Boolean, Data, Date };
    struct Object {
        Kind kind;
        QString text;
        // Also holds a boolean as 0 or 1; a negative integer is kept in two's complement.
        quint64 integer = 0;
        // Also holds a date, as seconds from kReferenceDate.
        double real = 0;
        std::vector<quint64> refs = {}; // array: elements; dictionary: keys, then values
        QByteArray bytes = {};          // data
    };

    // An integer object's width: 1, 2, 4 or 8 bytes.
    static int bytesFor(quint64 value)
    {
        return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFull ? 4 : 8;
    }
    // A reference's or an offset's width: any number of bytes from 1 to 8.
    static int fewestBytesFor(quint64 value)
    {
        int bytes = 1;
        // Stopping at 8 keeps the shift below 64 bits, beyond which it is undefined. 0x12345 gives
        // 3 here, where bytesFor() gives 4.
        while (bytes < 8 && (value >> (8 * bytes)) != 0)
            ++bytes;
        return bytes;
    }
    static QByteArray bigEndian(quint64 value, int size)
    {
        QByteArray bytes;
        for (int i = size - 1; i >= 0; --i)
            bytes += char((value >> (8 * i)) & 0xFF);
        return bytes;
    }
    static QByteArray integerObject(quint64 value)
    {
        const int size = qint64(value) < 0 ? 8 : bytesFor(value);
        // The low half of the marker is the power of two of the width: 300 becomes 11 01 2C.
        const char marker = char(0x10 | (size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3));
        return marker + bigEndian(value, size);
    }
    static QByteArray marker(int high, quint64 count)
    {
        // Counts up to 14 fit in the low half; from 15 on, that half is F and an integer object
        // follows. A 20-character ASCII string starts 5F 10 14.
        if (count < 15)
            return QByteArray(1, char(high << 4 | int(count)));
        return char(high << 4 | 0xF) + integerObject(count);
    }

    // A scalar met before keeps its first number.
    quint64 scalar(Object object, const QString& identity)
    {
        // The identity carries a type prefix, so the string "1" and the integer 1 stay apart, as
        // do a key and a string value with the same text.
        const auto [it, fresh] = shared_.try_emplace(identity, objects_.size());
        if (fresh)
            objects_.push_back(std::move(object));
        return it->second;
    }

    // Returns the number of the object that stands for the value, adding it and its descendants
    // where needed.
    quint64 walk(const QVariant& value)
    {
        switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            const quint64 at = objects_.size();
            // The place is taken before the children are walked, so a container's number is lower
            // than those of the objects it adds.
            objects_.push_back({Kind::Dictionary, {}, 0, 0, {}});
            const QVariantMap map = value.toMap();
            std::vector<quint64> keys, values;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                // Each key is numbered just before its value: {a: 1, b: 1} gives dictionary 0, key
                // a 1, integer 2, key b 3, and refs 1, 3, 2, 2.
                keys.push_back(scalar({Kind::Key, it.key()}, "key:" + it.key()));
                values.push_back(walk(it.value()));
            }
            keys.insert(keys.end(), values.begin(), values.end());
            // Reached by index, because walking the children can reallocate objects_ and
            // invalidate a reference.
            objects_[at].refs = keys;
            return at;
        }
        case QMetaType::QVariantList: {
            const quint64 at = objects_.size();
            objects_.push_back({Kind::Array, {}, 0, 0, {}});
            std::vector<quint64> elements;
            for (const QVariant& element : value.toList())
                elements.push_back(walk(element));
            objects_[at].refs = elements;
            return at;
        }
        case QMetaType::QString:
            return scalar({Kind::String, value.toString()}, "string:" + value.toString());
        case QMetaType::Bool:
            return scalar({Kind::Boolean, {}, quint64(value.toBool())}, value.toBool() ? "true" : "false");
        case QMetaType::Double:
        case QMetaType::Float: {
            // Equal reals are one object: the same number, so -0 and 0 too.
            const double number = value.toDouble() == 0.0 ? 0.0 : value.toDouble();
            // Zero's sign is dropped only from the identity; the object keeps the sign of the
            // first zero met. Seventeen digits tell any two different doubles apart.
            return scalar({Kind::Real, {}, 0, value.toDouble()}, "real:" + QString::number(number, 'g', 17));
        }
        case QMetaType::QByteArray: // never shared
            objects_.push_back({Kind::Data, {}, 0, 0, {}, value.toByteArray()});
            return objects_.size() - 1;
        case QMetaType::QDateTime: {
            const double seconds = double(kReferenceDate.msecsTo(value.toDateTime())) / 1000.0;
            return scalar({Kind::Date, {}, 0, seconds}, "date:" + QString::number(seconds, 'g', 17));
        }
        default:
            return scalar({Kind::Integer, {}, quint64(value.toLongLong())}, "integer:" + value.toString());
        }
    }

    QByteArray encode(const Object& object, int refSize) const
    {
        switch (object.kind) {
        case Kind::Boolean:
            return QByteArray(1, object.integer ? '\x09' : '\x08');
        case Kind::Integer:
            return integerObject(object.integer);
        case Kind::Data:
            return marker(0x4, quint64(object.bytes.size())) + object.bytes;
        case Kind::Date: {
            quint64 bits;
            // Dates stay eight bytes wide even when a float would hold them exactly, unlike reals.
            std::memcpy(&bits, &object.real, 8);
            return '\x33' + bigEndian(bits, 8);
        }
        case Kind::Real: {
            const float single = float(object.real);
            // Four bytes are used only when nothing is lost: 0.5 takes the short form, 0.3 the
            // long one.
            if (double(single) == object.real) {
                quint32 bits;
                std::memcpy(&bits, &single, 4);
                return '\x22' + bigEndian(bits, 4);
            }
            quint64 bits;
            std::memcpy(&bits, &object.real, 8);
            return '\x23' + bigEndian(bits, 8);
        }
        case Kind::Key:
        case Kind::String: {
            const bool ascii = std::all_of(object.text.begin(), object.text.end(), [](QChar c) { return c.unicode() < 0x80; });
            if (ascii)
                return marker(0x5, quint64(object.text.size())) + object.text.toLatin1();
            QByteArray units;
            for (QChar c : object.text)
                units += bigEndian(c.unicode(), 2);
            // The count is in UTF-16 units, not bytes: "Grüße" counts 5 and takes 10 bytes.
            return marker(0x6, quint64(object.text.size())) + units;
        }
        case Kind::Array:
        case Kind::Dictionary: {
            // A dictionary's refs hold two numbers per entry, while its marker counts entries.
            const quint64 count = object.kind == Kind::Array ? object.refs.size() : object.refs.size() / 2;
            QByteArray bytes = marker(object.kind == Kind::Array ? 0xA : 0xD, count);
            for (quint64 ref : object.refs)
                bytes += bigEndian(ref, refSize);
            return bytes;
        }
        }
        return {};
    }

    static inline const QDateTime kReferenceDate{QDate(2001, 1, 1), QTime(0, 0), Qt::UTC};

    std::vector<Object> objects_;
    std::map<QString, quint64> shared_;
};

} // namespace remotetest

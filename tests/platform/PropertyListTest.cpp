/*
 * Checks that property lists keep the type and value of what is written, that damaged or hugely
 * expanding input gives an error instead of a value, and that a failed write leaves the old file
 * as it was. Good lists come from the serialiser; the odd ones are put together byte by byte. In
 * the binary format objects name one another by index into an offset table, so a small list can
 * repeat one object many times or lead back to itself. Two tests of lists that must still read
 * keep the reader's limits from being set too tight.
 */
#include "platform/PropertyList.h"

#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointF>

#include <csignal>
#include <sys/resource.h>
#include <gtest/gtest.h>

using clipdeck::test::TempFolder;

namespace {

// One value to write and the type it must have when read back. The two can differ: 1 goes in as an
// int and comes back as LongLong. The name is also the dictionary key, so names must differ or one
// entry replaces another.
struct TypedValue {
    const char* name;
    QVariant value;
    int expectedType;
};

// Every kind of value a stored board, preset or message carries.
std::vector<TypedValue> typedValues()
{
    // Whole seconds, since an XML property list writes dates without fractions;
    // BinaryDatesKeepTheirMilliseconds covers the finer part.
    const QDateTime date(QDate(2026, 12, 9), QTime(19, 22, 8), Qt::UTC);
    return {
        {"true stays bool", true, QMetaType::Bool},
        {"false stays bool", false, QMetaType::Bool},
        {"1 stays integer", 1, QMetaType::LongLong},
        {"0 stays integer", 0, QMetaType::LongLong},
        {"negative integer", -5, QMetaType::LongLong},
        {"most negative 64-bit integer", qlonglong(std::numeric_limits<qint64>::min()), QMetaType::LongLong},
        {"largest 64-bit integer", qlonglong(std::numeric_limits<qint64>::max()), QMetaType::LongLong},
        {"four-character code", qlonglong(0x6C70636D), QMetaType::LongLong},
        {"1.0 stays real", 1.0, QMetaType::Double},
        {"negative real", -0.333, QMetaType::Double},
        {"string", QStringLiteral("Gr\u00fc\u00dfe & <tags>"), QMetaType::QString},
        {"empty string", QString(""), QMetaType::QString},
        {"data", QByteArray("\x00\x01\xFF\xFE", 4), QMetaType::QByteArray},
        {"date", date, QMetaType::QDateTime},
        {"date before 2001", QDateTime(QDate(1999, 1, 2), QTime(3, 4, 5), Qt::UTC), QMetaType::QDateTime},
    };
}

// A binary property list of the given objects (already encoded), offsets 4 bytes wide.
QByteArray binaryList(const QList<QByteArray>& objects, uint64_t root, int referenceWidth)
{
    const auto bigEndian = [](QByteArray& out, uint64_t value, int width) {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            out.append(char((value >> shift) & 0xFF));
    };
    QByteArray list("bplist00");
    QList<uint64_t> offsets;
    for (const QByteArray& object : objects) {
        offsets << uint64_t(list.size());
        list.append(object);
    }
    const uint64_t table = uint64_t(list.size());
    for (uint64_t offset : offsets)
        bigEndian(list, offset, 4);
    // The trailer is 32 bytes: 6 zero bytes, the two widths, then object count, root index and
    // table start in 8 bytes each. The reference width has to match the 4-byte references that
    // container writes.
    list.append(QByteArray(6, '\0'));
    list.append(char(4));
    list.append(char(referenceWidth));
    bigEndian(list, uint64_t(objects.size()), 8);
    bigEndian(list, root, 8);
    bigEndian(list, table, 8);
    return list;
}

// An array (0xA) or dictionary (0xD) marker with its count, then references to the objects,
// 4 bytes wide.
QByteArray container(char type, const QList<uint32_t>& references, uint32_t count)
{
    QByteArray object;
    // A low half of 0xF says that the count follows as an integer object, so an array starts with
    // 0xAF. The 0x12 after it announces an integer of 4 bytes.
    object.append(char(type << 4 | 0x0F));
    object.append(char(0x12));
    for (int shift = 24; shift >= 0; shift -= 8)
        object.append(char((count >> shift) & 0xFF));
    // A dictionary lists its key references first and then its value references, so the caller has
    // to pass twice as many references as the count.
    for (uint32_t reference : references)
        for (int shift = 24; shift >= 0; shift -= 8)
            object.append(char((reference >> shift) & 0xFF));
    return object;
}

} // namespace

TEST(PropertyList, EveryTypeSurvivesXmlAndBinaryFiles)
{
    TempFolder folder;
    for (auto format : {PropertyList::Format::XML, PropertyList::Format::Binary}) {
        QVariantMap dict;
        QVariantList list;
        for (const auto& item : typedValues()) {
            dict.insert(item.name, item.value);
            list.append(item.value);
        }
        dict.insert("list", list);
        dict.insert("nested", QVariantMap{{"inner", QVariantList{1, 2.5, true}}});
        const QString path = folder.file(format == PropertyList::Format::XML ? "a.plist" : "b.plist");
        Error error;
        ASSERT_TRUE(PropertyList::writeToFile(dict, path, format, &error)) << error.description().toStdString();
        auto read = PropertyList::readFromFile(path, &error);
        ASSERT_TRUE(read) << error.description().toStdString();
        const QVariantMap back = read->toMap();
        for (const auto& item : typedValues()) {
            SCOPED_TRACE(item.name);
            const QVariant value = back.value(item.name);
            // The type is checked apart from the value because QVariant compares numbers by value:
            // a 1.0 that came back as the integer 1 would still be equal.
            EXPECT_EQ(value.typeId(), item.expectedType);
            EXPECT_EQ(value, item.value);
        }
        const QVariantList listBack = back.value("list").toList();
        ASSERT_EQ(listBack.size(), list.size());
        EXPECT_EQ(listBack.at(2).typeId(), QMetaType::LongLong);
        EXPECT_EQ(back.value("nested").toMap().value("inner").toList().at(1).typeId(), QMetaType::Double);
    }
}

// The binary format stores a date as seconds in a double, whose steps at this distance from 2001
// are about 0.0001 ms, fine enough for the 123 ms.
TEST(PropertyList, BinaryDatesKeepTheirMilliseconds)
{
    const QDateTime date = QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);
    auto data = PropertyList::serialize(QVariantList{date}, PropertyList::Format::Binary);
    ASSERT_TRUE(data);
    auto back = PropertyList::parse(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toList().at(0).toDateTime(), date);
}

TEST(PropertyList, DamagedInputGivesAnErrorAndNoValue)
{
    QVariantMap dict{{"title", "Applause"}, {"gain", 0.5}, {"rows", QVariantList{1, 2, 3, 4}}};
    const QByteArray xml = *PropertyList::serialize(dict, PropertyList::Format::XML);
    const QByteArray binary = *PropertyList::serialize(dict, PropertyList::Format::Binary);
    // A key holding a NUL, deep in the list, in both string forms of the binary format (the
    // property-list library aborts the program when it hands out such a key).
    const QVariantMap nested{{"outer", QVariantMap{{"ab", 1}, {QString::fromUtf8("\xC3\xA9" "b"), 2}}}};
    const QByteArray nestedBinary = *PropertyList::serialize(nested, PropertyList::Format::Binary);
    // Swaps a key's bytes for as many others, so the offsets after it stay right and the NUL is
    // the one thing wrong.
    const auto withNulInKey = [&](const QByteArray& key, const QByteArray& damagedKey) {
        QByteArray damaged = nestedBinary;
        const qsizetype at = damaged.indexOf(key);
        EXPECT_GE(at, 0);
        return damaged.replace(at, key.size(), damagedKey);
    };
    // One dictionary of 50 000 keys that the offset table lists 50 000 times: a check reading
    // each listed dictionary whole would read 2.5 billion references.
    const auto repeatedDictionary = [] {
        constexpr uint32_t keys = 50000, listings = 50000;
        const auto bigEndian = [](QByteArray& out, uint64_t value, int width) {
            for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
                out.append(char((value >> shift) & 0xFF));
        };
        QByteArray list("bplist00");
        // The literal is split because a, b and c are hex digits and would otherwise be read as
        // part of the escape.
        list.append("\x53" "abc", 4); // object 0, at 8: the key "abc"
        list.append(char(0xDF));       // object 1 and every other listing, at 12
        list.append(char(0x12));
        bigEndian(list, keys, 4);
        // References are one byte wide here, so 50 000 keys and 50 000 values take 100 000 bytes,
        // and the table starts at 18 + 100 000 = 100 018.
        list.append(QByteArray(2 * keys, '\0')); // every key and value is object 0
        const uint64_t table = uint64_t(list.size());
        bigEndian(list, 8, 4);
        for (uint32_t i = 0; i < listings; ++i)
            bigEndian(list, 12, 4);
        list.append(QByteArray(6, '\0'));
        list.append(char(4)); // offset width
        list.append(char(1)); // reference width
        bigEndian(list, listings + 1, 8);
        bigEndian(list, 1, 8);
        bigEndian(list, table, 8);
        return list;
    };
    // Lists that read into far more than they hold: the library copies an object for every
    // reference to it.
    const QByteArray longString = QByteArray("\x5F\x12", 2) + QByteArray("\x00\x07\xA1\x20", 4) +
                                  QByteArray(500000, 'x'); // an ASCII string of 500 000 bytes
    // About 900 KB that would read into 100 000 times 500 000 bytes, or 50 GB. Root 1 is the
    // array, whose references all name the string.
    const QByteArray stringListedOver = binaryList({longString, container(0xA, QList<uint32_t>(100000, 0), 100000)}, 1, 4);
    // Keys come first: 1000 references to object 0, the one-letter key, then 1000 to object 1, the
    // 100-byte value. Listed 100 000 times by the array, object 3, that makes 100 million entries.
    QList<uint32_t> keysAndValues(1000, 0);
    keysAndValues += QList<uint32_t>(1000, 1);
    const QByteArray dictionaryListedOver = binaryList(
        {QByteArray("\x51k", 2), QByteArray("\x5F\x10\x64", 3) + QByteArray(100, 'v'), container(0xD, keysAndValues, 1000),
         container(0xA, QList<uint32_t>(100000, 2), 100000)},
        3, 4);
    // Arrays inside arrays, 100 000 deep: reading recurses once per level.
    QList<QByteArray> nestedArrays;
    // Object i holds a reference to i + 1, for i up to 99 998; the empty array 0xA0 closes the
    // chain as object 99 999.
    for (uint32_t i = 0; i + 1 < 100000; ++i)
        nestedArrays << container(0xA, {i + 1}, 1);
    nestedArrays << QByteArray(1, char(0xA0));
    // The same in XML, which the library reads recursively too: a million levels overflow
    // its stack.
    const auto xmlArrays = [](int depth) {
        // 500 levels must read (XmlNestedWithinTheLimitStillReads) and 1000 must not, so the
        // reader's depth limit has to lie between the two.
        return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + QByteArray("<array>").repeated(depth)
            + QByteArray("</array>").repeated(depth) + "</plist>";
    };
    // Data with NUL bytes is given with its length, since a plain literal would end at the first
    // NUL.
    const struct {
        const char* name;
        QByteArray data;
    } cases[] = {
        {"XML arrays nested 1 000 deep", xmlArrays(1000)},
        {"XML arrays nested 1 000 000 deep", xmlArrays(1000000)},
        {"XML of 100 MB", "<plist><string>" + QByteArray(100 << 20, 'x') + "</string></plist>"},
        {"a string of 500 000 bytes listed 100 000 times", stringListedOver},
        {"a dictionary of 1 000 entries listed 100 000 times", dictionaryListedOver},
        {"arrays nested 100 000 deep", binaryList(nestedArrays, 0, 4)},
        {"an array inside itself", binaryList({container(0xA, {0}, 1)}, 0, 4)},
        {"a dictionary listed over and over", repeatedDictionary()},
        {"NUL in an ASCII key", withNulInKey(QByteArray("\x52" "ab", 3), QByteArray("\x52" "a\0", 3))},
        {"NUL in a UTF-16 key", withNulInKey(QByteArray("\x62\0\xE9\0\x62", 5), QByteArray("\x62\0\xE9\0\0", 5))},
        {"truncated XML", xml.left(xml.size() / 2)},
        {"truncated binary", binary.left(binary.size() - 10)},
        {"garbage", QByteArray("this is not a property list at all")},
        {"binary magic then garbage", QByteArray("bplist00\x01\x02\x03garbage-garbage-garbage")},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        EXPECT_FALSE(PropertyList::parse(c.data, &error));
        EXPECT_TRUE(error.isError());
        EXPECT_EQ(error.domain, PropertyList::ErrorDomain);
    }
}

// Lists nested as deep as the reader allows still read, whatever comments, document types and
// quoted text around their tags hold.
TEST(PropertyList, XmlNestedWithinTheLimitStillReads)
{
    QVariant value = QVariantList{};
    // The empty list plus 499 wrappings make 500 levels; the count below stops at the empty one
    // and so gives 499.
    for (int level = 1; level < 500; ++level)
        value = QVariantList{value};
    QByteArray xml = *PropertyList::serialize(value, PropertyList::Format::XML);
    // Counting the array tags as plain text would give about twice the true depth, near the 1000
    // that is refused, so the reader has to skip comments.
    xml.replace("<array>", "<array><!-- <array> -->");
    const std::optional<QVariant> read = PropertyList::parse(xml);
    ASSERT_TRUE(read);
    int depth = 0;
    for (QVariant level = *read; level.typeId() == QMetaType::QVariantList && !level.toList().isEmpty();
         level = level.toList().first())
        ++depth;
    EXPECT_EQ(depth, 499);
}

// The counterpart to the refused lists: 2048 sounds and 64 boards use the key "name" 2112 times,
// so repeated references by themselves must not count as damage.
TEST(PropertyList, AListSharingItsKeysAndValuesAsWritersDoStillReads)
{
    // 64 boards of 32 sounds: every key and every repeated value is one shared object.
    QVariantList boards;
    for (int b = 0; b < 64; ++b) {
        QVariantList sounds;
        for (int s = 0; s < 32; ++s)
            sounds << QVariantMap{{"name", "Untitled"}, {"volume", 1.0}, {"looping", false}, {"index", s},
                                  {"uuid", QStringLiteral("SOUND-%1-%2").arg(b).arg(s)}};
        boards << QVariantMap{{"name", QStringLiteral("Board %1").arg(b)}, {"sounds", sounds}};
    }
    const QByteArray data = *PropertyList::serialize(boards, PropertyList::Format::Binary);
    Error error;
    const auto back = PropertyList::parse(data, &error);
    ASSERT_TRUE(back) << error.description().toStdString();
    EXPECT_EQ(back->toList(), boards);
}

TEST(PropertyList, AFailedWriteLeavesThePreviousFileIntact)
{
    TempFolder folder;
    const QString path = folder.file("board.plist");
    ASSERT_TRUE(PropertyList::writeToFile(QVariantMap{{"name", "Before"}}, path, PropertyList::Format::XML));

    // A value that cannot be serialised fails before the file is touched.
    Error error;
    EXPECT_FALSE(PropertyList::writeToFile(QVariantMap{{"bad", QVariant::fromValue(QPointF(1, 2))}}, path,
                                           PropertyList::Format::XML, &error));
    EXPECT_EQ(error.code, PropertyList::UnsupportedType);

    // A write cut short (the file-size limit stops it midway, as a full disk would) leaves
    // the old file alone.
    QVariantList big;
    for (int i = 0; i < 10000; ++i)
        big.append(QStringLiteral("entry %1").arg(i));
    struct rlimit previous {};
    getrlimit(RLIMIT_FSIZE, &previous);
    // Going past the limit raises SIGXFSZ, which ends the program by default; ignored, it lets the
    // write fail with an error.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = previous;
    // Only the soft limit is lowered: a lowered hard limit could not be raised again without
    // privileges.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool wrote = PropertyList::writeToFile(QVariantMap{{"name", "After"}, {"big", big}}, path,
                                                 PropertyList::Format::XML, &error);
    // The limit holds for the whole process, so it goes back before the checks can print, and
    // before the handler, while the signal is still ignored.
    setrlimit(RLIMIT_FSIZE, &previous);
    signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(wrote);
    EXPECT_EQ(error.code, PropertyList::FileError);
    auto back = PropertyList::readFromFile(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toMap().value("name").toString(), "Before");
    // A partly written file left beside board.plist under a visible name would make two.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);
}

// The zip archive classes: entries written and read back with their description, whole
// long names, the errors of misuse, damaged data, and appending.
#include "ArchiveTestSupport.h"
#include "zip/ZipException.h"
#include "zip/ZipFile.h"

#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <functional>

using namespace clipdeck::test;

namespace {

// zlib's running CRC starts from 0, which is also the CRC of empty data, so the entry "empty"
// needs no case of its own. The length passes through uInt, so the data must be shorter than 4
// GiB.
uint32_t crcOf(const QByteArray& data)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// Takes the entry that is current in the archive, so the caller locates it first. It reads in
// pieces of up to 1000 bytes until a count of 0 ends the loop; the text of 3000 bytes thus takes
// several passes. Whatever the stream throws passes through to the caller.
QByteArray readCurrent(ZipFile& archive)
{
    auto stream = archive.readCurrentFileInZip();
    QByteArray all, buffer(1000, '\0');
    while (const uint32_t count = stream->readDataWithBuffer(buffer))
        all.append(buffer.constData(), count);
    // Reached after the last byte, when the CRC of the whole entry can be compared; damage that
    // still reads without an error has to show here.
    stream->finishedReading();
    return all;
}

// The reason of the ZipException that action throws ("" when none is thrown).
QString reasonThrownBy(const std::function<void()>& action)
{
    // Other exception types are not caught and fail the test that called. An exception with an
    // empty reason would look like none thrown, so callers compare the text or ask that it isn't
    // empty.
    try {
        action();
    } catch (const ZipException& exception) {
        EXPECT_EQ(exception.name(), "ZipException");
        return exception.reason();
    }
    return QString();
}

} // namespace

TEST(ZipFile, entriesReadBackWithTheirDescriptionWholeNamesAndData)
{
    TempFolder folder;
    const QString path = folder.file("test.zip");
    // In UTF-8 the name is 5 + 150 * 2 + 1 + 100 + 4 = 410 bytes, though just 260 characters: a
    // length counted in characters would cut it short.
    const QString longName = QString("Show/") + QString(150, QChar(0x00E4)) + "/" + QString(100, 'x') + ".wav";
    ASSERT_GT(longName.toUtf8().size(), 400); // beyond the 256 bytes of minizip's own name buffer
    const QByteArray text = QByteArray("hello, archive\n").repeated(200);
    const QByteArray noise = randomBytes(5000);
    // December and the last even second of the day sit at the upper end of their fields. minizip
    // counts months from 0, so a month off by one would show as another date.
    const QDateTime date(QDate(2010, 12, 31), QTime(23, 59, 58));

    struct Written {
        QString name;
        QByteArray data;
        int32_t level;
        // A zip header keeps no level number, just the method and, for deflated data, two bits for
        // the class of effort. What comes back is therefore stated apart from what was asked,
        // though the two agree in the rows below.
        int32_t levelRead;
    };
    const std::vector<Written> written{
        {"stored.txt", text, 0, 0},
        {"best/deflated.txt", text, 9, 9},
        {"fast.bin", noise, 1, 1},
        {"default.txt", text, -1, -1},
        {longName, noise, 0, 0},
        {"empty", QByteArray(), 0, 0},
    };
    {
        ZipFile archive(path, ZipFile::kModeCreate);
        for (const Written& entry : written) {
            auto stream = archive.writeFileInZipWithName(entry.name, date, entry.level);
            stream->writeData(entry.data);
            stream->finishedWriting();
        }
        archive.close();
        archive.close(); // closes once
    }

    ZipFile archive(path, ZipFile::kModeUnzip);
    EXPECT_EQ(archive.numFilesInZip(), written.size());
    const QList<FileInZipInfo> infos = archive.listFileInZipInfos();
    ASSERT_EQ(infos.size(), qsizetype(written.size()));
    EXPECT_FALSE(archive.goToNextFileInZip()); // the list left the last entry current
    for (size_t i = 0; i < written.size(); ++i) {
        SCOPED_TRACE(written[i].name.toStdString());
        const FileInZipInfo& info = infos[qsizetype(i)];
        EXPECT_EQ(info.name(), written[i].name);
        EXPECT_EQ(info.length(), uint64_t(written[i].data.size()));
        EXPECT_EQ(info.level(), written[i].levelRead);
        EXPECT_EQ(info.crc32(), crcOf(written[i].data));
        EXPECT_FALSE(info.crypted());
        EXPECT_EQ(info.date(), date); // two-second steps keep :58
        if (written[i].level == 0) {
            EXPECT_EQ(info.size(), info.length());
        }
        // Locating makes the entry current, and the two calls after it work on that one. On the
        // first pass the search must get from the last entry, where the list stopped, back to the
        // first.
        ASSERT_TRUE(archive.locateFileInZip(written[i].name));
        EXPECT_EQ(archive.getCurrentFileInZipInfo().name(), written[i].name);
        EXPECT_EQ(readCurrent(archive), written[i].data);
    }
    EXPECT_FALSE(archive.locateFileInZip("STORED.TXT")); // names are case-sensitive
    EXPECT_FALSE(archive.locateFileInZip("missing"));
    // 409 of the 410 bytes agree, so a comparison that looked at a cut-off name would wrongly find
    // it.
    EXPECT_FALSE(archive.locateFileInZip(longName.chopped(1)));
}

// Other zip tools read a name without the UTF-8 flag in a code page of their own (and the
// unzip tool so reads any name of an archive made on MS-DOS): a name beyond ASCII carries the
// flag in both of its headers, in an archive made on Unix, so that those tools show it as it
// is and make its file as they would have. Archives written before the flag (names in UTF-8
// all the same) still read back right.
TEST(ZipFile, namesBeyondAsciiAreFlaggedUtf8AndUnflaggedNamesStillReadAsUtf8)
{
    TempFolder folder;
    const QString path = folder.file("flags.zip");
    const QString japanese = QStringLiteral("Show.clipdeck/Cache/\u592A\u9F13\u306E\u97F3.m4a");
    // The accent takes two bytes in UTF-8, the trumpet four (and a surrogate pair in a QString),
    // the Japanese characters above three apiece, so sequences of 2 to 4 bytes are covered.
    const QString accented = QStringLiteral("Show.clipdeck/Caf\u00E9 \U0001F3BA.wav");
    writeArchive(path, {{"Show.clipdeck/Contents.xml", "<clipdeck/>"}, {japanese, "taiko", 6}, {accented, "horn"}});
    const std::map<QString, StoredFlags> flags = storedFlags(path);
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags.at(japanese), (StoredFlags{kUtf8NameFlag, kUtf8NameFlag}));
    EXPECT_EQ(flags.at(accented), (StoredFlags{kUtf8NameFlag, kUtf8NameFlag}));
    EXPECT_EQ(flags.at("Show.clipdeck/Contents.xml"), StoredFlags{}) << "a plain name keeps the flags it had";
    // In name order (Cac, Caf, Con), not in the archive's, where Contents.xml was written first.
    EXPECT_EQ(unzipList(path), QStringList({japanese, accented, "Show.clipdeck/Contents.xml"}))
        << "as another tool lists them";
    ASSERT_TRUE(unzipInto(path, folder.file("unpacked")));
    const QFileInfo unpacked(folder.file("unpacked/" + japanese));
    EXPECT_EQ(readFile(unpacked.filePath()), "taiko");
    // Four bits are compared and the rest ignored: the user may read and write, others may read,
    // and the user's execute bit must be off.
    EXPECT_EQ(unpacked.permissions() & (QFile::ReadUser | QFile::WriteUser | QFile::ReadOther | QFile::ExeUser),
              QFile::ReadUser | QFile::WriteUser | QFile::ReadOther);

    // An archive of ours from before the flag: the same UTF-8 bytes, bit 11 clear.
    const QString old = folder.file("old.zip");
    {
        zipFile writer = zipOpen64(QFile::encodeName(old).constData(), APPEND_STATUS_CREATE);
        ASSERT_NE(writer, nullptr);
        zip_fileinfo info{};
        // Written with minizip directly, since ZipFile would set the flag. This variant of the
        // call takes no flag argument; method 0 stores the five bytes as they are.
        ASSERT_EQ(zipOpenNewFileInZip3_64(writer, japanese.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          0, 0, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(writer, "taiko", 5), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(writer), ZIP_OK);
        ASSERT_EQ(zipClose(writer, nullptr), ZIP_OK);
    }
    // Confirms that the archive has the older form before the reading is judged; with the flag
    // set, the checks below would prove nothing.
    ASSERT_EQ(storedFlags(old).at(japanese), StoredFlags{});
    ZipFile archive(old, ZipFile::kModeUnzip);
    EXPECT_EQ(archive.listFileInZipInfos().value(0).name(), japanese);
    ASSERT_TRUE(archive.locateFileInZip(japanese));
    EXPECT_EQ(readCurrent(archive), "taiko");
}

TEST(ZipFile, anArchiveWithoutEntriesListsNothing)
{
    TempFolder folder;
    ZipFile(folder.file("empty.zip"), ZipFile::kModeCreate).close();
    ZipFile archive(folder.file("empty.zip"), ZipFile::kModeUnzip);
    EXPECT_EQ(archive.numFilesInZip(), 0u);
    EXPECT_TRUE(archive.listFileInZipInfos().isEmpty());
    EXPECT_FALSE(archive.goToNextFileInZip());
    EXPECT_FALSE(archive.locateFileInZip("anything"));
    EXPECT_FALSE(reasonThrownBy([&] { archive.readCurrentFileInZip(); }).isEmpty());
}

TEST(ZipFile, appendModeAddsEntriesToAnArchive)
{
    TempFolder folder;
    const QString path = folder.file("grow.zip");
    writeArchive(path, {{"first", "1"}});
    {
        ZipFile archive(path, ZipFile::kModeAppend);
        auto stream = archive.writeFileInZipWithName("second", 6);
        stream->writeData(QByteArray("2"));
        stream->finishedWriting();
    } // the destructor closes
    EXPECT_EQ(entryNames(path), (QStringList{"first", "second"}));
}

TEST(ZipFile, misuseThrowsWithItsReason)
{
    TempFolder folder;
    const QString path = folder.file("a.zip");
    writeArchive(path, {{"a", "1"}});
    ZipFile reading(path, ZipFile::kModeUnzip);
    ZipFile writing(folder.file("b.zip"), ZipFile::kModeCreate);
    QFile text(folder.file("text.zip"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Not an archive, only a line of text.\n");
    text.close();

    // The actions run in the loop at the end, so what they capture by reference (both archives,
    // path, folder) has to live until then.
    std::vector<std::pair<std::function<void()>, QString>> cases{
        {[&] { ZipFile(path, 5); }, "Unknown mode 5"},
        {[&] { ZipFile(folder.file("missing.zip"), ZipFile::kModeUnzip); },
         QString("Can't open '%1'").arg(folder.file("missing.zip"))},
        {[&] { ZipFile(folder.file("no/such/folder.zip"), ZipFile::kModeCreate); },
         QString("Can't open '%1'").arg(folder.file("no/such/folder.zip"))},
        {[&] { ZipFile(folder.file("text.zip"), ZipFile::kModeUnzip); },
         QString("'%1' is not a zip archive, or it is damaged").arg(folder.file("text.zip"))},
        {[&] { ZipFile(folder.path(), ZipFile::kModeUnzip); },
         QString("'%1' is a folder, not a regular file").arg(folder.path())},
        {[&] { reading.writeFileInZipWithName("x", 0); }, "Operation not permitted with Unzip mode"},
        {[&] { writing.numFilesInZip(); }, "Operation not permitted without Unzip mode"},
        {[&] { writing.listFileInZipInfos(); }, "Operation not permitted without Unzip mode"},
        {[&] { writing.goToFirstFileInZip(); }, "Operation not permitted without Unzip mode"},
        {[&] { writing.goToNextFileInZip(); }, "Operation not permitted without Unzip mode"},
        {[&] { writing.locateFileInZip("a"); }, "Operation not permitted without Unzip mode"},
        {[&] { writing.getCurrentFileInZipInfo(); }, "Operation not permitted without Unzip mode"},
        {[&] { writing.readCurrentFileInZip(); }, "Operation not permitted without Unzip mode"},
    };
    // Never opened (an open of a named pipe waits for a writer), and named for what it is.
    for (SpecialFile kind : kSpecialFiles) {
        const QString special = folder.file(QStringLiteral("special%1.zip").arg(int(kind)));
        makeSpecialFile(kind, special);
        // special is captured by value because it ends with this pass of the loop, before the
        // action runs.
        cases.push_back({[special] { ZipFile(special, ZipFile::kModeUnzip); },
                         QStringLiteral("'%1' is %2, not a regular file").arg(special, specialFileSaid(kind))});
    }
    for (const auto& [action, reason] : cases)
        EXPECT_EQ(reasonThrownBy(action), reason);
}

TEST(ZipFile, damagedDataFailsTheReadOrTheCRCCheck)
{
    TempFolder folder;
    const QByteArray data = randomBytes(3000);
    // Stored data reads back without complaint whatever its bytes are, so there the CRC alone can
    // tell; deflated data may already fail to inflate.
    for (const int32_t level : {0, 6}) {
        SCOPED_TRACE(level);
        const QString path = folder.file(QString("damaged%1.zip").arg(level));
        writeArchive(path, {{"sound.wav", data, level}});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The local header has 30 fixed bytes and the name sound.wav 9, so index 1539 is some 1500
        // bytes into the data. XOR with a value other than 0 is sure to change the byte.
        bytes[30 + 9 + 1500] = char(bytes[30 + 9 + 1500] ^ 0x5A); // in the middle of the entry's data
        // readAll left the position at the end; without the seek the bytes would be appended.
        // Their number is unchanged, so sizes and offsets in the headers still hold.
        file.seek(0);
        file.write(bytes);
        file.close();

        ZipFile archive(path, ZipFile::kModeUnzip);
        archive.goToFirstFileInZip();
        EXPECT_FALSE(reasonThrownBy([&] { readCurrent(archive); }).isEmpty());
    }
}

/*
 * Builds archives and folder trees for the tests and reads them back in forms that can be
 * compared. Archives are written and listed through ZipFile, but their flags are parsed straight
 * from the bytes and the unzip program serves as a second reader, so a mistake shared by ZipFile's
 * writing and reading can still show. Trees travel as maps from relative path to content. The
 * delegate's methods at the end turn a zipper's callbacks into a list of short strings.
 */
#include "ArchiveTestSupport.h"

#include "platform/MainThread.h"
#include "support/ChildProcess.h"
#include "zip/ZipFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <random>

namespace clipdeck::test {

void writeArchive(const QString& path, const std::vector<ArchiveEntry>& entries)
{
    ZipFile archive(path, ZipFile::kModeCreate);
    for (const ArchiveEntry& entry : entries) {
        // Each entry's stream is finished before the next one is opened, and the archive is closed
        // after the last.
        auto stream = archive.writeFileInZipWithName(entry.name, entry.level);
        stream->writeData(entry.data);
        stream->finishedWriting();
    }
    archive.close();
}

QStringList entryNames(const QString& archivePath)
{
    ZipFile archive(archivePath, ZipFile::kModeUnzip);
    QStringList names;
    for (const FileInZipInfo& info : archive.listFileInZipInfos())
        names << info.name();
    return names;
}

namespace {

// Goes from the last byte down, so the bytes 50 4B give 0x4B and then 0x4B50. It does not check
// the range: the caller makes sure that at + size lies within bytes, and size is at most 4.
uint32_t littleEndian(const QByteArray& bytes, qsizetype at, int size)
{
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | uint8_t(bytes[at + i]);
    return value;
}

} // namespace

std::map<QString, StoredFlags> storedFlags(const QString& archivePath)
{
    // The central directory as the end record places it (no archive comment, no zip64).
    const QByteArray bytes = readFile(archivePath);
    std::map<QString, StoredFlags> flags;
    // Searched from the back, because an entry's data may hold the same four bytes earlier on. The
    // record's fixed part is 22 bytes, which must all be there before its fields are read.
    const qsizetype end = bytes.lastIndexOf("PK\x05\x06");
    if (end < 0 || end + 22 > bytes.size())
        return flags;
    qsizetype at = littleEndian(bytes, end + 16, 4);
    for (uint32_t entry = 0, count = littleEndian(bytes, end + 10, 2); entry < count; ++entry) {
        // A record that is cut short or lacks its signature ends the walk, and the entries read so
        // far are returned.
        if (at + 46 > bytes.size() || !bytes.mid(at, 4).startsWith("PK\x01\x02"))
            break;
        const uint32_t nameLength = littleEndian(bytes, at + 28, 2);
        const qsizetype local = littleEndian(bytes, at + 42, 4);
        const QString name = QString::fromUtf8(bytes.mid(at + 46, nameLength));
        // 0xFFFF stands for a local header that would run past the end of the file. Of two entries
        // with the same name, the later record's flags are kept.
        flags[name] = {local + 30 <= bytes.size() ? uint16_t(littleEndian(bytes, local + 6, 2)) : uint16_t(0xFFFF),
                       uint16_t(littleEndian(bytes, at + 8, 2))};
        // The name, the extra field and the comment follow the 46 fixed bytes: a name of 5, an
        // extra field of 9 and no comment put the next record 60 bytes on.
        at += 46 + nameLength + littleEndian(bytes, at + 30, 2) + littleEndian(bytes, at + 32, 2);
    }
    return flags;
}

// The unzip tool runs as a child the way ThreadSanitizer can follow (ChildProcess.h): the
// archive tests run under it too.
QStringList unzipList(const QString& archive)
{
    bool ok = false;
    QStringList names =
        QString::fromUtf8(runProgram("unzip", {"-Z1", archive}, &ok, 60000)).split('\n', Qt::SkipEmptyParts);
    // Sorted, so a comparison does not depend on the archive's order; entryNames() keeps that
    // order.
    names.sort();
    return names;
}

bool unzipInto(const QString& archive, const QString& folder)
{
    bool ok = false;
    runProgram("unzip", {"-q", archive, "-d", folder}, &ok, 60000);
    return ok;
}

void writeFiles(const QString& folder, const FileTree& files)
{
    for (const auto& [path, content] : files) {
        const QString full = folder + "/" + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
    }
}

FileTree readTree(const QString& folder)
{
    FileTree tree;
    // Without Hidden, dot files would be missing from the map, and without System broken links
    // would be. Links to folders are listed but not entered.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(folder).relativeFilePath(info.filePath());
        if (info.isDir())
            tree[relative + "/"] = QByteArray();
        else
            tree[relative] = readFile(info.filePath());
    }
    return tree;
}

QByteArray randomBytes(qsizetype size, unsigned seed)
{
    // The C++ standard fixes this generator's sequence, so a seed gives the same bytes with every
    // standard library.
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(generator() & 0xFF);
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool RecordingZipperDelegate::ended() const
{
    // Compares whole notices, so a file called finish, noted as "+ finish", is not taken for an
    // end.
    return notices.contains("finish") || notices.contains("cancel") || notices.contains("error");
}

void RecordingZipperDelegate::note(const QString& notice)
{
    notices << notice;
    // One notice from another thread turns this false for good.
    allOnMainThread = allOnMainThread && mainthread::isMainThread();
}

QString RecordingZipperDelegate::name(const QUrl& url) const
{
    const QString path = url.toLocalFile();
    // With below_ as /a, the file /a/b/c.txt is noted as b/c.txt.
    return below_.isEmpty() ? path : QDir(below_).relativeFilePath(path);
}

} // namespace clipdeck::test

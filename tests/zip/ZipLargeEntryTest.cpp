// An entry of 4 GiB or more through the zipper and the unzipper: zip64 fields, 64-bit sizes
// and counters. The file is sparse and mostly zeros, so neither it, nor the archive
// (deflated), nor the file unpacked (written with holes) takes 4 GiB of disk.
#include "ArchiveTestSupport.h"
#include "zip/ZEPUnzipper.h"
#include "zip/ZEPZipper.h"
#include "zip/ZipFile.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

// 4294971393 bytes: cut to 32 bits it would read as 4097. The cast comes before the shift, which
// would overflow an int, and the odd remainder makes the last chunk of a write short.
constexpr qint64 kLength = (qint64(4) << 30) + 4097; // past the 32-bit fields

void writeAt(QFile& file, qint64 at, const QByteArray& bytes)
{
    ASSERT_TRUE(file.seek(at));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readAt(const QString& path, qint64 at, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(at))
        return QByteArray();
    return file.read(length);
}

// st_blocks is multiplied by 512, the size of its units, so the limit is 131072 of them, 64 MiB. A
// path that can't be examined counts as not sparse.
bool isSparse(const QString& path)
{
    struct stat status {};
    return stat(QFile::encodeName(path).constData(), &status) == 0
        && qint64(status.st_blocks) * 512 < qint64(64) << 20;
}

// minizip's file functions over stdio, but a write of nothing but zeros moves on without
// writing, so an archive of a huge entry of zeros is a sparse file.
struct SparseFile {
    FILE* file = nullptr;
    // The furthest position reached, with skipped zeros counted; the size of the file on disk
    // falls short of it when the last write was skipped.
    off_t end = 0;
};

// minizip hands the pointer returned by zopen64_file to the other functions as stream; the
// SparseFile lives from that open until zclose_file deletes it. The lambdas capture nothing, as
// they must to become plain function pointers.
zlib_filefunc64_def sparseFileFunctions()
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = [](voidpf, const void* name, int mode) -> voidpf {
        const char* how = (mode & ZLIB_FILEFUNC_MODE_CREATE) ? "wb"
                          : (mode & ZLIB_FILEFUNC_MODE_EXISTING) ? "r+b"
                                                                 : "rb";
        FILE* file = std::fopen(static_cast<const char*>(name), how);
        return file ? new SparseFile{file} : nullptr;
    };
    functions.zread_file = [](voidpf, voidpf stream, void* buffer, uLong size) -> uLong {
        return uLong(std::fread(buffer, 1, size, static_cast<SparseFile*>(stream)->file));
    };
    functions.zwrite_file = [](voidpf, voidpf stream, const void* buffer, uLong size) -> uLong {
        auto* sparse = static_cast<SparseFile*>(stream);
        const auto* bytes = static_cast<const char*>(buffer);
        // A first byte of 0 and each byte equal to its neighbour mean zeros throughout: for 0 0 0
        // 7 the test compares 0 0 0 with 0 0 7 and fails. size > 0 guards both the first byte and
        // size - 1; a single zero byte compares nothing and counts as zeros.
        const bool zeros = size > 0 && bytes[0] == 0 && std::memcmp(bytes, bytes + 1, size - 1) == 0;
        // A skipped range is reported as written, since minizip takes a smaller count for an
        // error. The skip suits a new file, where a range passed over reads back as zeros.
        const uLong written = zeros ? (fseeko(sparse->file, off_t(size), SEEK_CUR) == 0 ? size : 0)
                                    : uLong(std::fwrite(buffer, 1, size, sparse->file));
        // minizip goes back to fill in an entry's header once its sizes are known, so the position
        // can fall; the maximum keeps the true end.
        sparse->end = std::max(sparse->end, ftello(sparse->file));
        return written;
    };
    functions.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T {
        return ZPOS64_T(ftello(static_cast<SparseFile*>(stream)->file));
    };
    functions.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
        const int whence = origin == ZLIB_FILEFUNC_SEEK_SET ? SEEK_SET
                           : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                              : SEEK_CUR;
        return fseeko(static_cast<SparseFile*>(stream)->file, off_t(offset), whence);
    };
    functions.zclose_file = [](voidpf, voidpf stream) -> int {
        auto* sparse = static_cast<SparseFile*>(stream);
        std::fflush(sparse->file);
        struct stat status {};
        // A seek alone doesn't lengthen a file. An archive without a comment ends in a comment
        // length of two zero bytes, written as a field of its own and so skipped: without this the
        // archive would end two bytes short. The flush before it lets fstat see what stdio still
        // held.
        if (fstat(fileno(sparse->file), &status) == 0 && status.st_size < sparse->end)
            (void)!ftruncate(fileno(sparse->file), sparse->end); // a hole at the end
        const int result = std::fclose(sparse->file);
        delete sparse;
        return result;
    };
    functions.zerror_file = [](voidpf, voidpf stream) -> int { return std::ferror(static_cast<SparseFile*>(stream)->file); };
    return functions;
}

// Serves the zipper and the unzipper, both counting uncompressed bytes: the huge file and the 18
// of z.txt, 4294971411 in total. A failed ASSERT here leaves the helper alone, not the test that
// called it.
template <typename Zipper>
void runToTheEnd(Zipper& zipper, RecordingZipperDelegate& delegate)
{
    zipper.setDelegate(&delegate);
    zipper.setProcessingBytesSize(1 << 20);
    zipper.start();
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, 600000));
    ASSERT_EQ(delegate.last(), "finish") << zipper.error().description().toStdString();
    EXPECT_EQ(zipper.bytesProcessed(), uint64_t(kLength) + 18);
    EXPECT_EQ(zipper.bytesRemaining(), 0u);
    EXPECT_EQ(zipper.progress(), 1.0f);
}

} // namespace

TEST(ZipLargeEntry, aFileOf4GiBOrMoreZipsAndUnzipsWhole)
{
    TempFolder temp;
    const QString source = temp.file("Export/huge.wav");
    QDir().mkpath(temp.file("Export"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kLength));
        writeAt(file, 0, "HEAD");
        // The mark starts at 4294967293: E, D and G take the last three offsets that fit in 32
        // bits, and the final E lies at 2^32 itself.
        writeAt(file, qint64(0xFFFFFFFFLL) - 2, "EDGE"); // across the 32-bit boundary
        writeAt(file, kLength - 4, "TAIL");
    }
    writeFiles(temp.file("Export"), {{"z.txt", "after the huge one"}}); // appended after a zip64 entry

    RecordingZipperDelegate zipping;
    ZEPZipper zipper(QUrl::fromLocalFile(temp.file("Export")));
    zipper.setOutputURL(QUrl::fromLocalFile(temp.file("Export.ckzip")));
    // Files are stored unless a level is set, and stored zeros would take the full 4 GiB in the
    // archive.
    zipper.setCompressionLevel(1);
    runToTheEnd(zipper, zipping);

    {
        ZipFile archive(temp.file("Export.ckzip"), ZipFile::kModeUnzip);
        const QList<FileInZipInfo> infos = archive.listFileInZipInfos();
        ASSERT_EQ(infos.size(), 2);
        EXPECT_EQ(infos[0].name(), "Export/huge.wav");
        EXPECT_EQ(infos[0].length(), uint64_t(kLength));
        EXPECT_LT(infos[0].size(), uint64_t(64) << 20);
    }

    RecordingZipperDelegate unzipping;
    ZEPUnzipper unzipper(QUrl::fromLocalFile(temp.file("Export.ckzip")));
    unzipper.setOutputURL(QUrl::fromLocalFile(temp.file("out")));
    runToTheEnd(unzipper, unzipping); // the CRC of all of it is checked on the way

    const QString unpacked = temp.file("out/Export/huge.wav");
    EXPECT_EQ(QFileInfo(unpacked).size(), kLength);
    EXPECT_EQ(readAt(unpacked, 0, 4), "HEAD");
    EXPECT_EQ(readAt(unpacked, qint64(0xFFFFFFFFLL) - 2, 4), "EDGE");
    EXPECT_EQ(readAt(unpacked, kLength - 4, 4), "TAIL");
    EXPECT_TRUE(isSparse(unpacked)); // holes, not 4 GiB of zeros
    EXPECT_EQ(readFile(temp.file("out/Export/z.txt")), "after the huge one");
}

TEST(ZipLargeEntry, entriesLyingBeyond4GiBInAnArchiveReadBackAndTheArchiveGrows)
{
    TempFolder temp;
    const QString path = temp.file("Big.ckzip");
    // The archive: a stored entry of 4 GiB and more (so the next one begins beyond 4 GiB),
    // written by minizip into a sparse file.
    {
        zlib_filefunc64_def functions = sparseFileFunctions();
        zipFile writer = zipOpen2_64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE, nullptr, &functions);
        ASSERT_NE(writer, nullptr);
        zip_fileinfo info{};
        // Method 0 stores the data, so the entry takes as many bytes as it is long. The final 1
        // asks for zip64: the length isn't known yet, and the local header must reserve room for
        // 64-bit sizes before the data follows.
        ASSERT_EQ(zipOpenNewFileInZip3_64(writer, "Show/huge.wav", &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                                          -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 1),
                  ZIP_OK);
        QByteArray chunk(1 << 20, '\0');
        // 4096 full chunks and a last one of 4097 bytes. The step uses the chunk's size after it
        // was cut, so at ends exactly at kLength. The refill wipes HEAD after the first pass; the
        // 4095 chunks between the marks are zeros that the file functions skip.
        for (qint64 at = 0; at < kLength; at += chunk.size()) {
            chunk.fill('\0');
            if (at == 0)
                chunk.replace(0, 4, "HEAD");
            if (at + chunk.size() >= kLength)
                chunk.resize(kLength - at), chunk.replace(chunk.size() - 4, 4, "TAIL");
            ASSERT_EQ(zipWriteInFileInZip(writer, chunk.constData(), unsigned(chunk.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(writer), ZIP_OK);
        // This entry is small and needs no zip64 sizes, but its offset is beyond 32 bits, which
        // the central directory has to carry.
        ASSERT_EQ(zipOpenNewFileInZip3_64(writer, "Show/after.txt", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                          6, 0, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(writer, "after", 5), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(writer), ZIP_OK);
        ASSERT_EQ(zipClose(writer, nullptr), ZIP_OK);
    }
    ASSERT_TRUE(isSparse(path));
    {
        // Appending has to find the directory beyond 4 GiB, put the entry there and write the
        // directory anew behind it, with the old entries kept.
        ZipFile archive(path, ZipFile::kModeAppend); // the zipper adds each file so
        auto stream = archive.writeFileInZipWithName("Show/appended.txt", 6);
        stream->writeData(QByteArray("appended"));
        stream->finishedWriting();
        archive.close();
    }
    {
        ZipFile archive(path, ZipFile::kModeUnzip);
        const QList<FileInZipInfo> infos = archive.listFileInZipInfos();
        ASSERT_EQ(infos.size(), 3);
        EXPECT_EQ(infos[0].length(), uint64_t(kLength));
        EXPECT_EQ(infos[0].size(), uint64_t(kLength));
        EXPECT_EQ(infos[1].name(), "Show/after.txt");
        EXPECT_EQ(infos[2].name(), "Show/appended.txt");
    }

    RecordingZipperDelegate delegate;
    ZEPUnzipper unzipper(QUrl::fromLocalFile(path));
    unzipper.setOutputURL(QUrl::fromLocalFile(temp.file("out")));
    unzipper.setDelegate(&delegate);
    unzipper.setProcessingBytesSize(1 << 20);
    unzipper.start();
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, 600000));
    ASSERT_EQ(delegate.last(), "finish") << unzipper.error().description().toStdString();
    // The two small entries add 5 and 8 bytes, which makes 4294971406.
    EXPECT_EQ(unzipper.bytesProcessed(), uint64_t(kLength) + 5 + 8);
    const QString huge = temp.file("out/Show/huge.wav");
    EXPECT_EQ(QFileInfo(huge).size(), kLength);
    EXPECT_EQ(readAt(huge, 0, 4), "HEAD");
    EXPECT_EQ(readAt(huge, kLength - 4, 4), "TAIL");
    EXPECT_TRUE(isSparse(huge));
    EXPECT_EQ(readFile(temp.file("out/Show/after.txt")), "after");
    EXPECT_EQ(readFile(temp.file("out/Show/appended.txt")), "appended");
}

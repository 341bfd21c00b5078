// Files from outside are measured before they are read: what is past the bound, or is no
// regular file, is refused without reading it (a sparse file of gigabytes costs nothing, a
// named pipe never blocks), and the property-list and keyed-archive readers keep to it.
#include "platform/BoundedFileRead.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using clipdeck::test::TempFolder;

namespace {

void writeFile(const QString& path, const QByteArray& contents, qint64 sparseSize = 0)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    if (sparseSize > 0)
        ASSERT_TRUE(file.resize(sparseSize));
}

} // namespace

TEST(BoundedFileRead, ReadsUpToTheLimitAndRefusesWhatIsNoFileOrLarger)
{
    TempFolder folder;
    const qint64 limit = 1000;
    struct Case {
        const char* name;
        std::function<QString()> make;
        std::optional<qsizetype> readBytes; // nothing: refused
        BoundedFileRead::ErrorCode refusal;
    };
    const std::vector<Case> cases{
        {"empty file", [&] { writeFile(folder.file("empty"), {}); return folder.file("empty"); }, 0, {}},
        {"at the limit", [&] { writeFile(folder.file("at"), QByteArray(limit, 'a')); return folder.file("at"); }, limit, {}},
        {"one byte past it", [&] { writeFile(folder.file("past"), QByteArray(limit + 1, 'a')); return folder.file("past"); },
         std::nullopt, BoundedFileRead::TooLarge},
        {"sparse 2.5 GB", [&] { writeFile(folder.file("sparse"), "x", qint64(5) << 29); return folder.file("sparse"); },
         std::nullopt, BoundedFileRead::TooLarge},
        {"named pipe", [&] {
             ::mkfifo(QFile::encodeName(folder.file("pipe")).constData(), 0600);
             return folder.file("pipe");
         }, std::nullopt, BoundedFileRead::NotAFile},
        {"folder", [&] { QDir().mkpath(folder.file("dir")); return folder.file("dir"); }, std::nullopt,
         BoundedFileRead::NotAFile},
        {"missing", [&] { return folder.file("missing"); }, std::nullopt, BoundedFileRead::Unreadable},
    };
    for (const Case& c : cases) {
        Error error;
        const std::optional<QByteArray> data = BoundedFileRead::readFile(c.make(), limit, &error);
        ASSERT_EQ(data.has_value(), c.readBytes.has_value()) << c.name;
        if (data) {
            EXPECT_EQ(data->size(), *c.readBytes) << c.name;
        } else {
            EXPECT_EQ(error.domain, BoundedFileRead::ErrorDomain) << c.name;
            EXPECT_EQ(error.code, c.refusal) << c.name;
        }
    }
}

TEST(BoundedFileRead, PropertyListsAndArchivesPastTheirLimitAreRefusedAndSaySo)
{
    TempFolder folder;
    const QString list = folder.file("list.plist");
    const QString archive = folder.file("list.samples");
    const QVariantList value{QByteArray(4000, 'x')};
    ASSERT_TRUE(PropertyList::writeToFile(value, list, PropertyList::Format::XML));
    ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(value, archive));

    EXPECT_TRUE(PropertyList::readFromFile(list, nullptr, 64 << 10));
    EXPECT_TRUE(KeyedArchive::unarchiveObjectWithFile(archive, nullptr, 64 << 10));
    Error error;
    EXPECT_FALSE(PropertyList::readFromFile(list, &error, 1024));
    EXPECT_EQ(error.code, PropertyList::FileError);
    EXPECT_TRUE(error.description().contains("larger than 1 KB")) << error.description().toStdString();
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithFile(archive, &error, 1024));
    EXPECT_EQ(error.code, KeyedArchive::FileError);
    EXPECT_TRUE(error.description().contains("larger than 1 KB")) << error.description().toStdString();

    // Without a limit of their own, both keep to the largest list read at all.
    writeFile(folder.file("huge.plist"), "<plist>", (qint64(5) << 29));
    EXPECT_FALSE(PropertyList::readFromFile(folder.file("huge.plist"), &error));
    EXPECT_TRUE(error.description().contains("larger than 64 MB")) << error.description().toStdString();
    EXPECT_FALSE(KeyedArchive::unarchiveObjectWithFile(folder.file("huge.plist"), &error));
}

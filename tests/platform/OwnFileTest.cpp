// The program's own files open only as regular files, without waiting: anything else in one's
// place (a named pipe, a socket, a device, a link to one) is set aside under a free name beside
// it and noted for the start to tell, and the program's file is made where it stood; what
// cannot be moved stays, noted once, and nothing waits on it.
#include "platform/OwnFile.h"

#include "platform/AtomicFile.h"
#include "platform/PropertyList.h"
#include "support/OtherUsersLink.h"
#include "support/QStringPrinter.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include "../app/UnmovableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

// What stands at path, its links not followed: something there at all.
bool standsThere(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool isLink(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

bool link(const QString& target, const QString& path)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The kind of the tests' own files: what they write begins "ours".
bool isOurs(const QString& path)
{
    const QByteArray bytes = bytesOf(path);
    return bytes.isEmpty() || bytes.startsWith("ours");
}

} // namespace

TEST(OwnFile, WhatIsNoRegularFileInAFilesPlaceIsSetAsideAndToldAndTheFileIsMadeThere)
{
    for (const SpecialFile kind : kSpecialFiles) {
        SCOPED_TRACE(describeSpecialFile(kind));
        TempFolder folder;
        const QString path = folder.file("Clipdeck.lock");
        // An earlier one set aside keeps its name.
        makeSpecialFile(SpecialFile::NamedPipe, folder.file("Clipdeck.lock-skipped"));
        makeSpecialFile(kind, path);
        OwnFile::takeNoted();

        const int fd = OwnFile::openForWriting(path, O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        struct stat info {};
        ASSERT_EQ(::fstat(fd, &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "blocks as usual once open";
        ::close(fd);
        EXPECT_TRUE(standsThere(folder.file("Clipdeck.lock-skipped-2")));
        EXPECT_EQ(OwnFile::takeNoted(),
                  QList<OwnFile::SetAside>({{path, RegularFile::kindOf(folder.file("Clipdeck.lock-skipped-2")),
                                             "Clipdeck.lock-skipped-2", 0, {}}}));
        EXPECT_TRUE(OwnFile::makeWay(path)) << "a regular file of its own now";
        EXPECT_TRUE(OwnFile::takeNoted().isEmpty());

        // Read, the same: nothing there any more once it is set aside.
        makeSpecialFile(kind, folder.file("notes.plist"));
        EXPECT_LT(OwnFile::openForReading(folder.file("notes.plist")), 0);
        EXPECT_EQ(errno, ENOENT);
        EXPECT_EQ(OwnFile::takeNoted().size(), 1);
        EXPECT_TRUE(standsThere(folder.file("notes.plist-skipped")));
    }
}

// Nothing can be moved in the folder: what stands in a file's place stays, is never opened
// (no open waits on it), and is told once however often the program comes back to it.
TEST(OwnFile, WhatCannotBeSetAsideStaysUnopenedAndIsToldOnce)
{
    TempFolder folder;
    const QString path = folder.file("com.corvanesw.clipdeck.chain_in_making.plist");
    makeSpecialFile(SpecialFile::NamedPipe, path);
    OwnFile::takeNoted();
    const Unmovable stuck(folder.path());
    if (!stuck.made)
        GTEST_SKIP() << "the immutable flag cannot be set here (it takes root and a file system that keeps it)";

    EXPECT_LT(OwnFile::openForWriting(path, O_WRONLY | O_CREAT | O_TRUNC), 0);
    EXPECT_LT(OwnFile::openForReading(path), 0);
    EXPECT_FALSE(OwnFile::makeWay(path));
    const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
    ASSERT_EQ(noted.size(), 1);
    EXPECT_EQ(noted.first().error, EPERM);
    EXPECT_EQ(OwnFile::describe(noted.first()),
              QStringLiteral("\u201ccom.corvanesw.clipdeck.chain_in_making.plist\u201d in \u201c%1\u201d is left where "
                             "it is, as it could not be set aside (%2): it is a named pipe, not a regular file.")
                  .arg(folder.path(), QString::fromLocal8Bit(std::strerror(EPERM))));
    EXPECT_TRUE(QFileInfo(path).exists());
}

// One rule for a link at a file of the program's own, as the preferences keep it: written
// through, whole, to the file it leads to when that is of the file's kind (made when missing),
// the link left a link; where that cannot be (a file of the user's of another kind among them),
// the link is set aside and told, the file it leads to untouched, and the file made in its
// place. A folder in the file's place is set aside and told the same way.
TEST(OwnFile, ALinkAtAnOwnFileIsWrittenThroughOrSetAsideAndToldAndAFolderIsSetAside)
{
    struct Case {
        const char* what;
        // Makes what stands at path in folder; answers the file a write through it reaches, or
        // empty where it is set aside.
        std::function<QString(const TempFolder& folder, const QString& path)> make;
        RegularFile::Kind setAsideAs = RegularFile::Kind::Link;
    };
    const Case cases[] = {
        {"a link to an empty file",
         [](const TempFolder& folder, const QString& path) {
             QDir().mkpath(folder.file("kept"));
             QFile(folder.file("kept/list.plist")).open(QIODevice::WriteOnly);
             return link(folder.file("kept/list.plist"), path) ? folder.file("kept/list.plist") : QString("(no link)");
         }},
        {"a link to a file of its kind",
         [](const TempFolder& folder, const QString& path) {
             QDir().mkpath(folder.file("kept"));
             write(folder.file("kept/list.plist"), "ours, earlier");
             return link(folder.file("kept/list.plist"), path) ? folder.file("kept/list.plist") : QString("(no link)");
         }},
        {"a link to a file of the user's of another kind",
         [](const TempFolder& folder, const QString& path) {
             QDir().mkpath(folder.file("kept"));
             write(folder.file("kept/list.plist"), "the user's");
             link(folder.file("kept/list.plist"), path);
             return QString();
         }},
        {"a relative link to a link to a file",
         [](const TempFolder& folder, const QString& path) {
             QDir().mkpath(folder.file("kept"));
             QFile(folder.file("kept/list.plist")).open(QIODevice::WriteOnly);
             return link("kept/list.plist", folder.file("middle")) && link("middle", path) ? folder.file("kept/list.plist")
                                                                                            : QString("(no link)");
         }},
        {"a link to nothing, in a folder that is there",
         [](const TempFolder& folder, const QString& path) {
             QDir().mkpath(folder.file("kept"));
             return link(folder.file("kept/list.plist"), path) ? folder.file("kept/list.plist") : QString("(no link)");
         }},
        {"a link to nothing, in a folder that is not there",
         [](const TempFolder& folder, const QString& path) {
             link(folder.file("gone/list.plist"), path);
             return QString();
         }},
        {"a link to a folder",
         [](const TempFolder& folder, const QString& path) {
             QDir().mkpath(folder.file("kept"));
             link(folder.file("kept"), path);
             return QString();
         }},
        {"a link to a named pipe",
         [](const TempFolder& folder, const QString& path) {
             makeSpecialFile(SpecialFile::NamedPipe, folder.file("pipe"));
             link(folder.file("pipe"), path);
             return QString();
         }},
        {"a link to itself",
         [](const TempFolder&, const QString& path) {
             link(path, path);
             return QString();
         }},
        {"a folder",
         [](const TempFolder&, const QString& path) {
             QDir().mkpath(path + "/inside");
             return QString();
         },
         RegularFile::Kind::Folder},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        TempFolder folder;
        const QString path = folder.file("list.plist");
        const QString reached = each.make(folder, path);
        const QByteArray kept = bytesOf(folder.file("kept/list.plist"));
        OwnFile::takeNoted();

        const QString place = OwnFile::placeForWriting(path, isOurs);
        ASSERT_EQ(AtomicFile::write(place, "ours, new", false), 0) << place.toStdString();
        const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
        if (!reached.isEmpty()) {
            EXPECT_EQ(place, reached);
            EXPECT_EQ(bytesOf(reached), "ours, new");
            EXPECT_TRUE(isLink(path)) << "the link stays a link";
            EXPECT_TRUE(noted.isEmpty());
            continue;
        }
        EXPECT_EQ(place, path);
        EXPECT_FALSE(isLink(path));
        EXPECT_EQ(bytesOf(path), "ours, new");
        EXPECT_EQ(bytesOf(folder.file("kept/list.plist")), kept) << "what the link led to is untouched";
        ASSERT_EQ(noted.size(), 1);
        EXPECT_EQ(noted.first().kind, each.setAsideAs);
        EXPECT_EQ(noted.first().keptAs, "list.plist-skipped");
        EXPECT_TRUE(standsThere(path + "-skipped"));
        EXPECT_TRUE(OwnFile::describe(noted.first()).startsWith(QStringLiteral("\u201clist.plist\u201d in")));
    }

    // What is the program's own already, or nothing, is written in place and told of nowhere.
    TempFolder folder;
    const QString path = folder.file("list.plist");
    EXPECT_EQ(OwnFile::placeForWriting(path, isOurs), path);
    QFile(path).open(QIODevice::WriteOnly);
    EXPECT_EQ(OwnFile::placeForWriting(path, isOurs), path);
    EXPECT_TRUE(OwnFile::takeNoted().isEmpty());
}

// The kind of the program's lists: a property list of the root they write holding only the
// entries they write, or an empty file.
TEST(OwnFile, AListsKindIsAPropertyListOfItsRootAndItsOwnEntriesOrAnEmptyFile)
{
    const QByteArray dictionary = PropertyList::serialize(QVariantMap{{"a", 1}}, PropertyList::Format::XML).value();
    const auto xml = [](const QVariant& value) { return PropertyList::serialize(value, PropertyList::Format::XML).value(); };
    const struct {
        const char* what;
        QByteArray bytes;
        bool ofKind;
    } cases[] = {
        {"empty", "", true},
        {"a dictionary", dictionary, true},
        {"a binary dictionary", PropertyList::serialize(QVariantMap{{"a", 1}}, PropertyList::Format::Binary).value(), true},
        {"a dictionary with no entry", xml(QVariantMap{}), true},
        {"a list", xml(QVariantList{1}), false},
        {"a dictionary with an entry of another's (a program's settings)", xml(QVariantMap{{"a", 1}, {"Theme", "dark"}}),
         false},
        {"a dictionary cut short", dictionary.left(dictionary.size() / 2), false},
        {"a text of the user's", "Dear diary,\n", false},
    };
    const OwnFile::IsOfKind isDictionary =
        OwnFile::propertyListOf(QMetaType::QVariantMap, [](const QString& key, const QVariant&) { return key == "a"; });
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        TempFolder folder;
        write(folder.file("list.plist"), each.bytes);
        EXPECT_EQ(isDictionary(folder.file("list.plist")), each.ofKind);
    }
    TempFolder folder;
    makeSpecialFile(SpecialFile::NamedPipe, folder.file("pipe"));
    EXPECT_FALSE(isDictionary(folder.file("pipe"))) << "never opened, nor waited on";
    EXPECT_FALSE(isDictionary(folder.file("nothing")));
}

// A link another user made (in a folder others can write) leads where that user chose: it is
// never written through, not even to nothing. Where it cannot be moved either (a folder where
// only its owner may, such as /tmp), nothing is written for the file at all, and that is told
// once.
TEST(OwnFile, AnotherUsersLinkThatCannotBeSetAsideIsNeitherWrittenThroughNorWrittenOver)
{
    TempFolder folder;
    QDir().mkpath(folder.file("shared"));
    const QString path = folder.file("shared/list.plist"), target = folder.file("ours.plist");
    if (!makeOtherUsersLink(target, path))
        GTEST_SKIP() << kNoOtherUser;
    OwnFile::takeNoted();
    const Unmovable stuck(folder.file("shared"));
    if (!stuck.made)
        GTEST_SKIP() << "the immutable flag cannot be set here (it takes root and a file system that keeps it)";

    EXPECT_EQ(OwnFile::placeForWriting(path, isOurs), QString());
    EXPECT_EQ(OwnFile::placeForWriting(path, isOurs), QString());
    EXPECT_FALSE(standsThere(target)) << "nothing made where it leads";
    EXPECT_TRUE(isLink(path));
    const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
    ASSERT_EQ(noted.size(), 1);
    EXPECT_EQ(noted.first().kind, RegularFile::Kind::Link);
    EXPECT_TRUE(noted.first().reason.contains("another user")) << noted.first().reason.toStdString();
}

// A link whose file sits in a folder that cannot be written is no place to write: set aside.
TEST(OwnFile, ALinkIntoAFolderThatCannotBeWrittenIsSetAside)
{
    TempFolder folder;
    QDir().mkpath(folder.file("kept"));
    const QString path = folder.file("list.plist");
    ASSERT_TRUE(link(folder.file("kept/list.plist"), path));
    OwnFile::takeNoted();
    QString place;
    {
        const Unmovable stuck(folder.file("kept"));
        if (!stuck.made)
            GTEST_SKIP() << "the immutable flag cannot be set here (it takes root and a file system that keeps it)";
        place = OwnFile::placeForWriting(path, isOurs);
    }
    EXPECT_EQ(place, path);
    EXPECT_FALSE(standsThere(path));
    EXPECT_TRUE(isLink(path + "-skipped"));
    const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
    ASSERT_EQ(noted.size(), 1);
    EXPECT_EQ(OwnFile::describe(noted.first()),
              QStringLiteral("\u201clist.plist\u201d in \u201c%1\u201d was set aside as \u201clist.plist-skipped\u201d: it "
                             "is a symbolic link to \u201c%1/kept/list.plist\u201d, which Clipdeck cannot write in its "
                             "place.")
                  .arg(folder.path()));
}

// A file swapped for a named pipe between the look at it and its open (over and over, by
// another thread) is refused, never waited on: no open for writing may wait for a reader.
TEST(OwnFile, AFileSwappedForANamedPipeAfterItsLookIsRefusedWithoutWaiting)
{
    TempFolder folder;
    const QString path = folder.file("list.plist");
    QDir().mkpath(folder.file("pipes"));
    std::atomic<bool> stop{false};
    std::atomic<int> pipesMade{0};
    std::thread swapper([&] {
        const QByteArray target = QFile::encodeName(path);
        const QByteArray incoming = QFile::encodeName(folder.file("incoming"));
        while (!stop.load()) {
            // Each pipe keeps a second name, by which a writer waiting on it can be let go.
            const QByteArray pipe = QFile::encodeName(folder.file("pipes/" + QString::number(pipesMade.load())));
            if (::mkfifo(pipe.constData(), 0600) == 0 && ::link(pipe.constData(), incoming.constData()) == 0) {
                ::rename(incoming.constData(), target.constData());
                ++pipesMade;
            }
            const int file = ::open(incoming.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (file >= 0) {
                ::close(file);
                ::rename(incoming.constData(), target.constData());
            }
        }
    });
    constexpr int kOpens = 3000;
    std::atomic<bool> opened{false}, gaveUp{false};
    std::thread opener([&] {
        for (int i = 0; i < kOpens && !gaveUp.load(); ++i) {
            const int fd = OwnFile::openForWriting(path, O_WRONLY | O_CREAT);
            if (fd >= 0) {
                struct stat info {};
                EXPECT_TRUE(::fstat(fd, &info) == 0 && S_ISREG(info.st_mode));
                ::close(fd);
            }
        }
        opened = true;
    });
    const bool finished = waitUntil([&] { return opened.load(); }, 120000);
    stop = true;
    swapper.join();
    std::vector<int> readers;
    if (!finished) {
        gaveUp = true;
        for (int i = 0; i < pipesMade.load(); ++i)
            readers.push_back(::open(QFile::encodeName(folder.file("pipes/" + QString::number(i))).constData(),
                                     O_RDONLY | O_NONBLOCK));
    }
    opener.join();
    for (const int reader : readers)
        ::close(reader);
    OwnFile::takeNoted();
    EXPECT_TRUE(finished) << "an open waited on a named pipe";
    EXPECT_GT(pipesMade.load(), 0);
}

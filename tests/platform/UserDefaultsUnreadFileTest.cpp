// A preferences file the store cannot read is never written over unseen: a damaged one is set
// aside whole before anything is written in its place, one that cannot be opened or moved
// stays as it is and nothing is written at all; either way the store says what it found.
#include "platform/UserDefaults.h"

#include "platform/PropertyList.h"
#include "support/OtherUsersLink.h"
#include "support/TestEnvironment.h"

#include "../app/UnmovableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

const QString kFileName = QStringLiteral("com.corvanesw.clipdeck.plist");

// The settings of a run, as the store writes them.
const QVariantMap kSettings{
    {"outputVolume", 0.4},
    {"ZEPAUConfigurationSelectedPreset", "Hall"},
    {"RemoteEnabled", false},
    {"MIDIInputs", QVariantList{"Pad", "Keys"}},
};

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray serialized(const QVariant& value, PropertyList::Format format)
{
    return PropertyList::serialize(value, format).value_or(QByteArray());
}

} // namespace

TEST(UserDefaultsUnreadFile, ADamagedFileIsSetAsideWholeAndTheNextWriteStartsANewOne)
{
    const QByteArray xml = serialized(kSettings, PropertyList::Format::XML);
    const QByteArray binary = serialized(kSettings, PropertyList::Format::Binary);
    const struct {
        const char* what;
        QByteArray bytes;
        const char* problem;
    } cases[] = {
        {"XML cut short", xml.left(xml.size() * 2 / 3), "cut short or damaged"},
        {"binary cut short", binary.left(binary.size() - 10), "cut short or damaged"},
        {"garbage", "outputVolume = 0.4", "cut short or damaged"},
        // Never written by the store (each write is whole before it replaces the file): what
        // stood there is lost, and the user hears of it.
        {"empty", "", "it is empty"},
        {"a list at its root", serialized(QVariantList{kSettings}, PropertyList::Format::XML), "holds no settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const QString path = folder.file(kFileName);
        write(path, c.bytes);

        UserDefaults defaults(path);
        ASSERT_TRUE(defaults.unreadFile());
        EXPECT_TRUE(defaults.unreadFile()->problem.contains(c.problem)) << defaults.unreadFile()->problem.toStdString();
        EXPECT_TRUE(defaults.unreadFile()->damaged);
        EXPECT_EQ(defaults.unreadFile()->keptAs, kFileName + "-skipped");
        EXPECT_FALSE(defaults.writesHeld());
        EXPECT_EQ(bytesOf(folder.file(kFileName + "-skipped")), c.bytes) << "kept whole";
        EXPECT_FALSE(QFileInfo::exists(path)) << "moved, not copied";
        EXPECT_FALSE(defaults.objectForKey("outputVolume").isValid());

        defaults.setInteger(2, "selectedClipdeckIndex");
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(PropertyList::readFromFile(path), QVariant(QVariantMap{{"selectedClipdeckIndex", qlonglong(2)}}));
        EXPECT_EQ(bytesOf(folder.file(kFileName + "-skipped")), c.bytes);
        EXPECT_FALSE(UserDefaults(path).unreadFile()) << "the new file reads: nothing more is told";
    }
}

TEST(UserDefaultsUnreadFile, AFileSetAsideNeverReplacesOneSetAsideBefore)
{
    TempFolder folder;
    const QString path = folder.file(kFileName);
    write(folder.file(kFileName + "-skipped"), "first");
    write(folder.file(kFileName + "-skipped-2"), "second");
    write(path, "third");

    UserDefaults defaults(path);
    ASSERT_TRUE(defaults.unreadFile());
    EXPECT_EQ(defaults.unreadFile()->keptAs, kFileName + "-skipped-3");
    EXPECT_EQ(bytesOf(folder.file(kFileName + "-skipped")), "first");
    EXPECT_EQ(bytesOf(folder.file(kFileName + "-skipped-2")), "second");
    EXPECT_EQ(bytesOf(folder.file(kFileName + "-skipped-3")), "third");
}

// What the store does with a file it leaves where it is: it keeps changes in memory, writes
// nothing, and says that they are not saved.
void expectLeftAsItIsAndNothingWritten(UserDefaults& defaults)
{
    ASSERT_TRUE(defaults.unreadFile());
    EXPECT_TRUE(defaults.unreadFile()->keptAs.isEmpty());
    EXPECT_TRUE(defaults.writesHeld());
    EXPECT_TRUE(defaults.synchronize()) << "no change yet: nothing is waiting";
    defaults.setInteger(1, "probe");
    EXPECT_EQ(defaults.integerForKey("probe"), 1) << "kept while the program runs";
    EXPECT_FALSE(defaults.synchronize()) << "a change that is not saved is not said to be";
    EXPECT_EQ(defaults.synchronizeBeforeEnd(), ECANCELED);
}

TEST(UserDefaultsUnreadFile, AFolderInItsPlaceIsLeftAsItIsAndNothingIsWrittenOverIt)
{
    TempFolder folder;
    const QString path = folder.file(kFileName);
    ASSERT_TRUE(QDir().mkpath(path + "/inside"));
    UserDefaults defaults(path);
    expectLeftAsItIsAndNothingWritten(defaults);
    EXPECT_TRUE(defaults.unreadFile()->problem.contains("not a file"));
    EXPECT_TRUE(QFileInfo(path + "/inside").isDir());
}

// A link at the preferences is written through only when it is the user's own and leads to a
// file of settings, or to nothing in a folder that is there (the file is made where it leads, as
// a missing one is made in place); any other (another user's among them) is set aside and told,
// what it leads to untouched, and the settings are saved in its place.
TEST(UserDefaultsUnreadFile, ALinkIsWrittenThroughOnlyToSettingsOrToNothingAndSetAsideOtherwise)
{
    const struct {
        const char* what;
        const char* target; // what the link leads to, in the test's folder
        const char* folder; // a folder made there first, if any
        std::optional<QByteArray> bytes; // what the target holds, if anything
        bool writtenThrough;
        bool othersLink = false; // the link is another user's
    } cases[] = {
        {"a link to nothing in a folder that is there", "dotfiles/settings.plist", "dotfiles", std::nullopt, true},
        {"a link to nothing in a folder that is not there (not mounted)", "elsewhere/settings.plist", nullptr,
         std::nullopt, false},
        {"a link to a file of the user's that holds no settings", "notes.txt", nullptr, "the user's notes\n", false},
        {"a link to a folder", "dotfiles", "dotfiles", std::nullopt, false},
        {"another user's link to settings", "dotfiles/settings.plist", "dotfiles",
         serialized(kSettings, PropertyList::Format::XML), false, true},
        {"another user's link to nothing", "dotfiles/settings.plist", "dotfiles", std::nullopt, false, true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        TempFolder folder;
        const QString path = folder.file(kFileName), target = folder.file(each.target);
        if (each.folder)
            ASSERT_TRUE(QDir().mkpath(folder.file(each.folder)));
        if (each.bytes)
            write(target, *each.bytes);
        if (each.othersLink) {
            if (!makeOtherUsersLink(target, path)) {
                std::printf("Skipped \"%s\": %s\n", each.what, kNoOtherUser);
                continue;
            }
        } else {
            ASSERT_TRUE(QFile::link(target, path));
        }

        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.writesHeld());
        defaults.setInteger(2, "selectedClipdeckIndex");
        ASSERT_TRUE(defaults.synchronize()) << "saved";
        const QVariant saved(QVariantMap{{"selectedClipdeckIndex", qlonglong(2)}});
        if (each.writtenThrough) {
            EXPECT_FALSE(defaults.unreadFile());
            EXPECT_EQ(QFileInfo(path).symLinkTarget(), target) << "the link stays a link";
            EXPECT_EQ(PropertyList::readFromFile(target), saved);
            continue;
        }
        ASSERT_TRUE(defaults.unreadFile()) << "told";
        EXPECT_EQ(defaults.unreadFile()->keptAs, kFileName + "-skipped");
        EXPECT_TRUE(defaults.unreadFile()->problem.contains(each.othersLink ? "another user" : each.bytes ? "damaged" : "link"))
            << defaults.unreadFile()->problem.toStdString();
        EXPECT_EQ(QFileInfo(folder.file(kFileName + "-skipped")).symLinkTarget(), target);
        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_EQ(PropertyList::readFromFile(path), saved) << "saved in its place";
        if (each.bytes)
            EXPECT_EQ(bytesOf(target), *each.bytes) << "the user's file untouched";
        else
            EXPECT_FALSE(QFileInfo(target).isFile()) << "nothing made where it leads";
    }
}

TEST(UserDefaultsUnreadFile, ADamagedFileInAFolderWhereNothingCanBeMovedIsLeftAsItIsAndNothingIsWrittenOverIt)
{
    TempFolder folder;
    const QString path = folder.file(kFileName);
    write(path, "garbage");
    const Unmovable stuck(folder.path());
    if (!stuck.made)
        GTEST_SKIP() << "the immutable flag cannot be set here (it takes root and a file system that keeps it)";
    UserDefaults defaults(path);
    expectLeftAsItIsAndNothingWritten(defaults);
    EXPECT_TRUE(defaults.unreadFile()->damaged);
    EXPECT_EQ(bytesOf(path), "garbage");
}

// The file's permissions keep the user from reading it: it stays, though its folder would
// take a new one. Run in a child process as a user other than root, whom permissions do not
// stop.
TEST(UserDefaultsUnreadFile, AFileTheUserMayNotReadIsNeitherMovedNorWrittenOver)
{
    TempFolder folder;
    const QString path = folder.file(kFileName);
    const QByteArray stored = serialized(kSettings, PropertyList::Format::XML);
    write(path, stored);
    ASSERT_TRUE(QFile::setPermissions(path, {}));
    // The folder open to everybody, and the way to it.
    ASSERT_EQ(::chmod(QFile::encodeName(homeFolder()).constData(), 0711), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(10);
        UserDefaults defaults(path);
        if (!defaults.unreadFile() || !defaults.writesHeld() || !defaults.unreadFile()->keptAs.isEmpty())
            _exit(1);
        if (!defaults.unreadFile()->problem.contains(QString::fromLocal8Bit(std::strerror(EACCES))))
            _exit(2);
        defaults.setInteger(1, "probe");
        _exit(defaults.synchronize() ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not left as it is, 2: the cause not said, 3: said to be saved";
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_EQ(bytesOf(path), stored);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{kFileName});
}

// The playback log driven by its defaults and the sound notifications: when files are made
// and where, what a line holds, and that stopping writes out every line and closes the file.
#include "clipdeck/CKLoggingController.h"
#include "clipdeck/CKSoundSource.h"

#include "platform/NotificationCenter.h"
#include "platform/OwnFile.h"
#include "platform/UserDefaults.h"
#include "support/OtherUsersLink.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

const QString kDate = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} [+-]\d{4})";

class PlaybackLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousMask_ = umask(022);
        defaults.setObject(QUrl::fromLocalFile(folder.file("Logs/Clipdeck") + "/").toString(),
                           CKLoggingController::PathKey);
        sound->setName("Intro");
    }
    void TearDown() override { umask(previousMask_); }

    QStringList logFiles(const QString& where) const
    {
        return QDir(where).entryList({"Clipdeck *.txt"}, QDir::Files, QDir::Name);
    }
    QString logFolder() const { return folder.file("Logs/Clipdeck"); }
    QStringList lines(const QString& path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList all = QString::fromUtf8(file.readAll()).split('\n');
        EXPECT_EQ(all.last(), ""); // every line ends with its newline
        all.removeLast();
        return all;
    }
    void post(const QString& name) { NotificationCenter::defaultCenter().post(name, sound.get()); }

    TempFolder folder;
    UserDefaults defaults{folder.file("defaults.plist")};
    std::shared_ptr<CKSoundSource> sound = std::make_shared<CKSoundSource>();

private:
    mode_t previousMask_ = 0;
};

} // namespace

TEST_F(PlaybackLog, noFileUntilLoggingIsTurnedOnThenOneNamedByThatMomentInAFolderMadeForIt)
{
    CKLoggingController log(&defaults);
    post(CKSoundSource::BeganPlayingNotification);
    EXPECT_FALSE(QFileInfo::exists(logFolder()));
    EXPECT_FALSE(log.isLogging());

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    defaults.setBool(true, CKLoggingController::EnabledKey);
    ASSERT_EQ(logFiles(logFolder()).size(), 1);
    const QString name = logFiles(logFolder()).first();
    EXPECT_TRUE(QRegularExpression("^Clipdeck " + kDate + R"(\.txt$)").match(name).hasMatch()) << name.toStdString();
    const QDateTime named = QDateTime::fromString(name.mid(9, 19), "yyyy-MM-dd HH:mm:ss");
    EXPECT_GE(named, before.addMSecs(-before.time().msec()));
    EXPECT_LE(named, QDateTime::currentDateTime());
    EXPECT_EQ(QFileInfo(log.logFilePath()).fileName(), name);
    EXPECT_EQ(QFile::permissions(log.logFilePath()),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup |
                  QFile::ReadOther); // 0644
}

TEST_F(PlaybackLog, eachSoundEventIsALineInOrderWithTheSoundsNameWhole)
{
    CKLoggingController log(&defaults);
    defaults.setBool(true, CKLoggingController::EnabledKey);
    post(CKSoundSource::BeganPlayingNotification);
    post(CKSoundSource::LoopedNotification);
    post(CKSoundSource::LoopedNotification);
    post(CKSoundSource::FinishedPlayingNotification);
    sound->setName(QString::fromUtf8("Überraschung ♪ – 幕"));
    post(CKSoundSource::BeganPlayingNotification);
    const QString path = log.logFilePath();
    log.stopLogging();

    const QStringList written = lines(path);
    const QStringList messages{"Started playing: Intro", "Sound looped1: Intro", "Sound looped1: Intro",
                               "Finished playing: Intro", QString::fromUtf8("Started playing: Überraschung ♪ – 幕")};
    ASSERT_EQ(written.size(), messages.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QRegularExpressionMatch match =
            QRegularExpression("^(" + kDate + ") - (.*)$").match(written[i]);
        ASSERT_TRUE(match.hasMatch()) << written[i].toStdString();
        EXPECT_EQ(match.captured(2), messages[i]);
    }
}

TEST_F(PlaybackLog, stoppingWritesOutEveryQueuedLineAndClosesTheFile)
{
    CKLoggingController log(&defaults);
    defaults.setBool(true, CKLoggingController::EnabledKey);
    const QString path = log.logFilePath();
    for (int i = 0; i < 5000; ++i)
        post(CKSoundSource::BeganPlayingNotification);
    defaults.setBool(false, CKLoggingController::EnabledKey);
    EXPECT_FALSE(log.isLogging());
    EXPECT_EQ(lines(path).size(), 5000);
    // No descriptor of this process is left on the file.
    for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System))
        EXPECT_NE(fd.symLinkTarget(), path);
    post(CKSoundSource::FinishedPlayingNotification); // off: nothing more
    EXPECT_EQ(lines(path).size(), 5000);
}

TEST_F(PlaybackLog, eachStartBeginsAFileAndANewFolderTakesEffectOnlyWhileLogging)
{
    CKLoggingController log(&defaults);
    defaults.setBool(true, CKLoggingController::EnabledKey);
    const QString first = log.logFilePath();
    defaults.setBool(false, CKLoggingController::EnabledKey);
    // File names go by the second: the next start must come in a later one.
    const QString second = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
    ASSERT_TRUE(waitUntil([&] { return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss") != second; }, 3000));
    defaults.setBool(true, CKLoggingController::EnabledKey);
    EXPECT_NE(log.logFilePath(), first);
    EXPECT_EQ(logFiles(logFolder()).size(), 2);

    // A new folder while logging: the next line goes to a new file there.
    const QString elsewhere = folder.file("Elsewhere");
    defaults.setObject(QUrl::fromLocalFile(elsewhere).toString(), CKLoggingController::PathKey);
    post(CKSoundSource::BeganPlayingNotification);
    ASSERT_EQ(logFiles(elsewhere).size(), 1);
    EXPECT_EQ(QFileInfo(log.logFilePath()).path(), elsewhere);

    // While logging is off, a new folder makes no file.
    defaults.setBool(false, CKLoggingController::EnabledKey);
    defaults.setObject(folder.file("Quiet"), CKLoggingController::PathKey); // a plain path does too
    EXPECT_FALSE(QFileInfo::exists(folder.file("Quiet")));
    defaults.setBool(true, CKLoggingController::EnabledKey);
    EXPECT_EQ(logFiles(folder.file("Quiet")).size(), 1);
}

TEST_F(PlaybackLog, aFolderThatCannotBeMadeLogsNothingAndHurtsNothing)
{
    QFile blocker(folder.file("Logs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    defaults.setBool(true, CKLoggingController::EnabledKey);
    CKLoggingController log(&defaults);
    EXPECT_TRUE(log.logFilePath().isEmpty());
    post(CKSoundSource::BeganPlayingNotification);
    log.stopLogging();
}

// A link at the log's name is written through only when it is the user's own and leads to a
// log of ours, or to nothing (the log is made where it leads), as the preferences are to
// theirs: the lines go there, after what it held, and the link stays. A link another user put
// in a log folder others can write (to a file of our user's, or to nothing: a dotfile that user
// would have us make), a link to a file of the user's that is no log, or one that cannot be
// written through, and a folder there are set aside and told, what a link led to untouched
// (nothing made, nothing appended), and the log goes on in a file made in its place.
TEST_F(PlaybackLog, aLinkAtTheLogsNameIsWrittenThroughOnlyToALogAndAnythingElseIsSetAsideAndTold)
{
    const QByteArray earlierLine = "2024-05-01 21:03:07 +0200 - Started playing: Earlier\n";
    const QString kept = folder.file("Kept/log.txt");
    const struct {
        const char* what;
        // What the link leads to (none: a folder stands at the log's name), and what that holds
        // (none: nothing is there).
        std::optional<QString> target;
        std::optional<QByteArray> bytes;
        bool writtenThrough;
        // The link is another user's, in a log folder others can write.
        bool othersLink = false;
    } cases[] = {
        {"a link to a log of ours", kept, earlierLine, true},
        {"a link to an empty file", kept, QByteArray(), true},
        {"a link to nothing, in a folder that is there", kept, std::nullopt, true},
        {"a link to a file of the user's that is no log", kept, QByteArray("Dear diary,\nthe show went well.\n"), false},
        {"a link to another program's log, whose lines begin with a date", kept,
         QByteArray("2024-05-01 21:03:07 +0200 [mixer] started\n"), false},
        {"a link to notes whose first line reads as a log's", kept,
         QByteArray("2024-05-01 21:03:07 +0200 - Started playing: Intro\nthen the lights went out\n"), false},
        {"a link into a folder that is not there", folder.file("Gone/log.txt"), std::nullopt, false},
        {"a folder", std::nullopt, std::nullopt, false},
        {"another user's link to nothing", folder.file("Kept/.profile"), std::nullopt, false, true},
        {"another user's link to a log of ours", kept, earlierLine, false, true},
    };
    const bool othersLinksMade = makeOtherUsersLink(kept, folder.file("probe"));
    QFile::remove(folder.file("probe"));
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        if (each.othersLink && !othersLinksMade) {
            std::printf("Skipped \"%s\": %s\n", each.what, kNoOtherUser);
            continue;
        }
        QDir(logFolder()).removeRecursively();
        QDir(folder.file("Kept")).removeRecursively();
        QDir().mkpath(logFolder());
        QDir().mkpath(folder.file("Kept"));
        if (each.othersLink)
            ASSERT_EQ(::chmod(QFile::encodeName(logFolder()).constData(), 01777), 0);
        if (each.bytes) {
            QFile earlier(kept);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            ASSERT_EQ(earlier.write(*each.bytes), each.bytes->size());
        }
        // The log is named by the second it starts in: each of the next ones has it ready.
        const QDateTime now = QDateTime::currentDateTime();
        for (int second = 0; second < 30; ++second) {
            const QString path = logFolder() + "/" +
                QStringLiteral("Clipdeck %1.txt").arg(CKLoggingController::dateDescription(now.addSecs(second)));
            if (each.othersLink)
                ASSERT_TRUE(makeOtherUsersLink(*each.target, path));
            else if (each.target)
                ASSERT_EQ(::symlink(QFile::encodeName(*each.target).constData(), QFile::encodeName(path).constData()), 0);
            else
                ASSERT_TRUE(QDir().mkpath(path));
        }
        OwnFile::takeNoted();
        CKLoggingController log(&defaults);
        defaults.setBool(true, CKLoggingController::EnabledKey);
        post(CKSoundSource::BeganPlayingNotification);
        const QString path = log.logFilePath();
        log.stopLogging();
        defaults.setBool(false, CKLoggingController::EnabledKey);
        const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
        if (each.writtenThrough) {
            EXPECT_EQ(path, kept);
            const QStringList written = lines(kept);
            ASSERT_EQ(written.size(), each.bytes && !each.bytes->isEmpty() ? 2 : 1);
            if (written.size() == 2)
                EXPECT_EQ(written.first() + "\n", QString::fromUtf8(*each.bytes));
            EXPECT_TRUE(written.last().endsWith(" - Started playing: Intro"));
            EXPECT_TRUE(noted.isEmpty());
            continue;
        }
        ASSERT_EQ(noted.size(), 1);
        EXPECT_EQ(noted.first().path, path);
        EXPECT_EQ(noted.first().kind, each.target ? RegularFile::Kind::Link : RegularFile::Kind::Folder);
        EXPECT_TRUE(QFileInfo(path + "-skipped").isSymLink() || QFileInfo(path + "-skipped").isDir());
        EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
        EXPECT_EQ(lines(path).size(), 1);
        QFile untouched(each.target.value_or(kept));
        if (each.bytes) {
            ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
            EXPECT_EQ(untouched.readAll(), *each.bytes) << "what the link led to is untouched";
        } else {
            EXPECT_FALSE(untouched.exists()) << "nothing made where the link led";
        }
    }
}

// A crash on a thread inside a CrashNote scope leaves that note in the installed folder and
// still ends the program by its signal (or by the sanitizer that reports it), never through a
// link in its place; a crash outside every scope leaves none.
#include "platform/CrashNote.h"

#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include <sys/wait.h>
#include <unistd.h>

using clipdeck::test::TempFolder;

namespace {

const QString kNoteName = QStringLiteral("note.plist");
const QByteArray kNoteText = "<plist><dict><key>uri</key><string>urn:crashing</string></dict></plist>\n";

// Runs crash in a child process of its own; answers how the child ended (its wait status).
int statusOfAChildThat(const std::function<void()>& crash)
{
    const pid_t child = fork();
    if (child == 0) {
        crash();
        _exit(0); // it did not crash
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

bool endedByACrash(int status)
{
    // A sanitizer reports a fault and exits with its own code; without one the signal ends it.
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

void fault()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

struct Case {
    const char* what;
    std::function<void(const CrashNote&)> crash;
    bool leavesTheNote;
};

} // namespace

TEST(CrashNote, ACrashInsideAScopeLeavesItsNoteAndStillEndsTheProgram)
{
    const Case cases[] = {
        {"a fault inside the scope",
         [](const CrashNote& note) {
             const CrashNote::Scope running(&note);
             fault();
         },
         true},
        {"an abort inside a scope nested in another",
         [](const CrashNote& note) {
             const CrashNote other(QStringLiteral("other.plist"), "other");
             const CrashNote::Scope outer(&other);
             const CrashNote::Scope running(&note);
             std::abort();
         },
         true},
        {"a fault after the scope ended",
         [](const CrashNote& note) {
             { const CrashNote::Scope running(&note); }
             fault();
         },
         false},
        {"a fault on a thread outside the scope of another thread",
         [](const CrashNote& note) {
             const CrashNote::Scope running(&note);
             std::thread([] { fault(); }).join();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TempFolder folder;
        ASSERT_TRUE(CrashNote::install(folder.path()));
        const CrashNote note(kNoteName, kNoteText);
        EXPECT_TRUE(endedByACrash(statusOfAChildThat([&] { c.crash(note); })));
        QFile written(folder.file(kNoteName));
        EXPECT_EQ(written.exists(), c.leavesTheNote);
        if (c.leavesTheNote && written.open(QIODevice::ReadOnly))
            EXPECT_EQ(written.readAll(), kNoteText);
        EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("other.plist"))));
    }
}

TEST(CrashNote, IsWrittenAndRemovedOnRequestInTheInstalledFolder)
{
    const TempFolder folder;
    ASSERT_TRUE(CrashNote::install(folder.path()));
    EXPECT_EQ(CrashNote::folder(), folder.path());
    const CrashNote note(kNoteName, kNoteText);
    ASSERT_TRUE(note.writeNow());
    QFile written(folder.file(kNoteName));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), kNoteText);
    note.remove();
    EXPECT_FALSE(QFile::exists(folder.file(kNoteName)));
    EXPECT_FALSE(CrashNote::install(folder.file(QStringLiteral("missing")))) << "a folder that is not there";
}

// A link in the note's place, or a second name of a file of the user's, is never written
// through: the user's file stays as it was, and the note stands in a file of its own.
TEST(CrashNote, NeverWritesThroughALinkOrASecondNameInItsPlace)
{
    const std::pair<const char*, int (*)(const char*, const char*)> places[] = {{"a link", ::symlink},
                                                                                {"a second name", ::link}};
    for (const auto& [what, place] : places) {
        SCOPED_TRACE(what);
        const TempFolder folder;
        ASSERT_TRUE(CrashNote::install(folder.path()));
        const QString mine = folder.file(QStringLiteral("mine.txt"));
        QFile user(mine);
        ASSERT_TRUE(user.open(QIODevice::WriteOnly));
        user.write("the user's own words");
        user.close();
        ASSERT_EQ(place(QFile::encodeName(mine).constData(), QFile::encodeName(folder.file(kNoteName)).constData()), 0);
        const CrashNote note(kNoteName, kNoteText);
        EXPECT_TRUE(endedByACrash(statusOfAChildThat([&] {
            const CrashNote::Scope running(&note);
            fault();
        })));
        ASSERT_TRUE(user.open(QIODevice::ReadOnly));
        EXPECT_EQ(user.readAll(), "the user's own words");
        EXPECT_FALSE(QFileInfo(folder.file(kNoteName)).isSymLink());
        QFile written(folder.file(kNoteName));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), kNoteText);
    }
}

// A crash on a thread inside a CrashNote scope leaves that note in the installed folder and
// still ends the program by its signal (or by the sanitizer that reports it); a crash outside
// every scope leaves none.
#include "platform/CrashNote.h"

#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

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

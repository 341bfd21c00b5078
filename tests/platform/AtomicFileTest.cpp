// Files replaced whole: the temporaries' names, and what a settling at start does with the
// temporaries beside a target and with everything else there. (The writes themselves, and
// the settling of what a kill left, are pinned by the tests of the saves that use them:
// tests/clipdeck, tests/app/SavesKilledAtRenameTest.cpp.)
#include "platform/AtomicFile.h"

#include "platform/FileNameLimit.h"
#include "platform/OwnFile.h"
#include "platform/TextCutting.h"
#include "support/CutShortWrite.h"
#include "support/QStringPrinter.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include "../app/UnmovableFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Files a user keeps beside the target, and a temporary in the form older versions gave,
// which cannot be told from a user's file (those whose names fit): none of them is the
// settling's.
QStringList othersBeside(const QString& target)
{
    const QString name = QFileInfo(target).fileName();
    QStringList others;
    for (const QString& other : {name + ".backup", name + ".before", name + ".saved1", "." + name + ".backup",
                                 name + ".clipdeck-write-Ab3dE9", name + ".Ab3dE9"}) {
        if (TextCutting::utf8Length(other) <= FileNameLimit::kMaximumBytes)
            others << other;
    }
    return others;
}

// A target's name so long that its temporaries' are cut (240 bytes).
const QString kLongName = QString(112, QChar(0x00E9)) + ".auconfiguration";

} // namespace

// A temporary is hidden, carries the marker and fits the file system's limit however long the
// target's name; its name leads back to the target's (cut as it is). No user's name does.
TEST(AtomicFile, ATemporaryIsHiddenMarkedAndWithinTheNameLimitAndOnlyItLeadsBackToItsTarget)
{
    TempFolder folder;
    for (const QString& name : {QStringLiteral("com.corvanesw.clipdeck.plist"), kLongName}) {
        SCOPED_TRACE(name.toStdString());
        const QString temporary = QFileInfo(temporaryLeftByAWrite(folder.file(name), "new")).fileName();
        EXPECT_TRUE(temporary.startsWith('.'));
        EXPECT_TRUE(temporary.contains(".clipdeck-write-"));
        EXPECT_LE(TextCutting::utf8Length(temporary), FileNameLimit::kMaximumBytes);
        const std::optional<QString> target = AtomicFile::targetOfTemporary(temporary);
        ASSERT_TRUE(target);
        EXPECT_TRUE(name.startsWith(*target));
        // A cut name leads back to the whole one, which the temporary holds.
        EXPECT_EQ(AtomicFile::targetOfTemporaryAt(folder.file(temporary)), name);
        EXPECT_EQ(AtomicFile::targetsWithTemporaries(folder.path()), QStringList{name});
        for (const QString& other : othersBeside(folder.file(name)))
            EXPECT_FALSE(AtomicFile::targetOfTemporary(other)) << other.toStdString();
        QFile::remove(folder.file(temporary));
    }
}

// Only the writes' own temporaries are settled: a copy the user keeps beside the target (and
// an older version's temporary) stays as it is, whatever the target's state, even where it
// would read whole and the target is missing.
TEST(AtomicFile, ASettlingTakesOnlyTheWritesOwnTemporariesAndLeavesEveryOtherFile)
{
    const struct {
        const char* what;
        bool targetThere;
        QByteArray temporary; // none: no write was cut short
        AtomicFile::Settled settled;
        QByteArray target; // afterwards; "(none)": missing
    } cases[] = {
        {"a later write cut short", true, "new", AtomicFile::Settled::Dropped, "old"},
        {"a first write cut short, whole", false, "new", AtomicFile::Settled::PutBack, "new"},
        {"a first write cut short early", false, "ne", AtomicFile::Settled::Lost, "(none)"},
        {"no write cut short", false, {}, AtomicFile::Settled::Nothing, "(none)"},
        {"no write cut short, target there", true, {}, AtomicFile::Settled::Nothing, "old"},
    };
    for (const QString& name : {QStringLiteral("Contents.xml"), kLongName}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            TempFolder folder;
            const QString target = folder.file(name);
            for (const QString& other : othersBeside(target))
                write(folder.file(other), "new");
            if (!c.temporary.isEmpty())
                temporaryLeftByAWrite(target, c.temporary);
            if (c.targetThere)
                write(target, "old");

            EXPECT_EQ(AtomicFile::settleTemporaries(target, [](const QString& temporary) { return bytesOf(temporary) == "new"; })
                          .outcome,
                      c.settled);
            EXPECT_EQ(bytesOf(target), c.target);
            QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
            left.removeOne(name);
            QStringList others = othersBeside(target);
            others.sort();
            EXPECT_EQ(left, others) << "the temporary went, nothing else";
            for (const QString& other : std::as_const(others))
                EXPECT_EQ(bytesOf(folder.file(other)), "new");
        }
    }
}

// Another process writing into the folder (the running program, while a second start hands
// its files over and settles the folder) keeps its write.
TEST(AtomicFile, ASettlingLeavesAloneATemporaryThatAWriteHolds)
{
    TempFolder folder;
    const QString target = folder.file("com.corvanesw.clipdeck.plist");
    const QString temporary = temporaryLeftByAWrite(target, "<plist/>");
    const int held = ::open(QFile::encodeName(temporary).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(AtomicFile::settleTemporaries(target, [](const QString&) { return true; }).outcome, AtomicFile::Settled::Nothing);
    EXPECT_TRUE(QFile::exists(temporary)) << "the write under way keeps its temporary";
    EXPECT_FALSE(QFile::exists(target));

    ::close(held);
    EXPECT_EQ(AtomicFile::settleTemporaries(target, [](const QString&) { return true; }).outcome, AtomicFile::Settled::PutBack);
    EXPECT_TRUE(QFile::exists(target)) << "once let go, a whole temporary is put back";
}

// Preset names so long that their temporaries' names are cut alike (both past 232 bytes): each
// write cut short is put back under its own whole name, never under the other's, and a file
// under such a cut name that holds no whole name of its own (or one it cannot stand for) is
// nobody's temporary.
TEST(AtomicFile, AWriteOfALongNameCutShortIsPutBackUnderItsWholeNameAndNoOtherThatBeginsAlike)
{
    TempFolder folder;
    const QString common(116, QChar(0x00E9)); // 232 bytes: the names differ past the cut
    const QString first = common + "-first.auconfiguration", second = common + "-second.auconfiguration";
    const QString firstTemporary = temporaryLeftByAWrite(folder.file(first), "first");
    temporaryLeftByAWrite(folder.file(second), "second");
    const QString cutName = QFileInfo(firstTemporary).fileName().chopped(6);
    ASSERT_FALSE(cutName.contains("first")) << "both names cut before they differ";
    // Under the same cut name: a file that holds no name, and one that claims another file.
    write(folder.file(cutName + "Zz9Zz9"), "first");
    write(folder.file(cutName + "Yy8Yy8"), "first");
    ASSERT_EQ(::setxattr(QFile::encodeName(folder.file(cutName + "Yy8Yy8")).constData(), "user.clipdeck.target",
                         "Contents.xml", 12, 0),
              0);

    QStringList targets = AtomicFile::targetsWithTemporaries(folder.path(), ".auconfiguration");
    targets.sort();
    EXPECT_EQ(targets, QStringList({first, second}));
    const auto whole = [](const QString& temporary) { return !bytesOf(temporary).isEmpty(); };
    EXPECT_EQ(AtomicFile::settleTemporaries(folder.file(first), whole).outcome, AtomicFile::Settled::PutBack);
    EXPECT_EQ(bytesOf(folder.file(first)), "first");
    EXPECT_EQ(AtomicFile::settleTemporaries(folder.file(second), whole).outcome, AtomicFile::Settled::PutBack);
    EXPECT_EQ(bytesOf(folder.file(second)), "second");
    EXPECT_EQ(bytesOf(folder.file(cutName + "Zz9Zz9")), "first") << "nobody's temporary: left alone";
    EXPECT_EQ(bytesOf(folder.file(cutName + "Yy8Yy8")), "first");
    EXPECT_FALSE(QFile::exists(folder.file("Contents.xml")));
}

// Whatever stands under a temporary's name that is not a regular file of the writes' own (a
// named pipe, whose open would wait for a writer for good) is never opened, but set aside and
// noted for the start to tell; the settling goes on.
TEST(AtomicFile, WhatIsNoRegularFileUnderATemporarysNameIsSetAsideAndToldNeverOpened)
{
    for (const SpecialFile kind : kSpecialFiles) {
        SCOPED_TRACE(describeSpecialFile(kind));
        TempFolder folder;
        const QString target = folder.file("Contents.xml");
        const QString odd = folder.file(".Contents.xml.clipdeck-write-Ab3dE9");
        makeSpecialFile(kind, odd);
        OwnFile::takeNoted();

        EXPECT_EQ(AtomicFile::settleTemporaries(target, [](const QString&) { return true; }).outcome,
                  AtomicFile::Settled::Nothing);
        EXPECT_FALSE(QFileInfo(odd).exists() || QFileInfo(odd).isSymLink());
        const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
        ASSERT_EQ(noted.size(), 1);
        EXPECT_EQ(noted.first().path, odd);
        EXPECT_EQ(noted.first().keptAs, ".Contents.xml.clipdeck-write-Ab3dE9-skipped");
        EXPECT_TRUE(QFileInfo(folder.file(noted.first().keptAs)).isSymLink() || QFileInfo::exists(folder.file(noted.first().keptAs)));
        EXPECT_EQ(OwnFile::describe(noted.first()),
                  QStringLiteral("\u201c.Contents.xml.clipdeck-write-Ab3dE9\u201d in \u201c%1\u201d was set aside as "
                                 "\u201c.Contents.xml.clipdeck-write-Ab3dE9-skipped\u201d: %2.")
                      .arg(folder.path(), specialFileClause(kind)));
    }
}

// The only whole copy of a first write, which cannot take the target's name (a folder where
// nothing can be renamed), stays and is said to stay, with why; once the folder lets it, a
// later settling puts it in place.
TEST(AtomicFile, AWholeTemporaryThatCannotTakeItsTargetsNameIsKeptAndSaid)
{
    TempFolder folder;
    const QString target = folder.file("Contents.xml");
    const QString temporary = temporaryLeftByAWrite(target, "new");
    AtomicFile::Settling settling;
    {
        const Unmovable stuck(folder.path());
        if (!stuck.made)
            GTEST_SKIP() << "the immutable flag cannot be set here (it takes root and a file system that keeps it)";
        settling = AtomicFile::settleTemporaries(target, [](const QString&) { return true; });
    }
    EXPECT_EQ(settling.outcome, AtomicFile::Settled::Kept);
    EXPECT_EQ(settling.kept, temporary);
    EXPECT_EQ(settling.keptError, EPERM);
    EXPECT_EQ(bytesOf(temporary), "new");
    EXPECT_EQ(AtomicFile::temporariesOf(target), QStringList{temporary});

    EXPECT_EQ(AtomicFile::settleTemporaries(target, [](const QString&) { return true; }).outcome,
              AtomicFile::Settled::PutBack);
    EXPECT_EQ(bytesOf(target), "new");
}

// The only whole copy never takes the target's name over a file: one made there between the
// look for the target and the rename (by the user, or a program that writes it) stays, and the
// copy goes.
TEST(AtomicFile, APutBackNeverReplacesAFileThatAppearedAtTheTargetMeanwhile)
{
    TempFolder folder;
    const QString target = folder.file("Contents.xml");
    temporaryLeftByAWrite(target, "the cut-short save's");
    const AtomicFile::Settling settling = AtomicFile::settleTemporaries(target, [&](const QString&) {
        write(target, "made meanwhile");
        return true;
    });
    EXPECT_EQ(settling.outcome, AtomicFile::Settled::Dropped);
    EXPECT_EQ(bytesOf(target), "made meanwhile");
    EXPECT_TRUE(AtomicFile::temporariesOf(target).isEmpty());
}

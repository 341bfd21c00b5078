// A start after a run that ended while making the stored master chain, or while one of its
// effects ran: the chain is held back (the start plays without it), the effect is named and
// its bundle left out, the stored chain stays as it was saved until the user makes another,
// and the next start plays it without that effect.

#include "EffectsTestSupport.h"

#include "effects/ZEPAUChainCrashGuard.h"

#include "platform/ApplicationNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/OwnFile.h"
#include "platform/plugins/HostileBundles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace effectstest;

namespace {

QVariantMap unit(const QString& uri) { return {{QStringLiteral("uri"), uri}}; }

class ChainCrashGuard : public EffectsTest {
protected:
    // Stores the custom chain of these effects, as a quit does.
    void storeCustomChain(const QStringList& uris)
    {
        auto controller = makeController();
        for (const QString& uri : uris)
            ASSERT_TRUE(controller->addNodeWithDictionary(unit(uri)));
        NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification);
        EXPECT_FALSE(QFile::exists(ZEPAUChainCrashGuard::path())) << "a chain made leaves no note";
    }
    // The note a run leaves when it ends while making the effect.
    static void endWhileMaking(const QString& uri)
    {
        QByteArray note;
        {
            const ZEPAUChainCrashGuard guard;
            ZEPAUChainCrashGuard::willMake(unit(uri));
            QFile file(ZEPAUChainCrashGuard::path());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            note = file.readAll();
        }
        QFile file(ZEPAUChainCrashGuard::path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(note);
    }
    static QVariantList storedCustomChain()
    {
        return UserDefaults::standardUserDefaults().arrayForKey(ZEPAUConfigurationController::CustomChainKey);
    }
    static void quit() { NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification); }
};

} // namespace

TEST_F(ChainCrashGuard, TheNextStartPlaysWithoutTheChainKeepsItAndThenPlaysItWithoutTheEffect)
{
    storeCustomChain({kDelayURI, kAmpURI});
    const QVariantList stored = storedCustomChain();
    ASSERT_EQ(stored.size(), 3);
    const QString delayName = LV2Catalogue::shared().effectWithURI(kDelayURI)->componentName();
    endWhileMaking(kDelayURI);

    auto controller = makeController();
    EXPECT_TRUE(controller->holdsBackStoredChain());
    EXPECT_TRUE(chainURIs(*controller->audioGraph()).isEmpty());
    controller->resetGraphNodes(); // as the output's set-up does
    EXPECT_TRUE(chainURIs(*controller->audioGraph()).isEmpty());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].description(), "The effects chain was left out at this start.");
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains(QStringLiteral("\u201c%1\u201d").arg(delayName)))
        << host.errors[0].localizedFailureReason.toStdString();
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains("/usr/lib/lv2/mda.lv2"));
    EXPECT_FALSE(QFile::exists(ZEPAUChainCrashGuard::path()));
    quit();
    EXPECT_EQ(storedCustomChain(), stored);
    controller.reset();

    // The next start: the stored chain, but the delay's bundle is left out until it changes.
    LV2Catalogue::shared().reload();
    EXPECT_FALSE(LV2Catalogue::shared().effectWithURI(kDelayURI));
    host.errors.clear();
    auto next = makeController();
    EXPECT_FALSE(next->holdsBackStoredChain());
    EXPECT_EQ(chainURIs(*next->audioGraph()), QStringList{kAmpURI});
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].description(), ZEPAUConfigurationController::PresetLoadErrorDescription);
}

TEST_F(ChainCrashGuard, AnEffectThatEndsTheProgramWhileItRunsHoldsBackTheChainAtTheNextStart)
{
    const clipdeck::test::TempFolder hostile;
    const QString crashing = QString::fromUtf8(clipdeck::test::kCrashWhileRunningURI);
    clipdeck::test::writeFailingEffectBundle(hostile.path(), "running.lv2", clipdeck::test::kCrashWhileRunningURI,
                                             "Crash While Running");
    usePlugins(kInstalledPlugins + ":" + QFile::encodeName(hostile.path()));
    storeCustomChain({kAmpURI, crashing});
    const QVariantList stored = storedCustomChain();
    auto controller = makeController();
    ASSERT_EQ(chainURIs(*controller->audioGraph()), (QStringList{kAmpURI, crashing}));
    EXPECT_FALSE(QFile::exists(ZEPAUChainCrashGuard::path()));

    // The chain runs in a program of its own (a copy of this one) until the effect crashes it.
    const pid_t child = fork();
    if (child == 0) {
        renderSine(*controller->audioGraph(), 5 * 44100);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) != 0) << "the effect did not crash the chain's run";
    ASSERT_TRUE(QFile::exists(ZEPAUChainCrashGuard::path()));
    controller.reset();

    auto next = makeController();
    EXPECT_TRUE(next->holdsBackStoredChain());
    EXPECT_TRUE(chainURIs(*next->audioGraph()).isEmpty());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].description(), "The effects chain was left out at this start.");
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains(
        "Clipdeck ended while the effect \u201cClipdeck Tests: Crash While Running\u201d of the chain ran."))
        << host.errors[0].localizedFailureReason.toStdString();
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains(hostile.path() + "/running.lv2"));
    quit();
    EXPECT_EQ(storedCustomChain(), stored);
}

TEST_F(ChainCrashGuard, AChainTheUserMakesWhileOneIsHeldBackIsStoredInItsPlace)
{
    storeCustomChain({kAmpURI});
    endWhileMaking(QStringLiteral("urn:clipdeck-test:not-installed"));
    auto controller = makeController();
    ASSERT_TRUE(controller->holdsBackStoredChain());
    ASSERT_TRUE(controller->addNodeWithDictionary(unit(kDelayURI)));
    EXPECT_FALSE(controller->holdsBackStoredChain());
    quit();
    const QVariantList stored = storedCustomChain();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toMap().value("uri").toString(), kDelayURI);
}

// Only a note the program wrote says that a run ended while making a chain. Whatever else
// stands in its place (a link to a file of the user's that holds a note, a second name of such
// a file, a folder, a pipe) is set aside and told, the user's file stays as it was, and the
// stored chain is loaded; a chain made with a link in the note's place never writes through it.
TEST_F(ChainCrashGuard, WhatTheProgramDidNotWriteInTheNotesPlaceIsSetAsideAndTheChainLoads)
{
    struct Case {
        const char* name;
        std::function<bool(const QString& path, const QString& userFile)> place;
        bool userFile; // the case's thing leads to the user's file
    };
    const auto symbolicLink = [](const QString& path, const QString& userFile) {
        return ::symlink(QFile::encodeName(userFile).constData(), QFile::encodeName(path).constData()) == 0;
    };
    const auto hardLink = [](const QString& path, const QString& userFile) {
        return ::link(QFile::encodeName(userFile).constData(), QFile::encodeName(path).constData()) == 0;
    };
    const auto aFolder = [](const QString& path, const QString&) { return QDir().mkdir(path); };
    const auto pipe = [](const QString& path, const QString&) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    for (const Case& c : {Case{"a link to the user's file", symbolicLink, true},
                          Case{"a second name of the user's file", hardLink, true}, Case{"a folder", aFolder, false},
                          Case{"a named pipe", pipe, false}}) {
        SCOPED_TRACE(c.name);
        UserDefaults::standardUserDefaults().removeObjectForKey(ZEPAUConfigurationController::CustomChainKey);
        storeCustomChain({kAmpURI});
        OwnFile::takeNoted();
        // The user's file holds what a note of a run that ended making the amplifier says.
        const QString userFile = folder.path() + "/mine.plist";
        QFile::remove(userFile);
        endWhileMaking(kAmpURI);
        ASSERT_TRUE(QFile::rename(ZEPAUChainCrashGuard::path(), userFile));
        QFile original(userFile);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray contents = original.readAll();
        original.close();
        const QString path = ZEPAUChainCrashGuard::path();
        ASSERT_TRUE(c.place(path, userFile));

        auto controller = makeController();
        EXPECT_FALSE(controller->holdsBackStoredChain());
        EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kAmpURI});
        const QList<OwnFile::SetAside> noted = OwnFile::takeNoted();
        ASSERT_EQ(noted.size(), 1);
        EXPECT_EQ(noted[0].path, path);
        EXPECT_EQ(noted[0].keptAs, QFileInfo(path).fileName() + "-skipped");
        QFile::remove(path + "-skipped");
        QDir(path + "-skipped").removeRecursively();

        // The next chain made, with the same thing in the note's place, writes no note through it.
        if (c.userFile) {
            ASSERT_TRUE(c.place(path, userFile));
            {
                const ZEPAUChainCrashGuard guard;
                ZEPAUChainCrashGuard::willMake(unit(kDelayURI));
            }
            EXPECT_EQ(OwnFile::takeNoted().size(), 1);
            QFile::remove(path + "-skipped");
        }
        QFile user(userFile);
        ASSERT_TRUE(user.open(QIODevice::ReadOnly));
        EXPECT_EQ(user.readAll(), contents) << "the user's file was changed";
        EXPECT_FALSE(QFileInfo(path).exists());
        controller.reset();
    }
}

// What killed JACK test servers leave behind is cleared before the next one starts, and
// nothing of a server that may still be running.
#include "support/JackRegistry.h"
#include "support/JackTestServer.h"
#include "support/ServerRequirement.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

void plant(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("left over");
}

// A registry as JACK writes it: the header, then eight slots of a process id and a name.
void writeRegistry(const QString& path, const std::vector<std::pair<pid_t, QByteArray>>& servers)
{
    constexpr int slotSize = 264;
    QByteArray registry(24 + 8 * slotSize + 256, '\0');
    const uint32_t magic = 0x4a41434b, headerLength = 24 + 8 * slotSize;
    std::memcpy(registry.data(), &magic, 4);
    std::memcpy(registry.data() + 16, &headerLength, 4);
    for (size_t i = 0; i < servers.size(); ++i) {
        const int32_t pid = servers[i].first;
        std::memcpy(registry.data() + 24 + i * slotSize, &pid, 4);
        std::memcpy(registry.data() + 24 + i * slotSize + 4, servers[i].second.constData(), servers[i].second.size());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(registry);
}

pid_t aGonePid()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

QStringList namesIn(const std::vector<JackRegistrySlot>& taken)
{
    QStringList names;
    for (const JackRegistrySlot& slot : taken)
        names << slot.name;
    return names;
}

} // namespace

// A killed server keeps its slot in JACK's registry of eight; only the slots of our own test
// servers whose process is gone are freed, never a live server's or another program's.
TEST(JackLeftovers, OnlyTheRegistrySlotsOfGoneTestServersAreFreed)
{
    TempFolder folder;
    const QString registry = folder.file("jack-shm-registry");
    const pid_t gone = aGonePid();
    writeRegistry(registry, {{gone, "jack-0:clipdeck-11-0:"},
                             {getpid(), "jack-0:clipdeck-12-0:"},
                             {gone, "jack-0:default:"},
                             {getppid(), "jack-0:studio:"}});
    ASSERT_EQ(jackRegistrySlots(registry).size(), 4u);

    EXPECT_EQ(freeDeadJackRegistrySlots(registry, "clipdeck-"), 1);
    EXPECT_EQ(namesIn(jackRegistrySlots(registry)), QStringList({"clipdeck-12-0", "default", "studio"}));
    EXPECT_EQ(freeDeadJackRegistrySlots(registry, "clipdeck-"), 0);
}

TEST(JackLeftovers, AFileThatIsNoRegistryIsLeftAlone)
{
    TempFolder folder;
    plant(folder.file("jack-shm-registry"));
    EXPECT_TRUE(jackRegistrySlots(folder.file("jack-shm-registry")).empty());
    EXPECT_EQ(freeDeadJackRegistrySlots(folder.file("jack-shm-registry"), "clipdeck-"), 0);
    EXPECT_EQ(freeDeadJackRegistrySlots(folder.file("missing"), "clipdeck-"), 0);
}

// The real registry: a test server killed with SIGKILL holds its slot until the next test
// server starts, which frees it, also while other servers run beside it.
TEST(JackLeftovers, ATestServerKilledOutrightGivesItsSlotBackToTheNext)
{
    auto killed = std::make_unique<JackTestServer>();
    REQUIRE_JACK_SERVER(*killed);
    JackTestServer beside;
    REQUIRE_JACK_SERVER(beside);
    const auto taken = jackRegistrySlots(jackRegistryPath());
    const auto slot = std::find_if(taken.begin(), taken.end(), [&](const auto& s) { return s.name == killed->name(); });
    ASSERT_NE(slot, taken.end()) << describeJackRegistrySlots(taken).toStdString();
    ASSERT_EQ(kill(slot->pid, SIGKILL), 0);
    const QString killedName = killed->name();
    killed.reset(); // reaps it
    ASSERT_TRUE(namesIn(jackRegistrySlots(jackRegistryPath())).contains(killedName));

    JackTestServer next;
    REQUIRE_JACK_SERVER(next);
    const QStringList names = namesIn(jackRegistrySlots(jackRegistryPath()));
    EXPECT_FALSE(names.contains(killedName)) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains(beside.name()));
    EXPECT_TRUE(names.contains(next.name()));
}

TEST(JackLeftovers, AreClearedOnlyWhenNoServerRuns)
{
    const QStringList stale = {"jack-shm-registry", "jack-0-0", "jack-0-2", "jack_clipdeck-415-0_0_0",
                               "jack_sem.0_clipdeck-10133-0_Clipdeck MIDI", "jack_sem.0_clipdeck-9-1_system"};
    const QStringList others = {"jack-1000-0", "jack_default_0_0", "jack_sem.1000_default_system", "pulse-shm-1"};
    for (const bool noServerRuns : {false, true}) {
        TempFolder folder;
        for (const QString& name : stale + others)
            plant(folder.file(name));
        ASSERT_TRUE(QDir(folder.path()).mkpath("jack_db-0"));
        plant(folder.file("jack_db-0/__db.001")); // a damaged database, once mapped, kills clients

        const int removed = removeJackLeftovers(folder.path(), 0, noServerRuns);
        EXPECT_EQ(removed, noServerRuns ? stale.size() + 1 : 0);
        for (const QString& name : stale)
            EXPECT_EQ(QFile::exists(folder.file(name)), !noServerRuns) << name.toStdString();
        EXPECT_EQ(QDir(folder.file("jack_db-0")).exists(), !noServerRuns);
        for (const QString& name : others)
            EXPECT_TRUE(QFile::exists(folder.file(name))) << name.toStdString();
    }
}

// Without anything a killed server left, the shared registry and database stay: clients of
// other tests may be opening them.
TEST(JackLeftovers, TheSharedRegistryStaysWhenNoKilledServerLeftAnything)
{
    TempFolder folder;
    plant(folder.file("jack-shm-registry"));
    ASSERT_TRUE(QDir(folder.path()).mkpath("jack_db-0"));
    plant(folder.file("jack_db-0/__db.001"));
    EXPECT_EQ(removeJackLeftovers(folder.path(), 0, true), 0);
    EXPECT_TRUE(QFile::exists(folder.file("jack-shm-registry")));
    EXPECT_TRUE(QFile::exists(folder.file("jack_db-0/__db.001")));
}

TEST(JackLeftovers, ARunningServerIsSeen)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    EXPECT_FALSE(noJackServerRuns());
}

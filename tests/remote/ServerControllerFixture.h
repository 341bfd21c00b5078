#pragma once
// The server controller's test fixture: a controller listening on loopback with a model of
// the tests' own (master controls, preferences in a file of the test, two boards of two
// sounds), a manual clock, DNS-SD faked, and remotes of the tests' own paired to it. The
// controller knows a remote by its connection; remotes connect from loopback addresses of
// their own (127.0.0.2, ...) or share one, as a test needs.

#include "RemoteServerSupport.h"
#include "RemoteTestClient.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSoundSource.h"
#include "platform/NotificationCenter.h"
#include "platform/ObservableObject.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"
#include "remote/CKClipdeckParent.h"
#include "remote/CKRemoteProtocol.h"
#include "remote/CKRemoteServer.h"
#include "remote/CKServerController.h"
#include "support/FakeDNSServices.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace remotetest {

using clipdeck::test::FakeDNSServices;
using clipdeck::test::waitUntil;
namespace P = CKRemoteProtocol;

class FakeMasterControls : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(float masterVolume READ masterVolume WRITE setMasterVolume)
    Q_PROPERTY(bool paused READ paused WRITE setPaused)
    Q_PROPERTY(bool ducked READ ducked WRITE setDucked)
public:
    float masterVolume() const { return volume_; }
    void setMasterVolume(float volume) { changeValue(QStringLiteral("masterVolume"), volume_, volume); }
    bool paused() const { return paused_; }
    void setPaused(bool paused) { changeValue(QStringLiteral("paused"), paused_, paused); }
    bool ducked() const { return ducked_; }
    void setDucked(bool ducked) { changeValue(QStringLiteral("ducked"), ducked_, ducked); }

private:
    float volume_ = 1.0f;
    bool paused_ = false;
    bool ducked_ = false;
};

class BoardList : public CKClipdeckParent {
public:
    QList<std::shared_ptr<CKClipdeck>> clipdecks() const override { return boards; }
    std::optional<std::size_t> selectedClipdeckIndex() const override { return selected; }
    void flushCache() override { ++flushes; }
    void loadEditorsOfClipdeck(const std::shared_ptr<CKClipdeck>& clipdeck) override { loaded << clipdeck->uuid(); }

    QList<std::shared_ptr<CKClipdeck>> boards;
    std::optional<std::size_t> selected = 1;
    int flushes = 0;
    QStringList loaded;
};

inline std::shared_ptr<CKSoundSource> makeSound(const QString& name, const QString& uuid)
{
    auto sound = std::make_shared<CKSoundSource>();
    sound->setName(name);
    sound->setUuid(uuid);
    return sound;
}

class ServerControllerTest : public ::testing::Test {
protected:
    ServerControllerTest()
    {
        TimeSource::install(&clock);
        preferences.setDouble(0.33, QStringLiteral("duckingVolume"));
        preferences.setDouble(1.0, QStringLiteral("duckingDuration"));
        for (int b = 0; b < 2; ++b) {
            auto board = std::make_shared<CKClipdeck>();
            board->setUuid(QStringLiteral("BOARD-%1").arg(b));
            board->setName(QStringLiteral("Board %1").arg(b));
            board->addSound(makeSound(QStringLiteral("drum"), QStringLiteral("DRUM-%1").arg(b)), 3, false);
            board->addSound(makeSound(QStringLiteral("bell"), QStringLiteral("BELL-%1").arg(b)), 9, false);
            boards.boards << board;
        }
        NotificationCenter::defaultCenter().addObserver(this, CKServerController::StatusChangeNotification, nullptr,
                                                        [this](const Notification&) { ++statusChanges; });
        controller.setListeningInterface(QStringLiteral("localhost"));
        controller.setMasterControls(&master);
        controller.setPreferences(&preferences);
        controller.setClipdeckParent(&boards);
    }
    ~ServerControllerTest() override
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        controller.setRemoteEnabled(false);
        TimeSource::install(nullptr);
    }

    // Listening and published.
    void switchOn()
    {
        controller.setRemoteEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return !controller.serviceName().isEmpty(); }));
    }

    // A remote from source whose connection the server has accepted.
    std::unique_ptr<RemoteTestClient> connect(const char* source)
    {
        auto client = std::make_unique<RemoteTestClient>("127.0.0.1", controller.server()->port(), source);
        EXPECT_TRUE(client->isConnected());
        EXPECT_TRUE(waitUntil([&] { return serverSocketOf(*controller.server(), *client) != nullptr; }));
        return client;
    }

    // The connection of client at the server (0 once it is gone).
    CKConnectionID connectionOf(RemoteTestClient& client) const
    {
        return controller.server() ? remotetest::connectionOf(*controller.server(), client) : 0;
    }

    // A remote from source, paired by passcode.
    std::unique_ptr<RemoteTestClient> pair(const char* source, const QString& name, qint64 passcode = 123)
    {
        auto client = connect(source);
        const CKConnectionID connection = connectionOf(*client);
        client->send(RemoteTestClient::connectVerify("id-" + name, name, passcode));
        EXPECT_TRUE(waitUntil([&] { return controller.pendingClient(connection) != nullptr; }));
        EXPECT_TRUE(controller.clientName(name, passcode));
        EXPECT_TRUE(client->waitFor([&] { return client->count(P::ConnectAccept) > 0; }));
        return client;
    }

    // One posting tick, then what it sent arrives at clients.
    void tick(const std::vector<RemoteTestClient*>& clients, const std::function<bool()>& until)
    {
        clock.advance(CKSyncController::kPostingInterval);
        EXPECT_TRUE(waitUntil([&] {
            for (RemoteTestClient* client : clients)
                client->poll();
            return until();
        }));
    }

    ManualTimeSource clock;
    AsyncSocketDelegate squatterDelegate; // for a listener that is not the server's
    clipdeck::test::TempFolder folder;
    UserDefaults preferences{folder.file(QStringLiteral("preferences.plist"))};
    FakeDNSServices dns;
    FakeMasterControls master;
    BoardList boards;
    int statusChanges = 0;
    CKServerController controller;
};

} // namespace remotetest

// The remote service as others find it: published on an Avahi daemon of the test's own (in a
// network namespace of its own), under a new name when another service holds the first; and,
// with no daemon, listening all the same, found by address.
#include "ErrorCountingHost.h"
#include "RemoteTestClient.h"
#include "ServerControllerFixture.h"

#include "clipdeck/CKClipdeckHost.h"
#include "platform/UserDefaults.h"
#include "platform/dnssd/DNSServicePublisher.h"
#include "remote/CKRemoteProtocol.h"
#include "remote/CKRemoteServer.h"
#include "remote/CKServerController.h"
#include "support/AvahiTestDaemon.h"
#include "support/ServerRequirement.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

using namespace clipdeck::test;

namespace {

TEST(ServerControllerPublishing, theServiceShowsItsPortAndAClashGetsANewName)
{
    AvahiTestDaemon daemon;
    REQUIRE_AVAHI_DAEMON(daemon);
    AvahiBrowser browser(QStringLiteral("_zep-clipdeck._tcp"));
    TempFolder folder;
    UserDefaults preferences(folder.file(QStringLiteral("preferences.plist")));

    // Another service already carries the host's name.
    const std::unique_ptr<DNSServicePublisher> other = DNSServicePublisher::create();
    other->publish(QStringLiteral("_zep-clipdeck._tcp"), QString(), 9);
    ASSERT_TRUE(waitUntil([&] { return other->state() == DNSServicePublisher::State::Published; }, 20000));

    CKServerController controller;
    controller.setListeningInterface(QStringLiteral("localhost"));
    controller.setPreferences(&preferences);
    controller.setRemoteEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return !controller.serviceName().isEmpty(); }, 20000));
    EXPECT_NE(controller.serviceName(), other->publishedName());
    ASSERT_TRUE(waitUntil([&] { return browser.resolved(controller.serviceName()).has_value(); }, 20000));
    EXPECT_EQ(browser.resolved(controller.serviceName())->port, controller.server()->port());

    const QString name = controller.serviceName();
    controller.setRemoteEnabled(false);
    EXPECT_TRUE(waitUntil([&] { return browser.removed(name); }, 20000));
}

// No Avahi daemon, as in containers and on many desktops: the service still listens and a
// remote pairs by address and port; the controller says, without an alert, why it cannot be
// found by name and where to connect instead.
TEST(ServerControllerPublishing, withoutADaemonTheServiceListensAndARemotePairsByAddress)
{
    const struct {
        const char* name;
        bool bus;
    } cases[] = {
        {"no system bus at all", false},
        {"a system bus without the daemon", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<AvahiTestDaemon> bus;
        if (c.bus) {
            bus.emplace(AvahiTestDaemon::Parts::BusOnly);
            CLIPDECK_REQUIRE_SERVER(bus->running(), "dbus-daemon");
        }
        ErrorCountingHost host;
        TempFolder folder;
        UserDefaults preferences(folder.file(QStringLiteral("preferences.plist")));
        // The mirror's model: the program's registered defaults stand in for these.
        preferences.setDouble(0.33, QStringLiteral("duckingVolume"));
        preferences.setDouble(1.0, QStringLiteral("duckingDuration"));
        remotetest::FakeMasterControls master;
        remotetest::BoardList boards;
        CKServerController controller;
        controller.setListeningInterface(QStringLiteral("localhost"));
        controller.setPreferences(&preferences);
        controller.setMasterControls(&master);
        controller.setClipdeckParent(&boards);
        controller.setRemoteEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return !controller.announcementFailure().isEmpty(); }, 20000));
        ASSERT_NE(controller.server(), nullptr);
        EXPECT_TRUE(controller.isEnabled());
        EXPECT_EQ(controller.announcementFailure(), "The Avahi daemon is not running.");
        const uint16_t port = controller.server()->port();
        EXPECT_EQ(controller.listeningAddresses(), QStringList{"127.0.0.1"});
        EXPECT_TRUE(controller.addressNotice().contains(controller.announcementFailure()));
        EXPECT_TRUE(controller.addressNotice().contains(QStringLiteral("127.0.0.1, port %1.").arg(port)))
            << controller.addressNotice().toStdString();

        remotetest::RemoteTestClient remote("127.0.0.1", port);
        ASSERT_TRUE(remote.isConnected());
        remote.send(remotetest::RemoteTestClient::connectVerify("id-booth", "Booth", 4321));
        ASSERT_TRUE(waitUntil([&] { return controller.pendingClient(QStringLiteral("127.0.0.1")) != nullptr; }));
        EXPECT_TRUE(controller.clientName(QStringLiteral("Booth"), 4321));
        EXPECT_TRUE(remote.waitFor([&] { return remote.count(CKRemoteProtocol::ConnectAccept) > 0; }));
        EXPECT_EQ(controller.listOfActiveClientNames(), QStringList{"Booth"});
        EXPECT_TRUE(host.errors.isEmpty()) << host.errors.join(", ").toStdString();

        controller.setRemoteEnabled(false);
        EXPECT_TRUE(controller.addressNotice().isEmpty());
    }
}

} // namespace

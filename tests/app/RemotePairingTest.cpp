// The remote's pairing sheet and the Remote pane as a user works them, with the program's
// server controller on loopback and remotes of the tests' own: typing a waiting remote's
// passcode pairs it, wrong codes beep once, the pane switches the service and forgets
// pairings. Remotes that must be told apart connect from their own loopback address.
#include "app/shell/AppController.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/tabs/CKBoardListController.h"
#include "app/drawer/CKFooterController.h"
#include "app/preferences/CKRemoteConnectController.h"
#include "app/preferences/CKRemotePreferencesController.h"
#include "app/windows/ZEPPreferencesController.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"
#include "remote/AsyncSocket.h"
#include "remote/CKCloseReasons.h"
#include "remote/CKRemoteProtocol.h"
#include "remote/CKRemoteServer.h"
#include "remote/CKServerController.h"
#include "support/FakeDNSServices.h"
#include "support/SettleEventLoop.h"

#include "AppTestSupport.h"
#include "ErrorCountingHost.h"
#include "RemoteTestClient.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

using namespace clipdeck::test;
using remotetest::RemoteTestClient;
namespace P = CKRemoteProtocol;

namespace {

class RemoteUI : public ::testing::Test {
protected:
    RemoteUI()
    {
        TimeSource::install(&clock);
        server->setListeningInterface(QStringLiteral("localhost"));
        UserDefaults::standardUserDefaults().removeObjectForKey(CKServerController::WhitelistedRemotesKey);
    }
    ~RemoteUI() override
    {
        server->setRemoteEnabled(false);
        UserDefaults::standardUserDefaults().setBool(false, CKRemotePreferencesController::RemoteEnabledKey);
        TimeSource::install(nullptr);
    }

    void switchOn()
    {
        server->setRemoteEnabled(true);
        ASSERT_TRUE(waitUntil([&] { return server->isEnabled(); }));
    }

    // A remote from source that asks to pair and now shows passcode.
    std::unique_ptr<RemoteTestClient> waiting(const char* source, const QString& name, qint64 passcode)
    {
        auto client = std::make_unique<RemoteTestClient>("127.0.0.1", server->server()->port(), source);
        EXPECT_TRUE(client->isConnected());
        client->send(RemoteTestClient::connectVerify("id-" + name, name, passcode));
        EXPECT_TRUE(waitUntil([&] { return server->pendingClient(QLatin1String(source)) != nullptr; }));
        return client;
    }

    ManualTimeSource clock;
    FakeDNSServices dns;
    ErrorCountingHost host;
    CKServerController* server = CKServerController::sharedSyncController();
};

// The sheet, shown and active, as the shell shows it.
class PairingSheet : public RemoteUI {
protected:
    void open()
    {
        sheet = std::make_unique<CKRemoteConnectController>();
        sheet->show();
        sheet->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    }

    // Types text where the keyboard focus is, as a user does.
    void type(const QString& text)
    {
        for (const QChar key : text) {
            QWidget* focus = sheet->focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClicks(focus, QString(key));
        }
    }

    QStringList rows() const
    {
        QStringList rows;
        QTableWidget* table = sheet->tableView();
        for (int row = 0; row < table->rowCount(); ++row)
            rows << table->item(row, 0)->text() + " " + table->item(row, 1)->text();
        return rows;
    }

    QString digitsText() const
    {
        QString text;
        for (const QLineEdit* digit : sheet->digits())
            text += digit->text().isEmpty() ? QStringLiteral("_") : digit->text();
        return text;
    }

    std::unique_ptr<CKRemoteConnectController> sheet;
};

} // namespace

TEST_F(PairingSheet, TypingAWaitingRemotesPasscodePairsItAndItsRowReadsConnected)
{
    switchOn();
    open();
    // Nobody waits: nothing to type into, the button takes the keyboard.
    EXPECT_EQ(sheet->tableView()->rowCount(), 0);
    EXPECT_FALSE(sheet->digits()[0]->isEnabled());
    EXPECT_EQ(sheet->focusWidget(), sheet->defaultButton());
    EXPECT_EQ(sheet->defaultButton()->text(), "Done");

    // A remote starts waiting while the sheet is open: selected at once, first digit focused.
    auto stage = waiting("127.0.0.2", "Stage iPad", 4721);
    ASSERT_TRUE(waitUntil([&] { return sheet->tableView()->rowCount() == 1; }));
    EXPECT_EQ(rows(), QStringList({"Pending Stage iPad"}));
    EXPECT_TRUE(sheet->tableView()->selectionModel()->isRowSelected(0));
    EXPECT_TRUE(sheet->digits()[0]->isEnabled());
    EXPECT_EQ(sheet->focusWidget(), sheet->digits()[0]);

    type("4");
    type("7");
    type("2");
    EXPECT_EQ(digitsText(), "472_");
    EXPECT_EQ(sheet->focusWidget(), sheet->digits()[3]);
    EXPECT_EQ(sheet->defaultButton()->text(), "Cancel");
    type("1");

    EXPECT_TRUE(stage->waitFor([&] { return stage->count(P::ConnectAccept) == 1; }));
    EXPECT_EQ(rows(), QStringList({"Connected Stage iPad"}));
    EXPECT_EQ(digitsText(), "____");
    EXPECT_FALSE(sheet->validImage()->isHidden());
    EXPECT_TRUE(sheet->invalidImage()->isHidden());
    EXPECT_EQ(sheet->defaultButton()->text(), "Done");
    EXPECT_FALSE(sheet->digits()[0]->isEnabled()); // no one else waits
    EXPECT_EQ(host.beeps, 0);
    EXPECT_EQ(server->listOfActiveClientNames(), QStringList({"Stage iPad"}));
}

TEST_F(PairingSheet, WrongCodesBeepOnceALetterIsIgnoredAndTheRightCodeStillPairs)
{
    switchOn();
    auto booth = waiting("127.0.0.2", "Booth iPad", 1234);
    auto wings = waiting("127.0.0.3", "Wings iPad", 5555);
    open();
    EXPECT_EQ(rows(), QStringList({"Pending Booth iPad", "Pending Wings iPad"}));

    type("x"); // not a digit: nothing typed, the focus stays, no check
    EXPECT_EQ(digitsText(), "____");
    EXPECT_EQ(sheet->focusWidget(), sheet->digits()[0]);
    EXPECT_EQ(sheet->defaultButton()->text(), "Done");

    type("9999");
    EXPECT_EQ(host.beeps, 1);
    EXPECT_FALSE(sheet->invalidImage()->isHidden());
    EXPECT_EQ(sheet->focusWidget(), sheet->digits()[0]);
    EXPECT_EQ(sheet->defaultButton()->text(), "Cancel");
    // A second wrong code, typed over the first while the mark shows: no second beep.
    type("8888");
    EXPECT_EQ(digitsText(), "8888");
    EXPECT_EQ(host.beeps, 1);
    EXPECT_TRUE(server->listOfActiveClientNames().isEmpty());

    type("1234");
    EXPECT_TRUE(booth->waitFor([&] { return booth->count(P::ConnectAccept) == 1; }));
    EXPECT_EQ(host.beeps, 1);
    EXPECT_TRUE(sheet->invalidImage()->isHidden());
    // The next waiting remote is selected and ready.
    EXPECT_EQ(rows(), QStringList({"Pending Wings iPad", "Connected Booth iPad"}));
    EXPECT_TRUE(sheet->tableView()->selectionModel()->isRowSelected(0));
    EXPECT_EQ(sheet->focusWidget(), sheet->digits()[0]);
    EXPECT_EQ(wings->count(P::ConnectAccept), 0);

    // Choosing the paired row leaves nothing to type.
    sheet->tableView()->selectRow(1);
    EXPECT_FALSE(sheet->digits()[0]->isEnabled());
    sheet->tableView()->selectRow(0);
    EXPECT_TRUE(sheet->digits()[0]->isEnabled());
}

TEST_F(RemoteUI, UncheckingThePaneStoresNoAndClosesPairedAndWaitingRemotesWithTheQuitText)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    CKRemotePreferencesController pane;
    EXPECT_EQ(pane.title(), "Remote");
    EXPECT_FALSE(pane.toolbarImage().isNull());
    EXPECT_FALSE(pane.enabledCheckbox()->isChecked());

    pane.enabledCheckbox()->click();
    EXPECT_TRUE(defaults.boolForKey(CKRemotePreferencesController::RemoteEnabledKey));
    ASSERT_TRUE(waitUntil([&] { return server->isEnabled(); }));
    EXPECT_TRUE(pane.enabledCheckbox()->isChecked());

    auto paired = waiting("127.0.0.2", "Stage iPad", 1111);
    ASSERT_TRUE(server->clientName("Stage iPad", 1111));
    auto pending = waiting("127.0.0.3", "Booth iPad", 2222);

    pane.enabledCheckbox()->click();
    EXPECT_FALSE(defaults.boolForKey(CKRemotePreferencesController::RemoteEnabledKey));
    EXPECT_FALSE(pane.enabledCheckbox()->isChecked());
    EXPECT_FALSE(server->isEnabled());
    for (RemoteTestClient* client : {paired.get(), pending.get()}) {
        EXPECT_TRUE(client->waitForClose());
        EXPECT_EQ(client->closeReason, "Clipdeck for Mac has quit.");
        EXPECT_TRUE(client->closeReasonBeforeEnd);
    }
}

// No Avahi daemon: the service runs by address. The pane and the pairing sheet say why it
// cannot be found by name and what to type instead, without an alert; the box shows the
// stored choice whatever the service does.
TEST_F(RemoteUI, WithoutANameThePaneAndTheSheetSayWhyAndWhereToConnectAndTheBoxShowsTheStoredChoice)
{
    dns.setFailing(true);
    CKRemotePreferencesController pane;
    EXPECT_TRUE(pane.addressNoticeLabel()->isHidden());
    pane.enabledCheckbox()->click();
    ASSERT_TRUE(waitUntil([&] { return !server->announcementFailure().isEmpty(); }));
    const QString notice = QStringLiteral("Remotes cannot find Clipdeck by name: %1 Connect them by address "
                                          "instead: 127.0.0.1, port %2.")
                               .arg(server->announcementFailure())
                               .arg(server->server()->port());
    EXPECT_TRUE(pane.enabledCheckbox()->isChecked());
    EXPECT_FALSE(pane.addressNoticeLabel()->isHidden());
    EXPECT_EQ(pane.addressNoticeLabel()->text(), notice);

    auto* sheet = new CKRemoteConnectController;
    std::unique_ptr<CKRemoteConnectController> owner(sheet);
    EXPECT_FALSE(sheet->addressNoticeField()->isHidden());
    EXPECT_EQ(sheet->addressNoticeField()->text(), notice);
    auto remote = waiting("127.0.0.2", "Booth iPad", 3141);
    ASSERT_TRUE(waitUntil([&] { return sheet->tableView()->rowCount() == 1; }));
    EXPECT_TRUE(server->clientName("Booth iPad", 3141));
    EXPECT_TRUE(remote->waitFor([&] { return remote->count(P::ConnectAccept) > 0; }));
    EXPECT_TRUE(host.errors.isEmpty());

    // The service goes (as when it could not start): the box keeps the stored choice, the
    // notice goes, and a pane made now shows the choice too.
    server->setRemoteEnabled(false);
    EXPECT_TRUE(pane.enabledCheckbox()->isChecked());
    EXPECT_TRUE(pane.addressNoticeLabel()->isHidden());
    EXPECT_TRUE(sheet->addressNoticeField()->isHidden());
    EXPECT_TRUE(CKRemotePreferencesController().enabledCheckbox()->isChecked());
}

// The pane tells the port remotes set up by address use: the one the service listens on, the
// one it keeps while it is off, and, when another program took it, the new one.
TEST_F(RemoteUI, ThePaneShowsThePortAndSaysWhenItHadToChange)
{
    UserDefaults::standardUserDefaults().removeObjectForKey(CKServerController::RemotePortKey);
    CKRemotePreferencesController pane;
    EXPECT_TRUE(pane.portLabel()->isHidden()) << "no port yet";
    switchOn();
    const uint16_t port = server->port();
    EXPECT_FALSE(pane.portLabel()->isHidden());
    EXPECT_EQ(pane.portLabel()->text(), QStringLiteral("Clipdeck Remote listens on port %1.").arg(port));
    server->setRemoteEnabled(false);
    EXPECT_EQ(pane.portLabel()->text(), QStringLiteral("Clipdeck Remote listens on port %1 while it is on.").arg(port));

    AsyncSocketDelegate delegate;
    const auto squatter = AsyncSocket::create(&delegate);
    ASSERT_TRUE(squatter->acceptOnInterface("localhost", port));
    switchOn();
    EXPECT_NE(server->port(), port);
    EXPECT_EQ(pane.portLabel()->text(),
              QStringLiteral("Port %1, which remotes set up by address use, is taken by another program: the Remote "
                             "service listens on port %2 now. Give those remotes the new port.")
                  .arg(port)
                  .arg(server->port()));
    squatter->disconnect();
}

// The network MIDI session's port, chosen when the service is first switched on, is shown
// beside the service's own from then on, so that a remote set up by address can fire sounds.
TEST_F(RemoteUI, ThePaneShowsTheNetworkMIDIPort)
{
    UserDefaults::standardUserDefaults().removeObjectForKey(CKServerController::RemoteMIDIPortKey);
    CKRemotePreferencesController pane;
    EXPECT_TRUE(pane.midiPortLabel()->isHidden()) << "no port yet";
    switchOn();
    const uint16_t port = server->keptMIDIPort();
    ASSERT_NE(port, 0);
    EXPECT_FALSE(pane.midiPortLabel()->isHidden());
    EXPECT_EQ(pane.midiPortLabel()->text(),
              QStringLiteral("Paired remotes fire sounds through the network MIDI session on port %1.").arg(port));
    server->setRemoteEnabled(false);
    EXPECT_EQ(CKRemotePreferencesController().midiPortLabel()->text(), pane.midiPortLabel()->text());
}

// A tab moved past others reaches a paired remote as swaps of neighbours, each of which it
// can follow: its mirror stays the program's and passes the checksum.
TEST_F(RemoteUI, ABoardMovedPastOthersKeepsARemotesMirrorInStep)
{
    AppController controller;
    application().setDelegate(&controller);
    controller.awakeFromNib();
    CKBoardListController& boards = controller.boardList();
    while (boards.numberOfClipdecks() < 4)
        ASSERT_TRUE(boards.addNewClipdeck());
    switchOn();
    auto remote = waiting("127.0.0.2", "Stage iPad", 1111);
    ASSERT_TRUE(server->clientName("Stage iPad", 1111));
    ASSERT_TRUE(remote->waitFor([&] { return remote->count(P::ConnectAccept) == 1; }));

    ASSERT_TRUE(boards.moveClipdeckAtIndex(0, 3));
    ASSERT_TRUE(boards.moveClipdeckAtIndex(3, 1));
    clock.advance(CKSyncController::kPostingInterval);
    EXPECT_TRUE(remote->waitFor([&] { return remote->commitsApplied == 5; }));
    EXPECT_EQ(remote->commitsNotApplied, 0);
    EXPECT_EQ(remote->mirror, server->completeState());
    server->sendChecksumToClients();
    clock.advance(CKSyncController::kPostingInterval);
    EXPECT_TRUE(remote->waitFor([&] { return remote->checksumsMatched == 1; }));
    server->setRemoteEnabled(false);
    application().setDelegate(nullptr);
}

TEST_F(RemoteUI, DeauthorizingAsksFirstAndOnlyTheFirstButtonForgetsThePairings)
{
    switchOn();
    QWidget window;
    auto* pane = new CKRemotePreferencesController(nullptr, &window);
    window.show();
    auto paired = waiting("127.0.0.2", "Stage iPad", 1111);
    ASSERT_TRUE(server->clientName("Stage iPad", 1111));
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    ASSERT_EQ(defaults.arrayForKey(CKServerController::WhitelistedRemotesKey), QVariantList({"id-Stage iPad"}));

    pane->deauthorizeButton()->click();
    auto* alert = qobject_cast<CKAlert*>(waitForSheet());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Deauthorize all Remotes?");
    EXPECT_EQ(alert->informativeText(), "All Remote pairings will be lost. Connected Remotes will be disconnected.");
    EXPECT_EQ(alert->defaultButton()->text(), "Cancel");
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn + 1);
    ASSERT_TRUE(waitUntil([] { return !CKSheetPresenter::shared().isShowingSheet(); }));
    settleEventLoop();
    EXPECT_EQ(server->listOfActiveClientNames(), QStringList({"Stage iPad"}));
    EXPECT_FALSE(defaults.arrayForKey(CKServerController::WhitelistedRemotesKey).isEmpty());

    pane->deauthorizeButton()->click();
    alert = qobject_cast<CKAlert*>(waitForSheet());
    ASSERT_NE(alert, nullptr);
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
    EXPECT_TRUE(paired->waitForClose());
    EXPECT_TRUE(server->listOfActiveClientNames().isEmpty());
    EXPECT_TRUE(defaults.arrayForKey(CKServerController::WhitelistedRemotesKey).isEmpty());
}

TEST_F(RemoteUI, TheFooterOpensThePairingSheetOnTheMainWindowAndThePaneFollowsMIDI)
{
    AppController controller;
    application().setDelegate(&controller);
    controller.awakeFromNib();
    controller.mainWindow()->show();
    // With no remote the count is hidden: the picture opens the sheet.
    ASSERT_TRUE(controller.footer()->remoteStatusLabel()->isHidden());
    QTest::mouseClick(controller.footer()->remoteStatusImage(), Qt::LeftButton);
    auto* sheet = qobject_cast<CKRemoteConnectController*>(waitForSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), controller.mainWindow());
    QPointer<CKRemoteConnectController> alive = sheet;
    sheet->defaultButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alive.isNull();
    })); // gone once closed

    controller.showPreferences();
    QStringList titles;
    for (ZEPPreferencesViewController* pane : controller.preferencesController()->controllers())
        titles << pane->title();
    EXPECT_EQ(titles, QStringList({"General", "Playback", "Editor", "MIDI", "Remote"}));
    controller.preferencesController()->window()->close();
    application().setDelegate(nullptr);
}

// The application object: modifier masks and toggles, the key-trigger switch, launching,
// the file types it takes and the one quit path.
#include "app/shell/CKTerminationSignals.h"
#include "app/shell/ClipdeckApplication.h"
#include "app/windows/ZEPSplashScreen.h"

#include "AppTestSupport.h"
#include "platform/ApplicationNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keys/ModifierFlags.h"

#include <QPushButton>
#include <QSignalSpy>

#include <csignal>
#include <thread>

using namespace clipdeck::test;

namespace {

// A delegate that answers as told and writes down what it hears.
class RecordingDelegate : public ClipdeckApplicationDelegate {
public:
    TerminateReply reply = TerminateNow;
    QStringList calls;

    void finishLaunching() override { calls << "finish launching"; }
    TerminateReply applicationShouldTerminate(ClipdeckApplication*, TerminationRequest request) override
    {
        // The request is written as its number, so the lists compared below carry it: Quit reads
        // "should terminate 0", Signal 2 and SessionEnd 3. Renumbering the enum breaks those
        // strings.
        calls << QStringLiteral("should terminate %1").arg(int(request));
        return reply;
    }
    void applicationWillTerminate(ClipdeckApplication*) override { calls << "will terminate"; }
};

UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

} // namespace

TEST(ClipdeckApplication, OnlyKeyDefaultsOfOneToThirtyOneGiveAModifierAndChangesApplyAtOnce)
{
    // A stored n from 1 to 31 gives the mask 1 << n: 1 gives 2, 31 gives 0x80000000. Zero means no
    // modifier instead of bit 0, and negative numbers, 32 and 1000 also give 0, since no such bit
    // exists in a 32-bit mask.
    const struct {
        qint64 stored;
        uint32_t mask;
    } cases[] = {
        {0, 0},         {17, keys::kShiftKeyMask}, {18, keys::kControlKeyMask}, {19, keys::kAlternateKeyMask},
        {20, keys::kCommandKeyMask}, {1, 2},       {31, 0x80000000u},          {32, 0},
        {-1, 0},        {-262144, 0},              {1000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipdeckApplication::modifierMaskForKey(c.stored), c.mask) << c.stored;

    // As registered: pause with Control, looping with Option, the others with nothing.
    finishLaunching();
    ClipdeckApplication& app = application();
    EXPECT_EQ(app.pauseSoundKeyMask(), keys::kControlKeyMask);
    EXPECT_EQ(app.toggleLoopingKeyMask(), keys::kAlternateKeyMask);
    EXPECT_EQ(app.stopOnLiftKeyMask(), 0u);
    EXPECT_EQ(app.restartOnPressKeyMask(), 0u);
    // Code that reaches the toggles through the shared pointer must get this very object, or it
    // would read other masks than the ones checked here.
    EXPECT_EQ(CKModifierToggles::shared(), &app);

    // No call stands between the write and the read, so a mask kept from launching would still be
    // Option here and fail.
    defaults().setInteger(17, "toggleLoopingKey");
    EXPECT_EQ(app.toggleLoopingKeyMask(), keys::kShiftKeyMask);
    // The range rule holds for values read from the defaults too, not just for the static
    // function: a negative number leaves the key without a modifier.
    defaults().setInteger(-262144, "restartOnPressKey");
    EXPECT_EQ(app.restartOnPressKeyMask(), 0u);
    defaults().setInteger(20, "stopOnLiftKey");
    EXPECT_EQ(app.stopOnLiftKeyMask(), keys::kCommandKeyMask);
}

TEST(ClipdeckApplication, StickyTogglesFlipFromTheMIDIThreadAndAnswerWithoutAModifier)
{
    finishLaunching();
    ClipdeckApplication& app = application();
    EXPECT_FALSE(app.isTogglingLooping());
    // Looping is flipped once and ends on; restart on press is flipped twice and ends off. That
    // tells a real flip from a call that just sets the flag.
    std::thread midi([&app] {
        app.toggleLooping();
        app.toggleRestartOnPress();
        app.toggleRestartOnPress();
    });
    // The join comes before the first read, so the checks see all three flips and do not race with
    // the thread.
    midi.join();
    EXPECT_TRUE(app.isTogglingLooping());
    EXPECT_FALSE(app.isTogglingRestartOnPress());
    EXPECT_FALSE(app.isTogglingStopOnLift()); // its key default is 0: only the sticky flag counts
    app.toggleLooping();
    EXPECT_FALSE(app.isTogglingLooping());
}

TEST(ClipdeckApplication, KeyTriggersAreOffUntilLaunchingEndsAndUntilTheLastHolderLetsGo)
{
    ClipdeckApplication& app = application();
    // The spy is connected before launching ends, since the first change comes during that call.
    QSignalSpy changes(&app, &ClipdeckApplication::isForwardingEventsChanged);
    EXPECT_FALSE(app.isForwardingEvents());
    finishLaunching();
    EXPECT_TRUE(app.isForwardingEvents());
    ASSERT_EQ(changes.size(), 1);
    // Taking the entry out empties the spy, so the count of 2 further down covers just the holds
    // that follow.
    EXPECT_TRUE(changes.takeFirst().at(0).toBool());

    // Each false adds a hold and each true releases one: the holds go 1, 2, 1, 0. The switch turns
    // off at the first hold and on again when the last is gone.
    app.setIsForwardingEvents(false); // the tab's name field
    app.setIsForwardingEvents(false); // an error sheet over it
    app.setIsForwardingEvents(true);  // the sheet closes
    EXPECT_FALSE(app.isForwardingEvents());
    app.setIsForwardingEvents(true); // the field closes
    EXPECT_TRUE(app.isForwardingEvents());
    // The count stops at 0. If it fell to -1, the next holder would bring it back to 0 and the
    // triggers would stay on under an open text field.
    app.setIsForwardingEvents(true); // a holder that lets go twice changes nothing
    EXPECT_TRUE(app.isForwardingEvents());
    // Five calls give two signals: off at the first hold, on at the last release. The nested hold
    // and the surplus release are silent.
    ASSERT_EQ(changes.size(), 2);
    EXPECT_FALSE(changes.at(0).at(0).toBool());
    EXPECT_TRUE(changes.at(1).at(0).toBool());
    EXPECT_EQ(app.forwardingHolds(), 0);
}

TEST(ClipdeckApplication, LaunchingTellsTheObserversFirstAndTheDelegateLastAndOffersNoEmptyLinks)
{
    RecordingDelegate delegate;
    QStringList order;
    // Only the address matters: it is the identity under which the observer is added and later
    // removed.
    const int observer = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, ApplicationDidFinishLaunchingNotification, nullptr,
                                                    [&](const Notification&) {
                                                        // Writes down the switch as it stands during the
                                                        // notification; "off" proves that observers run
                                                        // before key triggers are enabled.
                                                        order << (application().isForwardingEvents() ? "on" : "off");
                                                    });
    finishLaunching(&delegate);
    finishLaunching(&delegate); // once
    // The block holds a reference to the local list, so it has to be removed before the test
    // returns.
    NotificationCenter::defaultCenter().removeObserver(&observer);
    EXPECT_EQ(order, QStringList{"off"});
    EXPECT_EQ(delegate.calls, QStringList{"finish launching"});
    EXPECT_TRUE(application().isForwardingEvents());
    // This build names no web addresses: the splash screen offers neither link.
    EXPECT_FALSE(ZEPSplashScreen::sharedController().tutorialButton()->isVisibleTo(&ZEPSplashScreen::sharedController()));
    // isVisibleTo asks whether the button would show if the splash screen did, so the window need
    // not be open for the answer to mean something.
    EXPECT_FALSE(ZEPSplashScreen::sharedController().webSiteButton()->isVisibleTo(&ZEPSplashScreen::sharedController()));
    EXPECT_FALSE(ZEPSplashScreen::sharedController().message().contains("tutorial"))
        << qPrintable(ZEPSplashScreen::sharedController().message());
    application().setDelegate(nullptr);
}

TEST(ClipdeckApplication, AcceptsMovieFilesAndEveryExtensionTheReaderKnowsWithM4bAfterM4a)
{
    const QStringList types = ClipdeckApplication::acceptedFileTypes();
    ASSERT_FALSE(types.isEmpty());
    EXPECT_EQ(types.first(), "mov");
    // A count of exactly 1 catches a missing extension as well as a doubled one.
    for (const char* type : {"wav", "aif", "aiff", "mp3", "flac", "ogg", "caf", "m4a", "m4b", "mp4"})
        EXPECT_EQ(types.count(type), 1) << type;
    EXPECT_EQ(types.indexOf("m4b"), types.indexOf("m4a") + 1);
    for (const QString& type : types) {
        EXPECT_EQ(type, type.toLower());
        EXPECT_EQ(types.count(type), 1) << type.toStdString();
    }
    // Pictures never carry sound.
    for (const char* type : {"png", "jpg", "jpeg", "bmp"})
        EXPECT_FALSE(types.contains(type)) << type;
}

TEST(ClipdeckApplication, QuittingAsksTheDelegateWhichMayAnswerLaterThenStoresTheVersionAndTellsEverybody)
{
    finishLaunching();
    RecordingDelegate delegate;
    ClipdeckApplication& app = application();
    app.setDelegate(&delegate);
    const int observer = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, ApplicationWillTerminateNotification, nullptr,
                                                    [&](const Notification& note) {
                                                        // The notification must name the application as its
                                                        // sender, for observers that look at the object.
                                                        EXPECT_EQ(note.object, &app);
                                                        delegate.calls << "observers";
                                                    });

    // The delegate cancels: the program goes on.
    delegate.reply = ClipdeckApplicationDelegate::TerminateCancel;
    app.terminate(TerminationRequest::CloseWindow);
    EXPECT_FALSE(app.isTerminating());
    EXPECT_FALSE(app.isTerminationPending());

    // The delegate asks the user: a second request meanwhile asks nothing; "Cancel".
    delegate.reply = ClipdeckApplicationDelegate::TerminateLater;
    // Drops the entry of the cancelled window close, so the next comparison starts from an empty
    // list.
    delegate.calls.clear();
    app.terminate(TerminationRequest::Quit);
    app.terminate(TerminationRequest::Quit);
    EXPECT_TRUE(app.isTerminationPending());
    app.replyToApplicationShouldTerminate(false);
    EXPECT_FALSE(app.isTerminating());
    EXPECT_EQ(delegate.calls, QStringList{"should terminate 0"});
    // The version is stored only once quitting is settled; a cancelled request leaves the key
    // unset.
    EXPECT_FALSE(defaults().objectForKey("lastVersionRun").isValid());

    // Asked again, "Quit".
    app.terminate(TerminationRequest::SessionEnd);
    app.replyToApplicationShouldTerminate(true);
    EXPECT_TRUE(app.isTerminating());
    // The first entry is left from the cancelled Quit. After the yes, the delegate hears of the
    // end before the observers do.
    EXPECT_EQ(delegate.calls,
              (QStringList{"should terminate 0", "should terminate 3", "will terminate", "observers"}));
    EXPECT_EQ(defaults().stringForKey("lastVersionRun"), "0.1-test");

    // Once ended, nothing asks again.
    app.terminate(TerminationRequest::Quit);
    EXPECT_EQ(delegate.calls.size(), 4);
    NotificationCenter::defaultCenter().removeObserver(&observer);
    app.setDelegate(nullptr);
}

TEST(ClipdeckApplication, ASignalEndsTheProgramWhateverTheDelegateWouldAnswer)
{
    finishLaunching();
    RecordingDelegate delegate;
    ClipdeckApplication& app = application();
    app.setDelegate(&delegate);
    delegate.reply = ClipdeckApplicationDelegate::TerminateLater;
    app.terminate(TerminationRequest::Quit); // a confirmation is up
    delegate.reply = ClipdeckApplicationDelegate::TerminateCancel;
    // The delegate is still asked, even with a confirmation pending, but its Cancel does not hold:
    // the program ends without waiting for a reply.
    app.terminate(TerminationRequest::Signal);
    EXPECT_TRUE(app.isTerminating());
    EXPECT_EQ(delegate.calls, (QStringList{"should terminate 0", "should terminate 2", "will terminate"}));
    app.setDelegate(nullptr);
}

TEST(CKTerminationSignals, TermIntAndHupReachTheMainLoopAndTheOldHandlersComeBack)
{
    // With a null new action, sigaction only reads the present handler, kept here for the
    // comparison at the end.
    struct sigaction before = {};
    sigaction(SIGHUP, nullptr, &before);
    {
        // Declared before the watcher, so it is destroyed after it and the callback never writes
        // to a dead list.
        QList<int> heard;
        CKTerminationSignals watcher([&heard](int number) { heard << number; });
        // This has to stop the test on failure: with the default handlers in place, the first
        // raise would end the whole test process.
        ASSERT_TRUE(watcher.isInstalled());
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            ::raise(number);
        // The numbers arrive through the event loop, not inside raise, so the loop must run until
        // all three are in.
        EXPECT_TRUE(waitUntil([&] { return heard.size() == 3; }));
        EXPECT_EQ(heard, (QList<int>{SIGTERM, SIGINT, SIGHUP}));
    }
    // The watcher went out of scope above, and its destruction is what puts the earlier handler
    // back.
    struct sigaction after = {};
    sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

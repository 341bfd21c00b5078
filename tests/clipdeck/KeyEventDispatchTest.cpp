// Computer keys: synthesized key events carrying native scan codes, sent to a window that
// hands them to the dispatcher as the board window does (offscreen platform).
#include "clipdeck/CKKeyEventDispatch.h"
#include "clipdeck/CKModifierToggles.h"
#include "platform/TimeSource.h"
#include "platform/keys/KeyCodeTranslation.h"
#include "platform/keys/ModifierFlags.h"
#include "platform/keys/VirtualKeyCodes.h"

#include "TriggerTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>

using namespace clipdeck::test;

namespace {

// X11 scan codes (evdev + 8) of the US keys "12345678qwertyuiasdfghjkzxcvbnm,".
constexpr uint32_t kGridScanCodes[32] = {10, 11, 12, 13, 14, 15, 16, 17, 24, 25, 26, 27, 28, 29, 30, 31,
                                         38, 39, 40, 41, 42, 43, 44, 45, 52, 53, 54, 55, 56, 57, 58, 59};
constexpr uint32_t kScanCode1 = 10, kScanCodeQ = 24;

class FakeToggles : public CKModifierToggles {
public:
    uint32_t looping = 0, pause = 0, stopOnLift = 0, restartOnPress = 0;
    uint32_t toggleLoopingKeyMask() const override { return looping; }
    uint32_t pauseSoundKeyMask() const override { return pause; }
    uint32_t stopOnLiftKeyMask() const override { return stopOnLift; }
    uint32_t restartOnPressKeyMask() const override { return restartOnPress; }
    void toggleLooping() override {}
    void toggleStopOnLift() override {}
    void toggleRestartOnPress() override {}
    bool isTogglingLooping() const override { return false; }
    bool isTogglingStopOnLift() const override { return false; }
    bool isTogglingRestartOnPress() const override { return false; }
};

class KeyTriggers : public ::testing::Test {
protected:
    void SetUp() override
    {
        CKModifierToggles::setShared(&toggles);
        window.show();
    }
    void TearDown() override
    {
        for (const auto& [listener, code, type] : registered)
            dispatch().removeListener(listener, {}, code, type);
        dispatch().clearKeyState();
        dispatch().setKeyboardReader({});
        CKModifierToggles::setShared(nullptr);
    }
    static CKKeyEventDispatch& dispatch() { return CKKeyEventDispatch::sharedDispatcher(); }

    void listen(const QString& name, uint16_t code, int32_t type)
    {
        auto listener = dispatch().addListener(&target, [this, name] { log.record(name); }, {}, code, type);
        registered.emplace_back(listener, code, type);
    }
    // Sends a key event as the window system would, and lets the deferred calls run.
    void key(QEvent::Type type, uint32_t scanCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString& text = {}, bool autoRepeat = false)
    {
        QKeyEvent event(type, Qt::Key_unknown, modifiers, scanCode, 0, 0, text, autoRepeat);
        QApplication::sendEvent(&window, &event);
        QCoreApplication::processEvents();
    }

    FakeToggles toggles;
    BoardWindowStandIn window;
    QObject target;
    CallLog log;
    std::vector<std::tuple<CKKeyEventDispatch::ListenerPtr, uint16_t, int32_t>> registered;
};

} // namespace

TEST_F(KeyTriggers, TheGridKeysComeFromTheirScanCodesWithUSCaptions)
{
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        const uint16_t code = CKKeyEventDispatch::kGridKeyCodes[size_t(i)];
        EXPECT_EQ(keys::virtualKeyCodeForScanCode(kGridScanCodes[i]), code);
        EXPECT_EQ(keys::scanCodeForVirtualKeyCode(code), kGridScanCodes[i]);
        EXPECT_EQ(keys::stringWithKeyCode(code), CKKeyEventDispatch::kGridKeyCharacters.mid(i, 1));
    }
    EXPECT_EQ(keys::virtualKeyCodeForScanCode(0), keys::kNoVirtualKeyCode);
    EXPECT_EQ(keys::stringWithKeyCode(36), ""); // Return shows no character
    EXPECT_EQ(keys::stringWithKeyCode(999), "");
}

// A key's listeners hear when the key went down as the window system stamped its event (a
// press counts from then, however late the main thread takes it up); an event without a
// stamp, or a call that is no key's, tells now.
TEST_F(KeyTriggers, AKeysListenersHearTheMomentTheWindowSystemStampedItsPress)
{
    ManualTimeSource clock;
    std::vector<double> heard;
    auto listener = dispatch().addListener(
        &target, [&] { heard.push_back(dispatch().momentOfKeyBeingCalled()); }, {}, 18, CKKeyEventListener::kKeyDown);
    registered.emplace_back(listener, 18, CKKeyEventListener::kKeyDown);
    const auto monotonicMs = [] {
        return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    };
    for (const uint64_t stamp : {monotonicMs() - 1500, uint64_t(0)}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, kScanCode1, 0, 0, QStringLiteral("1"));
        press.setTimestamp(stamp);
        QApplication::sendEvent(&window, &press);
        QCoreApplication::processEvents();
        key(QEvent::KeyRelease, kScanCode1, Qt::NoModifier, QStringLiteral("1"));
    }
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(heard[0], clock.now() - 1.5, 0.25) << "the stamped press";
    EXPECT_EQ(heard[1], clock.now()) << "a press without a stamp";
    EXPECT_EQ(dispatch().momentOfKeyBeingCalled(), clock.now()) << "outside a listener's call";
}

TEST_F(KeyTriggers, ModifiersAreRefusedUnlessOneIsAToggleKey)
{
    // Only a key-down listener: each case's release is heard by nobody.
    listen("down 1", 18, CKKeyEventListener::kKeyDown);
    const struct {
        const char* what;
        Qt::KeyboardModifiers modifiers;
        uint32_t loopingMask, pauseMask;
        QString text;
        bool fires;
    } cases[] = {
        {"plain", Qt::NoModifier, 0, 0, "1", true},
        {"command", Qt::ControlModifier, keys::kAlternateKeyMask, 0, "1", false},
        {"shift, no shift toggle", Qt::ShiftModifier, keys::kAlternateKeyMask, 0, "!", false},
        {"shift as the looping toggle", Qt::ShiftModifier, keys::kShiftKeyMask, 0, "!", true},
        {"option as the looping toggle", Qt::AltModifier, keys::kAlternateKeyMask, 0, "1", true},
        {"command and the option toggle", Qt::ControlModifier | Qt::AltModifier, keys::kAlternateKeyMask, 0, "1", true},
        {"control, the pause key", Qt::MetaModifier, keys::kAlternateKeyMask, keys::kControlKeyMask, "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        toggles.looping = c.loopingMask;
        toggles.pause = c.pauseMask;
        QKeyEvent event(QEvent::KeyPress, Qt::Key_1, c.modifiers, kScanCode1, 0, 0, c.text);
        EXPECT_EQ(dispatch().canHandleEvent(&event), c.fires);
        const size_t before = log.count();
        key(QEvent::KeyPress, kScanCode1, c.modifiers, c.text);
        key(QEvent::KeyRelease, kScanCode1, c.modifiers, c.text);
        EXPECT_EQ(log.count() - before, c.fires ? 1u : 0u);
        if (c.fires)
            EXPECT_EQ(dispatch().charValueForEvent(&event), "1"); // shift-1 is still the key "1"
    }
}

TEST_F(KeyTriggers, KeysWithoutACharacterAreNoTriggerAndLogNothing)
{
    // X11 scan codes of Return, Escape, Tab and Backspace, with the control characters they type.
    const struct {
        Qt::Key key;
        uint32_t scanCode;
        QString text;
        Qt::KeyboardModifiers modifiers;
    } cases[] = {
        {Qt::Key_Return, 36, QStringLiteral("\r"), Qt::NoModifier},
        {Qt::Key_Escape, 9, QStringLiteral("\x1b"), Qt::NoModifier},
        {Qt::Key_Tab, 23, QStringLiteral("\t"), Qt::NoModifier},
        {Qt::Key_Backspace, 22, QStringLiteral("\b"), Qt::NoModifier},
        {Qt::Key_Return, 36, QStringLiteral("\r"), Qt::ControlModifier},
    };
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtWarningMsg)
                warnings << message;
        });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scanCode);
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.scanCode, 0, 0, c.text);
        EXPECT_EQ(dispatch().charValueForEvent(&event), "");
    }
    // Control with a character key still finds that key's character.
    QKeyEvent commandQ(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, kScanCodeQ, 0, 0, QStringLiteral("\x11"));
    EXPECT_EQ(dispatch().charValueForEvent(&commandQ), "q");
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList());
}

// A key held down is one press and one release, whatever the window system repeats while it
// is held (a release and a press at the same time) and whether the toolkit flags it or not:
// the keyboard tells a repeat's release (the key still held) from the last one. A release
// taken for a repeat's when the key was pressed again at once costs nothing: the press at
// another time is a new one.
TEST_F(KeyTriggers, AHeldKeyFiresOnceDownAndOnceUp)
{
    listen("down first", 12, CKKeyEventListener::kKeyDown);
    listen("down second", 12, CKKeyEventListener::kKeyDown);
    listen("up", 12, CKKeyEventListener::kKeyUp);
    // What the keyboard holds once an event has come: q or nothing.
    bool holds = false;
    dispatch().setKeyboardReader([&]() -> std::optional<keys::KeysDown> {
        keys::KeysDown held;
        held.set(kScanCodeQ, holds);
        return held;
    });
    // An event of q at an X time.
    struct Event {
        QEvent::Type type;
        unsigned long time;
        bool flagged;
        bool holdsAfter;
    };
    const auto P = QEvent::KeyPress, R = QEvent::KeyRelease;
    const std::vector<QString> once = {"down first", "down second", "up"};
    const struct {
        const char* what;
        std::vector<Event> events;
        std::vector<QString> calls;
    } cases[] = {
        {"a release without a press", {{R, 90, false, false}}, {"up"}},
        {"repeats flagged, as pairs",
         {{P, 100, false, true}, {R, 760, true, true}, {P, 760, true, true}, {R, 800, true, true},
          {P, 800, true, true}, {R, 900, false, false}},
         once},
        {"pairs left unflagged",
         {{P, 100, false, true}, {R, 760, false, true}, {P, 760, false, true}, {R, 800, false, true},
          {P, 800, false, true}, {R, 900, false, false}},
         once},
        {"let go and pressed again before the release was read",
         {{P, 100, false, true}, {R, 300, false, true}, {P, 310, false, true}, {R, 900, false, false}},
         {"down first", "down second", "up", "down first", "down second", "up"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        for (const Event& e : c.events) {
            holds = e.holdsAfter;
            QKeyEvent event(e.type, Qt::Key_Q, Qt::NoModifier, kScanCodeQ, 0, 0, "q", e.flagged);
            event.setTimestamp(e.time);
            QApplication::sendEvent(&window, &event);
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(log.calls(), c.calls);
        EXPECT_FALSE(dispatch().isKeyDown(12));
    }
}

// A release that never reached the board (typed into a text field, where key triggers stay
// off) loses nothing: the next press of the key is heard, after the release it missed. The
// window keeps the keyboard throughout: a focus loss would release the key by itself.
TEST_F(KeyTriggers, APressAfterAReleaseLostToATextFieldIsHeard)
{
    listen("down", 18, CKKeyEventListener::kKeyDown);
    listen("up", 18, CKKeyEventListener::kKeyUp);
    dispatch().setKeyboardReader([] { return keys::KeysDown(); }); // every key let go
    QLineEdit field;
    field.setAttribute(Qt::WA_ShowWithoutActivating);
    field.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    QCoreApplication::processEvents();
    const auto send = [](QObject* receiver, QEvent::Type type, unsigned long time) {
        QKeyEvent event(type, Qt::Key_1, Qt::NoModifier, kScanCode1, 0, 0, "1");
        event.setTimestamp(time);
        QApplication::sendEvent(receiver, &event);
        QCoreApplication::processEvents();
    };
    send(&window, QEvent::KeyPress, 100);
    send(&field, QEvent::KeyRelease, 400);
    ASSERT_EQ(log.calls(), std::vector<QString>{"down"}) << "the release did not go to the field alone";
    ASSERT_TRUE(dispatch().isKeyDown(18));
    send(&window, QEvent::KeyPress, 900);
    EXPECT_EQ(log.calls(), (std::vector<QString>{"down", "up", "down"}));
    EXPECT_TRUE(dispatch().isKeyDown(18));
}

// A key's release reaches the listeners registered when it was pressed, also those removed
// since (the board was switched while the key was held) and none registered since, however it
// comes: with a modifier held by then, while key triggers are off, found by the application
// on its way elsewhere, or made as the window loses the keyboard.
TEST_F(KeyTriggers, AKeysReleaseGoesToTheListenersOfItsPress)
{
    const auto release = [](Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return QKeyEvent(QEvent::KeyRelease, Qt::Key_1, modifiers, kScanCode1, 0, 0, "1");
    };
    const struct {
        const char* how;
        std::function<void()> let;
    } releases[] = {
        {"to the window", [&] { key(QEvent::KeyRelease, kScanCode1, Qt::NoModifier, "1"); }},
        {"with control held", [&] { key(QEvent::KeyRelease, kScanCode1, Qt::ControlModifier, "1"); }},
        {"while key triggers are off",
         [&] {
             QKeyEvent event = release();
             EXPECT_TRUE(dispatch().handleWindowEvent(&event, false));
         }},
        {"taken on its way elsewhere",
         [&] {
             QKeyEvent event = release();
             EXPECT_TRUE(dispatch().takeKeyEvent(&event));
             EXPECT_FALSE(dispatch().takeKeyEvent(&event)) << "a release is taken once";
         }},
        {"as the window loses the keyboard",
         [&] {
             QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
             QApplication::sendEvent(&window, &focusOut);
         }},
    };
    for (const auto& r : releases) {
        SCOPED_TRACE(r.how);
        log.clear();
        auto pressed = dispatch().addListener(&target, [this] { log.record("up at the press"); }, "1", 18,
                                              CKKeyEventListener::kKeyUp);
        listen("down", 18, CKKeyEventListener::kKeyDown);
        key(QEvent::KeyPress, kScanCode1, Qt::NoModifier, "1");
        ASSERT_TRUE(dispatch().removeListener(pressed, "1", 18, CKKeyEventListener::kKeyUp));
        listen("up since", 18, CKKeyEventListener::kKeyUp);
        r.let();
        QCoreApplication::processEvents();
        EXPECT_EQ(log.calls(), (std::vector<QString>{"down", "up at the press"}));
        EXPECT_FALSE(dispatch().isKeyDown(18));
        for (const auto& [listener, code, type] : registered)
            dispatch().removeListener(listener, {}, code, type);
        registered.clear();
    }
}

TEST_F(KeyTriggers, KeysWhoseReleasesWentElsewhereAreUpWhenTheWindowGetsTheKeyboardBack)
{
    listen("down 1", 18, CKKeyEventListener::kKeyDown);
    listen("up 1", 18, CKKeyEventListener::kKeyUp);
    listen("down q", 12, CKKeyEventListener::kKeyDown);
    listen("up q", 12, CKKeyEventListener::kKeyUp);
    std::optional<keys::KeysDown> held;
    dispatch().setKeyboardReader([&] { return held; });
    window.activateWindow(); // its own activation comes before the keys
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    QCoreApplication::processEvents();
    // A menu of the menu bar opens (the window loses the focus to it), and hands keys typed
    // into it to the board, but keeps their releases.
    const auto keysIntoAMenu = [&] {
        QFocusEvent focusOut(QEvent::FocusOut, Qt::PopupFocusReason);
        QApplication::sendEvent(&window, &focusOut);
        key(QEvent::KeyPress, kScanCode1, Qt::NoModifier, "1");
        key(QEvent::KeyPress, kScanCodeQ, Qt::NoModifier, "q");
        log.clear();
    };

    // Back with q still held on the keyboard: 1 goes up, and its next press is a press.
    keysIntoAMenu();
    held.emplace();
    held->set(kScanCodeQ);
    QFocusEvent focusIn(QEvent::FocusIn, Qt::PopupFocusReason);
    QApplication::sendEvent(&window, &focusIn);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.calls(), std::vector<QString>{"up 1"});
    EXPECT_TRUE(dispatch().isKeyDown(12));
    key(QEvent::KeyPress, kScanCode1, Qt::NoModifier, "1");
    EXPECT_EQ(log.calls().back(), "down 1");

    // Where the keyboard cannot be read, every key that went down meanwhile goes up.
    keysIntoAMenu();
    held.reset();
    QEvent activation(QEvent::WindowActivate);
    QApplication::sendEvent(&window, &activation);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.calls(), (std::vector<QString>{"up q", "up 1"}));
    EXPECT_FALSE(dispatch().isKeyDown(12));
    EXPECT_FALSE(dispatch().isKeyDown(18));

    // A window that never lost the keyboard has missed no release.
    key(QEvent::KeyPress, kScanCode1, Qt::NoModifier, "1");
    QApplication::sendEvent(&window, &focusIn);
    EXPECT_TRUE(dispatch().isKeyDown(18));
}

TEST_F(KeyTriggers, LosingFocusForgetsTheKeysHeldSoTheNextPressFires)
{
    listen("down", 18, CKKeyEventListener::kKeyDown);
    BoardWindowStandIn other;
    other.show();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    key(QEvent::KeyPress, kScanCode1, Qt::NoModifier, "1");
    EXPECT_TRUE(dispatch().isKeyDown(18));

    other.activateWindow(); // the key goes up while another window has the focus
    ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow(); }));
    EXPECT_FALSE(dispatch().isKeyDown(18));

    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    key(QEvent::KeyPress, kScanCode1, Qt::NoModifier, "1");
    EXPECT_EQ(log.calls(), (std::vector<QString>{"down", "down"}));
}

TEST_F(KeyTriggers, AListenerRemovedOrWhoseTargetWentBeforeItsCallDoesNothing)
{
    auto removed = dispatch().addListener(&target, [&] { log.record("removed"); }, "1", 18, CKKeyEventListener::kKeyDown);
    auto gone = std::make_unique<QObject>();
    auto orphan = dispatch().addListener(gone.get(), [&] { log.record("orphan"); }, "1", 18, CKKeyEventListener::kKeyDown);
    listen("kept", 18, CKKeyEventListener::kKeyDown);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, kScanCode1, 0, 0, "1");
    dispatch().handleEvent(&press); // the calls wait for the main loop
    EXPECT_TRUE(dispatch().removeListener(removed, "1", 18, CKKeyEventListener::kKeyDown));
    EXPECT_FALSE(dispatch().removeListener(removed, "1", 18, CKKeyEventListener::kKeyDown));
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(log.calls(), std::vector<QString>{"kept"});
    EXPECT_TRUE(dispatch().removeListener(orphan, "1", 18, CKKeyEventListener::kKeyDown));
    EXPECT_EQ(removed->key(), "1");
}

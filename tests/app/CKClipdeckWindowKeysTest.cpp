// The main window's keys with real sounds playing (a JACK server of the test's own, in the
// program's own application object, launched): the pause key finds its sound by the key's
// place, whatever the layout calls it; a sound that stops on release stops when the window
// loses the keyboard while its key is down, and at its release on another board; keys typed
// into a menu of the menu bar count, and Escape stops every sound once the menu closed; no
// control of the window but a text field keeps the keyboard once the mouse used it.
#include "app/grid/CKClipdeckButtonLayer.h"
#include "app/grid/CKClipdeckView.h"
#include "app/grid/CKQwertyKeyLayer.h"
#include "app/shell/CKClipdeckWindow.h"
#include "effects/ZEPAUEffectsPopUpButton.h"
#include "effects/ZEPAudioUnits.h"
#include "effects/ZEPGraphTableView.h"
#include "platform/ui/ZEPPopUpButton.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundSource.h"

#include "platform/UserDefaults.h"
#include "platform/keys/KeyCodeTranslation.h"

#include "../clipdeck/PlaybackTestSupport.h"
#include "AppTestSupport.h"
#include "support/SettleEventLoop.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>
#include <QTest>

#include <functional>

#include <cstdlib>

using namespace clipdeck::test;

namespace {

// X11 key codes (evdev + 8) by place on the keyboard.
constexpr uint32_t kScanCodeOf1 = 10;
constexpr uint32_t kScanCodeRightOfT = 29; // Y on a US layout, Z on a German one
constexpr uint32_t kScanCodeOfEscape = 9;
constexpr uint32_t kScanCodeOfDown = 116;

// The boards the window's Tab and Shift+Tab ask for.
struct CountingKeyDelegate : CKClipdeckWindowDelegate {
    void nextClipdeck() override { ++next; }
    void previousClipdeck() override { ++previous; }
    bool isEditingName() const override { return false; }
    int next = 0, previous = 0;
};

class WindowKeys : public PlaybackOnDevice {
protected:
    void SetUp() override
    {
        PlaybackOnDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        UserDefaults::standardUserDefaults().setObject(18, QStringLiteral("pauseSoundKey")); // the control key: Meta
        finishLaunching();
        host.shown = board.get();
        record();
    }
    void TearDown() override
    {
        unsetenv("XKB_DEFAULT_LAYOUT");
        keys::reloadLayout();
        PlaybackOnDevice::TearDown();
    }
    std::shared_ptr<CKSoundSource> addSound(std::size_t cell)
    {
        auto sound = std::make_shared<CKSoundSource>();
        EXPECT_TRUE(sound->buildEditorWithPath(files.constant(0.25f, -0.25f, 44100 * 8)));
        board->addSound(sound, cell, false);
        return sound;
    }
    void showBoard()
    {
        window.clipdeckView()->setClipdeck(board);
        window.show();
    }

    // A key pressed and let go as the window system hands it to the window's QWindow, which
    // passes it to the widget with the focus.
    void typeKey(uint32_t scanCode, const QString& text, int code)
    {
        sendKey(window.windowHandle(), QEvent::KeyPress, scanCode, text, code);
        sendKey(window.windowHandle(), QEvent::KeyRelease, scanCode, text, code);
    }

    std::shared_ptr<CKClipdeck> board = std::make_shared<CKClipdeck>();
    CKClipdeckWindow window;
};

TEST_F(WindowKeys, ThePauseKeyFindsTheSoundOfTheKeysPlaceOnAGermanLayout)
{
    setenv("XKB_DEFAULT_LAYOUT", "de", 1);
    keys::reloadLayout();
    const std::shared_ptr<CKSoundSource> rightOfT = addSound(13), bottomLeft = addSound(24);
    showBoard();
    EXPECT_EQ(window.clipdeckView()->buttonLayerAtIndex(13)->keyLayer()->characterValue(), QStringLiteral("Z"));
    EXPECT_EQ(window.clipdeckView()->buttonLayerAtIndex(24)->keyLayer()->characterValue(), QStringLiteral("Y"));
    rightOfT->play();
    bottomLeft->play();
    ASSERT_TRUE(waitUntil([&] { return rightOfT->isPlaying() && bottomLeft->isPlaying(); }));

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::MetaModifier, kScanCodeRightOfT, 0, 0, QStringLiteral("z"));
    QApplication::sendEvent(&window, &press);
    EXPECT_TRUE(waitUntil([&] { return controller->soundIsPaused(rightOfT.get()); }));
    settleEventLoop();
    EXPECT_FALSE(controller->soundIsPaused(bottomLeft.get()));
    EXPECT_TRUE(bottomLeft->isPlaying());
}

// A layout chosen while the program runs relabels the grid and the keys its sounds listen for,
// whichever way the change is told: an event to the window, or the input method's locale.
TEST_F(WindowKeys, CaptionsFollowALayoutChosenWhileTheProgramRuns)
{
    const std::shared_ptr<CKSoundSource> rightOfT = addSound(13);
    showBoard();
    CKClipdeckButtonLayer* cell = window.clipdeckView()->buttonLayerAtIndex(13);
    ASSERT_EQ(cell->keyLayer()->characterValue(), QStringLiteral("Y"));
    const struct {
        const char* how;
        const char* layout; // XKB_DEFAULT_LAYOUT, or none for the default (US)
        std::function<void()> tell;
    } changes[] = {
        {"an event to the window", "de",
         [this] {
             QEvent changed(QEvent::KeyboardLayoutChange);
             QApplication::sendEvent(&window, &changed);
         }},
        {"the input method's locale", nullptr, [] { emit QGuiApplication::inputMethod()->localeChanged(); }},
        {"the event again", "de",
         [this] {
             QEvent changed(QEvent::KeyboardLayoutChange);
             QApplication::sendEvent(&window, &changed);
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.how);
        if (change.layout)
            setenv("XKB_DEFAULT_LAYOUT", change.layout, 1);
        else
            unsetenv("XKB_DEFAULT_LAYOUT");
        const QString expected = change.layout ? QStringLiteral("Z") : QStringLiteral("Y");
        change.tell();
        EXPECT_TRUE(waitUntil([&] { return cell->keyLayer()->characterValue() == expected; }));
        EXPECT_EQ(rightOfT->triggerKey(), expected);
    }
    // The key of the place plays the sound under the new caption.
    sendKey(&window, QEvent::KeyPress, kScanCodeRightOfT, QStringLiteral("z"), Qt::Key_Z);
    EXPECT_TRUE(waitUntil([&] { return rightOfT->isPlaying(); }));
}

TEST_F(WindowKeys, LosingTheKeyboardStopsASoundHeldByItsKeyThatStopsOnRelease)
{
    const std::shared_ptr<CKSoundSource> sound = addSound(0);
    sound->setLiftBehavior(CKSoundSource::kStopOnLift);
    showBoard();
    ASSERT_EQ(sound->triggerKeyCode(), 18);
    sendKey(&window, QEvent::KeyPress, kScanCodeOf1, QStringLiteral("1"), Qt::Key_1);
    ASSERT_TRUE(waitUntil([&] { return sound->isPlaying(); }));
    settleEventLoop();
    EXPECT_TRUE(sound->isPlaying()) << "held, it plays on";

    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&window, &focusOut);
    EXPECT_TRUE(waitUntil([&] { return !controller->soundIsPlaying(sound.get()); }, 20000));
}

// A key held while another board is shown: its release stops the loop that stops on release
// that its press started, as a note's release would, and leaves alone the sound of the board
// shown on that key. The window has the keyboard from before the press (its activation coming
// while the key is held would release it) and both sounds loop (neither ends by itself): only
// the release can stop the one, and nothing the other.
TEST_F(WindowKeys, TheReleaseOfAKeyHeldAcrossASwitchOfBoardsStopsTheSoundItStarted)
{
    const std::shared_ptr<CKSoundSource> held = addSound(0);
    held->setLiftBehavior(CKSoundSource::kStopOnLift);
    held->setLoops(true);
    auto other = std::make_shared<CKClipdeck>();
    auto shownThen = std::make_shared<CKSoundSource>();
    ASSERT_TRUE(shownThen->buildEditorWithPath(files.constant(0.25f, -0.25f, 44100 * 8)));
    shownThen->setLiftBehavior(CKSoundSource::kStopOnLift);
    shownThen->setLoops(true);
    other->addSound(shownThen, 0, false);
    showBoard();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    settleEventLoop();
    sendKey(&window, QEvent::KeyPress, kScanCodeOf1, QStringLiteral("1"), Qt::Key_1);
    ASSERT_TRUE(waitUntil([&] { return held->isPlaying(); }));

    window.clipdeckView()->setClipdeck(other);
    host.shown = other.get();
    ASSERT_EQ(shownThen->triggerKeyCode(), 18);
    ASSERT_EQ(held->triggerKeyCode(), 0) << "the board shown no longer listens for the key";
    shownThen->handleMIDIPress();
    ASSERT_TRUE(waitUntil([&] { return shownThen->isPlaying(); }));
    settleEventLoop();
    ASSERT_TRUE(controller->soundIsPlaying(held.get())) << "held, it plays on across the switch";
    sendKey(&window, QEvent::KeyRelease, kScanCodeOf1, QStringLiteral("1"), Qt::Key_1);
    EXPECT_TRUE(waitUntil([&] { return !controller->soundIsPlaying(held.get()); }, 20000));
    settleEventLoop();
    EXPECT_TRUE(shownThen->isPlaying());
}

// Keys typed while a menu of the menu bar is open reach the board, and so do their releases,
// which the menu would keep: a key cap never stays drawn pressed. The menu closed by Escape,
// opened by the mouse or by its key, the board has the keyboard again at once, not the bar:
// the next Escape stops every sound.
TEST_F(WindowKeys, KeysTypedIntoAMenuOfTheMenuBarCountAndEscapeStopsAllOnceItClosed)
{
    const std::shared_ptr<CKSoundSource> sound = addSound(0);
    showBoard();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    auto* boardMenu = window.findChild<QMenu*>(QStringLiteral("boardMenu"));
    ASSERT_NE(boardMenu, nullptr);
    const CKQwertyKeyLayer* cap = window.clipdeckView()->buttonLayerAtIndex(0)->keyLayer();
    // Keys come to the window's QWindow, which hands them to the open menu or the focus, as
    // the window system does.
    const auto key = [this](QEvent::Type type, uint32_t scanCode, const QString& text, int code) {
        sendKey(window.windowHandle(), type, scanCode, text, code);
    };
    constexpr uint32_t kScanCodeOfEscape = 9;
    const struct {
        const char* how;
        std::function<void()> open;
    } openings[] = {
        {"by the mouse",
         [&] {
             QMenuBar* bar = window.menuBar();
             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(boardMenu->menuAction()).center());
         }},
        {"by its key", [&] { QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier); }},
    };
    for (const auto& opening : openings) {
        SCOPED_TRACE(opening.how);
        opening.open();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == boardMenu; }));
        key(QEvent::KeyPress, kScanCodeOf1, QStringLiteral("1"), Qt::Key_1);
        ASSERT_TRUE(waitUntil([&] { return controller->soundIsPlaying(sound.get()); })) << "the key did not reach the board";
        EXPECT_TRUE(waitUntil([&] { return cap->isPressed(); }));
        key(QEvent::KeyRelease, kScanCodeOf1, QStringLiteral("1"), Qt::Key_1);
        EXPECT_TRUE(waitUntil([&] { return !cap->isPressed(); })) << "the menu kept the release";
        EXPECT_EQ(QApplication::activePopupWidget(), boardMenu);

        key(QEvent::KeyPress, kScanCodeOfEscape, QStringLiteral("\x1b"), Qt::Key_Escape);
        key(QEvent::KeyRelease, kScanCodeOfEscape, QStringLiteral("\x1b"), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !QApplication::activePopupWidget(); })) << "the menu stayed open";
        EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == &window; })) << "the bar kept the keyboard";
        key(QEvent::KeyPress, kScanCodeOfEscape, QStringLiteral("\x1b"), Qt::Key_Escape);
        key(QEvent::KeyRelease, kScanCodeOfEscape, QStringLiteral("\x1b"), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !controller->soundIsPlaying(sound.get()); }, 20000))
            << "the first Escape did not stop the sound";
    }
}

// Controls of the kinds the drawer holds, in the window's drawer, each used by the mouse as
// a user uses it: a pop-up whose item is chosen from its menu window, the effects pop-up whose
// item is chosen from its menu, a slider dragged, a button clicked, a row of the chain table
// clicked. Then the keys work the board: Down steps the master gain, Tab asks for the next
// board, a board key plays its sound and Escape stops it. A text field clicked keeps the
// keys for its typing.
TEST_F(WindowKeys, NoControlButATextFieldKeepsTheKeyboardOnceTheMouseUsedIt)
{
    const std::shared_ptr<CKSoundSource> sound = addSound(0);
    CountingKeyDelegate delegate;
    window.setKeyDelegate(&delegate);
    auto* row = new QHBoxLayout(window.drawerArea());
    auto* popUp = new ZEPPopUpButton(QRect(0, 0, 100, 22));
    popUp->setFixedSize(100, 22);
    popUp->addItemWithTitle(QStringLiteral("None"));
    popUp->addItemWithTitle(QStringLiteral("Echo"));
    ZEPAudioUnits catalogue; // never loaded: its menu holds the title item alone
    auto* effectsPopUp = new ZEPAUEffectsPopUpButton(QRect(0, 0, 100, 22), nullptr, &catalogue);
    effectsPopUp->setFixedSize(100, 22);
    auto* slider = new QSlider(Qt::Horizontal);
    auto* button = new QPushButton(QStringLiteral("Save"));
    auto* table = new ZEPGraphTableView;
    QStandardItemModel chain(2, 2);
    table->setModel(&chain);
    auto* field = new QLineEdit;
    for (QWidget* control : std::initializer_list<QWidget*>{popUp, effectsPopUp, slider, button, table, field})
        row->addWidget(control);
    window.drawerArea()->setMinimumHeight(120);
    showBoard();
    window.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow() && QApplication::focusWidget() == &window; }));

    const struct {
        const char* how;
        std::function<void()> use;
    } uses[] = {
        {"an item of a pop-up chosen from its menu window",
         [&] {
             QTest::mouseClick(popUp, Qt::LeftButton, {}, QPoint(50, 11));
             ASSERT_TRUE(waitUntil([&] { return popUp->menuWindow() && popUp->menuWindow()->isVisible(); }));
             ZEPCustomMenuView* items = popUp->menuWindow()->contentView();
             QTest::mouseClick(items, Qt::LeftButton, {}, items->rectOfItemAtIndex(1).center().toPoint());
             ASSERT_TRUE(waitUntil([&] { return !popUp->menuWindow(); }));
             EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
         }},
        {"an item of the effects pop-up chosen from its menu",
         [&] {
             QTest::mouseClick(effectsPopUp, Qt::LeftButton, {}, QPoint(50, 11));
             QMenu* menu = effectsPopUp->menu();
             ASSERT_TRUE(waitUntil([&] { return QApplication::activePopupWidget() == menu; }));
             QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
             ASSERT_TRUE(waitUntil([&] { return !QApplication::activePopupWidget(); }));
         }},
        {"a slider dragged",
         [&] {
             const int y = slider->height() / 2;
             QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(4, y));
             QTest::mouseMove(slider, QPoint(slider->width() / 2, y));
             QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, y));
         }},
        {"a button clicked", [&] { QTest::mouseClick(button, Qt::LeftButton); }},
        {"a row of the chain table clicked",
         [&] {
             QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(chain.index(0, 0)).center());
             EXPECT_EQ(table->selectedRow(), 0);
         }},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.how);
        ASSERT_NO_FATAL_FAILURE(use.use());
        // The offscreen platform, unlike a desktop, leaves no window active once a pop-up
        // closed: the window is made active again, which gives the keyboard back to the
        // widget of it that had it last.
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
        settleEventLoop();
        EXPECT_EQ(QApplication::focusWidget(), &window);

        controller->setOutputGain(0.5f);
        typeKey(kScanCodeOfDown, {}, Qt::Key_Down);
        EXPECT_FLOAT_EQ(controller->outputGain(), 0.46f) << "Down did not step the gain";
        const int nextBefore = delegate.next;
        typeKey(kScanCodeTab, QStringLiteral("\t"), Qt::Key_Tab);
        EXPECT_EQ(delegate.next, nextBefore + 1) << "Tab did not ask for the next board";
        typeKey(kScanCodeOf1, QStringLiteral("1"), Qt::Key_1);
        EXPECT_TRUE(waitUntil([&] { return controller->soundIsPlaying(sound.get()); })) << "the key did not play";
        typeKey(kScanCodeOfEscape, QStringLiteral("\x1b"), Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return !controller->soundIsPlaying(sound.get()); }, 20000))
            << "Escape did not stop the sound";
        EXPECT_FALSE(QApplication::activePopupWidget()) << "a key opened a menu";
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        window.setFocus(Qt::OtherFocusReason);
    }

    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }))
        << "the text field did not take the keyboard";
    typeKey(kScanCodeOf1, QStringLiteral("1"), Qt::Key_1);
    EXPECT_EQ(field->text(), QStringLiteral("1"));
    settleEventLoop();
    EXPECT_FALSE(controller->soundIsPlaying(sound.get())) << "a key typed into the field played";
    window.setKeyDelegate(nullptr);
}

} // namespace

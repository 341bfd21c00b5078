#pragma once
// Computer keys fire sounds: the board window hands every key event to the process-wide
// dispatcher (canHandleEvent(), then handleEvent(); or both through handleWindowEvent()), and
// the dispatcher calls the listeners registered for the key's virtual key code and the
// event's type, each on a later pass of the main loop, in the order they were registered.
//
// - Keys are known by virtual key code, the key's position (platform/keys/VirtualKeyCodes.h),
//   taken from the event's native scan code; the grid's first 32 cells have the keys of
//   kGridKeyCodes.
// - A key held down fires its key-down listeners once, and its key-up listeners once when
//   it is let go, whatever the window system repeats while it is held. What a key event is
//   (strokeOf(): a press, a repeat or a release) is told by the keyboard, never by what the
//   dispatcher believes is down: a held key repeats as a release and a press with the same
//   time, and the toolkit marks some of them; a release the toolkit left unmarked is a
//   repeat's while the keyboard still holds the key (one look at the keyboard per release),
//   and the press that comes with the same time is the repeat's too. So a key whose release
//   went elsewhere fires again at its next press: its key-up listeners first, then its
//   key-down ones.
// - The release of a key whose press fired goes to the key-up listeners that were registered
//   when it was pressed, whatever was registered or removed since: a sound whose board is no
//   longer shown still hears the release of the press that started it. It counts whatever
//   modifiers are held by then and whether key triggers are on or off, and the application
//   hands it over wherever it was going (takeKeyEvent()): a menu, a text field, another
//   window of the program. Any other release fires the key-up listeners registered now.
// - Events that carry shift, control, option or command (platform/keys/ModifierFlags.h) are
//   refused unless they also carry the key of a toggle (looping, stop on lift, restart on
//   press; CKModifierToggles.h), whose masks are read before each test.
// - When the window loses focus the keys pressed are released: their key-up listeners run
//   (a sound that stops on release stops) and the keys are forgotten, so a key whose release
//   goes to another program neither keeps its sound going nor stays down.
// - When the window gets the keyboard back (focus in, activation) after losing it, the keys
//   pressed meanwhile that the keyboard no longer holds are released the same way. Where the
//   keyboard's state cannot be read, they are all released.
//
// Threads: main thread only. Listener calls are deferred, so no call runs inside a dispatch
// and registrations or removals made by a call take effect for the next event.

#include "clipdeck/CKKeyEventListener.h"
#include "platform/TimeSource.h"
#include "platform/keys/KeyboardState.h"

#include <QEvent>
#include <QString>

#include <array>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

class CKKeyEventDispatch {
public:
    using ListenerPtr = std::shared_ptr<CKKeyEventListener>;

    // What a key event is to the keyboard: a new press of its key, a held key's repeat (no
    // press and no release), or the key let go.
    enum class KeyStroke { Press, Repeat, Release };

    // Keys of the grid's first 32 cells (cell = row x columns + column), row by row; on a US
    // layout they are kGridKeyCharacters.
    static constexpr std::array<uint16_t, 32> kGridKeyCodes = {
        18, 19, 20, 21, 23, 22, 26, 28, //  1 2 3 4 5 6 7 8
        12, 13, 14, 15, 17, 16, 32, 34, //  q w e r t y u i
        0,  1,  2,  3,  5,  4,  38, 40, //  a s d f g h j k
        6,  7,  8,  9,  11, 45, 46, 43, //  z x c v b n m ,
    };
    static inline const QString kGridKeyCharacters = QStringLiteral("12345678qwertyuiasdfghjkzxcvbnm,");

    static CKKeyEventDispatch& sharedDispatcher();

    // Registers a listener for the key code and event type (CKKeyEventListener::kKeyDown or
    // kKeyUp); the caller keeps it to remove it.
    ListenerPtr addListener(QObject* target, CKKeyEventListener::Action action, const QString& key,
                            uint16_t keyCode, int32_t eventType);
    // true when the listener was registered for that code and type and is removed.
    bool removeListener(const ListenerPtr& listener, const QString& key, uint16_t keyCode, int32_t eventType);

    bool canHandleEvent(const QKeyEvent* event);
    // Dispatches a press or a release (a repeat does nothing).
    void handleEvent(const QKeyEvent* event);
    // For a window's event handler: a key event is dispatched as its stroke says (answering
    // whether it was a board key's, which then goes no further); a press only when
    // pressesFire (key triggers are on and nothing of the window takes typing), the release
    // of a key whose press fired always. A focus loss or deactivation releases the keys
    // pressed, the next focus gain or activation the keys no longer held (answering false
    // for these, so the window goes on with them).
    bool handleWindowEvent(QEvent* event, bool pressesFire = true);
    // The same for a key event whose stroke is known.
    bool handleKeyEvent(const QKeyEvent* event, KeyStroke stroke, bool pressesFire = true);
    // For the application, with every key event the window system hands to a window of the
    // program, before any widget sees it: notes its stroke, and takes the release of a key
    // whose press fired wherever it was going (a menu, a text field, a window that hands no
    // keys on), answering true: the key is released, and nobody else is to see the event.
    bool takeKeyEvent(const QKeyEvent* event);
    // What the event is (KeyStroke). An event is judged once: asked again about the same
    // event of the window system (its type, key and time), the answer is the same.
    KeyStroke strokeOf(const QKeyEvent* event);

    // Forgets which keys are pressed, without releasing them.
    void clearKeyState();
    // Releases every key pressed (its key-up listeners of the press run), then forgets them.
    void releaseAllKeys();
    // The same for the keys pressed that the keyboard does not hold now.
    void releaseKeysNotHeld();

    // Where the keyboard's state is read (keys::keysDownNow() unless set; an empty function
    // puts that back).
    using KeyboardReader = std::function<std::optional<keys::KeysDown>()>;
    void setKeyboardReader(KeyboardReader reader);

    bool hasHandlersForKey(const QString& key, uint16_t keyCode, int32_t eventType) const;
    // A press of a key pressed already is a new press: its release went elsewhere, and is
    // made first. A release of a key not pressed fires the key-up listeners registered now.
    // moment: when the key event happened (TimeSource seconds; an event's own,
    // keys::momentOfEvent(), when dispatched from one).
    void handleKey(const QString& key, uint16_t keyCode, int32_t eventType,
                   double moment = TimeSource::currentTime());
    // While a listener is called: the moment of the key event it is called for, however late
    // the main thread took the event up (a sound's press counts from then). Else now.
    double momentOfKeyBeingCalled() const;

    // The event's character without modifiers (the first one); with shift
    // down, "!@#$%^&*" give "1" to "8".
    QString charValueForEvent(const QKeyEvent* event) const;
    // The event's virtual key code (kNoVirtualKeyCode for a key the table does not know).
    static uint16_t keyCodeForEvent(const QKeyEvent* event);
    // The first character of key, in lower case.
    static QString processString(const QString& key);

    // Whether the key's press fired and its release has not come yet.
    bool isKeyDown(uint16_t keyCode) const { return pressed_.count(keyCode) != 0; }

private:
    // A key event of the window system as strokeOf() knows it again.
    struct SeenKey {
        QEvent::Type type = QEvent::None;
        uint32_t scanCode = 0;
        unsigned long time = 0;
        bool flagged = false;
        bool operator==(const SeenKey&) const = default;
    };

    CKKeyEventDispatch() = default;
    void updateKeyMasks();
    KeyStroke judge(const QKeyEvent* event);
    // Whether the keyboard holds the key now (false where it cannot be read).
    bool keyboardHolds(uint32_t scanCode) const;
    // The keys the keyboard holds now.
    std::optional<keys::KeysDown> keysHeldNow() const;
    // Calls the key-up listeners of the key's press, and forgets it.
    void releasePressedKey(uint16_t keyCode);
    std::map<uint16_t, std::vector<ListenerPtr>>& tableForType(int32_t eventType);
    const std::map<uint16_t, std::vector<ListenerPtr>>& tableForType(int32_t eventType) const;

    std::map<uint16_t, std::vector<ListenerPtr>> keyDownTable_;
    std::map<uint16_t, std::vector<ListenerPtr>> keyUpTable_;
    // The keys whose press fired and whose release has not come: the key-up listeners that
    // were registered at the press.
    std::map<uint16_t, std::vector<ListenerPtr>> pressed_;
    // The last event judged, and its stroke.
    SeenKey judged_;
    KeyStroke judgedStroke_ = KeyStroke::Press;
    // The last release judged: a press of the same key at the same time is its repeat's.
    uint32_t lastReleaseScanCode_ = 0;
    unsigned long lastReleaseTime_ = 0;
    // The keyboard went elsewhere (a focus loss) and has not come back yet.
    bool keyboardAway_ = false;
    // The moment of the key event whose listener is being called (NaN: none is).
    double keyMoment_ = std::numeric_limits<double>::quiet_NaN();
    KeyboardReader keyboardReader_;
    uint32_t toggleLoopingKeyMask_ = 0;
    uint32_t stopOnLiftKeyMask_ = 0;
    uint32_t restartOnPressKeyMask_ = 0;
};

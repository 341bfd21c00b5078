#include "clipdeck/CKKeyEventDispatch.h"

#include "clipdeck/CKModifierToggles.h"
#include "platform/MainThread.h"
#include "platform/keys/InputEventMoment.h"
#include "platform/keys/KeyCodeTranslation.h"
#include "platform/keys/ModifierFlags.h"
#include "platform/keys/VirtualKeyCodes.h"

#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <utility>

CKKeyEventDispatch& CKKeyEventDispatch::sharedDispatcher()
{
    static CKKeyEventDispatch dispatcher;
    return dispatcher;
}

std::map<uint16_t, std::vector<CKKeyEventDispatch::ListenerPtr>>& CKKeyEventDispatch::tableForType(int32_t eventType)
{
    return eventType == CKKeyEventListener::kKeyDown ? keyDownTable_ : keyUpTable_;
}

const std::map<uint16_t, std::vector<CKKeyEventDispatch::ListenerPtr>>&
CKKeyEventDispatch::tableForType(int32_t eventType) const
{
    return eventType == CKKeyEventListener::kKeyDown ? keyDownTable_ : keyUpTable_;
}

CKKeyEventDispatch::ListenerPtr CKKeyEventDispatch::addListener(QObject* target, CKKeyEventListener::Action action,
                                                                const QString& key, uint16_t keyCode,
                                                                int32_t eventType)
{
    auto listener = std::make_shared<CKKeyEventListener>(target, std::move(action), key, keyCode, eventType);
    listener->setRegistered(true);
    tableForType(eventType)[keyCode].push_back(listener);
    return listener;
}

bool CKKeyEventDispatch::removeListener(const ListenerPtr& listener, const QString&, uint16_t keyCode,
                                        int32_t eventType)
{
    auto& table = tableForType(eventType);
    auto list = table.find(keyCode);
    if (list == table.end())
        return false;
    auto it = std::find(list->second.begin(), list->second.end(), listener);
    if (it == list->second.end())
        return false;
    list->second.erase(it);
    if (list->second.empty())
        table.erase(list);
    listener->setRegistered(false);
    return true;
}

void CKKeyEventDispatch::updateKeyMasks()
{
    const CKModifierToggles* toggles = CKModifierToggles::shared();
    toggleLoopingKeyMask_ = toggles ? toggles->toggleLoopingKeyMask() : 0;
    stopOnLiftKeyMask_ = toggles ? toggles->stopOnLiftKeyMask() : 0;
    restartOnPressKeyMask_ = toggles ? toggles->restartOnPressKeyMask() : 0;
}

uint16_t CKKeyEventDispatch::keyCodeForEvent(const QKeyEvent* event)
{
    return keys::virtualKeyCodeForScanCode(event->nativeScanCode());
}

bool CKKeyEventDispatch::canHandleEvent(const QKeyEvent* event)
{
    if (!event || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return false;
    updateKeyMasks();
    const uint32_t flags = keys::modifierFlags(event->modifiers());
    const uint32_t toggleMasks = toggleLoopingKeyMask_ | stopOnLiftKeyMask_ | restartOnPressKeyMask_;
    if ((flags & toggleMasks) == 0 && (flags & keys::kModifierKeysMask) != 0)
        return false;
    const int32_t type = event->type() == QEvent::KeyPress ? CKKeyEventListener::kKeyDown : CKKeyEventListener::kKeyUp;
    return hasHandlersForKey(charValueForEvent(event), keyCodeForEvent(event), type);
}

void CKKeyEventDispatch::handleEvent(const QKeyEvent* event)
{
    const KeyStroke stroke = strokeOf(event);
    if (stroke == KeyStroke::Repeat)
        return;
    handleKey(charValueForEvent(event), keyCodeForEvent(event),
              stroke == KeyStroke::Press ? CKKeyEventListener::kKeyDown : CKKeyEventListener::kKeyUp,
              keys::momentOfEvent(*event));
}

bool CKKeyEventDispatch::handleKeyEvent(const QKeyEvent* event, KeyStroke stroke, bool triggersOn)
{
    const uint16_t keyCode = keyCodeForEvent(event);
    // The release of a press that fired counts whatever holds the keyboard and whatever
    // modifiers are down by now: else a sound that stops on release would play on.
    if (stroke == KeyStroke::Release && isKeyDown(keyCode)) {
        releasePressedKey(keyCode);
        return true;
    }
    if (!triggersOn)
        return false;
    // What a held key repeats is no press and no release, and goes no further when the key is
    // a board key's.
    if (stroke == KeyStroke::Repeat)
        return isKeyDown(keyCode) || canHandleEvent(event);
    if (!canHandleEvent(event))
        return false;
    handleKey(charValueForEvent(event), keyCode,
              stroke == KeyStroke::Press ? CKKeyEventListener::kKeyDown : CKKeyEventListener::kKeyUp,
              keys::momentOfEvent(*event));
    return true;
}

bool CKKeyEventDispatch::takeKeyEvent(const QKeyEvent* event)
{
    if (strokeOf(event) != KeyStroke::Release)
        return false;
    const uint16_t keyCode = keyCodeForEvent(event);
    if (!isKeyDown(keyCode))
        return false;
    releasePressedKey(keyCode);
    return true;
}

CKKeyEventDispatch::KeyStroke CKKeyEventDispatch::strokeOf(const QKeyEvent* event)
{
    const SeenKey seen{event->type(), event->nativeScanCode(), event->timestamp(), event->isAutoRepeat()};
    // The window system gives each event its time; one made up without it (zero) is judged
    // whenever it comes.
    if (seen.time != 0 && seen == judged_)
        return judgedStroke_;
    judgedStroke_ = judge(event);
    judged_ = seen;
    return judgedStroke_;
}

CKKeyEventDispatch::KeyStroke CKKeyEventDispatch::judge(const QKeyEvent* event)
{
    const uint32_t scanCode = event->nativeScanCode();
    const unsigned long time = event->timestamp();
    if (event->type() == QEvent::KeyRelease) {
        // The first half of a repeat's pair: the keyboard holds the key again already (the
        // server makes both halves at once).
        const bool repeats = event->isAutoRepeat() || keyboardHolds(scanCode);
        lastReleaseScanCode_ = scanCode;
        lastReleaseTime_ = time;
        return repeats ? KeyStroke::Repeat : KeyStroke::Release;
    }
    // The second half of a repeat's pair comes at the very time of the first: a finger never
    // lets go of a key and presses it within the same millisecond.
    if (event->isAutoRepeat() || (time != 0 && scanCode == lastReleaseScanCode_ && time == lastReleaseTime_))
        return KeyStroke::Repeat;
    return KeyStroke::Press;
}

bool CKKeyEventDispatch::keyboardHolds(uint32_t scanCode) const
{
    // A key made up without a scan code (by a test, an input method) is held by no keyboard.
    if (scanCode == 0)
        return false;
    const std::optional<keys::KeysDown> held = keysHeldNow();
    return held && scanCode < held->size() && held->test(scanCode);
}

std::optional<keys::KeysDown> CKKeyEventDispatch::keysHeldNow() const
{
    return keyboardReader_ ? keyboardReader_() : keys::keysDownNow();
}

bool CKKeyEventDispatch::handleWindowEvent(QEvent* event, bool triggersOn)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        return handleKeyEvent(keyEvent, strokeOf(keyEvent), triggersOn);
    }
    case QEvent::FocusOut:
    case QEvent::WindowDeactivate:
        releaseAllKeys();
        keyboardAway_ = true;
        return false;
    case QEvent::FocusIn:
    case QEvent::WindowActivate:
        // Keys pressed while the keyboard was away may have gone up where we did not hear it;
        // a window that never lost the keyboard has missed no release.
        if (std::exchange(keyboardAway_, false))
            releaseKeysNotHeld();
        return false;
    default:
        return false;
    }
}

void CKKeyEventDispatch::clearKeyState()
{
    pressed_.clear();
    judged_ = SeenKey();
    lastReleaseScanCode_ = 0;
    lastReleaseTime_ = 0;
    keyboardAway_ = false;
}

void CKKeyEventDispatch::releasePressedKey(uint16_t keyCode)
{
    const auto node = pressed_.extract(keyCode);
    if (node.empty())
        return;
    for (const ListenerPtr& listener : node.mapped())
        mainthread::postUrgent([listener] { listener->callForReleaseOfPress(); });
}

void CKKeyEventDispatch::releaseAllKeys()
{
    while (!pressed_.empty())
        releasePressedKey(pressed_.begin()->first);
}

void CKKeyEventDispatch::releaseKeysNotHeld()
{
    if (pressed_.empty())
        return;
    const std::optional<keys::KeysDown> held = keysHeldNow();
    std::vector<uint16_t> letGo;
    for (const auto& [keyCode, listeners] : pressed_) {
        const uint32_t scanCode = keys::scanCodeForVirtualKeyCode(keyCode);
        if (!held || scanCode == 0 || scanCode >= held->size() || !held->test(scanCode))
            letGo.push_back(keyCode);
    }
    for (const uint16_t keyCode : letGo)
        releasePressedKey(keyCode);
}

void CKKeyEventDispatch::setKeyboardReader(KeyboardReader reader)
{
    keyboardReader_ = std::move(reader);
}

bool CKKeyEventDispatch::hasHandlersForKey(const QString&, uint16_t keyCode, int32_t eventType) const
{
    const auto& table = tableForType(eventType);
    const auto list = table.find(keyCode);
    return list != table.end() && !list->second.empty();
}

void CKKeyEventDispatch::handleKey(const QString&, uint16_t keyCode, int32_t eventType, double moment)
{
    if (eventType == CKKeyEventListener::kKeyDown) {
        // Pressed already: the key went up where we did not hear it. That release comes first.
        releasePressedKey(keyCode);
        const auto releasers = keyUpTable_.find(keyCode);
        pressed_[keyCode] = releasers != keyUpTable_.end() ? releasers->second : std::vector<ListenerPtr>();
    } else if (isKeyDown(keyCode)) {
        releasePressedKey(keyCode); // to those who heard the press
        return;
    }
    const auto& table = tableForType(eventType);
    const auto list = table.find(keyCode);
    if (list == table.end())
        return;
    for (const ListenerPtr& listener : list->second) {
        mainthread::postUrgent([this, listener, moment] {
            const double before = std::exchange(keyMoment_, moment);
            listener->call();
            keyMoment_ = before;
        });
    }
}

double CKKeyEventDispatch::momentOfKeyBeingCalled() const
{
    return std::isnan(keyMoment_) ? TimeSource::currentTime() : keyMoment_;
}

QString CKKeyEventDispatch::charValueForEvent(const QKeyEvent* event) const
{
    QString characters = event->text();
    // With command or control held the text is a control character; the key's own
    // character is the layout's. Keys that have no character at all (Return, Escape, Tab,
    // Backspace: Qt names them above the character range) have none to find.
    if (!characters.isEmpty() && !characters.at(0).isPrint()) {
        if (event->key() >= Qt::Key_Escape && event->key() != Qt::Key_unknown)
            return {};
        characters = keys::keyPressedWithEvent(event);
    }
    if (characters.isEmpty())
        return {};
    QString character = characters.left(1);
    if (keys::modifierFlags(event->modifiers()) & keys::kShiftKeyMask) {
        const int digit = QStringLiteral("!@#$%^&*").indexOf(character);
        if (digit >= 0)
            character = QString::number(digit + 1);
    }
    return character;
}

QString CKKeyEventDispatch::processString(const QString& key)
{
    return key.left(1).toLower();
}

/*
 * Draws a small key cap and keeps its pressed state in step with one computer key. Setting a
 * character and key code swaps a pair of dispatcher registrations, one for key down and one for
 * key up. Their callbacks end in setPressed(), which emits pressedChanged() on a real change so
 * that the owner can repaint. The stored character and code are also the arguments that remove the
 * registrations, so they may change only while none are held.
 */
#include "app/grid/CKQwertyKeyLayer.h"

#include "platform/ui/ZEPYUpGeometry.h"

#include <QPainter>

#include <cmath>

CKQwertyKeyLayer::CKQwertyKeyLayer(QObject* parent) : QObject(parent) {}

// The registered callbacks hold a bare this, so they have to go before the object does.
CKQwertyKeyLayer::~CKQwertyKeyLayer() { removeKeyListeners(); }

void CKQwertyKeyLayer::setCharacterValue(const QString& character, quint16 keyCode)
{
    // Removal passes the character and code the listeners were added under, so it must come before
    // both fields change.
    removeKeyListeners();
    characterValue_ = character.left(1);
    keyCode_ = keyCode;
    addKeyListeners();
}

void CKQwertyKeyLayer::setPressed(bool pressed)
{
    if (pressed == pressed_)
        return;
    pressed_ = pressed;
    emit pressedChanged(pressed);
}

void CKQwertyKeyLayer::addKeyListeners()
{
    CKKeyEventDispatch& dispatcher = CKKeyEventDispatch::sharedDispatcher();
    keyDownTrigger_ = dispatcher.addListener(this, [this] { keyDown(); }, characterValue_, keyCode_,
                                             CKKeyEventListener::kKeyDown);
    keyUpTrigger_ = dispatcher.addListener(this, [this] { keyUp(); }, characterValue_, keyCode_,
                                           CKKeyEventListener::kKeyUp);
}

void CKQwertyKeyLayer::removeKeyListeners()
{
    CKKeyEventDispatch& dispatcher = CKKeyEventDispatch::sharedDispatcher();
    if (keyDownTrigger_)
        dispatcher.removeListener(keyDownTrigger_, characterValue_, keyCode_, CKKeyEventListener::kKeyDown);
    if (keyUpTrigger_)
        dispatcher.removeListener(keyUpTrigger_, characterValue_, keyCode_, CKKeyEventListener::kKeyUp);
    keyDownTrigger_.reset();
    keyUpTrigger_.reset();
}

QRectF CKQwertyKeyLayer::characterFrame() const
{
    // For a cap 18 high, 18 / 16 = 1.125 rounds to 1: the box runs from -1 to 16, which centres
    // the letter at 7.5 instead of 9.
    const double lowered = std::round(frame_.height() * 0.0625);
    return QRectF(0, -lowered, frame_.width(), frame_.height() - lowered);
}

double CKQwertyKeyLayer::characterFontSize() const
{
    // Nine sixteenths of the shortened height: a cap 18 high gives 17 * 9 / 16 = 9.56, rounded to
    // 10.
    const double lowered = std::round(frame_.height() * 0.0625);
    return std::round((frame_.height() - lowered) * 9 * 0.0625);
}

void CKQwertyKeyLayer::paint(QPainter& painter, double cellHeight) const
{
    if (frame_.isEmpty())
        return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity());
    const QRectF cap = ZEPFlipRect(frame_, cellHeight);
    QLinearGradient face(cap.topLeft(), cap.bottomLeft());
    face.setColorAt(0, pressed_ ? QColor(170, 170, 170) : QColor(252, 252, 252));
    face.setColorAt(1, pressed_ ? QColor(205, 205, 205) : QColor(215, 215, 215));
    painter.setPen(QPen(QColor(120, 120, 120), 0.8));
    painter.setBrush(face);
    painter.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    // QFont takes only pixel sizes above zero, so a very low cap is drawn without its letter.
    if (!characterValue_.isEmpty() && characterFontSize() > 0) {
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(int(characterFontSize()));
        painter.setFont(font);
        const QRectF text = ZEPFlipRect(characterFrame().translated(frame_.topLeft()), cellHeight);
        // The light copy one pixel lower goes first; the dark letter then covers all but its lower
        // edge.
        painter.setPen(QColor(255, 255, 255, 190));
        painter.drawText(text.translated(0, 1), Qt::AlignCenter, characterValue_);
        painter.setPen(QColor::fromRgbF(0.152, 0.152, 0.152));
        painter.drawText(text, Qt::AlignCenter, characterValue_);
    }
    painter.restore();
}

void CKQwertyKeyLayer::clearKey()
{
    removeKeyListeners();
    characterValue_.clear();
    keyCode_ = 0;
    // With the listeners gone no key up can arrive, so a cap cleared while held is released here.
    setPressed(false);
}

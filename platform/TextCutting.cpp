/*
 * Walks UTF-16 text by code point, adding up a cost, and stops before the one that would exceed
 * the room. cut() does this for both public cutters, which differ in the cost they pass: UTF-16
 * units or UTF-8 bytes.
 */
#include "platform/TextCutting.h"

#include <QTextBoundaryFinder>

namespace {

using TextCutting::unitsOfCodePointAt;

qsizetype bytesOfCodePointAt(const QString& text, qsizetype i, qsizetype units)
{
    if (units == 2)
        return 4;
    // For example U+00E9 takes two bytes and U+20AC three; a lone surrogate also falls under
    // three.
    const char16_t unit = text[i].unicode();
    if (unit < 0x80)
        return 1;
    return unit < 0x800 ? 2 : 3;
}

// The longest start of text whose cost (code point by code point) stays within room.
template <typename Cost>
QString cut(const QString& text, qsizetype room, Cost cost)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype spent = 0;
    qsizetype lastGrapheme = 0; // the end of the last whole character that fits
    qsizetype lastCodePoint = 0; // the end of the last code point that fits
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = unitsOfCodePointAt(text, i);
        spent += cost(i, units);
        if (spent > room)
            break;
        i += units;
        lastCodePoint = i;
        graphemes.setPosition(i);
        if (graphemes.isAtBoundary())
            lastGrapheme = i;
    }
    if (lastCodePoint == text.size())
        return text;
    // With room for 2 units, "a", "e" and a combining accent give "a": the end after "e" is no
    // character boundary. Without the "a" and with room for 1, no whole character fits, so the cut
    // falls after "e". If not even one code point fits, the result is empty.
    return text.left(lastGrapheme > 0 ? lastGrapheme : lastCodePoint);
}

} // namespace

namespace TextCutting {

qsizetype unitsOfCodePointAt(const QString& text, qsizetype i)
{
    // The length is tested before the next unit is read, so a high surrogate at the very end
    // counts as 1.
    return QChar::isHighSurrogate(text[i].unicode()) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())
               ? 2
               : 1;
}

QString cutToUnits(const QString& text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    return cut(text, maxUnits, [](qsizetype, qsizetype units) { return units; });
}

QString cutToBytes(const QString& text, qsizetype maxBytes)
{
    return cut(text, maxBytes, [&text](qsizetype i, qsizetype units) { return bytesOfCodePointAt(text, i, units); });
}

qsizetype utf8Length(const QString& text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = unitsOfCodePointAt(text, i);
        bytes += bytesOfCodePointAt(text, i, units);
        i += units;
    }
    return bytes;
}

} // namespace TextCutting

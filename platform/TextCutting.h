#pragma once
// Text cut short without breaking a character: at the end of a whole user-perceived
// character (a letter with its accents, an emoji with its modifiers) where one fits, and
// never inside a code point (a UTF-16 surrogate pair, a UTF-8 sequence) even where a single
// character is longer than the room (a letter under hundreds of combining marks).
//
// Any thread; no state.

#include <QString>

namespace TextCutting {

// The longest start of text that takes at most maxUnits UTF-16 code units; text itself when
// it fits.
QString cutToUnits(const QString& text, qsizetype maxUnits);
// The longest start of text whose UTF-8 form takes at most maxBytes bytes; text itself when
// it fits.
QString cutToBytes(const QString& text, qsizetype maxBytes);
// The bytes of text in UTF-8 (a lone surrogate counts as the three bytes of its stand-in).
qsizetype utf8Length(const QString& text);
// The UTF-16 units of the code point at i: 2 for a surrogate pair, else 1 (a lone surrogate
// counts as a code point of its own).
qsizetype unitsOfCodePointAt(const QString& text, qsizetype i);

} // namespace TextCutting

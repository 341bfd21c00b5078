#pragma once
// The forms the values of the remote mirror keep, whoever sets them (a remote's vote, a board
// document, the preferences file, the interface). Remote messages are binary property lists
// closed by the separator FA DE DE AD, and nothing escapes it: a value whose written form
// held those bytes would cut every message that carries it (the program's own commits and
// complete states), for every remote, for as long as it is stored. So the model refuses such
// values where it takes them, and bounds the others to what they mean:
//  - text (names, uuids, colour keys): at most kMaximumTextLength UTF-16 code units, proper
//    UTF-16 (no lone surrogate), and none of the four code points whose surrogate pair is
//    written xx FA DE DE (U+4EADE, U+8EADE, U+CEADE, U+10EADE): with the checks above, the only
//    text whose UTF-16 form can hold the separator;
//  - a label colour: the name of one (a word of at most kMaximumColorNameLength ASCII
//    letters, such as "red"; the cell draws names it does not know in grey), or "" for none;
//  - a lift behaviour: kKeepPlayingOnLift (0) or kStopOnLift (2);
//  - a real: one whose written form (4 bytes when single precision holds it exactly, else
//    8, big-endian) does not hold the separator.
// Any thread; no state.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace CKMirroredValues {

// The four bytes that end every remote message.
const QByteArray& messageSeparator();
// Whether bytes hold the separator.
bool holdsSeparator(QByteArrayView bytes);

constexpr qsizetype kMaximumTextLength = 255;

// Proper UTF-16 that can never form the separator, of at most kMaximumTextLength units.
bool isTextThatTravels(const QString& text);
// Why text is refused, as a clause a user can be told ("it is longer than 255 characters",
// "it holds the character U+4EADE, which remotes cannot be sent"); empty when it travels.
QString whyTextDoesNotTravel(const QString& text);
// The text a stored value keeps: each code point that cannot travel becomes U+FFFD, and the
// whole is cut at a character boundary to kMaximumTextLength units. Text that travels is
// answered as it is.
QString textThatTravels(const QString& text);

// A board's or a sound's name as typed in a field, checked: refusal says why the model would
// not take it (as whyTextDoesNotTravel; empty when it would), message what the field says
// under it ("This name cannot be taken: ...", else, when the field cut the name to the
// limit, that it was cut; empty for neither).
struct NameCheck {
    QString refusal;
    QString message;
};
NameCheck checkName(const QString& name, bool wasCut = false);

constexpr qsizetype kMaximumColorNameLength = 32;
bool isLabelColor(const QString& name);

constexpr unsigned long long kKeepPlayingOnLift = 0;
constexpr unsigned long long kStopOnLift = 2;
bool isLiftBehavior(unsigned long long behavior);

// The bytes a real is written as in a binary property list (without the marker byte).
QByteArray writtenFormOfReal(double value);
bool isRealThatTravels(double value);
// value itself when it travels, else the nearest real toward zero that does (for values
// this end makes up, such as times of playback, where one step of precision means nothing).
double realThatTravels(double value);

} // namespace CKMirroredValues

#include "clipdeck/CKMirroredValues.h"

#include "platform/TextCutting.h"

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace CKMirroredValues {

const QByteArray& messageSeparator()
{
    static const QByteArray separator("\xFA\xDE\xDE\xAD", 4);
    return separator;
}

bool holdsSeparator(QByteArrayView bytes)
{
    return bytes.contains(messageSeparator());
}

namespace {

using TextCutting::unitsOfCodePointAt;

// The units of the code point at i that cannot travel (a lone surrogate: 1; a pair whose
// written form ends xx FA DE DE: 2), or 0 when it travels.
qsizetype unitsThatCannotTravelAt(const QString& text, qsizetype i)
{
    const char16_t unit = text[i].unicode();
    if (QChar::isLowSurrogate(unit))
        return 1; // a low surrogate without its high one
    if (!QChar::isHighSurrogate(unit))
        return 0;
    if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
        return 1;
    // xx FA followed by DE DE: the separator, with the next unit or marker's AD.
    return (unit & 0xFF) == 0xFA && text[i + 1].unicode() == 0xDEDE ? 2 : 0;
}

} // namespace

bool isTextThatTravels(const QString& text)
{
    if (text.size() > kMaximumTextLength)
        return false;
    for (qsizetype i = 0; i < text.size(); i += unitsOfCodePointAt(text, i)) {
        if (unitsThatCannotTravelAt(text, i) != 0)
            return false;
    }
    return true;
}

QString whyTextDoesNotTravel(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); i += unitsOfCodePointAt(text, i)) {
        const qsizetype units = unitsThatCannotTravelAt(text, i);
        if (units == 1)
            return QStringLiteral("it holds a broken character");
        if (units == 2) {
            const QString code = QString::number(QChar::surrogateToUcs4(text[i], text[i + 1]), 16).toUpper();
            return QStringLiteral("it holds the character U+%1, which remotes cannot be sent").arg(code);
        }
    }
    if (text.size() > kMaximumTextLength)
        return QStringLiteral("it is longer than %1 characters").arg(kMaximumTextLength);
    return {};
}

NameCheck checkName(const QString& name, bool wasCut)
{
    NameCheck check{whyTextDoesNotTravel(name), {}};
    if (!check.refusal.isEmpty())
        check.message = QCoreApplication::translate("CKMirroredValues", "This name cannot be taken: %1.").arg(check.refusal);
    else if (wasCut)
        check.message = QCoreApplication::translate("CKMirroredValues",
                                                    "A name holds at most %1 characters: the rest was left out.")
                            .arg(kMaximumTextLength);
    return check;
}

QString textThatTravels(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = unitsOfCodePointAt(text, i);
        if (unitsThatCannotTravelAt(text, i) != 0)
            kept += QChar::ReplacementCharacter;
        else
            kept += QStringView(text).mid(i, units);
        i += units;
    }
    return TextCutting::cutToUnits(kept, kMaximumTextLength);
}

bool isLabelColor(const QString& name)
{
    if (name.size() > kMaximumColorNameLength)
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    });
}

bool isLiftBehavior(unsigned long long behavior)
{
    return behavior == kKeepPlayingOnLift || behavior == kStopOnLift;
}

QByteArray writtenFormOfReal(double value)
{
    const float single = float(value);
    // NaN never equals itself: it is written in full, as the property-list writer does.
    if (double(single) == value) {
        quint32 bits;
        std::memcpy(&bits, &single, sizeof bits);
        QByteArray bytes(4, Qt::Uninitialized);
        qToBigEndian(bits, bytes.data());
        return bytes;
    }
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(bits, bytes.data());
    return bytes;
}

bool isRealThatTravels(double value)
{
    return !holdsSeparator(writtenFormOfReal(value));
}

double realThatTravels(double value)
{
    while (!isRealThatTravels(value))
        value = std::nextafter(value, 0.0);
    return value;
}

} // namespace CKMirroredValues

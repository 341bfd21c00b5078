#include "clipdeck/CKMirroredValues.h"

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

bool isTextThatTravels(const QString& text)
{
    if (text.size() > kMaximumTextLength)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isLowSurrogate(unit))
            return false; // a low surrogate without its high one
        if (!QChar::isHighSurrogate(unit))
            continue;
        if (i + 1 >= text.size() || !QChar::isLowSurrogate(text[i + 1].unicode()))
            return false;
        // xx FA followed by DE DE: the separator, with the next unit or marker's AD.
        if ((unit & 0xFF) == 0xFA && text[i + 1].unicode() == 0xDEDE)
            return false;
        ++i;
    }
    return true;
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

/*
 * Joins a stem and a tail, cutting only the stem.
 */
#include "platform/FileNameLimit.h"

#include "platform/TextCutting.h"

#include <algorithm>

namespace FileNameLimit {

QString fitted(const QString& stem, const QString& tail, qsizetype reserve)
{
    // With tail ".wav" and reserve 0, 255 - 0 - 4 leaves 251 bytes.
    const qsizetype room = kMaximumBytes - reserve - TextCutting::utf8Length(tail);
    return TextCutting::cutToBytes(stem, std::max<qsizetype>(room, 0)) + tail;
}

} // namespace FileNameLimit

#include "platform/FileNameLimit.h"

#include "platform/TextCutting.h"

#include <algorithm>

namespace FileNameLimit {

bool fits(const QString& name, qsizetype reserve)
{
    return TextCutting::utf8Length(name) + reserve <= kMaximumBytes;
}

QString fitted(const QString& stem, const QString& tail, qsizetype reserve)
{
    const qsizetype room = kMaximumBytes - reserve - TextCutting::utf8Length(tail);
    return TextCutting::cutToBytes(stem, std::max<qsizetype>(room, 0)) + tail;
}

} // namespace FileNameLimit

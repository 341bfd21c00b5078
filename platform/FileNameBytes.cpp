#include "platform/FileNameBytes.h"

#include <QDir>

namespace FileNameBytes {
namespace {

constexpr char16_t kFirstKept = 0xDC80;
constexpr char16_t kLastKept = 0xDCFF;

// A byte kept by decode(): a low surrogate of that range without a high one before it.
bool isKeptByte(const QString& name, qsizetype at)
{
    const char16_t unit = name.at(at).unicode();
    return unit >= kFirstKept && unit <= kLastKept && (at == 0 || !name.at(at - 1).isHighSurrogate());
}

// The length of the UTF-8 sequence whose first byte is lead; 0 for no lead byte.
qsizetype sequenceLength(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

} // namespace

QString decode(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes.at(at));
        if (lead < 0x80) {
            name += QChar(lead);
            ++at;
            continue;
        }
        const qsizetype length = sequenceLength(lead);
        bool whole = length > 0 && at + length <= bytes.size();
        for (qsizetype next = 1; whole && next < length; ++next)
            whole = (static_cast<unsigned char>(bytes.at(at + next)) & 0xC0) == 0x80;
        if (whole) {
            // What the lead and continuation bytes allow may still be an overlong form or a
            // surrogate's: only what comes back as the same bytes is UTF-8.
            const QByteArray sequence = bytes.mid(at, length);
            const QString decoded = QString::fromUtf8(sequence);
            if (decoded.toUtf8() == sequence && !decoded.contains(QChar::ReplacementCharacter)) {
                name += decoded;
                at += length;
                continue;
            }
        }
        name += QChar(char16_t(0xDC00 + lead));
        ++at;
    }
    return name;
}

QByteArray encode(const QString& name)
{
    QByteArray bytes;
    qsizetype from = 0;
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (!isKeptByte(name, at))
            continue;
        bytes += QStringView(name).mid(from, at - from).toUtf8();
        bytes += char(name.at(at).unicode() - 0xDC00);
        from = at + 1;
    }
    return bytes + QStringView(name).mid(from).toUtf8();
}

bool isUTF8(const QString& name)
{
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (isKeptByte(name, at))
            return false;
    }
    return true;
}

QString shown(const QString& name)
{
    QString text;
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (isKeptByte(name, at))
            text += QStringLiteral("\\x") + QString::number(name.at(at).unicode() - 0xDC00, 16).toUpper();
        else
            text += name.at(at);
    }
    return text;
}

QString absolutePath(const QString& path)
{
    return QDir::cleanPath(path.startsWith(u'/') ? path : QDir::currentPath() + u'/' + path);
}

} // namespace FileNameBytes

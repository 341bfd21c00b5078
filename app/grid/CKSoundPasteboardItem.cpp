/*
 * Writes a dragged sound's board and cell index as two decimal numbers under one MIME type and
 * reads them back strictly.
 */
#include "app/grid/CKSoundPasteboardItem.h"

#include <QMimeData>
#include <QRegularExpression>

CKSoundPasteboardItem CKSoundPasteboardItem::fromString(const QString& text)
{
    // Nine digits at most always fit a qint64, and no sign is accepted, so "-1 3" yields the
    // invalid item.
    static const QRegularExpression shape(QStringLiteral("^\\s*(\\d{1,9})\\s+(\\d{1,9})\\s*$"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toLongLong(), match.captured(2).toLongLong()};
}

CKSoundPasteboardItem CKSoundPasteboardItem::fromMimeData(const QMimeData* data)
{
    if (!data || !data->hasFormat(Type))
        return {};
    return fromString(QString::fromUtf8(data->data(Type)));
}

QString CKSoundPasteboardItem::toString() const { return QStringLiteral("%1 %2").arg(clipdeckIndex).arg(cellIndex); }

void CKSoundPasteboardItem::writeToMimeData(QMimeData* data) const { data->setData(Type, toString().toUtf8()); }

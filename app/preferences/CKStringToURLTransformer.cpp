/*
 * Converts by the type the variant holds, passing on a value already of the wanted type and
 * answering an invalid QVariant for other types.
 */
#include "app/preferences/CKStringToURLTransformer.h"

#include <QUrl>

QMetaType CKStringToURLTransformer::transformedValueClass() const { return QMetaType::fromType<QUrl>(); }

QVariant CKStringToURLTransformer::transformedValue(const QVariant& value) const
{
    if (value.typeId() == QMetaType::QUrl)
        return value;
    if (value.typeId() == QMetaType::QString) {
        // Strict parsing refuses a malformed address, such as one with a stray "%zz", where the
        // tolerant default would repair it.
        const QUrl url(value.toString(), QUrl::StrictMode);
        return url.isValid() ? QVariant(url) : QVariant();
    }
    return QVariant();
}

QVariant CKStringToURLTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (value.typeId() == QMetaType::QString)
        return value;
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl().toString();
    return QVariant();
}

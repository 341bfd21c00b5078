/*
 * Converts between fractions and percentage text, and registers a shared whole-percent instance
 * for lookup by name.
 */
#include "app/shell/CKPercentageTransformer.h"

#include <QRegularExpression>

#include <memory>

void CKPercentageTransformer::initialize()
{
    // The static's initializer runs on the first call only, so later calls register nothing.
    static const bool registered = [] {
        ValueTransformer::setValueTransformer(std::make_shared<CKPercentageTransformer>(0), NoPrecisionName);
        return true;
    }();
    (void)registered;
}

QVariant CKPercentageTransformer::transformedValue(const QVariant& value) const
{
    bool isNumber = false;
    const double fraction = value.toDouble(&isNumber);
    if (!isNumber)
        return QVariant();
    // Rounding loses digits: with precision 0, 0.256 shows as "26%", which reads back as 0.26.
    return QString::number(fraction * 100.0, 'f', int(precision_)) + QLatin1Char('%');
}

QVariant CKPercentageTransformer::reverseTransformedValue(const QVariant& value) const
{
    // Reading stops at the first character that cannot continue the number (the sign).
    static const QRegularExpression leadingNumber(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?)"));
    // Trimming comes first because the pattern is anchored at the start: " 12.5 %" matches "12.5"
    // and gives 0.125.
    const QRegularExpressionMatch match = leadingNumber.match(value.toString().trimmed());
    if (!match.hasMatch())
        return QVariant();
    return match.captured(0).toDouble() / 100.0;
}

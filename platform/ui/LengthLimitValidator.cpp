#include "platform/ui/LengthLimitValidator.h"

#include "platform/TextCutting.h"

#include <algorithm>

LengthLimitValidator::LengthLimitValidator(qsizetype maximumUnits, QObject* parent)
    : QValidator(parent), maximumUnits_(maximumUnits)
{
}

QValidator::State LengthLimitValidator::validate(QString& input, int& position) const
{
    if (input.size() <= maximumUnits_)
        return Acceptable;
    input = TextCutting::cutToUnits(input, maximumUnits_);
    position = std::min(position, int(input.size()));
    emit textCut();
    return Acceptable;
}

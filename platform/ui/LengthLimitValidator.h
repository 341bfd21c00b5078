#pragma once
// Keeps a text field within a number of UTF-16 code units (the unit the model's names are
// limited in): what is typed or pasted past the limit is cut at a character boundary
// (TextCutting), where a field's own maximum length could cut inside a character. It tells
// when it cut, so that the field's owner can say so beside the field.
//
// Main thread only, as its field.

#include <QValidator>

class LengthLimitValidator : public QValidator {
    Q_OBJECT
public:
    LengthLimitValidator(qsizetype maximumUnits, QObject* parent);

    qsizetype maximumUnits() const { return maximumUnits_; }

    // Acceptable, with input cut to the limit when it was past it.
    State validate(QString& input, int& position) const override;

signals:
    // A text past the limit was cut.
    void textCut() const;

private:
    qsizetype maximumUnits_;
};

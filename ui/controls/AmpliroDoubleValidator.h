// The validator of the size and resolution fields: it blocks no key. What
// is typed stays in the field as typed, whatever its size, its decimals or
// its characters, so that the field's owner can take it or refuse it as a
// whole with a reason once the entry ends, instead of dropping the keys
// that made it no number or took it out of range.
#pragma once

#include <QDoubleValidator>

class AmpliroDoubleValidator : public QDoubleValidator
{
    Q_OBJECT

public:
    // Reads numbers in the C locale, as the fields show them.
    AmpliroDoubleValidator(double bottom, double top, int decimals, QObject *parent = nullptr);

    // Digits with at most one full stop are Acceptable when the number lies
    // in [bottom, top] with at most the given decimals. Every other text is
    // Intermediate, never Invalid: "", ".", a number out of range or with
    // too many decimals, and signs, exponents, commas, letters or spaces
    // are entries that the field's owner refuses when they end.
    State validate(QString &input, int &pos) const override;

    // The decimals of a text of digits and at most one full stop.
    static int decimalsOf(const QString &input);
};

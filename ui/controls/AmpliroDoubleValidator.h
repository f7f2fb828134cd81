// The validator of the size and resolution fields: a number is typed in
// full, whatever its size or its decimals, so that the field can refuse it
// as a whole with a reason instead of dropping the keys that took it out of
// range.
#pragma once

#include <QDoubleValidator>

class AmpliroDoubleValidator : public QDoubleValidator
{
    Q_OBJECT

public:
    // Reads numbers in the C locale, as the fields show them.
    AmpliroDoubleValidator(double bottom, double top, int decimals, QObject *parent = nullptr);

    // Digits with at most one full stop are Acceptable when the number lies
    // in [bottom, top] with at most the given decimals, and Intermediate
    // otherwise ("", "." and a number out of range or with too many
    // decimals: an entry the field's owner refuses when it ends). Anything
    // else (signs, exponents, letters, a second full stop) is Invalid.
    State validate(QString &input, int &pos) const override;

    // The decimals of a text of digits and at most one full stop.
    static int decimalsOf(const QString &input);
};

// The validator of the size fields in units with decimals: typing never
// passes through a value out of range or with too many decimals.
#pragma once

#include <QDoubleValidator>

class AmpliroDoubleValidator : public QDoubleValidator
{
    Q_OBJECT

public:
    // Reads numbers in the C locale, as the fields show them.
    AmpliroDoubleValidator(double bottom, double top, int decimals, QObject *parent = nullptr);

    // "" and "." are Intermediate (an edit in progress); any other text is
    // Acceptable when QDoubleValidator accepts it, else Invalid.
    State validate(QString &input, int &pos) const override;
};

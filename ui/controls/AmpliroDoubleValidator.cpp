// Size field validator.
#include "ui/controls/AmpliroDoubleValidator.h"

AmpliroDoubleValidator::AmpliroDoubleValidator(double bottom, double top, int decimals,
                                               QObject *parent)
    : QDoubleValidator(bottom, top, decimals, parent)
{
    setLocale(QLocale::c());
    // "1e9" is no size a field shows.
    setNotation(StandardNotation);
}

QValidator::State AmpliroDoubleValidator::validate(QString &input, int &pos) const
{
    if (input.isEmpty() || input == QLatin1String("."))
        return Intermediate;
    return QDoubleValidator::validate(input, pos) == Acceptable ? Acceptable : Invalid;
}

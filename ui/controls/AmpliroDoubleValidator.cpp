// Size field validator.
#include "ui/controls/AmpliroDoubleValidator.h"

#include <QLocale>

namespace {

// Judges a field's text in three steps: isNumberText lets only digits and one full stop through,
// the C locale turns the text into a number, and the decimals and the range are compared last.
bool isNumberText(const QString &input)
{
    int stops = 0;
    for (const QChar c : input) {
        if (c == QLatin1Char('.'))
            ++stops;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return stops <= 1;
}

} // namespace

AmpliroDoubleValidator::AmpliroDoubleValidator(double bottom, double top, int decimals,
                                               QObject *parent)
    : QDoubleValidator(bottom, top, decimals, parent)
{
    setLocale(QLocale::c());
    // "1e9" is no size a field shows (validate reads only digits and a
    // full stop in any case).
    setNotation(StandardNotation);
}

int AmpliroDoubleValidator::decimalsOf(const QString &input)
{
    const int stop = input.indexOf(QLatin1Char('.'));
    // "12.50" has its stop at index 2 of 5 characters, so 5 - 2 - 1 = 2 decimals: trailing zeros
    // count.
    return stop < 0 ? 0 : input.size() - stop - 1;
}

QValidator::State AmpliroDoubleValidator::validate(QString &input, int &) const
{
    if (!isNumberText(input))
        return Intermediate;
    bool ok = false;
    const double value = QLocale::c().toDouble(input, &ok);
    if (!ok || decimalsOf(input) > decimals() || value < bottom() || value > top())
        return Intermediate;
    return Acceptable;
}

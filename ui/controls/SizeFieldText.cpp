// Numbers in the size view's fields and messages.
#include "ui/controls/SizeFieldText.h"

#include "ui/controls/ImageSize.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace SizeFieldText {

int decimalsFor(int unit)
{
    switch (unit) {
    case ImageSize::Pixels:
        return 0;
    case ImageSize::Percent:
    case ImageSize::Millimetres:
    case ImageSize::Points:
        return 1;
    default:
        return 2;
    }
}

double readNumber(const QString &text)
{
    bool ok = false;
    // The C locale makes the full stop the decimal point whatever the user's language.
    const double value = QLocale::c().toDouble(text, &ok);
    if (ok)
        return value;
    // "" and "." give 0. Digits beyond a double's range give infinity, which keptExactly always
    // turns down.
    return holdsNumber(text) ? std::numeric_limits<double>::infinity() : 0.0;
}

QString numberText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // Zeros go only after a decimal point: "12.50" becomes "12.5" and "12.00" becomes "12", but
    // "100" stays.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
}

double roundedDown(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // The small addition absorbs binary error: 0.29 * 100 comes out just under 29 and would
    // otherwise round down to 0.28.
    return std::floor(value * scale + 1e-9) / scale;
}

double roundedUp(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    // Likewise, 1.1 * 100 comes out just above 110 and would otherwise give 1.11.
    return std::ceil(value * scale - 1e-9) / scale;
}

bool holdsNumber(const QString &text)
{
    for (const QChar c : text)
        if (c.isDigit())
            return true;
    return false;
}

bool keptExactly(double shown, double typed)
{
    // The tolerance grows with the number: 1e-9 up to 1, 1e-6 at 1000. Infinity needs its own
    // test, since its tolerance would be infinite too.
    return std::isfinite(typed) && std::abs(shown - typed) <= 1e-9 * std::max(1.0, std::abs(typed));
}

Form formOf(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return Form::NoDigits;
    const QChar first = text.front();
    // The minus sign of typesetting too.
    if (first == QLatin1Char('-') || first == QLatin1Char('+') || first == QChar(0x2212))
        return Form::Sign;
    if (text.contains(QLatin1Char(',')))
        return Form::Comma;
    // Tested before letters, as "e" is one. The exponent's digits may be absent, so "1e" counts
    // too.
    static const QRegularExpression exponent(QStringLiteral("^([0-9]+\\.?[0-9]*|\\.[0-9]+)[eE][-+]?[0-9]*$"));
    if (exponent.match(text).hasMatch())
        return Form::Exponent;
    // The whole text is scanned before deciding, so "5 px" is Letters although its space comes
    // first.
    int stops = 0;
    bool letters = false, spaces = false, others = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('.'))
            ++stops;
        else if (c.isLetter())
            letters = true;
        else if (c.isSpace())
            spaces = true;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            others = true;
    }
    if (letters)
        return Form::Letters;
    if (spaces)
        return Form::InnerSpaces;
    if (others)
        return Form::OtherCharacters;
    if (stops > 1)
        return Form::FullStops;
    // Only a lone "." gets this far without a digit.
    if (!holdsNumber(text))
        return Form::NoDigits;
    return Form::Number;
}

} // namespace SizeFieldText

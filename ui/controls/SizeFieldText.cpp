// Numbers in the size view's fields and messages.
#include "ui/controls/SizeFieldText.h"

#include "ui/controls/ImageSize.h"

#include <QLocale>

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
    const double value = QLocale::c().toDouble(text, &ok);
    if (ok)
        return value;
    for (const QChar c : text)
        if (c.isDigit())
            return std::numeric_limits<double>::infinity();
    return 0.0;
}

QString numberText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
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
    return std::floor(value * scale + 1e-9) / scale;
}

double roundedUp(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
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
    return std::isfinite(typed) && std::abs(shown - typed) <= 1e-9 * std::max(1.0, std::abs(typed));
}

} // namespace SizeFieldText

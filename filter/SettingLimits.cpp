// The values a setting may bring, and why one cannot be used.
#include "filter/SettingLimits.h"

#include "filter/OutputSizeRule.h"
#include "filter/ParameterRegistry.h"
#include "params/FilterParameters.h"
#include "params/ParameterKeys.h"
#include "platform/FileNameCodec.h"

#include <QTextBoundaryFinder>
#include <QVariant>

#include <cmath>

namespace {

namespace K = ParameterKey;
namespace L = SettingLimits;

// The value as a message quotes it: its text, or its type where it has no
// text (a map).
QString quoted(const QVariant &value)
{
    const QString text = value.toString();
    return QStringLiteral("'%1'").arg(text.isEmpty() && value.isValid() ? QString::fromLatin1(value.typeName())
                                                                         : shownText(text));
}

// A limit as a message writes it: at most one decimal (as the percent
// field shows them), rounded toward the inside of the range, trailing
// zeros dropped.
QString limitText(double value, bool roundUp)
{
    const double tenths = roundUp ? std::ceil(value * 10 - 1e-9) : std::floor(value * 10 + 1e-9);
    QString text = QString::number(tenths / 10, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

// A value read from a file is quoted on one line and at most this long: a
// file may hold a text (or an element's content) of any length.
constexpr int ShownValueCharacters = 100;

} // namespace

QString shownSettingText(const QString &text)
{
    int end = text.indexOf(QLatin1Char('\n'));
    if (end < 0 && text.size() <= ShownValueCharacters)
        return shownText(text);
    if (end < 0 || end >= ShownValueCharacters)
        end = ShownValueCharacters - 1;
    // Never between the halves of a character or a letter and its accents.
    const QString head = text.left(end + 16);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head);
    characters.setPosition(end);
    const int cut = characters.isAtBoundary() ? end : qMax(0, characters.toPreviousBoundary());
    return shownText(text.left(cut)) + QChar(0x2026);
}

QString settingValueProblem(int key, const QVariant &value)
{
    const bool side = key == K::Width || key == K::Height;
    const bool percent = key == K::WidthPercentage || key == K::HeightPercentage;
    const bool resolution = key == K::ResizedResolution;
    if (!side && !percent && !resolution)
        return parameterValueProblem(key, value);
    bool ok = false;
    const double v = value.toDouble(&ok);
    const QString shown = QStringLiteral("%1 is %2").arg(parameterKeyText(key), quoted(value));
    if (!ok || !std::isfinite(v))
        return shown + QStringLiteral(", not a number");
    if (side && v != -1.0 && !(v >= L::minimumSide && v <= L::maximumSide))
        return shown + QStringLiteral(", not a size from %1 to %2 pixels (or -1 for the photo's own)")
                           .arg(L::minimumSide)
                           .arg(L::maximumSide);
    if (percent && !(v > 0.0))
        return shown + QStringLiteral(", not a size above 0 percent");
    // The field takes 4800 in either unit: per centimetre that is the most
    // per inch.
    if (resolution && !(v >= L::minimumResolution && v <= L::maximumResolution * L::centimetresPerInch))
        return shown + QStringLiteral(", not a resolution from %1 pixel/inch to %2 pixels/cm (%3 pixels/inch)")
                           .arg(L::minimumResolution)
                           .arg(L::maximumResolution)
                           .arg(L::maximumResolution * L::centimetresPerInch);
    return parameterValueProblem(key, value);
}

QString settingProblem(const FilterParameters &setting, const QList<QPair<int, QString>> &passedOver)
{
    if (!passedOver.isEmpty()) {
        const int key = passedOver.first().first;
        const QString &text = passedOver.first().second;
        // A number that is no whole one, for a key of whole numbers: named
        // with the key's range where it has one.
        bool number = false;
        const double value = text.toDouble(&number);
        const QString shown = shownSettingText(text);
        if (number && std::isfinite(value) && shown == text) {
            const QString problem = settingValueProblem(key, text);
            if (!problem.isEmpty())
                return problem;
        }
        QString kind;
        switch (parameterType(key)) {
        case ParameterTypeInt:
            kind = QStringLiteral("a whole number");
            break;
        case ParameterTypeBool:
            kind = QStringLiteral("true or false");
            break;
        case ParameterTypeString:
            kind = QStringLiteral("plain text");
            break;
        default:
            kind = QStringLiteral("a number");
            break;
        }
        return QStringLiteral("%1 is '%2', not %3").arg(parameterKeyText(key), shown, kind);
    }
    const auto &values = setting.values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString problem = settingValueProblem(it.key(), it.value());
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString settingSizeProblem(const FilterParameters &setting, const FilterParameters &fallback, const QSize &photo)
{
    if (photo.width() < 1 || photo.height() < 1)
        return QString();
    SizeGiven given;
    if (!OutputSizeRule::sizeGivenBy(setting, fallback, given) || given.kind != SizeGiven::Percent)
        return QString();
    struct Side
    {
        int key;
        double percent;
        int own;
        const char *name;
    };
    const Side sides[] = {{K::WidthPercentage, given.width, photo.width(), "width"},
                          {K::HeightPercentage, given.height, photo.height(), "height"}};
    for (const Side &s : sides) {
        const double pixels = s.own * s.percent / 100.0;
        if (pixels >= L::minimumSide && pixels <= L::maximumSide)
            continue;
        // A value the setting lacks came from the fallback: named all the
        // same, as the percentage that would be used.
        const QVariant value = setting.contains(s.key) ? setting.value(s.key) : QVariant(s.percent);
        return QStringLiteral("%1 is %2, not a percentage from %3 to %4, which give this photo's %5 of %6 "
                              "pixels a side of %7 to %8 pixels")
            .arg(parameterKeyText(s.key), quoted(value), limitText(L::minimumSide / s.own * 100.0, true),
                 limitText(L::maximumSide / s.own * 100.0, false), QString::fromLatin1(s.name))
            .arg(s.own)
            .arg(L::minimumSide)
            .arg(L::maximumSide);
    }
    return QString();
}

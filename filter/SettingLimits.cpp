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

// A value read from a file is quoted at most this long as spelt: a file
// may hold a text (or an element's content) of any length.
constexpr int ShownValueCharacters = 100;

} // namespace

QString shownSettingText(const QString &text)
{
    // Each character of the text is spelt as one character or more: what
    // lies past this many is cut in any case. The rest gives the boundary
    // rules the characters that follow a cut.
    const QString head = text.left(ShownValueCharacters + 16);
    const QString whole = shownText(head);
    if (head.size() == text.size() && whole.size() <= ShownValueCharacters)
        return whole;
    // Whole characters as the user sees them (a letter with its accents),
    // each with all of its escapes, while they leave room for the "…".
    QString shown;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, head);
    for (int from = 0, to = characters.toNextBoundary(); to > from; from = to, to = characters.toNextBoundary()) {
        const QString piece = shownText(head.mid(from, to - from));
        if (shown.size() + piece.size() < ShownValueCharacters) {
            shown += piece;
            continue;
        }
        // One such character longer than the whole room (a letter under
        // a hundred accents) is cut between its code points instead.
        if (shown.isEmpty()) {
            for (int i = from; i < to; ++i) {
                const int size = QChar::isHighSurrogate(head.at(i).unicode()) && i + 1 < to ? 2 : 1;
                const QString point = shownText(head.mid(i, size));
                if (shown.size() + point.size() >= ShownValueCharacters)
                    break;
                shown += point;
                i += size - 1;
            }
        }
        break;
    }
    return shown + QChar(0x2026);
}

QString quotedSettingValue(const QVariant &value, const QString &written)
{
    if (!written.isNull())
        return QStringLiteral("'%1'").arg(shownSettingText(written));
    const QString text = value.toString();
    return QStringLiteral("'%1'").arg(text.isEmpty() && value.isValid() && value.userType() != QMetaType::QString
                                          ? QString::fromLatin1(value.typeName())
                                          : shownSettingText(text));
}

QString settingValueProblem(int key, const QVariant &value, const QString &written)
{
    const bool side = key == K::Width || key == K::Height;
    const bool percent = key == K::WidthPercentage || key == K::HeightPercentage;
    const bool resolution = key == K::ResizedResolution;
    if (!side && !percent && !resolution)
        return parameterValueProblem(key, value, written);
    bool ok = false;
    const double v = value.toDouble(&ok);
    const QString shown = QStringLiteral("%1 is %2").arg(parameterKeyText(key), quotedSettingValue(value, written));
    if (!ok || !std::isfinite(v))
        return shown + QStringLiteral(", not a number");
    if (side && v != -1.0 && !(v >= L::minimumSide && v <= L::maximumSide))
        return shown + QStringLiteral(", not a size from %1 to %2 pixels (or -1 for the photo's own)")
                           .arg(L::minimumSide)
                           .arg(L::maximumSide);
    if (percent && !(v > 0.0))
        return shown + QStringLiteral(", not a size above 0 percent");
    if (resolution && !(v >= L::minimumResolution && v <= L::maximumResolution))
        return shown + QStringLiteral(", not a resolution from %1 pixel/inch to %2 pixels/cm (%3 pixels/inch)")
                           .arg(L::minimumResolution)
                           .arg(L::maximumResolutionPerCentimetre)
                           .arg(L::maximumResolution);
    return parameterValueProblem(key, value, written);
}

QString settingProblem(const FilterParameters &setting, const SettingValueTexts &texts)
{
    if (!texts.passedOver.isEmpty()) {
        const int key = texts.passedOver.first().first;
        const QString &text = texts.passedOver.first().second;
        // A number that is no whole one, for a key of whole numbers: named
        // with the key's range where it has one.
        bool number = false;
        const double value = text.toDouble(&number);
        if (number && std::isfinite(value)) {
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
        return QStringLiteral("%1 is %2, not %3").arg(parameterKeyText(key), quotedSettingValue(text), kind);
    }
    const auto &values = setting.values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QString problem = settingValueProblem(it.key(), it.value(), texts.read.value(it.key()));
        if (!problem.isEmpty())
            return problem;
    }
    return QString();
}

QString settingSizeProblem(const FilterParameters &setting, const FilterParameters &fallback, const QSize &photo,
                           const QMap<int, QString> &written)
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
        // same, as the percentage that would be used. One it holds is
        // quoted as written, unless that text no longer reads as it.
        const bool own = setting.contains(s.key);
        const QVariant value = own ? setting.value(s.key) : QVariant(s.percent);
        QString text = own ? written.value(s.key) : QString();
        if (!text.isNull() && QVariant(text).toDouble() != value.toDouble())
            text = QString();
        return QStringLiteral("%1 is %2, not a percentage from %3 to %4, which give this photo's %5 of %6 "
                              "pixels a side of %7 to %8 pixels")
            .arg(parameterKeyText(s.key), quotedSettingValue(value, text), limitText(L::minimumSide / s.own * 100.0, true),
                 limitText(L::maximumSide / s.own * 100.0, false), QString::fromLatin1(s.name))
            .arg(s.own)
            .arg(L::minimumSide)
            .arg(L::maximumSide);
    }
    return QString();
}

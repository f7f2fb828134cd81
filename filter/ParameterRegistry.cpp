// The program-wide parameter registry and flag table.
#include "filter/ParameterRegistry.h"

#include "filter/SettingLimits.h"
#include "params/ParameterKeys.h"

#include <cmath>

namespace {

// Function-local statics: usable from any static initialiser, destroyed at exit.
QMap<int, ParameterDefinition> &registry()
{
    static QMap<int, ParameterDefinition> table;
    return table;
}

QMultiMap<int, int> &flags()
{
    static QMultiMap<int, int> table;
    return table;
}

QMap<int, ParameterRange> &ranges()
{
    static QMap<int, ParameterRange> table;
    return table;
}

} // namespace

const QMap<int, ParameterDefinition> &parameterRegistry()
{
    return registry();
}

const QMultiMap<int, int> &parameterFlags()
{
    return flags();
}

void registerParameter(int key, int type, const QVariant &defaultValue, const QString &displayName)
{
    ParameterDefinition definition;
    definition.type = type;
    definition.defaultValue = defaultValue;
    definition.displayName = displayName;
    auto &table = registry();
    const auto it = table.constFind(key);
    if (it != table.cend() && *it == definition)
        return;
    table.insert(key, definition);
}

void addParameterFlag(int key, int flagCode)
{
    auto &table = flags();
    if (!table.contains(key, flagCode))
        table.insert(key, flagCode);
}

int parameterType(int key)
{
    const auto &table = registry();
    const auto it = table.constFind(key);
    return it == table.cend() ? int(ParameterTypeNone) : it->type;
}

QString parameterDisplayName(int key)
{
    const auto &table = registry();
    const auto it = table.constFind(key);
    return it == table.cend() ? QString() : it->displayName;
}

QList<int> parameterFlagCodes(int key)
{
    return flags().values(key);
}

bool isSaveableParameter(int key, int modeFlag)
{
    const auto &table = flags();
    return !table.contains(key, modeFlag) && !table.contains(key, DoNotSaveFlag);
}

void registerParameterRange(int key, double minimum, double maximum)
{
    ranges().insert(key, ParameterRange{minimum, maximum});
}

bool parameterRange(int key, ParameterRange *range)
{
    const auto &table = ranges();
    const auto it = table.constFind(key);
    if (it == table.cend())
        return false;
    if (range)
        *range = *it;
    return true;
}

QString parameterKeyText(int key)
{
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int c = (key >> shift) & 0xFF;
        text += c >= 0x20 && c < 0x7F ? QChar(c) : QChar(u'?');
    }
    text = QLatin1Char('\'') + text + QLatin1Char('\'');
    const QString name = parameterDisplayName(key);
    return name.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, name);
}

QString parameterValueProblem(int key, const QVariant &value, const QString &written)
{
    ParameterRange range;
    if (!parameterRange(key, &range))
        return QString();
    bool ok = false;
    const double v = value.toDouble(&ok);
    const QString shown = quotedSettingValue(value, written);
    if (!ok || !std::isfinite(v))
        return QStringLiteral("%1 is %2, not a number").arg(parameterKeyText(key), shown);
    const bool whole = parameterType(key) == ParameterTypeInt;
    if (v < range.minimum || v > range.maximum || (whole && v != std::floor(v))) {
        // In one pass, so that no text put in is read for placeholders.
        const auto number = [](double bound) { return QStringLiteral("%1").arg(bound); };
        return QStringLiteral("%1 is %2, not %3 from %4 to %5")
            .arg(parameterKeyText(key), shown, whole ? QStringLiteral("a whole number") : QStringLiteral("a value"),
                 number(range.minimum), number(range.maximum));
    }
    return QString();
}

// The program-wide parameter registry and flag table.
#include "filter/ParameterRegistry.h"

#include "params/ParameterKeys.h"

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

// The program-wide parameter registry: value type, default and display name
// of every registered key, and the flag codes that mark keys.
#pragma once

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QVariant>

// Variant type numbers used by the registry.
enum ParameterType {
    ParameterTypeNone = 0, // the key is not registered
    ParameterTypeBool = QMetaType::Bool,
    ParameterTypeInt = QMetaType::Int,
    ParameterTypeDouble = QMetaType::Double,
    ParameterTypeMap = QMetaType::QVariantMap,
    ParameterTypeString = QMetaType::QString
};

struct ParameterDefinition
{
    int type = ParameterTypeNone;
    QVariant defaultValue;
    QString displayName; // English, for people reading setting files; never translated

    bool operator==(const ParameterDefinition &o) const
    {
        return type == o.type && defaultValue == o.defaultValue && displayName == o.displayName;
    }
    bool operator!=(const ParameterDefinition &o) const { return !(*this == o); }
};

// Both tables are filled by the first filter created and only read afterwards:
// registering again an equal definition or a flag a key already carries
// writes nothing, so creating more filters (one per rendered image) neither
// grows the tables nor disturbs readers. Not thread-safe while they change.
const QMap<int, ParameterDefinition> &parameterRegistry();
const QMultiMap<int, int> &parameterFlags();

// Replaces an existing definition of the key. The default is not checked
// against the type.
void registerParameter(int key, int type, const QVariant &defaultValue, const QString &displayName);
// Adds the flag code to the key unless the key carries it already.
void addParameterFlag(int key, int flagCode);

// 0 for a key that is not registered.
int parameterType(int key);
// Empty for a key that is not registered.
QString parameterDisplayName(int key);
// Every flag code of the key; empty for a key without flags.
QList<int> parameterFlagCodes(int key);
// False when the key carries modeFlag or the do-not-save flag.
bool isSaveableParameter(int key, int modeFlag);

// The values a numeric parameter may take, where the program limits them
// (its controls offer no others, and the render is made for no others).
struct ParameterRange
{
    double minimum = 0.0;
    double maximum = 0.0;
};
// Replaces an existing range of the key.
void registerParameterRange(int key, double minimum, double maximum);
// False for a key without a range.
bool parameterRange(int key, ParameterRange *range);

// The four characters of a key in quotes, and its display name when it is
// registered: "'SSha' (Sharpen Amount)".
QString parameterKeyText(int key);
// Why value cannot be the value of key; empty when it can. A key with a
// range takes a finite number within it (a whole number for an int key),
// also when the value is held as text; keys without a range take anything.
// The message quotes the value as quotedSettingValue(value, written) does:
// written, its text as it was written, where that is not null.
QString parameterValueProblem(int key, const QVariant &value, const QString &written = QString());

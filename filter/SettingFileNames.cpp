// Setting file names.
#include "filter/SettingFileNames.h"

#include <QCoreApplication>

QString sizePresetsFolderName()
{
    return QStringLiteral("Size-Presets");
}

QString FactoryDefaultSettingName()
{
    return QCoreApplication::translate("Filter", "Factory Default");
}

QString FactoryDefaultSettingCategory()
{
    return QString();
}

QString settingFileName(const QString &category, const QString &name)
{
    const QString trimmed = name.trimmed();
    QString fileName = category.isEmpty() ? trimmed + QStringLiteral(".f1s")
                                          : category + QStringLiteral("__") + trimmed + QStringLiteral(".f1s");
    // Order matters only in that no replacement holds a character replaced later.
    static const struct
    {
        const char *from;
        const char *to;
    } replacements[] = {
        {"\\", "-1-"}, {":", "-2-"}, {"<", "-3-"}, {">", "-4-"},  {"/", "-5-"},  {"|", "-6-"},
        {"\"", "-7-"}, {"*", "-8-"}, {"?", "-9-"}, {"'", "-10-"}, {"  ", "_"},
    };
    for (const auto &r : replacements)
        fileName.replace(QLatin1String(r.from), QLatin1String(r.to));
    return fileName;
}

QString settingFilePath(const QString &category, const QString &name, const QString &root,
                        const QString &subfolder)
{
    if (root.isEmpty())
        return QString();
    return root + QLatin1Char('/') + subfolder + QLatin1Char('/') + settingFileName(category, name);
}

// How setting files are named and where below a settings root they lie.
#pragma once

#include <QString>

// The subfolder of a settings root that holds the size presets.
QString sizePresetsFolderName();

// The translated "Factory Default": the name, without a category, of the
// neutral factory setting that the window loads first and the import builds
// its settings on.
QString FactoryDefaultSettingName();
// The neutral factory setting's category: none, the empty text.
QString FactoryDefaultSettingCategory();

// category + "__" + name + ".f1s" (name + ".f1s" without a category), the
// name trimmed, with the characters that file systems reject spelled out.
QString settingFileName(const QString &category, const QString &name);

// root + "/" + subfolder + "/" + the file name. An empty root names no
// folder, so the result is empty too.
QString settingFilePath(const QString &category, const QString &name, const QString &root,
                        const QString &subfolder);

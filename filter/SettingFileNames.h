// How setting files are named and where below a settings root they lie.
#pragma once

#include <QString>
#include <QStringList>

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

// The setting files of a folder: its plain files (hidden ones too) whose
// names end in ".f1s", letter case ignored, sorted by name. Every such
// file, whatever the bytes of its name: one that is not UTF-8 is listed as
// the file-name codec spells it (platform/FileNameCodec.h) and opens as
// itself.
QStringList settingFilesIn(const QString &folder);

// A preset is named by its file (its name without ".f1s"), and the name
// travels as text in setting documents and preferences. The name of the
// preset in fileName: that name, in which every byte that is not UTF-8,
// every character that settingFileName replaces, every character XML
// cannot hold and all white space but single blanks between words is
// spelt \xHH, its bytes in hex (the undecodable byte 0xE9 as \xE9, a colon
// as \x3A). Such a name cannot come from settingFileName, which spells a
// backslash "-1-", and presetFileName turns it back into fileName.
QString presetNameOfFile(const QString &fileName);
// The file name of a preset's name: each \xHH that presetNameOfFile spells
// becomes its bytes again (never a slash or a zero byte: such a backslash
// stays a character); the rest of the name passes through the rules of
// settingFileName. For a name without such spellings this is
// settingFileName with an empty category.
QString presetFileName(const QString &name);

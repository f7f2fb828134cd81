// The one-time import of the previous version's user settings: each of its
// setting files converted into a current one in the user settings folder.
#pragma once

#include <QByteArray>
#include <QString>

// Converts the previous version's settings of one folder name of the live
// filter (Filter::settingsFolderNames) into the user settings folder and
// appends an HTML report of the outcome to report: the files written, and
// those that failed with why. Every setting file of the folder is taken,
// whatever the bytes of its name; the report spells a name as messages do
// (shownFileName). A setting keeps the name and category it holds in the
// locale the settings trees show (chosenLocaleName), whatever the locale
// the import runs in; one that holds no name is named after its file, in
// the previous version's code page when the name is not UTF-8. A target
// that an earlier file of this run took is named apart: "Same 2", "Same
// 3". A file whose target exists already is passed over, so a run never
// replaces a user setting and a repeated run lists nothing twice. True
// when at least one file was written. Nothing happens without a live
// filter.
bool upgradeSettingsFolder(const QString &folderName, QString &report);

// The text of a previous version's setting file: a byte-order mark names
// the encoding; without one, UTF-8 when the bytes are valid UTF-8, else
// Windows-1252, the code page those files were written in.
QString decodeLegacySettingText(const QByteArray &bytes);

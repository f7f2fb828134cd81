// The one-time import of the previous version's user settings: each of its
// setting files converted into a current one in the user settings folder.
#pragma once

#include <QByteArray>
#include <QString>

// Converts the previous version's settings of one folder name of the live
// filter (Filter::settingsFolderNames) into the user settings folder and
// appends an HTML report of the outcome to report: the files written, and
// every entry not taken with why. Every entry whose name ends in ".f1s" is
// taken or named, whatever the bytes of its name and whatever it is (a
// named pipe, a link that leads nowhere or round in a loop, a device, an
// empty file); the report spells a name as messages do (shownFileName). A
// setting keeps the name and category it holds in the locale the settings
// trees show (chosenLocaleName), whatever the locale the import runs in;
// one that holds no name is named after its file, in the previous
// version's code page when the name is not UTF-8. In the order of the file
// names, a setting keeps its own name where no file has it and no earlier
// setting of the import took it; otherwise it is named apart with the
// first number whose name no file has and no setting of the import holds
// as its own ("Same 3" beside a "Same 2"), and the report says so and
// what took its own name: a setting of it, or only its file name. No file
// is ever replaced. The files taken and the setting file each gave are
// recorded among the preferences; a later run passes over a recorded file
// while its setting is there (changed or not) or a setting with its values
// is (renamed), and over each setting that the user settings folder held
// already with its values and name (an earlier release's import kept no
// record), so nothing is imported twice; a setting deleted since is
// imported again. True when at least one file was written. Nothing happens
// without a live filter.
bool upgradeSettingsFolder(const QString &folderName, QString &report);

// The text of a previous version's setting file: a byte-order mark names
// the encoding; without one, UTF-8 when the bytes are valid UTF-8, else
// Windows-1252, the code page those files were written in.
QString decodeLegacySettingText(const QByteArray &bytes);

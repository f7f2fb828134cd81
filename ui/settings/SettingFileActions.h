// The file questions and reports that the settings trees, the drop of a
// setting and the preset box share: may an existing file be replaced,
// deleting a file with a box that names it when that fails, and a file
// that cannot be read or written.
#pragma once

#include <QString>

class QWidget;

// False when something exists at path and the user declines to replace it
// (Escape declines); true otherwise. Nothing is touched.
bool confirmOverwrite(QWidget *parent, const QString &path, const QString &name);

// True when nothing is at path afterwards (deleted now or never there);
// false, after a box naming the path, when it stays.
bool removeSettingFile(QWidget *parent, const QString &path);

// The critical box "The file could not be written." of a failed save.
void reportWriteFailure(QWidget *parent);

// The warning that a setting or preset chosen could not be read: "The
// setting file '<path>' cannot be read: <why>. Nothing was changed."
void reportUnreadableSetting(QWidget *parent, const QString &path, const QString &why);

// Whether two paths name the same file: the canonical paths where both
// exist, else the cleaned absolute paths.
bool sameSettingFile(const QString &a, const QString &b);

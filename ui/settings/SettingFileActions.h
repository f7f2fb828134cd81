// The file questions and reports that the settings trees, the drop of a
// setting and the preset box share: may an existing file be replaced,
// deleting a file with a box that names it when that fails, and a file
// that cannot be read or written.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class FilterParameters;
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

// Why a setting or preset chosen (set as read from its file, with what the
// reader passed over) cannot be used: a value the size fields would not
// take (settingProblem), or a percentage that gives the photo shown a side
// they would not take (settingSizeProblem, the live set standing in for
// what the set lacks). Empty when it can; without a photo shown only the
// values are looked at.
QString chosenSettingProblem(const FilterParameters &set, const QList<QPair<int, QString>> &passedOver);

// The warning that a setting or preset chosen holds a value that cannot be
// used: "The setting file '<path>' cannot be used: <problem>. Nothing was
// changed."
void reportUnusableSetting(QWidget *parent, const QString &path, const QString &problem);

// Whether two paths name the same file: the canonical paths where both
// exist, else the cleaned absolute paths.
bool sameSettingFile(const QString &a, const QString &b);

// The file questions and reports that the settings trees, the drop of a
// setting and the preset box share: may an existing file be replaced (named
// by what it holds), writing a setting with a box that names the file and
// the system's reason when that fails, deleting a file likewise, and a file
// that cannot be read. A path in their messages is spelt as shownFileName
// spells it.
#pragma once

#include "filter/SettingDocument.h"
#include "platform/FileIdentity.h"

#include <QString>

class FilterParameters;
class QWidget;

// What a question about replacing the file at path names: the setting or
// preset it holds as the trees and menus show it ("Soft light" in the
// category "Portraits", or the name alone), read from the file as one of
// folderFilter's (the filter's name for settings, the preset category for
// presets); false when it holds none that reads (then nothing is set). A
// name is shown plain, cut to a length a box shows and spelt as a message
// quotes a file's text (shownSettingText). What is not a regular file is
// never waited on.
bool storedSettingTexts(const QString &path, const QString &folderFilter, QString &name, QString &category);

// False when something exists at path and the user declines to replace it
// (Escape declines); true otherwise. The question names what the file
// holds (storedSettingTexts), or its path when it holds no setting that
// reads, never the name a new file would take: different names share a
// file name. asked, when given, receives the file asked about (absent
// when nothing was there), for writeStoredSetting to check that it is
// still that file, or still nothing. Nothing is touched.
bool confirmOverwrite(QWidget *parent, const QString &path, const QString &folderFilter,
                      FileIdentity *asked = nullptr);

// Writes set as the setting file at path (writeSettingFile), first making
// its folder again should it have been removed meanwhile; false, after a
// critical box that names the file and the system's reason ("The file
// '<path>' could not be written: <why>."), when it cannot be written. With
// expected known, a file that another program changed since is left alone;
// with expected absent, one that another program made there meanwhile.
// A file written whose replacement the disk did not confirm counts as
// written (true), after a warning box that says so ("The file '<path>' was
// written, but the disk did not confirm it: <why>.").
bool writeStoredSetting(QWidget *parent, const QString &path, const FilterParameters &set,
                        const QString &filterName, const FileIdentity &expected = FileIdentity());

// True when nothing is at path afterwards (deleted now or never there);
// false, after a box naming the path and the system's reason, when it
// stays.
bool removeSettingFile(QWidget *parent, const QString &path);

// The critical box of a failed write: "The file '<path>' could not be
// written: <why>."
void reportWriteFailure(QWidget *parent, const QString &path, const QString &why);

// The warning that a setting or preset chosen could not be read: "The
// setting file '<path>' cannot be read: <why>. Nothing was changed."
void reportUnreadableSetting(QWidget *parent, const QString &path, const QString &why);

// Why a setting or preset chosen (set as read from its file, with the texts
// of its values: what the reader passed over, and how each value read was
// written, which a message quotes) cannot be used: a value the size fields would not
// take (settingProblem), or a percentage that gives the photo shown a side
// they would not take (settingSizeProblem, the live set standing in for
// what the set lacks). Empty when it can; without a photo shown only the
// values are looked at.
QString chosenSettingProblem(const FilterParameters &set, const SettingValueTexts &texts);

// The warning that a setting or preset chosen holds a value that cannot be
// used: "The setting file '<path>' cannot be used: <problem>. Nothing was
// changed."
void reportUnusableSetting(QWidget *parent, const QString &path, const QString &problem);

// Whether two paths name the same file: the canonical paths where both
// exist, else the cleaned absolute paths.
bool sameSettingFile(const QString &a, const QString &b);

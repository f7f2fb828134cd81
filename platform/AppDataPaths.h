// The two application-data folders of the program: the shared, read-only one
// that ships with the installation and the user's own, writable one.
#pragma once

#include <QString>

// Environment variable that points the shared folder elsewhere (tests, a
// relocated installation).
constexpr const char *AppDataDirVariable = "AMPLIRO_APPDATA_DIR";

// The shared (all users) data folder: the installation's share folder, or the
// folder named by AMPLIRO_APPDATA_DIR when that is set and not empty. Never
// created; the text is returned whether or not the folder exists. Separators
// are "/".
QString commonAppDataPath();

// For the program's own start: from now on, when the installation's share
// folder holds no data of the product, commonAppDataPath is the "share"
// folder beside the program's folder if that does. A program run from its
// build tree (build/bin) so finds what the build puts in build/share.
void useDataBesideProgram();

// The choice commonAppDataPath makes, between the installation's share folder
// and the share folder beside the program (empty when the program never
// asked for it).
QString commonAppDataPath(const QString &installed, const QString &beside);

// The user's data folder (the generic data location, ~/.local/share unless
// XDG_DATA_HOME says otherwise), created with its parents when missing. An
// empty text when the system names no such folder.
QString userAppDataPath();

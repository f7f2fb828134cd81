// The user preferences that several parts of the program share: their group
// and key names, where each lies, and the one default every reader uses.
#pragma once

#include <QString>
#include <QVariant>

#include <vector>

// Every QSettings of the program is built without arguments, so all of these
// lie in the user's native store under the organisation and application
// names that the application object sets at start. Nothing writes a default
// ahead of time: a key exists once something has written it.
namespace UserSettingsKeys {

// Group names.
extern const QString FilterDialog; // top level
extern const QString RSSFeed;      // top level

// Keys at the top level.
extern const QString FavorSpeedFactor;           // int 0..100, 50; used as value / 100
extern const QString ForceSRGBDefaultColorSpace; // bool, false; written by nothing here
// Key in "RSSFeed".
extern const QString AllowNetworkConnection; // bool, true
// Keys in "FilterDialog".
extern const QString CustomMatteColor;          // colour text, "RGB: 0 255 255 "
extern const QString PreviewCheckerboardColor1; // colour text, "RGB: 204 204 204 "
extern const QString PreviewCheckerboardColor2; // colour text, "RGB: 255 255 255 "
extern const QString PreviewMatte;            // int: 0 none, 1 black, 2 grey, 3 white, 4 custom; 0
extern const QString PreviewCheckerboardSize; // int 2..30, 8
extern const QString OutputOnNewLayer;        // bool, true
extern const QString UserSettingsImported;    // bool, false
extern const QString Duplicate;               // bool, false
extern const QString CropMode;                // int: 0 smart crop, 1 centre crop; 0
// Keys in "FilterDialog" / <filter name>.
extern const QString UseProgressivePreview; // bool, true
extern const QString ExportFolder;          // folder path; empty means the user's Documents
extern const QString ShowGridMode;          // int, the crop rectangle's grid; 1

// Where a key lies.
enum class Scope {
    TopLevel,
    RSSFeed,
    FilterDialog,
    FilterDialogFilter // the sub-group named after the filter, inside "FilterDialog"
};

struct Entry
{
    const QString &key;
    Scope scope;
    QVariant defaultValue;
};

// The fifteen keys with their places and defaults.
const std::vector<Entry> &table();
// The entry of key; null when key is not one of the table's.
const Entry *find(const QString &key);

// Reads a key of the table from its group with the table's default.
// filterName names the sub-group of the per-filter keys; empty means the
// product filter's name.
QVariant read(const QString &key, const QString &filterName = QString());
// Writes a key of the table into its group.
void write(const QString &key, const QVariant &value, const QString &filterName = QString());

} // namespace UserSettingsKeys

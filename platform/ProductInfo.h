// Identity strings of the product: names that folders, setting documents and
// titles are built from.
#pragma once

#include <QString>

namespace ProductInfo {
// The maker's former name: the first folder of the settings subfolder.
QString formerMakerName();
// "Ampliro 3": the second folder of the settings subfolder and the owner
// ("set") of every setting document.
QString applicationName();
// "Halcyra Software": organisation of the application and its settings.
QString makerName();
// "Ampliro": the title of message boxes and dialogs.
QString productName();
// The translated display name of a filter id: "Ampliro" for 0, else "Unknown".
QString filterDisplayName(int filterId);
} // namespace ProductInfo

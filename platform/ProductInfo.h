// Identity of the product: the names that folders, settings, setting
// documents, titles and the about box are built from, the product version,
// and the upload service's credentials. The one place where these are spelt.
#pragma once

#include <QString>

namespace ProductInfo {
// "Ampliro": the title of message boxes and dialogs; also the filter's name.
QString productName();
// The translated display name of a filter id: "Ampliro" for 0, else "Unknown".
QString filterDisplayName(int filterId);
// The maker's former name: the first folder of the application-data paths
// and of the settings subfolder.
QString formerMakerName();
// "Halcyra Software": organisation of the application and its settings,
// caption of fatal-error boxes, first word of the XMP creator tool.
QString makerName();
// "Ampliro 3": application name (settings scope, translation file prefix,
// single-instance key), second folder of the settings subfolder and owner
// ("set") of every setting document.
QString applicationName();
// The maker's web domain, the application's organisation domain.
QString makerDomain();
// The address of the documentation, as URL text: the user setting "Address"
// of group "Help" when set (a path without a scheme names a local file),
// else the README that ships with the program, in the shared data folder
// beside the factory settings (installed or, from the build tree, its
// share folder).
QString helpUrl();
// The copyright and trademark notice of the about box.
QString copyrightNotice();

// The version the program was built as ("3.0.0"); empty when the build did
// not say.
QString productVersion();

// The upload service's credentials. They are never part of the program:
// each is read from the user settings (group "Flickr") and is empty until an
// installation or the user puts it there.
QString flickrApiKey();
QString flickrSharedSecret();
QString flickrGroupId();
// The photo service's base addresses (scheme, host and port) from the same
// group: "Auth Address", "REST Address", "Upload Address" and "Web
// Address". Empty when unset, and the client then uses the service's own.
QString flickrAuthAddress();
QString flickrRestAddress();
QString flickrUploadAddress();
QString flickrWebAddress();
} // namespace ProductInfo

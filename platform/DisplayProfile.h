// The colour profile of the user's display, as the desktop publishes it.
#pragma once

#include <QByteArray>

// The ICC profile of the display: on an X11 desktop (the program runs on
// Qt's xcb platform) the _ICC_PROFILE property of the root window, which
// colour-managed desktops set from the monitor's calibration. Empty off
// X11, when no profile is published, and when the server cannot be
// reached; the caller then takes sRGB. Asked anew on every call, so a
// profile the user changes applies at once.
QByteArray displayIccProfile();

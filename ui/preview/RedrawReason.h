// Why the preview's redraw timing is touched.
#pragma once

#include <QMetaType>

enum RedrawReason {
    RedrawTimerTick = 1,       // the window's 10 ms timer
    RedrawGeometryChanged = 2, // zoom, scroll, resize or fit of the view
    RedrawRequested = 3        // a new render without a geometry change
};
Q_DECLARE_METATYPE(RedrawReason)

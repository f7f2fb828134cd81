// What the controls read of the one live filter: its current parameter set
// and the host's filter bounds. Without a live filter (or host) they read an
// empty set and an empty rectangle.
#pragma once

#include "image/Rect.h"
#include "params/FilterParameters.h"

class IHostAdapter;

const FilterParameters &liveParameters();
// Null without a live filter.
IHostAdapter *liveHost();
Rect liveFilterBounds();
// Whether a photo is shown whose size the controls can give: false while
// the host holds none (an empty window, or one whose photos could not be
// read) or the one shown has left its batch; true without a host (the
// controls on their own).
bool livePhotoShown();

// The colour dialog through which both host adapters let the user choose a
// colour.
#pragma once

#include "image/BFResult.h"

#include <QtGlobal>

// Starts from components 0, 1 and 2 as red, green and blue (0..255), with
// the active window as parent. A chosen colour gives 0, space RGB and its
// red, green and blue in components 0..2 (component 3 is left alone); a
// cancel gives 1 and changes nothing.
BFResult pickColourWithDialog(int &colourSpace, qint16 components[4]);

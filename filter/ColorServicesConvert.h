// The program-wide colour-conversion hook through which colour values reach
// the host's colour management.
#pragma once

#include <QtGlobal>

// (source space, four components, target space, four result components);
// spaces as IHostAdapter::convertColor has them.
using ColorServicesConvertFunction = void (*)(int sourceSpace, const qint16 components[4],
                                              int targetSpace, qint16 out[4]);

// Null until the live filter object is made; GeneralFilter::create then sets
// it to forward to the host adapter of the live filter. No window, preview or
// control exists before that, so every caller finds it set. Set and called
// on the user-interface thread only.
extern ColorServicesConvertFunction colorServicesConvert;

// The colour-conversion hook.
#include "filter/ColorServicesConvert.h"

ColorServicesConvertFunction colorServicesConvert = nullptr;

// ParameterControl has no code of its own; this unit carries its meta-object.
#include "ui/controls/ParameterControl.h"

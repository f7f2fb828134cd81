// Base of the scalar noise fields.
#include "engine/kernels/NewField.h"

NewField::~NewField() = default;

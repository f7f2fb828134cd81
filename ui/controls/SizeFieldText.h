// Numbers in the size view's fields and messages: how many decimals a unit
// shows, how typed text reads, and how a limit is written in a message.
#pragma once

#include <QString>

namespace SizeFieldText {

// Decimals shown for a size unit: 0 for pixels, 1 for percent, mm and
// points, 2 for inches, cm and picas.
int decimalsFor(int unit);
// Text that is no number counts as 0; digits too many for a double are a
// number too large for anything.
double readNumber(const QString &text);
// A number to show in a message: its decimals at most, trailing zeros
// dropped.
QString numberText(double value, int decimals);
// value rounded down (or up) to the given decimals.
double roundedDown(double value, int decimals);
double roundedUp(double value, int decimals);
// Whether the text holds a digit at all ("" and "." hold none).
bool holdsNumber(const QString &text);
// The model kept the value as given: no clamp moved it.
bool keptExactly(double shown, double typed);

} // namespace SizeFieldText

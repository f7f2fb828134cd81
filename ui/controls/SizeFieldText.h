// Numbers in the size view's fields and messages: how many decimals a unit
// shows, how typed text reads, what keeps it from being a number, and how a
// limit is written in a message.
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

// What a typed text is, read as a whole. A field takes a number written
// with the digits 0 to 9 and at most one full stop as the decimal point,
// in every language (the fields show their numbers so); spaces around it
// do not count. Anything else is refused for the first of these reasons.
enum class Form {
    Number,          // "12", "12.5", ".5", "5."
    NoDigits,        // "", "." (typing may still make it a number)
    Sign,            // "-5", "+5"
    Comma,           // "12,5", "1,000"
    Exponent,        // "1e3", "2.5E-2"
    Letters,         // "five", "5px"
    InnerSpaces,     // "1 000"
    OtherCharacters, // "50%", "1/2", digits of another script
    FullStops,       // "1.2.3"
};
Form formOf(const QString &text);

} // namespace SizeFieldText

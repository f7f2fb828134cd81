// The one colour value of the program: a colour space code and four 16-bit
// components, shown on screen through the host's colour management and
// stored in settings as one line of text.
#pragma once

#include <QColor>
#include <QString>
#include <QtGlobal>

// A plain copyable value. The space codes are those of the host's colour
// services: 0 RGB, 1 HSB, 2 CMYK, 3 Lab, 4 Gray. RGB uses components 0-2
// (0..255 each), Gray component 0, CMYK all four, HSB and Lab 0-2; a
// component the space does not use keeps whatever it held.
class BFColor
{
public:
    enum Space { RGB = 0, HSB = 1, CMYK = 2, Lab = 3, Gray = 4 };

    // RGB 192, 192, 192: a mid-light grey.
    BFColor() = default;
    BFColor(unsigned char r, unsigned char g, unsigned char b);

    // RGB with the colour's red, green and blue; component 3 becomes 0.
    void fromQColor(const QColor &color);

    // RGB through the program-wide colour hook (asked also for an RGB
    // colour, since the host decides what a colour looks like), the low byte
    // of each of the first three converted components. Without a hook the
    // components are taken as they are.
    void toRGB(unsigned char out[3]) const;
    void toRGB(unsigned char &r, unsigned char &g, unsigned char &b) const;
    // The same, opaque.
    QColor toQColor() const;

    // "RGB: 204 204 204 ": the space word with its colon and a blank (none
    // for an unknown code), then each component the space counts (4 for
    // CMYK, 1 for Gray, else 3), each followed by one blank.
    QString toString() const;
    // Reads the text form. Empty text, or a first word that is not exactly
    // one of "RGB:", "HSB:", "CMYK:", "Lab:", "Gray:", changes nothing.
    // Numbers read as a text stream reads them ("0x" hex, "0b" binary, a
    // leading 0 octal); a missing or unreadable one is 0, and one beyond 16
    // bits keeps its low 16 bits. Components the space does not count keep
    // their values.
    void fromString(const QString &text);

    // Components the text form writes and reads for a space code.
    static int componentCount(int space);

    bool operator==(const BFColor &o) const;
    bool operator!=(const BFColor &o) const { return !(*this == o); }

    qint32 colorSpace = RGB;
    qint16 components[4] = {192, 192, 192, 0};
};

// The same as BFColor::fromQColor.
BFColor QColorToBFColor(const QColor &color);
// The same as BFColor::toQColor.
QColor BFColorToQColor(const BFColor &color);

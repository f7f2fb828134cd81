// What the samples of one pixel mean.
#pragma once

// Colour-space codes of PixelLayout::colourMode.
enum ColourMode {
    ColourModeRGB = 0,
    ColourModeHSB = 1,
    ColourModeCMYK = 2,
    ColourModeLab = 3,
    ColourModeGrey = 4,
    ColourModeSingleSample = 500,
    ColourModeAny = 666 // matches every other code
};

struct PixelLayout
{
    int colourMode = ColourModeRGB;
    int colourChannels = 0;
    bool hasAlpha = false;
    int straightAlpha = 1; // 1: straight colour; 0: colour multiplied by alpha
    int alphaLast = 1;     // 1: alpha follows the colour samples
    int totalChannels = 0; // colourChannels (+ 1 with alpha)

    PixelLayout() = default;
    PixelLayout(int mode, int colours, bool alpha, int straight = 1, int last = 1)
        : colourMode(mode), colourChannels(colours), hasAlpha(alpha), straightAlpha(straight),
          alphaLast(last), totalChannels(colours + (alpha ? 1 : 0))
    {
    }
    // Copying carries the first five fields over and recomputes the total:
    // a stored total is never trusted.
    PixelLayout(const PixelLayout &o)
        : PixelLayout(o.colourMode, o.colourChannels, o.hasAlpha, o.straightAlpha, o.alphaLast)
    {
    }
    PixelLayout &operator=(const PixelLayout &o)
    {
        colourMode = o.colourMode;
        colourChannels = o.colourChannels;
        hasAlpha = o.hasAlpha;
        straightAlpha = o.straightAlpha;
        alphaLast = o.alphaLast;
        totalChannels = colourChannels + (hasAlpha ? 1 : 0);
        return *this;
    }

    // Layouts agree when their modes agree (666 matches any), their colour
    // counts and alpha flags are equal and, with alpha, their alpha states
    // are equal. The position of alpha takes no part: copying between such
    // layouts moves the alpha sample.
    bool operator==(const PixelLayout &o) const;
    bool operator!=(const PixelLayout &o) const { return !(*this == o); }

    // Index of the alpha sample within a pixel (only meaningful with alpha).
    int alphaIndex() const { return alphaLast ? colourChannels : 0; }
    // Index of the first colour sample within a pixel.
    int colourOffset() const { return (hasAlpha && !alphaLast) ? 1 : 0; }

    static PixelLayout rgb() { return PixelLayout(ColourModeRGB, 3, false); }
    static PixelLayout rgba() { return PixelLayout(ColourModeRGB, 3, true); }
    static PixelLayout singleChannel() { return PixelLayout(ColourModeAny, 1, false); }
    static PixelLayout unknown() { return PixelLayout(ColourModeAny, 0, false); }
};

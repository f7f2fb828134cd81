// One dimension (a width or a height) of the output image: pixels, the
// original's pixels, the output resolution and the units the user sees.
#pragma once

#include "filter/SettingLimits.h"

// Every conversion between pixels, percent and physical units, every clamp
// of a size or a resolution, and the tolerances that decide whether an edit
// counts as a change live here.
//
// Unit codes: 0 pixels, 1 percent of the original, 2 inches, 3 cm, 4 mm,
// 5 points (72 per inch), 6 picas (6 per inch). Resolution unit codes:
// 0 pixels per inch, 1 pixels per centimetre. The resolution is stored in
// pixels per inch whatever the user sees; per centimetre is always derived
// as resolution / 2.54.
//
// A pixel count derived from a value in another unit is clamped to
// [minimumPixels, maximumPixels]; setPixels stores what it is given. Values
// that are not finite never enter a size: the setters refuse them.
//
// Sizes travel by value through direct signal connections; the type is not
// registered with the meta-type system.
class ImageSize
{
public:
    // The sides a setting may bring are the same (SettingLimits).
    static constexpr double minimumPixels = SettingLimits::minimumSide;
    static constexpr double maximumPixels = SettingLimits::maximumSide;

    enum Unit { Pixels, Percent, Inches, Centimetres, Millimetres, Points, Picas, UnitCount };
    enum ResolutionUnit { PixelsPerInch, PixelsPerCentimetre, ResolutionUnitCount };

    // resolution is given in resolutionUnit (an unknown code stores 1 pixel
    // per inch); value in unit, converted with that resolution and clamped.
    // An original of exactly 0 takes the clamped pixel count.
    ImageSize(double originalPixels, double value, int unit, double resolution,
              int resolutionUnit);
    ImageSize(const ImageSize &) = default;
    ImageSize &operator=(const ImageSize &) = default;
    virtual ~ImageSize() = default;

    double pixels() const { return m_pixels; }
    // Truncated toward zero.
    int originalPixels() const;
    // The size in its own unit, or in the given one; an unknown code gives
    // 1.0, and a percentage of an original of 0 gives 0.
    double value() const { return value(m_unit); }
    double value(int unit) const;
    // In its own resolution unit, or in the given one.
    double resolution() const { return resolutionIn(m_resolutionUnit); }
    double resolutionIn(int resolutionUnit) const;
    int unit() const { return m_unit; }
    int resolutionUnit() const { return m_resolutionUnit; }

    // Sets the size from a value in its own unit, clamped. The pixel count
    // is stored even when the answer is false: true when the value differs
    // from the old one by more than 0.01 (in the unit, before the clamp).
    bool setValue(double value);
    // Stores the pixel count unclamped when it differs by more than 0.01.
    bool setPixels(double pixels);
    void setOriginalPixels(double pixels);
    // value in the current resolution unit, at least 1 pixel per inch. True
    // when the resolution moved by more than 0.001 (in that unit) and
    // keepValue is set. With keepValue a size shown in a physical unit keeps
    // its shown value and its pixel count follows; in pixels or percent the
    // pixel count stays.
    bool setResolution(double value, bool keepValue);
    // The same with value in pixels per inch.
    bool setResolutionPpi(double value, bool keepValue);
    // Codes outside 0..6 are refused; true when the unit changed.
    bool setUnit(int unit);
    // Codes outside 0..1 are refused; true when the code changed. The
    // stored resolution stays as it is.
    bool setResolutionUnit(int code);

private:
    double pixelsFrom(double value, int unit, double resolution) const;
    double valueFrom(double pixels, int unit, double resolution) const;
    // A converted pixel count into the stored one; an original of 0 takes it.
    void storeConverted(double pixels);

    double m_pixels;
    double m_originalPixels;
    double m_resolution;
    // The resolution at construction; carried by copies, read by nobody.
    double m_initialResolution;
    int m_unit;
    int m_resolutionUnit;
};

// Conversions, clamps and change tolerances of one output dimension.
#include "ui/controls/ImageSize.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double cmPerInch = 2.54;
// Measured in the size's own unit by setValue, in pixels by setPixels.
constexpr double valueTolerance = 0.01;
constexpr double resolutionTolerance = 0.001;

// Lower bound first, then the upper one.
double clampPixels(double pixels)
{
    // NaN would come through both calls unchanged, so callers check their input for finite values
    // first.
    return std::min(std::max(pixels, ImageSize::minimumPixels), ImageSize::maximumPixels);
}

// Pixels per inch from a resolution in the given unit.
double storedResolution(double resolution, int resolutionUnit)
{
    switch (resolutionUnit) {
    case ImageSize::PixelsPerInch:
        return resolution;
    case ImageSize::PixelsPerCentimetre:
        return resolution * cmPerInch;
    default:
        return 1.0;
    }
}

} // namespace

// m_initialResolution copies m_resolution, so m_resolution has to stay declared before it.
ImageSize::ImageSize(double originalPixels, double value, int unit, double resolution,
                     int resolutionUnit)
    : m_pixels(0.0),
      m_originalPixels(std::isfinite(originalPixels) ? originalPixels : 0.0),
      m_resolution(std::isfinite(resolution) ? storedResolution(resolution, resolutionUnit) : 1.0),
      m_initialResolution(m_resolution),
      m_unit(unit),
      m_resolutionUnit(resolutionUnit)
{
    // Runs in the body because pixelsFrom reads the original's pixels, which must be set by then.
    storeConverted(std::isfinite(value) ? pixelsFrom(value, unit, m_resolution) : minimumPixels);
}

int ImageSize::originalPixels() const
{
    // Converting a double outside int's range is undefined, so such counts stop at the nearest int
    // limit.
    if (!(std::abs(m_originalPixels) < double(INT_MAX)))
        return m_originalPixels > 0 ? INT_MAX : INT_MIN;
    return int(m_originalPixels);
}

double ImageSize::value(int unit) const
{
    return valueFrom(m_pixels, unit, m_resolution);
}

double ImageSize::resolutionIn(int resolutionUnit) const
{
    return resolutionUnit == PixelsPerCentimetre ? m_resolution / cmPerInch : m_resolution;
}

// Physical units go through r, in pixels per inch: at 254, 10 cm are 1000 pixels; at 300, 72
// points or 6 picas are 300.
double ImageSize::pixelsFrom(double value, int unit, double r) const
{
    const double o = m_originalPixels;
    switch (unit) {
    case Pixels:
        return value;
    case Percent:
        return value / 100 * o;
    case Inches:
        return value * r;
    case Centimetres:
        return value * (r / cmPerInch);
    case Millimetres:
        return value * (r / cmPerInch / 10);
    case Points:
        return value * r / 72;
    case Picas:
        return value * r / 6;
    default:
        return 1.0;
    }
}

// Inverse of pixelsFrom at the same resolution, apart from rounding and an original of 0; a factor
// changed in one needs the matching change in the other.
double ImageSize::valueFrom(double pixels, int unit, double r) const
{
    const double o = m_originalPixels;
    switch (unit) {
    case Pixels:
        return pixels;
    case Percent:
        // Of nothing there is no percentage; 0 rather than an infinity.
        return o == 0 ? 0.0 : pixels / o * 100;
    case Inches:
        return pixels / r;
    case Centimetres:
        return pixels / (r / cmPerInch);
    case Millimetres:
        return pixels / (r / cmPerInch) * 10;
    case Points:
        return pixels / r * 72;
    case Picas:
        return pixels / r * 6;
    default:
        return 1.0;
    }
}

void ImageSize::storeConverted(double pixels)
{
    // Clamped first, because an original of 0 takes the limited count; later percentages are
    // measured against it.
    m_pixels = clampPixels(pixels);
    if (m_originalPixels == 0)
        m_originalPixels = m_pixels;
}

bool ImageSize::setValue(double value)
{
    if (!std::isfinite(value))
        return false;
    const double old = this->value();
    storeConverted(pixelsFrom(value, m_unit, m_resolution));
    // Going from 10 to 10.005 stores the new size but answers false.
    return std::abs(old - value) > valueTolerance;
}

bool ImageSize::setPixels(double pixels)
{
    // A difference within the tolerance leaves the old count in place, whereas setValue stores it.
    if (!std::isfinite(pixels) || !(std::abs(m_pixels - pixels) > valueTolerance))
        return false;
    m_pixels = pixels;
    return true;
}

void ImageSize::setOriginalPixels(double pixels)
{
    if (std::isfinite(pixels))
        m_originalPixels = pixels;
}

bool ImageSize::setResolution(double value, bool keepValue)
{
    if (!std::isfinite(value))
        return false;
    // At least 1 pixel per inch, in either unit.
    const double before = resolution();
    // Read before the resolution is replaced: 500 pixels at 100 per inch show 5 inches, and
    // keeping those at 200 per inch takes 1000 pixels.
    const double old = this->value();
    m_resolution = std::max(1.0, storedResolution(value, m_resolutionUnit));
    const bool changed = std::abs(resolution() - before) > resolutionTolerance;
    if (!keepValue)
        return false;
    // Pixels and percent keep their pixel count; a percentage converted
    // back would only add rounding (or, of an original of 0, lose the size).
    if (m_unit != Pixels && m_unit != Percent)
        storeConverted(pixelsFrom(old, m_unit, m_resolution));
    return changed;
}

bool ImageSize::setResolutionPpi(double value, bool keepValue)
{
    if (!std::isfinite(value))
        return false;
    if (!keepValue) {
        m_resolution = std::max(1.0, value);
        return false;
    }
    // setResolution reads its value in the current resolution unit, so the unit is switched for
    // the call and put back afterwards; the tolerance then applies per inch too.
    const int shown = m_resolutionUnit;
    m_resolutionUnit = PixelsPerInch;
    const bool changed = setResolution(value, true);
    m_resolutionUnit = shown;
    return changed;
}

bool ImageSize::setUnit(int unit)
{
    // As unsigned, a negative code becomes huge, so one comparison refuses both ends.
    if (unsigned(unit) >= unsigned(UnitCount))
        return false;
    const bool changed = unit != m_unit;
    m_unit = unit;
    return changed;
}

bool ImageSize::setResolutionUnit(int code)
{
    if (unsigned(code) >= unsigned(ResolutionUnitCount) || code == m_resolutionUnit)
        return false;
    // Only the shown number changes: a stored 254 per inch now reads as 100 per centimetre.
    m_resolutionUnit = code;
    return true;
}

// Size model: aspect link, refit, resolution changes and the load of a
// parameter set.
#include "ui/controls/AmpliroSizeModel.h"

#include "ui/controls/LiveFilter.h"

#include <algorithm>
#include <cmath>

namespace {

namespace K = ParameterKey;
namespace Trigger = ValueUpdateTrigger;

constexpr double aspectTolerance = 1e-6;

ImageSize sideOfBounds(int pixels)
{
    return ImageSize(pixels, pixels, ImageSize::Pixels,
                     liveParameters().doubleValue(K::OriginalResolution), ImageSize::PixelsPerInch);
}

} // namespace

AmpliroSizeModel::AmpliroSizeModel()
    : m_height(sideOfBounds(liveFilterBounds().height())),
      m_width(sideOfBounds(liveFilterBounds().width()))
{
}

AmpliroSizeModel::AmpliroSizeModel(const AmpliroSizeModel &other)
    : QObject(nullptr),
      m_mode(other.m_mode),
      m_height(other.m_height),
      m_width(other.m_width)
{
}

double AmpliroSizeModel::ratio() const
{
    const int originalHeight = m_height.originalPixels();
    return originalHeight == 0 ? 1.0 : double(m_width.originalPixels()) / originalHeight;
}

bool AmpliroSizeModel::sidesMatch() const
{
    return m_height.pixels() != 0 &&
           std::abs(m_width.pixels() / m_height.pixels() - ratio()) < aspectTolerance;
}

bool AmpliroSizeModel::linkAfterEdit(bool widthEdited, bool changed, bool noLink)
{
    if (!changed || m_mode != ImageResizeModes::Proportional || sidesMatch() || noLink)
        return changed;
    if (widthEdited) {
        if (m_height.setPixels(m_width.pixels() / ratio()))
            emit HeightChanged(m_height, Trigger::AspectLink);
    } else {
        if (m_width.setPixels(ratio() * m_height.pixels()))
            emit WidthChanged(m_width, Trigger::AspectLink);
    }
    return changed;
}

bool AmpliroSizeModel::setHeightValue(double value, bool noLink)
{
    return linkAfterEdit(false, m_height.setValue(value), noLink);
}

bool AmpliroSizeModel::setHeightPixels(double pixels, bool noLink)
{
    return linkAfterEdit(false, m_height.setPixels(pixels), noLink);
}

bool AmpliroSizeModel::setWidthValue(double value, bool noLink)
{
    return linkAfterEdit(true, m_width.setValue(value), noLink);
}

bool AmpliroSizeModel::setWidthPixels(double pixels, bool noLink)
{
    return linkAfterEdit(true, m_width.setPixels(pixels), noLink);
}

bool AmpliroSizeModel::setOriginalHeight(double pixels)
{
    m_height.setOriginalPixels(pixels);
    return true;
}

bool AmpliroSizeModel::setOriginalWidth(double pixels)
{
    m_width.setOriginalPixels(pixels);
    return true;
}

bool AmpliroSizeModel::setUnits(int unit)
{
    m_height.setUnit(unit);
    return m_width.setUnit(unit);
}

bool AmpliroSizeModel::setResolutionUnits(int code)
{
    m_height.setResolutionUnit(code);
    return m_width.setResolutionUnit(code);
}

bool AmpliroSizeModel::setResolution(double value, bool keepValue)
{
    const auto physical = [](const ImageSize &size) {
        return size.unit() != ImageSize::Pixels && size.unit() != ImageSize::Percent;
    };
    const bool widthChanged = m_width.setResolution(value, keepValue);
    if (widthChanged && physical(m_width))
        emit WidthChanged(m_width, Trigger::ResolutionChange);
    const bool heightChanged = m_height.setResolution(value, keepValue);
    if (heightChanged && physical(m_height))
        emit HeightChanged(m_height, Trigger::ResolutionChange);
    return widthChanged || heightChanged;
}

bool AmpliroSizeModel::setResolutionPpi(double value, bool keepValue)
{
    const int shown = resolutionUnits();
    setResolutionUnits(ImageSize::PixelsPerInch);
    const bool changed = setResolution(value, keepValue);
    setResolutionUnits(shown);
    return changed;
}

bool AmpliroSizeModel::refit(bool report)
{
    // The largest size of the original's proportions inside the two sides:
    // the side that is too long for the other follows it, whichever side
    // was typed last, so that a box from a setting is fitted, never
    // overrun.
    if (m_height.pixels() == -1 || m_width.pixels() == -1)
        return false;
    if (m_height.pixels() >= m_width.pixels() / ratio()) {
        if (sidesMatch() ||
            !m_height.setPixels(m_width.pixels() / ratio()))
            return false;
        if (report)
            emit HeightChanged(m_height, Trigger::AspectLink);
    } else {
        if (sidesMatch() ||
            !m_width.setPixels(ratio() * m_height.pixels()))
            return false;
        if (report)
            emit WidthChanged(m_width, Trigger::AspectLink);
    }
    return true;
}

bool AmpliroSizeModel::setMode(ImageResizeModes::mode_type mode, bool quiet)
{
    m_mode = mode;
    if (mode != ImageResizeModes::Proportional)
        return false;
    return refit(!quiet);
}

bool AmpliroSizeModel::fitLongAndShortSides(double a, double b)
{
    const int originalHeight = m_height.originalPixels();
    const int originalWidth = m_width.originalPixels();
    const double larger = std::max(a, b), smaller = std::min(a, b);
    if (originalHeight > originalWidth) {
        m_height.setPixels(larger);
        m_width.setPixels(smaller);
        return a < b;
    }
    if (originalWidth > originalHeight) {
        m_width.setPixels(larger);
        m_height.setPixels(smaller);
        return a > b;
    }
    m_height.setPixels(a);
    m_width.setPixels(b);
    return false;
}

// The steps, in order:
//  1. Height 'SSrh' and width 'SSrw'; 0 or less takes the filter bounds'.
//  2. A side below 4 pixels fails the load and changes nothing.
//  3. Originals 'SSoh' and 'SSow'; when either is not set (negative), both
//     come from the filter bounds, so that no negative original is stored.
//  4. With 'SSa8' (auto rotate) the larger value goes to the longer
//     original side.
//  5. Unit 'SSru'; in percent the stored percentages 'SSph' and 'SSpw' win
//     over the pixel sizes, relative to this image's originals.
//  6. Resolution 'SSrr': taken as it is, or, keeping the current one, the
//     set's physical size kept at the current resolution.
//  7. The mode 'SSrm' when readMode; in proportional mode, the refit to
//     the largest size of the original's proportions inside the two sides.
bool AmpliroSizeModel::loadFromParameters(bool readMode, bool keepCurrentResolution,
                                          bool *failed)
{
    const FilterParameters &set = liveParameters();
    const Rect bounds = liveFilterBounds();
    if (failed)
        *failed = false;

    const double storedHeight = set.doubleValue(K::Height);
    const double storedWidth = set.doubleValue(K::Width);
    const double h = storedHeight <= 0 ? bounds.height() : storedHeight;
    const double w = storedWidth <= 0 ? bounds.width() : storedWidth;
    bool changed = h != storedHeight || w != storedWidth;
    if (!(w >= ImageSize::minimumPixels && h >= ImageSize::minimumPixels)) {
        if (failed)
            *failed = true;
        return false;
    }

    const int storedOriginalHeight = set.intValue(K::OriginalHeight);
    const int storedOriginalWidth = set.intValue(K::OriginalWidth);
    int originalHeight = storedOriginalHeight, originalWidth = storedOriginalWidth;
    if (originalHeight < 0 || originalWidth < 0) {
        originalHeight = bounds.height();
        originalWidth = bounds.width();
    }
    setOriginalHeight(originalHeight);
    setOriginalWidth(originalWidth);
    changed = changed || originalHeight != storedOriginalHeight ||
              originalWidth != storedOriginalWidth;

    if (set.boolValue(K::AutoRotate)) {
        const int oh = m_height.originalPixels(), ow = m_width.originalPixels();
        if (oh > ow) {
            m_height.setPixels(std::max(h, w));
            m_width.setPixels(std::min(h, w));
            changed = changed || h < w;
        } else if (ow > oh) {
            m_width.setPixels(std::max(h, w));
            m_height.setPixels(std::min(h, w));
            changed = changed || h > w;
        } else {
            m_height.setPixels(h);
            m_width.setPixels(w);
        }
    } else {
        m_height.setPixels(h);
        m_width.setPixels(w);
    }

    const int unit = set.intValue(K::ResizeUnit);
    setUnits(unit);

    // In percent the percentages are the request, whatever the pixel sizes
    // hold: a setting of 200 % doubles a photo shown at its own size.
    if (unit == ImageSize::Percent) {
        const bool heightMoved = m_height.setValue(set.doubleValue(K::HeightPercentage));
        const bool widthMoved = m_width.setValue(set.doubleValue(K::WidthPercentage));
        changed = changed || heightMoved || widthMoved;
    }

    const double resolution = set.doubleValue(K::ResizedResolution);
    if (!keepCurrentResolution) {
        m_height.setResolutionPpi(resolution, false);
        m_width.setResolutionPpi(resolution, false);
    } else if (unit != ImageSize::Pixels) {
        for (ImageSize *side : {&m_height, &m_width}) {
            ImageSize atSetResolution(*side);
            atSetResolution.setResolutionPpi(resolution, false);
            if (side->setValue(atSetResolution.value()))
                changed = true;
        }
    }

    if (readMode)
        m_mode = set.intValue(K::RetargetMethod);
    if (m_mode == ImageResizeModes::Proportional && refit(true))
        changed = true;
    return changed;
}

void AmpliroSizeModel::swap()
{
    const double height = m_height.pixels();
    m_height.setPixels(m_width.pixels());
    m_width.setPixels(height);
    emit HeightChanged(m_height, Trigger::DirectUserAction);
    emit WidthChanged(m_width, Trigger::DirectUserAction);
}

void AmpliroSizeModel::reset()
{
    m_height.setPixels(m_height.originalPixels());
    m_width.setPixels(m_width.originalPixels());
    emit HeightChanged(m_height, Trigger::DirectUserAction);
    emit WidthChanged(m_width, Trigger::DirectUserAction);
}

double AmpliroSizeModel::maximumWidthValue() const
{
    ImageSize largest(m_width);
    largest.setPixels(ImageSize::maximumPixels);
    return largest.value();
}

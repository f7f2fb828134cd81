// The check of the plug-in's image records and parameters.
#include "hostlink/HostRecordCheck.h"

#include "app/DecodeLimits.h"
#include "app/RenderSetting.h"
#include "filter/Filter.h"
#include "filter/GeneralFilter.h"
#include "image/PixelLayout.h"

#include <QSize>

namespace HostRecordCheck {

// Judges what a host describes before it is used: an empty text means it passes, anything else
// names the first problem found. The image record is judged by arithmetic on its own numbers, the
// output by asking a filter what size it would make. outputProblem takes the image bounds as they
// stand, so it belongs after an imageRecordProblem that came back empty.
const std::int64_t maxSide = DecodeLimits::maxSide;
const std::int64_t maxPixels = DecodeLimits::maxPixels;
const std::int64_t maxInputBytes = DecodeLimits::maxPixels * 4;

namespace {

// Alpha is not counted here. An unknown mode gives 0, a count no known mode has, so the caller can
// tell it apart.
int colourChannelsOf(int colourMode)
{
    switch (colourMode) {
    case ColourModeRGB:
    case ColourModeHSB:
    case ColourModeLab:
        return 3;
    case ColourModeCMYK:
        return 4;
    case ColourModeGrey:
        return 1;
    default:
        return 0;
    }
}

QString shown(const char *what, const Rect &r)
{
    return QStringLiteral("%1 (%2, %3)-(%4, %5)").arg(QLatin1String(what)).arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
}

} // namespace

QString imageRecordProblem(const ImageInfo &info)
{
    if (info.bytesPerChannel != 1 && info.bytesPerChannel != 2)
        return QStringLiteral("bytes per channel %1").arg(info.bytesPerChannel);
    const int channels = colourChannelsOf(info.colourMode);
    if (channels == 0)
        return QStringLiteral("colour mode %1").arg(info.colourMode);
    // More channels than the mode has are carried along; fewer would make
    // the render read another pixel's samples.
    if (info.colourChannels < channels || info.colourChannels > 4)
        return QStringLiteral("%1 colour channels in colour mode %2").arg(info.colourChannels).arg(info.colourMode);
    // hasAlpha is added to the channel count further down, where a value above 1 would count as
    // several channels.
    if (info.hasAlpha > 1)
        return QStringLiteral("alpha %1").arg(info.hasAlpha);

    const Rect &image = info.imageBounds;
    // Widened before subtracting: a right of 2147483647 and a left of -1 give 2147483648, which a
    // 32-bit difference could not hold.
    const std::int64_t width = std::int64_t(image.right) - image.left;
    const std::int64_t height = std::int64_t(image.bottom) - image.top;
    if (image.left < 0 || image.top < 0 || image.left > maxSide || image.top > maxSide)
        return shown("image bounds", image) + QStringLiteral(" not starting at 0 to %1").arg(maxSide);
    if (width <= 0 || height <= 0)
        return shown("empty image bounds", image);
    // Sides first: only then is their product sure to fit in 64 bits.
    if (width > maxSide || height > maxSide)
        return QStringLiteral("an image of %1 x %2 pixels").arg(width).arg(height);
    // A 1000 x 500 RGB image with alpha at 2 bytes per channel takes 500000 * 4 * 2 = 4000000
    // bytes. At those 8 bytes a pixel the byte limit is reached at half of maxPixels, so both
    // limits are tested.
    const std::int64_t bytes = width * height * (info.colourChannels + info.hasAlpha) * info.bytesPerChannel;
    if (width * height > maxPixels || bytes > maxInputBytes)
        return QStringLiteral("an image of %1 x %2 pixels, %3 bytes").arg(width).arg(height).arg(bytes);

    const struct
    {
        const char *name;
        const Rect &bounds;
    } others[] = {{"filter bounds", info.filterBounds}, {"mask bounds", info.maskBounds}};
    for (const auto &other : others) {
        const Rect &r = other.bounds;
        const std::int64_t w = std::int64_t(r.right) - r.left;
        const std::int64_t h = std::int64_t(r.bottom) - r.top;
        const auto near = [](std::int64_t v, std::int64_t low, std::int64_t high) {
            return v >= low - maxSide && v <= high + maxSide;
        };
        // A width or height of 0 passes here, unlike for the image itself. For an image from 0 to
        // 1000 across, left and right may each lie from -maxSide to 1000 + maxSide.
        if (w < 0 || h < 0 || w > maxSide || h > maxSide || !near(r.left, image.left, image.right) ||
            !near(r.right, image.left, image.right) || !near(r.top, image.top, image.bottom) ||
            !near(r.bottom, image.top, image.bottom))
            return shown(other.name, r);
    }
    return QString();
}

QString parameterProblem(const FilterParameters &parameters)
{
    return renderParameterProblem(parameters);
}

QString outputProblem(const FilterParameters &parameters, const ImageInfo &info)
{
    // The render's own filter works the size out; the program's live one
    // is the same filter.
    const GeneralFilter *live = GeneralFilter::instance();
    const boost::shared_ptr<Filter> filter = live && live->filter() ? live->filter() : Filter::create(0);
    if (!filter)
        return QStringLiteral("no filter to work out the output's size");
    const Rect &image = info.imageBounds;
    // A QSize starts as -1 x -1, so a filter that sets no size is refused by the test for sides
    // below 1.
    QSize output;
    filter->outputSize(0, parameters, QSize(image.width(), image.height()), output);
    // In 64 bits the product below stays exact: 65536 x 65536 is 4294967296, past a 32-bit int.
    const std::int64_t width = output.width();
    const std::int64_t height = output.height();
    if (width < 1 || height < 1 || width > maxSide || height > maxSide || width * height > maxPixels)
        return QStringLiteral("an output of %1 x %2 pixels, where the sides are 1 to %3 pixels and the whole at "
                              "most %4 pixels")
            .arg(width)
            .arg(height)
            .arg(maxSide)
            .arg(maxPixels);
    return QString();
}

} // namespace HostRecordCheck

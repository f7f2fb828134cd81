// Which output size a photo gets from a size given to it.
#include "filter/OutputSizeRule.h"

#include "params/ParameterKeys.h"

#include <algorithm>

namespace OutputSizeRule {

namespace {

// Value of 'SSru' for sizes in percent of the original.
constexpr int percentUnit = 1;

} // namespace

// Keeps the side that limits the picture and derives the other from the original's ratio. For a
// 3000 x 2000 original (ratio 1.5), 1200 x 1000 becomes 1200 x 800, while 1200 x 600 becomes 900 x
// 600. An original with a side below 1 has no usable ratio, so the size is returned unchanged.
QSizeF fittedToMode(const QSizeF &size, int mode, const QSize &original)
{
    if (mode != RetargetMethod::Proportional || original.width() < 1 || original.height() < 1)
        return size;
    const double ratio = double(original.width()) / double(original.height());
    // The side that is too long for the other follows it.
    if (size.height() >= size.width() / ratio)
        return QSizeF(size.width(), size.width() / ratio);
    return QSizeF(ratio * size.height(), size.height());
}

QSizeF sizeForPhoto(const SizeGiven &given, int mode, const QSize &original)
{
    QSizeF size(original);
    switch (given.kind) {
    case SizeGiven::OwnSize:
        break;
    case SizeGiven::Percent:
        // Each side has its own percentage. In Proportional mode the final fit evens them out: 50
        // and 100 percent of 3000 x 2000 give 1500 x 2000, then 1500 x 1000.
        size = QSizeF(original.width() * given.width / 100.0, original.height() * given.height / 100.0);
        break;
    case SizeGiven::Box: {
        // An open side is filled in before any rotation, so the swap below works on two real
        // lengths.
        double width = given.width > 0.0 ? given.width : original.width();
        double height = given.height > 0.0 ? given.height : original.height();
        if (given.autoRotate && original.width() != original.height()) {
            const double longer = std::max(width, height);
            const double shorter = std::min(width, height);
            // A box of 800 x 1200 becomes 1200 x 800 for a landscape photo.
            const bool landscape = original.width() > original.height();
            width = landscape ? longer : shorter;
            height = landscape ? shorter : longer;
        }
        size = QSizeF(width, height);
        break;
    }
    }
    return fittedToMode(size, mode, original);
}

bool sizeGivenBy(const FilterParameters &setting, const FilterParameters &fallback, SizeGiven &given)
{
    namespace K = ParameterKey;
    const auto read = [&](int key) {
        return setting.contains(key) ? setting.doubleValue(key) : fallback.doubleValue(key);
    };
    // Resolved first because it selects which pair of keys counts: if the fallback's unit is
    // percent, a setting that holds only Width and no unit yields false.
    const int unit = setting.contains(K::ResizeUnit) ? setting.intValue(K::ResizeUnit)
                                                     : fallback.intValue(K::ResizeUnit);
    // Written before the checks below, so it changes even when the result is false.
    given.autoRotate = setting.contains(K::AutoRotate) ? setting.boolValue(K::AutoRotate)
                                                       : fallback.boolValue(K::AutoRotate);
    if (unit == percentUnit) {
        if (!setting.contains(K::WidthPercentage) && !setting.contains(K::HeightPercentage))
            return false;
        given.kind = SizeGiven::Percent;
        given.width = read(K::WidthPercentage);
        given.height = read(K::HeightPercentage);
        return true;
    }
    if (!setting.contains(K::Width) && !setting.contains(K::Height))
        return false;
    given.width = read(K::Width);
    given.height = read(K::Height);
    // Only two open sides mean the photo's own size; 1200 and 0 remain a Box, whose open side
    // sizeForPhoto fills in.
    given.kind = given.width <= 0.0 && given.height <= 0.0 ? SizeGiven::OwnSize : SizeGiven::Box;
    return true;
}

} // namespace OutputSizeRule

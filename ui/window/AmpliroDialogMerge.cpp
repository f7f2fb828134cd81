// The batch merge: how a parameter set applied to the selection becomes a
// batch image's own, sized for that image.
#include "ui/window/AmpliroDialog.h"

#include "engine/pipeline/CenteredCropRectangle.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "ui/controls/AmpliroSizeModel.h"

#include <cmath>

namespace K = ParameterKey;

namespace {

// What the size view's model remembers of the set it last loaded.
struct CachedSizes
{
    double height = -1.0;
    double width = -1.0;
    double resolution = -1.0;
    bool editedByUser = false;
};

// The set asks for the original size of the photo it belongs to.
bool isOriginalSize(const FilterParameters &set)
{
    const int originalWidth = set.intValue(K::OriginalWidth);
    const int originalHeight = set.intValue(K::OriginalHeight);
    return originalWidth > 0 && originalHeight > 0 &&
           std::abs(set.doubleValue(K::Width) - originalWidth) < 0.5 &&
           std::abs(set.doubleValue(K::Height) - originalHeight) < 0.5;
}

} // namespace

// A batch image receives every parameter of the applied set except its own
// original size, its own interest centre and, while its requested size does
// not change by more than 0.1 pixel, its own crop; its requested size is
// recomputed for its own original size with the set's unit, auto-rotation,
// percentages, resolution and mode.
void AmpliroDialog::TransferParametersToImage(const FilterParameters &source, FilterParameters &target,
                                              int imageId)
{
    FilterParameters merged = source;
    const QPointF centre = InterestCenterForImage(imageId, target);
    merged.setValue(K::SmartCropCenterX,
                    target.contains(K::SmartCropCenterX) ? target.doubleValue(K::SmartCropCenterX) : -1.0);
    merged.setValue(K::SmartCropCenterY,
                    target.contains(K::SmartCropCenterY) ? target.doubleValue(K::SmartCropCenterY) : -1.0);
    if (merged.contains(K::SettingName))
        merged.setValue(K::SettingName, presetDisplayName(merged.value(K::SettingName).toString()));

    int g = -1;
    int h = -1;
    if (target.contains(K::OriginalWidth)) {
        g = target.intValue(K::OriginalWidth);
        merged.setValue(K::OriginalWidth, g);
    }
    if (target.contains(K::OriginalHeight)) {
        h = target.intValue(K::OriginalHeight);
        merged.setValue(K::OriginalHeight, h);
    }
    if (!source.contains(K::Height) || !source.contains(K::Width))
        return;

    const double hS = source.doubleValue(K::Height);
    const double wS = source.doubleValue(K::Width);
    CachedSizes cached;
    const AmpliroSizeModel *sizes = sizeViewModel();
    if (const AmpliroSizeModel *model = sizes) {
        const AmpliroSizeModel copy(*model);
        cached = {copy.cachedHeight(), copy.cachedWidth(), copy.cachedResolution(), copy.sizeEditedByUser()};
    }

    if (g == -1 || h == -1) {
        IHostAdapter *adapter = host();
        const auto known = m_originalSizes.constFind(imageId);
        if (known != m_originalSizes.cend()) {
            g = known->first;
            h = known->second;
        } else {
            g = h = -1;
            PixelLayout layout;
            // Read once per image and window: the size goes into the cache.
            if (adapter && adapter->supportsBatch())
                if (const auto image = loadBatchImage(imageId, layout)) {
                    g = image->width();
                    h = image->height();
                    m_originalSizes.insert(imageId, qMakePair(g, h));
                }
        }
        merged.setValue(K::SettingName, originalSizeName());
    }

    // The applied set asks for its own size; while the user has not edited
    // the size since a setting or preset was loaded, for the size that the
    // setting asked for instead (where it asked for one). A set whose size
    // is its own photo's original asks each photo for its own original:
    // the current photo's pixel count is no request for another photo.
    double u = hS;
    double t = wS;
    bool fromSetting = false;
    if (sizes && !cached.editedByUser) {
        if (cached.height != -1) {
            u = cached.height;
            fromSetting = true;
        }
        if (cached.width != -1) {
            t = cached.width;
            fromSetting = true;
        }
    }
    if (!fromSetting && isOriginalSize(source))
        u = t = -1;
    if (u <= 0)
        u = h;
    if (t <= 0)
        t = g;

    if (h > 0 && g > 0) {
        // The neutral setting gives every photo its own size. Whether the
        // target had its size stored before (its thumbnail drawn, or shown
        // once) makes no difference: it takes the request like any other.
        const double B = m_loadingNeutral ? h : u;
        const double D = m_loadingNeutral ? g : t;
        if (D == g && B == h)
            merged.setValue(K::SettingName, originalSizeName());
        merged.setValue(K::OriginalWidth, g);
        merged.setValue(K::OriginalHeight, h);
        if (B > 0 && D > 0) {
            AmpliroSizeModel model;
            model.setOriginalHeight(h);
            model.setOriginalWidth(g);
            model.setUnits(source.intValue(K::ResizeUnit));
            if (source.boolValue(K::AutoRotate)) {
                model.fitLongAndShortSides(B, D);
            } else {
                model.setHeightPixels(B, true);
                model.setWidthPixels(D, true);
            }
            if (model.units() == 1) {
                model.setHeightValue(source.doubleValue(K::HeightPercentage), true);
                model.setWidthValue(source.doubleValue(K::WidthPercentage), true);
            }
            const double F = source.doubleValue(K::ResizedResolution);
            if (cached.resolution > 0 && !cached.editedByUser) {
                model.setResolutionPpi(cached.resolution, false);
                model.setResolutionPpi(F, true);
            } else {
                model.setResolutionPpi(F, false);
            }
            model.setMode(source.intValue(K::RetargetMethod), true);
            const double G = model.widthPixels();
            const double H = model.heightPixels();
            const bool changed = std::abs(G - target.doubleValue(K::Width)) > 0.1 ||
                                 std::abs(H - target.doubleValue(K::Height)) > 0.1;
            merged.setValue(K::Height, H);
            merged.setValue(K::Width, G);
            // The percentages of the applied set are the other photo's: the
            // target's say the same size as its pixels, relative to its own
            // original, so that it shows that size in percent too.
            merged.setValue(K::HeightPercentage, H / h * 100.0);
            merged.setValue(K::WidthPercentage, G / g * 100.0);

            QRectF crop(0.0, 0.0, 1.0, 1.0);
            if (changed) {
                crop = CenteredCropRectangle(g, h, int(G), int(H), centre);
            } else if (target.contains(K::CropLeft) && target.contains(K::CropTop) &&
                       target.contains(K::CropRight) && target.contains(K::CropBottom)) {
                const double left = target.doubleValue(K::CropLeft);
                const double top = target.doubleValue(K::CropTop);
                crop = QRectF(left, top, target.doubleValue(K::CropRight) - left,
                              target.doubleValue(K::CropBottom) - top);
            }
            merged.setValue(K::CropLeft, crop.left());
            merged.setValue(K::CropTop, crop.top());
            merged.setValue(K::CropRight, crop.left() + crop.width());
            merged.setValue(K::CropBottom, crop.top() + crop.height());
        }
    }
    target = merged;
}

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

    // While the user has not edited the size, the applied set asks for the
    // size of the setting last loaded, and a -1 there (an "Original Size"
    // setting, or none since the image switch) means each image's own
    // size: the current image's pixels in hS and wS, which the size view
    // reports whenever it derives them, are no request for any other image.
    double u = hS;
    double t = wS;
    if (sizes && !cached.editedByUser) {
        u = cached.height;
        t = cached.width;
    }
    if (u <= 0)
        u = h;
    if (t <= 0)
        t = g;

    if (h > 0 && g > 0) {
        const double B = target.intValue(K::OriginalHeight) == -1 || m_loadingNeutral ? h : u;
        const double D = target.intValue(K::OriginalWidth) == -1 || m_loadingNeutral ? g : t;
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

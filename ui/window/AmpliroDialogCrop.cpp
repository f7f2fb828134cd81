// Where the product window's crop goes: the image's interest centre.
#include "ui/window/AmpliroDialog.h"

#include "engine/pipeline/InterestCenter.h"
#include "filter/GeneralFilter.h"
#include "params/ParameterKeys.h"
#include "platform/UserSettingsKeys.h"

#include <algorithm>

namespace K = ParameterKey;

namespace {

// The analysis runs on the user-interface thread: on a copy at most this
// long, it takes a fraction of a second.
constexpr double AnalysisSide = 1024.0;

} // namespace

QPointF AmpliroDialog::InterestCenterForImage(int imageId, FilterParameters &parameters)
{
    const QPointF middle(0.5, 0.5);
    if (UserSettingsKeys::read(UserSettingsKeys::CropMode).toInt() != 0)
        return middle;
    QPointF centre(-1.0, -1.0);
    if (parameters.contains(K::SmartCropCenterX) && parameters.contains(K::SmartCropCenterY))
        centre = QPointF(parameters.doubleValue(K::SmartCropCenterX), parameters.doubleValue(K::SmartCropCenterY));
    if (centre.x() >= -0.000001 && centre.y() >= -0.000001)
        return centre;
    IHostAdapter *adapter = host();
    if (m_thumbnailCache.isEmpty() || !adapter)
        return middle;

    try {
        const bool current = !adapter->supportsBatch() || imageId == adapter->currentImageID();
        Rect bounds;
        PixelLayout layout;
        boost::shared_ptr<Image<unsigned char>> loaded;
        if (current) {
            bounds = adapter->filterBounds();
            layout = adapter->pixelLayout(boost::shared_ptr<BFImageBuffer>());
        } else {
            const ThumbnailEntry entry = GetThumbnailEntry(imageId);
            bounds = entry.sourceRect;
            layout = entry.layout;
            if (bounds.isEmpty()) {
                loaded = loadBatchImage(imageId, layout);
                if (!loaded)
                    return middle;
                bounds = loaded->bounds();
            }
        }
        const double f = std::max(bounds.width() / AnalysisSide, bounds.height() / AnalysisSide);
        const Rect scaled = f > 1.0 ? bounds.scaled(1.0 / f) : bounds;
        if (scaled.isEmpty())
            return centre;

        Image<unsigned char> copy(layout, scaled);
        if (current) {
            adapter->readScaledPreviewPixels(copy, QSize(scaled.width(), scaled.height()), true);
        } else {
            if (!loaded)
                loaded = loadBatchImage(imageId, layout);
            if (!loaded)
                return middle;
            copy.resample(*loaded, loaded->bounds(), scaled, 3);
        }
        const InterestCenter found = computeInterestCenter(copy);
        parameters.setValue(K::SmartCropCenterX, found.x);
        parameters.setValue(K::SmartCropCenterY, found.y);
        return QPointF(found.x, found.y);
    } catch (...) {
        // No pixels to analyse (out of memory): the middle, and nothing
        // stored, so a later try may succeed.
        return middle;
    }
}

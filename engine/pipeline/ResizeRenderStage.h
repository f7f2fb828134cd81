// The resize stage: for each output tile, the source pixels it needs and one
// task per horizontal band of the tile.
#pragma once

#include "engine/pipeline/RenderStage.h"

template <typename T>
class AmpliroRenderPipeline;

template <typename T>
class ResizeRenderStage : public RenderStage<T>
{
public:
    explicit ResizeRenderStage(AmpliroRenderPipeline<T> *owner);

    // One ResizeRenderStageTask per band of the context's output tile, top to
    // bottom, each with a view of its band. Bands are at least 16 rows high
    // unless the whole tile is lower, so at most taskCount and at most one
    // band per 16 rows of the tile: a thin band could not be enlarged.
    void makeTasks(typename RenderStage<T>::TaskList &tasks, int taskCount,
                   const RenderStageContext<T> &context) override;

    // The tile's margin mapped back to the source through the crop and scale,
    // grown by the source margin; in sourceRect coordinates, not clipped.
    // scaledMaskRect and readSize are not read.
    void sourceRegion(const Rect &tile, const Rect &scaledMaskRect, const RenderStageContext<T> &context,
                      QSize &readSize, Rect &region) const override;

    // The number of bands of a tile of the given height for the requested
    // count: min(requested, max(1, rows / 16)), and 1 for a count below 1.
    static int bandCount(int requested, int tileRows);

    // How many of a tile's bands may hold a mesh at once, for the smaller
    // output-over-crop factor scale and the tile's source pixels; 0 when
    // every band may, as for a source of at most 1.5 megapixels. Over that,
    // from 3x one less than the bands when there are at least 7, and below
    // 3x 3 in 8 (at least 2) when there are more than 2.
    static int meshesAtOnce(int bands, double scale, double sourcePixels);

    // Every band is computed whole from the context's source image.
    bool readsPreparedTile() const override { return false; }

    AmpliroRenderPipeline<T> *ampliroPipeline() const;

private:
    // The smaller of the two output-over-crop factors of the context's
    // render; 1 without parameters.
    double enlargementScale(const RenderStageContext<T> &context) const;
};

extern template class ResizeRenderStage<unsigned char>;
extern template class ResizeRenderStage<unsigned short>;

// One horizontal band of one output tile of the resize stage: crop, enlarge
// or reduce, blend texture back in, enhance detail, sharpen for the output
// device, add film grain, and write the band.
#pragma once

#include "engine/pipeline/TileRenderStageTask.h"
#include "image/Image.h"
#include "image/Rect.h"

#include <boost/shared_ptr.hpp>

class AbortTester;
class PoolLimit;
class FilterParameters;
class ProgressUpdateSink;
template <typename T>
class ResizeRenderStage;
template <typename T>
class TileSourcePlanes;

template <typename T>
class ResizeRenderStageTask : public TileRenderStageTask<T>
{
public:
    ResizeRenderStageTask(ResizeRenderStage<T> *owner, const RenderStageContext<T> *tileContext);
    ~ResizeRenderStageTask() override;

    // Computes the band of outputView from the context's sourceImage. Writes
    // the band only at the very end, so a cancelled or failed band keeps what
    // it held. Throws RenderAbortException on cancel, std::bad_alloc when
    // memory runs out, RenderException when the context holds no source.
    void run() override;

    // Grain belongs to jobs that enlarge the original image as a whole,
    // whatever the scale of the tile at hand: judged on 'SSow' x 'SSoh', the
    // crop of that size and the filter's output size for it. False without
    // an original size or without a filter.
    bool grainWanted(const FilterParameters &parameters) const;

    // The reduction path: every channel low-pass filtered as its own plane
    // (colour premultiplied when the source has alpha), then resampled with
    // the cubic filter onto the work image, which is left premultiplied.
    void downscale(const RenderStageContext<T> &context, const Image<T> &source, Image<T> &work, const Rect &crop,
                   const Rect &out, ProgressUpdateSink *progress) const;

    // The enlargement path: the band's source region, JPEG repair (block grid
    // and bilateral filter) on a copy when asked for in a final render or the
    // preview's full pass, alpha premultiplied on a copy, then the mesh
    // enlarger onto the work image. A source with alpha leaves the work image
    // premultiplied (straightAlpha 0).
    void enlarge(const RenderStageContext<T> &context, Image<T> &work, const Image<T> &source,
                 const SingleChannelImage<T> &luminance, const Rect &crop, const Rect &out,
                 ProgressUpdateSink *progress, const AbortTester &abortTester) const;

    // Lays a cubic resampling of the source over the enlarged work image,
    // the resampled texture mask (times the source's alpha) as its opacity.
    // The work image keeps its alpha state.
    static void blendTexture(Image<T> &work, const Image<T> &source, const SingleChannelImage<T> &mask,
                             const Rect &crop, const Rect &out, const AbortTester &abortTester);
    // The two halves of blendTexture: the layer's source (the source's
    // colour with its alpha, or opaque), the same for every band of a tile;
    // then the blend of that layer, sourceLayout being the source's layout.
    static boost::shared_ptr<const Image<T>> textureLayerSource(const Image<T> &source,
                                                                const AbortTester &abortTester);
    static void blendTextureLayer(Image<T> &work, const Image<T> &layerSource, const PixelLayout &sourceLayout,
                                  const SingleChannelImage<T> &mask, const Rect &crop, const Rect &out,
                                  const AbortTester &abortTester);

    // Fills band with the nearest source pixels of the crop mapped onto out:
    // the path of bands and crops under 4 pixels on a side.
    static void copyNearestPixels(Image<T> &band, const Image<T> &source, const Rect &crop, const Rect &out);

    // Divides premultiplied colour by alpha again (pixels of alpha 0 keep
    // their samples) and marks the image straight.
    static void restoreStraightAlpha(Image<T> &image);

    // The bilateral filter of the JPEG repair for the repair amount J (> 0):
    // its spatial sigma in pixels and its range sigma in sample units.
    static double repairSpatialSigma(int J);
    static double repairRangeSigma(int J);

    ResizeRenderStage<T> *resizeStage() const;

    // The planes all bands of the tile share; the stage hands one to each
    // task of a tile. Without it the task makes its own.
    boost::shared_ptr<TileSourcePlanes<T>> sourcePlanes;
    // Bounds how many bands of the tile hold a mesh at once; null for no
    // bound.
    boost::shared_ptr<PoolLimit> meshLimit;
};

// One entry of the 8-bit texture blend: the weight left to the bottom pixel
// and the alpha of the result, for a top alpha V over a bottom alpha k.
struct TextureBlendEntry
{
    unsigned char remainingWeight; // floor(k (255 - V) / 255)
    unsigned char alpha;           // V + remainingWeight
};

// The 256 x 256 table, indexed [V * 256 + k]; built once on first use, by
// whichever thread comes first, and only read afterwards.
const TextureBlendEntry *textureBlendTable();

extern template class ResizeRenderStageTask<unsigned char>;
extern template class ResizeRenderStageTask<unsigned short>;

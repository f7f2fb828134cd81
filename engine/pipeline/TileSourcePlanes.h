// What every band of one output tile derives alike from the tile's source:
// its luminance, its texture mask and the source of the texture layer. The
// band that first needs one makes it; the others wait for it and share it.
#pragma once

#include "image/Image.h"

#include <boost/shared_ptr.hpp>

#include <mutex>

class AbortTester;

template <typename T>
class TileSourcePlanes
{
public:
    using Source = boost::shared_ptr<Image<T>>;

    // Each plane is made from the given source (and amount), or the one made
    // before is returned when it was made from the same. The plane stays
    // valid while the caller holds it. Throws what the kernels throw
    // (RenderAbortException, BadAllocation); a failed plane is made afresh by
    // the next caller.
    boost::shared_ptr<const SingleChannelImage<T>> luminance(const Source &source, const AbortTester &abortTester);
    boost::shared_ptr<const SingleChannelImage<T>> textureMask(const Source &source, float amount,
                                                               const AbortTester &abortTester);
    // The source with an alpha channel, its own or opaque (see
    // ResizeRenderStageTask::textureLayerSource).
    boost::shared_ptr<const Image<T>> textureLayerSource(const Source &source, const AbortTester &abortTester);

private:
    template <typename Plane>
    struct Slot
    {
        std::mutex mutex;
        Source source;
        float amount = 0.0f;
        boost::shared_ptr<const Plane> plane;
    };

    Slot<SingleChannelImage<T>> m_luminance;
    Slot<SingleChannelImage<T>> m_mask;
    Slot<Image<T>> m_layer;
};

extern template class TileSourcePlanes<unsigned char>;
extern template class TileSourcePlanes<unsigned short>;

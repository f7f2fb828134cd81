// The tile's shared source planes, each made once under its own lock.
#include "engine/pipeline/TileSourcePlanes.h"

#include "engine/kernels/Luminance.h"
#include "engine/kernels/PoolLimit.h"
#include "engine/kernels/RowStripes.h"
#include "engine/kernels/TextureMask.h"
#include "engine/pipeline/ResizeRenderStageTask.h"

namespace {

// Builds three planes derived from a tile's source and hands them out as shared pointers, so
// callers on several threads reuse one result. Each plane sits in a slot with its own mutex: a
// request locks the slot, compares the stored source with the one given, and rebuilds on a
// mismatch while other callers wait. The mask also compares the amount and is computed from the
// luminance, so its request goes through the luminance slot first.
constexpr int kLuminanceStripeRows = 64;

} // namespace

template <typename T>
boost::shared_ptr<const SingleChannelImage<T>> TileSourcePlanes<T>::luminance(const Source &source,
                                                                              const AbortTester &abortTester)
{
    // Every band asks for the luminance as it starts: the first one makes it
    // in row stripes that the waiting bands' cores take.
    const std::unique_lock<std::mutex> lock = lockLendingPoolSlot(m_luminance.mutex);
    if (!m_luminance.plane || m_luminance.source != source) {
        // Dropped before the new plane is allocated, so both need not be in memory at once unless
        // a caller still holds the old one.
        m_luminance.plane.reset();
        boost::shared_ptr<SingleChannelImage<T>> plane(new SingleChannelImage<T>(source->bounds()));
        runRowStripes(source->bounds(), kLuminanceStripeRows, [&](const Rect &stripe) {
            const Image<T> view(*source, stripe);
            SingleChannelImage<T> part(*plane, stripe);
            extractLuminance(view, part, abortTester);
        });
        // Stored after the stripes have returned: if one throws, the slot stays without a plane
        // and the next caller starts again.
        m_luminance.source = source;
        m_luminance.plane = plane;
    }
    return m_luminance.plane;
}

template <typename T>
boost::shared_ptr<const SingleChannelImage<T>> TileSourcePlanes<T>::textureMask(const Source &source, float amount,
                                                                                const AbortTester &abortTester)
{
    // Taken before the mask's lock: the luminance has its own.
    const boost::shared_ptr<const SingleChannelImage<T>> lum = luminance(source, abortTester);
    // The luminance lock was released when that call returned, so this thread does not hold both.
    // The local pointer keeps the luminance alive even if another request replaces it meanwhile.
    std::lock_guard<std::mutex> lock(m_mask.mutex);
    if (!m_mask.plane || m_mask.source != source || !(m_mask.amount == amount)) {
        m_mask.plane.reset();
        boost::shared_ptr<SingleChannelImage<T>> plane(new SingleChannelImage<T>(source->bounds()));
        const SingleChannelImage<T> view(*lum, lum->bounds());
        buildTextureMask(view, *plane, amount, nullptr, abortTester);
        m_mask.source = source;
        m_mask.amount = amount;
        m_mask.plane = plane;
    }
    return m_mask.plane;
}

template <typename T>
boost::shared_ptr<const Image<T>> TileSourcePlanes<T>::textureLayerSource(const Source &source,
                                                                         const AbortTester &abortTester)
{
    std::lock_guard<std::mutex> lock(m_layer.mutex);
    if (!m_layer.plane || m_layer.source != source) {
        m_layer.plane.reset();
        const Image<T> view(*source, source->bounds());
        m_layer.plane = ResizeRenderStageTask<T>::textureLayerSource(view, abortTester);
        // A throw above skips this line and leaves the old source in place, which does no harm
        // because the empty plane alone forces a rebuild.
        m_layer.source = source;
    }
    return m_layer.plane;
}

template class TileSourcePlanes<unsigned char>;
template class TileSourcePlanes<unsigned short>;

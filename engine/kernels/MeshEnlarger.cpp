// The triangle-mesh enlarger's entry: settings, then the three mesh phases.
#include "engine/kernels/MeshEnlarger.h"

#include "engine/kernels/TriangleMesh.h"
#include "engine/kernels/TriangleRasterizer.h"
#include "engine/kernels/AbortTester.h"
#include "image/ProgressUpdateSink.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

double clampUnit(double v)
{
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

} // namespace

// Both thresholds grow linearly with the texture amount and are cut to whole sample units. For
// 8-bit samples an amount of 100 gives a = 0.25 and b = 0.3, hence 63.75 and about 76.5, stored as
// 63 and 76. The clamps hold extreme amounts within the sample range.
template <typename T>
MeshEnlargerSettings meshEnlargerSettings(int textureAmount, const Rect &crop, const Rect &outputRect)
{
    const double M = SampleTraits<T>::maxValue;
    const double t = textureAmount;
    const double a = clampUnit(t * 0.01 * 0.15 + 0.1);
    // The factor is the double just below 0.1: at 200 it gives 101, not 102,
    // for 8-bit samples, and the thresholds must stay as they were.
    const double b = clampUnit(t * 0.01 * 0.09999999999999998 + 0.2);

    MeshEnlargerSettings s;
    s.diagonalThreshold = float(std::trunc(a * M));
    s.flatnessThreshold = float(std::trunc(b * M));

    // This function doesn't refuse an empty crop itself, so the floor of 1 keeps the divisions
    // below away from zero.
    const int cw = crop.width() <= 1 ? 1 : crop.width();
    const int ch = crop.height() <= 1 ? 1 : crop.height();
    const double sx = double(outputRect.width()) / double(cw);
    const double sy = double(outputRect.height()) / double(ch);
    // The more strongly enlarged axis decides: a 100 x 100 crop drawn at 100 x 200 has scale 2 and
    // gets level 4.
    const double scale = std::max(sx, sy);
    if (scale <= 1.0) {
        s.meshLevel = 0;
        s.swapPasses = 0;
    } else if (scale < 1.7) {
        s.meshLevel = 3;
        s.swapPasses = 2;
    } else {
        s.meshLevel = 4;
        s.swapPasses = 2;
    }
    return s;
}

template <typename T>
void runMeshEnlarger(int textureAmount, Image<T> &out, const Image<T> &source,
                     const SingleChannelImage<T> &luminanceView, const SingleChannelImage<T> &workLuminance,
                     const Rect &crop, const Rect &outputRect, Point origin, ProgressUpdateSink *progress,
                     const AbortTester &abort, PoolLimit::Hold *meshTurn)
{
    abort.testAbort();
    // Refuse bad arguments before the costly phases rather than after them.
    if (crop.isEmpty() || outputRect.isEmpty())
        throw std::invalid_argument("the mesh enlarger needs a non-empty crop and output rectangle");
    // The channel count is checked against the rasterizer's own limit, since render comes last and
    // a mismatch would otherwise surface only after build and optimise.
    if (out.layout.totalChannels != source.layout.totalChannels ||
        out.layout.totalChannels > TriangleRasterizer<T>::maxChannels)
        throw std::invalid_argument("the mesh enlarger needs an output with the source's channels, at most six");

    TriangleMesh<T> mesh(source, luminanceView, workLuminance);
    mesh.build(abort);
    // The settings come from the whole crop and the whole output rectangle, not from this band's
    // source, so that all bands of one enlargement get the same level and thresholds.
    const MeshEnlargerSettings settings = meshEnlargerSettings<T>(textureAmount, crop, outputRect);
    // The mesh takes its thresholds as members, not as arguments of optimise, so they must be set
    // before that call.
    mesh.diagonalThreshold = settings.diagonalThreshold;
    mesh.flatnessThreshold = settings.flatnessThreshold;

    ProgressRange optimiseRange(progress, 0.0, 0.9);
    mesh.optimise(settings.meshLevel, settings.swapPasses, &optimiseRange, abort);
    // The edges go before the turn is handed on; in the opposite order the next band could start
    // building while this one still held its full mesh.
    mesh.releaseEdges();
    if (meshTurn)
        meshTurn->release();
    ProgressRange renderRange(progress, 0.9, 1.0);
    mesh.render(out, origin, crop, outputRect, &renderRange, abort);
}

// Instantiates both functions for one sample type, as their bodies can't be seen from the header.
#define AMPLIRO_INSTANTIATE_MESH_ENLARGER(T)                                                               \
    template MeshEnlargerSettings meshEnlargerSettings<T>(int, const Rect &, const Rect &);              \
    template void runMeshEnlarger<T>(int, Image<T> &, const Image<T> &, const SingleChannelImage<T> &,     \
                                     const SingleChannelImage<T> &, const Rect &, const Rect &, Point,     \
                                     ProgressUpdateSink *, const AbortTester &, PoolLimit::Hold *);

AMPLIRO_INSTANTIATE_MESH_ENLARGER(unsigned char)
AMPLIRO_INSTANTIATE_MESH_ENLARGER(unsigned short)

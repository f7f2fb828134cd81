// The triangle-mesh enlarger's entry: mesh thresholds from the texture
// amount, mesh level and swap passes from the scale, then build, optimise and
// render one band.
#pragma once

#include "image/Image.h"
#include "image/Rect.h"

#include "engine/kernels/PoolLimit.h"

class AbortTester;
class ProgressUpdateSink;

struct MeshEnlargerSettings
{
    float diagonalThreshold; // sample units: steers the initial diagonals
    float flatnessThreshold; // sample units: below it single swaps are left out
    int meshLevel;           // 0 (no optimisation), 3, or 4 (with double swaps)
    int swapPasses;
};

// textureAmount is the integer texture parameter (0 when missing). The scale
// is the larger of output width / crop width and output height / crop height,
// a crop side of 0 or 1 counting as 1: up to 1 gives level 0, below 1.7
// level 3, from 1.7 level 4.
template <typename T>
MeshEnlargerSettings meshEnlargerSettings(int textureAmount, const Rect &crop, const Rect &outputRect);

// Enlarges one band: writes the pixels of out (output-image coordinates)
// that the mesh over source covers.
//
// - textureAmount: the integer texture parameter, 0 when it is missing or
//   does not convert.
// - source: the band's source region re-based so that its bounds start at
//   (0, 0), after JPEG repair or alpha premultiplication where they apply;
//   it has out's channel layout (at most six channels).
// - luminanceView: luminance of the unrepaired source over the same
//   rectangle.
// - workLuminance: luminance of source itself. When source is the
//   unrepaired, unpremultiplied region, this is luminanceView again.
// - crop: the source crop rectangle, in source-image coordinates;
//   outputRect: the whole output image's rectangle; origin: the source-image
//   position of the top-left pixel of source's bounds, that is the region's
//   corner when source is re-based to (0, 0).
//
// - meshTurn, when given, is let go once the swaps are done and the mesh has
//   shrunk to the triangles that the drawing reads, so that the next band
//   waiting for its turn can build while this one draws.
//
// Throws std::invalid_argument for an empty crop or output rectangle,
// mismatched channels or luminance planes that do not cover source;
// BadAllocation when memory runs out; RenderAbortException from abort.
template <typename T>
void runMeshEnlarger(int textureAmount, Image<T> &out, const Image<T> &source,
                     const SingleChannelImage<T> &luminanceView, const SingleChannelImage<T> &workLuminance,
                     const Rect &crop, const Rect &outputRect, Point origin, ProgressUpdateSink *progress,
                     const AbortTester &abort, PoolLimit::Hold *meshTurn = nullptr);

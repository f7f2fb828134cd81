// Edge-preserving bilateral filter: each pixel becomes the mean of a square
// window weighted by a spatial Gaussian of the distance and a range Gaussian
// of the intensity difference, one intensity plane steering all colours.
#pragma once

#include "engine/kernels/AbortTester.h"
#include "image/Image.h"
#include "image/ProgressUpdateSink.h"
#include "image/Rect.h"

#include <boost/shared_array.hpp>

// A plain record filled by its user: set the sigmas and the derived fields
// (setSigmas does both), build the range table, then apply.
template <typename T>
struct BilateralFilter
{
    double spatialSigma = 0.0; // pixels
    double rangeSigma = 0.0;   // sample units
    int windowRadius = 0;      // windowSize / 2
    int windowSize = 0;        // 2 * ceil(spatialSigma) + 1
    int windowArea = 0;        // windowSize^2
    bool maskByAlpha = false;  // set by apply from the source's alpha
    boost::shared_array<double> rangeTable;
    double rangeFactor = 0.0;   // 1 / (2 rangeSigma^2)
    double spatialFactor = 0.0; // 1 / (2 spatialSigma^2)

    // Entries of the range table: every absolute difference of two
    // intensities, 0..255 or 0..32768.
    static constexpr int rangeTableSize = sizeof(T) == 1 ? 256 : 32769;

    // Stores both sigmas and the window and factors that follow from them.
    void setSigmas(double spatial, double range);

    // A new table of exp(-rangeFactor i^2), replacing the one held before.
    void buildRangeTable();

    // Filters the pixels of area (clipped to the destination's bounds) from
    // source, which may be the destination itself: the source is read only
    // through a padded copy made before any pixel is written. Outside the
    // source's bounds the copy mirrors it. Pixels with alpha 0 neither change
    // nor contribute. The colour sums are truncated. Walks column by column,
    // testing for abort at the start of each (RenderAbortException) and
    // reporting progress over [from, to] of sink (which may be null) after
    // each. Builds the range table when none was built. Throws
    // std::invalid_argument when the window fields disagree.
    void apply(Image<T> &destination, const Image<T> &source, const Rect &area, const AbortTester &abortTester,
               ProgressUpdateSink *sink, double from, double to);

    // Range weights of the window around (x, y) into weights (windowArea
    // entries, column offset + row offset * windowSize).
    void rangeWeights(double *weights, const SingleChannelImage<T> &plane, const Image<T> &padded, int x,
                      int y) const;
};

extern template struct BilateralFilter<unsigned char>;
extern template struct BilateralFilter<unsigned short>;

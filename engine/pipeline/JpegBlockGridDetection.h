// Where the 8 x 8 block grid of a JPEG-compressed source lies and how
// visible its edges are, measured on the source's grey plane.
#pragma once

#include "engine/kernels/AbortTester.h"
#include "image/Image.h"
#include "image/ProgressUpdateSink.h"

#include <cstdint>
#include <vector>

// What the detector works on. The luminance plane has the bounds of the
// source (or lies within them); the source is consulted only for pixels
// whose alpha is 0, which take no part.
template <typename T>
struct JpegBlockGridJob
{
    const Image<T> &source;
    const SingleChannelImage<T> &luminance;
    int blockSize = 8;
    const AbortTester *abortTester = nullptr; // null: no abort tests
    float blockiness = 0.0f;                   // out
};

// Position, modulo the block size and counted from the plane's left or top
// edge, of the last pixel before each block boundary.
struct BlockPhase
{
    int x = 0;
    int y = 0;
};

// Both phases, and the blockiness at those phases in job.blockiness.
// Throws RenderAbortException (the job's blockiness then unchanged) when the
// abort tester fires, std::invalid_argument when the source does not cover
// the plane or the block size is below 1. progress may be null.
template <typename T>
BlockPhase detectJpegBlockGrid(JpegBlockGridJob<T> &job, ProgressUpdateSink *progress);

// Edge profile over about 25 evenly spaced lines: direction 0 scans rows
// (one entry per column), 1 scans columns (one entry per row). Each position
// scores the step to its right neighbour against the four steps around it.
// 64-bit entries, so that no count of examined lines can overflow them.
template <typename T>
void scanBlockEdges(const JpegBlockGridJob<T> &job, std::vector<std::int64_t> &profile, int direction,
                    ProgressUpdateSink *progress);

// One mark per complete window of blockSize positions ending at a multiple
// of blockSize, on the first largest entry, when no entry of the window is 0.
void markBlockPeaks(std::vector<bool> &marks, const std::vector<std::int64_t> &profile, int blockSize);

// Mean ratio of the step across the block boundaries to the step just
// inside them, over the boundaries at the given phases.
template <typename T>
float measureBlockiness(const JpegBlockGridJob<T> &job, const BlockPhase &phases);

extern template BlockPhase detectJpegBlockGrid(JpegBlockGridJob<unsigned char> &, ProgressUpdateSink *);
extern template BlockPhase detectJpegBlockGrid(JpegBlockGridJob<unsigned short> &, ProgressUpdateSink *);
extern template void scanBlockEdges(const JpegBlockGridJob<unsigned char> &, std::vector<std::int64_t> &, int,
                                    ProgressUpdateSink *);
extern template void scanBlockEdges(const JpegBlockGridJob<unsigned short> &, std::vector<std::int64_t> &, int,
                                    ProgressUpdateSink *);
extern template float measureBlockiness(const JpegBlockGridJob<unsigned char> &, const BlockPhase &);
extern template float measureBlockiness(const JpegBlockGridJob<unsigned short> &, const BlockPhase &);

// In-place Gaussian blur of single-channel images: the recursive filter of
// Young and van Vliet from sigma 0.5, whose cost per sample does not grow
// with sigma, and the direct kernels of GaussianKernel below it.
#pragma once

#include "engine/kernels/AbortTester.h"
#include "image/BFResult.h"
#include "image/Image.h"
#include "image/ProgressUpdateSink.h"

// Coefficients of the third-order recursion, all single precision.
struct RecursiveGaussianCoefficients
{
    float q = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float b3 = 0.0f;
    float B = 0.0f;
};

RecursiveGaussianCoefficients recursiveGaussianCoefficients(double sigma);

// Samples by which each line is extended on both sides: 6 sigma and at least
// 10 with repeated edges, 3 sigma and at least 3 with zeros.
int recursiveGaussianBorder(double sigma, bool extendEdges);

// Isotropic blur, every row first, then every column (the rows written back,
// rounded for integer samples, before the columns are read). Nothing happens
// below sigma 0.01 or on images under 4 pixels wide or high from sigma 0.5;
// between the two the 5 x 5 direct kernel runs and its result (1 on abort)
// is returned. On the recursive path an abort throws RenderAbortException
// after the progress report of the line it stopped at; lines already
// written stay filtered. Rows report over the first half of the progress
// range, columns over the second. extendEdges repeats the end samples of a
// line beyond it, else the line is extended with zeros. Returns 0 otherwise.
template <typename T>
BFResult gaussianBlur(SingleChannelImage<T> &image, double sigma, const AbortTester &abortTester,
                      bool extendEdges, ProgressUpdateSink *sink, double progressFrom, double progressTo);

// The same pixels as gaussianBlur, with groups of lines spread over the
// calling thread and idle threads of the global pool (see runChunks): for
// the steps at the end of a band, which cores whose bands are done can
// share. Progress (may be null) follows the groups of lines done, rows over
// the first half of the range and columns over the second. An abort, asked
// before each line, throws RenderAbortException once the lines its group
// took before it are filtered (as in gaussianBlur), or returns 1 from the
// direct kernel below sigma 0.5, which runs on the calling thread alone.
template <typename T>
BFResult gaussianBlurShared(SingleChannelImage<T> &image, double sigma, const AbortTester &abortTester,
                            bool extendEdges, ProgressUpdateSink *sink, double progressFrom, double progressTo);

// Blur along rows only, or columns only, each line on its own; below sigma
// 0.5 the 3-tap direct kernel (which throws RenderAbortException on abort).
// A sigma that is not positive leaves the image as it is. Returns 0.
template <typename T>
BFResult gaussianBlurHorizontal(SingleChannelImage<T> &image, double sigma, const AbortTester &abortTester,
                                bool extendEdges, ProgressUpdateSink *sink, double progressFrom,
                                double progressTo);
template <typename T>
BFResult gaussianBlurVertical(SingleChannelImage<T> &image, double sigma, const AbortTester &abortTester,
                              bool extendEdges, ProgressUpdateSink *sink, double progressFrom,
                              double progressTo);

#define AMPLIRO_GAUSSIAN_DECLARE(Fn, T)                                                                  \
    extern template BFResult Fn(SingleChannelImage<T> &, double, const AbortTester &, bool,              \
                                ProgressUpdateSink *, double, double);
AMPLIRO_GAUSSIAN_DECLARE(gaussianBlur, unsigned char)
AMPLIRO_GAUSSIAN_DECLARE(gaussianBlur, unsigned short)
AMPLIRO_GAUSSIAN_DECLARE(gaussianBlur, float)
AMPLIRO_GAUSSIAN_DECLARE(gaussianBlurShared, unsigned char)
AMPLIRO_GAUSSIAN_DECLARE(gaussianBlurShared, unsigned short)
AMPLIRO_GAUSSIAN_DECLARE(gaussianBlurShared, float)
AMPLIRO_GAUSSIAN_DECLARE(gaussianBlurHorizontal, unsigned char)
AMPLIRO_GAUSSIAN_DECLARE(gaussianBlurHorizontal, unsigned short)
AMPLIRO_GAUSSIAN_DECLARE(gaussianBlurVertical, unsigned char)
AMPLIRO_GAUSSIAN_DECLARE(gaussianBlurVertical, unsigned short)
#undef AMPLIRO_GAUSSIAN_DECLARE

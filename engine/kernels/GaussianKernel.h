// Direct Gaussian convolutions for sigmas below 0.5, where the recursive
// filter is inaccurate: a 5 x 5 window and two 3-tap one-axis kernels, each
// filtering in place from a padded copy.
#pragma once

#include "engine/kernels/AbortTester.h"
#include "image/BFResult.h"
#include "image/Image.h"
#include "image/ProgressUpdateSink.h"

// Filled by the blur drivers on their own stack for one call.
struct GaussianKernel
{
    double sigma = 0.0;
    int radius = 0;            // 2 for the 2-D window, 1 for the one-axis kernels
    int size = 0;              // 2 * radius + 1
    int area = 0;              // size * size
    double exponentFactor = 0; // 1 / (2 sigma^2)

    // {sigma, 2, 5, 25, 1 / (2 sigma^2)} and {sigma, 1, 3, 9, 1 / (2 sigma^2)}.
    static GaussianKernel twoDimensional(double sigma);
    static GaussianKernel oneAxis(double sigma);

    // The 5 x 5 window over one sample per pixel. Positions outside the
    // image read mirrored samples with extendEdges, else 0. Integer results
    // are truncated; float results are the sums rounded to single precision.
    // Returns 1 when it stopped on an abort (columns already written stay
    // filtered), else 0. Progress is reported after every column.
    template <typename T>
    BFResult apply2D(SingleChannelImage<T> &image, const AbortTester &abortTester, bool extendEdges,
                     ProgressUpdateSink *sink, double progressFrom, double progressTo) const;

    // Three taps along rows or columns over every sample of every pixel,
    // alpha included; results rounded half up and clamped. An abort throws
    // RenderAbortException. exponentFactor is recomputed from sigma.
    template <typename T>
    void applyHorizontal(Image<T> &image, const AbortTester &abortTester, bool extendEdges,
                         ProgressUpdateSink *sink, double progressFrom, double progressTo);
    template <typename T>
    void applyVertical(Image<T> &image, const AbortTester &abortTester, bool extendEdges,
                       ProgressUpdateSink *sink, double progressFrom, double progressTo);
};

extern template BFResult GaussianKernel::apply2D(SingleChannelImage<unsigned char> &, const AbortTester &,
                                                 bool, ProgressUpdateSink *, double, double) const;
extern template BFResult GaussianKernel::apply2D(SingleChannelImage<unsigned short> &, const AbortTester &,
                                                 bool, ProgressUpdateSink *, double, double) const;
extern template BFResult GaussianKernel::apply2D(SingleChannelImage<float> &, const AbortTester &, bool,
                                                 ProgressUpdateSink *, double, double) const;
extern template void GaussianKernel::applyHorizontal(Image<unsigned char> &, const AbortTester &, bool,
                                                     ProgressUpdateSink *, double, double);
extern template void GaussianKernel::applyHorizontal(Image<unsigned short> &, const AbortTester &, bool,
                                                     ProgressUpdateSink *, double, double);
extern template void GaussianKernel::applyVertical(Image<unsigned char> &, const AbortTester &, bool,
                                                   ProgressUpdateSink *, double, double);
extern template void GaussianKernel::applyVertical(Image<unsigned short> &, const AbortTester &, bool,
                                                   ProgressUpdateSink *, double, double);

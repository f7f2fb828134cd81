// Helpers shared by the test suites of every folder.
#pragma once

#include "image/Image.h"
#include "image/ProgressUpdateSink.h"

#include <cstddef>
#include <vector>

// Records every progress value it receives.
class RecordingSink : public ProgressUpdateSink
{
public:
    void update(double fraction) override { values.push_back(fraction); }
    std::vector<double> values;
};

// The samples of an image's pixels row by row, without row padding, for
// comparing runs.
template <typename T>
std::vector<T> samplesOf(const Image<T> &image)
{
    std::vector<T> out;
    const Rect b = image.bounds();
    for (int y = b.top; y < b.bottom; ++y) {
        const T *p = image.row(y);
        out.insert(out.end(), p, p + std::ptrdiff_t(b.width()) * image.pixelStride);
    }
    return out;
}

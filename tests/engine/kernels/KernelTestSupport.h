// Helpers shared by the kernel tests: an abort tester that gives way after a
// number of questions, a sink that records progress, filled images.
#pragma once

#include "engine/kernels/AbortTester.h"
#include "image/Allocation.h"
#include "image/Image.h"
#include "image/ProgressUpdateSink.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

// Answers false to the first `allowed` questions and true afterwards; a
// negative allowance never aborts.
class CountingAbort : public AbortTester
{
public:
    explicit CountingAbort(int allowedQuestions = -1) : allowed(allowedQuestions) {}
    bool isAborted() const override
    {
        const int c = calls.fetch_add(1);
        return allowed >= 0 && c >= allowed;
    }
    int allowed;
    mutable std::atomic<int> calls{0};
};


// Makes every allocation fail while it lives.
class FailingAllocations
{
public:
    FailingAllocations() { setAllocationFailureHook([](std::size_t) { return true; }); }
    ~FailingAllocations() { setAllocationFailureHook(nullptr); }
};

// A deterministic pseudo-random pattern in 0..maxValue.
template <typename T>
void fillPattern(Image<T> &image, int maxValue, std::uint32_t seed = 1)
{
    std::uint32_t s = seed * 2654435761u + 12345u;
    const Rect b = image.bounds();
    for (int y = b.top; y < b.bottom; ++y) {
        T *p = image.row(y);
        for (int i = 0; i < b.width() * image.pixelStride; ++i) {
            s = s * 1664525u + 1013904223u;
            p[i] = T((s >> 8) % std::uint32_t(maxValue + 1));
        }
    }
}


// Cancellation inside render tasks: the abort tester interface, the final
// render's process-wide abort flag, and the exceptions a cancelled or failed
// task leaves by.
//
// Header-only, so that the kernels can test for cancellation without linking
// the pipeline.
#pragma once

#include <atomic>
#include <exception>

class RenderException : public std::exception
{
public:
    ~RenderException() override = default;
    const char *what() const noexcept override { return "render failed"; }
};

class RenderAbortException : public RenderException
{
public:
    ~RenderAbortException() override = default;
    const char *what() const noexcept override { return "render cancelled"; }
};

// Asked by every kernel at the first pixel of each line it walks. May be
// called from any worker thread at any time and never blocks.
class AbortTester
{
public:
    virtual bool isAborted() const = 0;
    // Throws RenderAbortException when isAborted answers true.
    virtual void testAbort() const
    {
        if (isAborted())
            throw RenderAbortException();
    }
    virtual ~AbortTester() = default;
};

// Set by the user-interface thread when a final render's progress delegate
// reports a cancel; read by every worker. It orders nothing else, so relaxed
// ordering serves. Only one final render runs at a time.
inline std::atomic<bool> finalRenderAbortFlag{false};

// The final render's tester: constructing one starts a render, so it clears
// whatever an earlier render left in the flag.
class FinalRenderingAbort : public AbortTester
{
public:
    FinalRenderingAbort() { finalRenderAbortFlag.store(false, std::memory_order_relaxed); }
    bool isAborted() const override { return finalRenderAbortFlag.load(std::memory_order_relaxed); }
};

// A tester that never aborts, for callers outside a render.
class NeverAbort : public AbortTester
{
public:
    bool isAborted() const override { return false; }
};

// Progress and results of render tasks: the per-task progress sink, the
// area-weighted progress of a final render, the map function that turns a
// task's exceptions into a result code, and the rule that combines the
// results of a stage's tasks.
#pragma once

#include "engine/pipeline/RenderStageTask.h"
#include "image/BFResult.h"
#include "image/ProgressUpdateSink.h"
#include "image/Rect.h"

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <vector>

// The last fraction one task reported. Written by the task's thread and read
// by the waiting thread; a stale value only delays what is shown.
class RenderStageTaskProgress : public ProgressUpdateSink
{
public:
    // Kept as given: no clamping, and a later value may be smaller.
    void update(double x) override { fraction.store(x, std::memory_order_relaxed); }
    double value() const { return fraction.load(std::memory_order_relaxed); }

    std::atomic<double> fraction{0.0};
};

// Progress of a whole final render in thousandths, each tile weighted by its
// share of the total area. Only the waiting thread updates it.
class FinalRenderingProgress : public ProgressUpdateSink
{
public:
    explicit FinalRenderingProgress(const std::vector<Rect> &tiles);

    // x is the fraction of the current tile; value never decreases.
    void update(double x) override;
    // Moves on to tile k: the tiles before it count as done.
    void setCurrentTile(int k);

    int value = 0; // thousandths of the render
    int currentTile = 0;
    int tileCount = 0;
    int scale = 1000;
    std::vector<double> weights; // per tile, area over the total area
    double base = 0.0;           // sum of the weights before currentTile
};

// Runs one task and tells how it ended: 0 done, 1 cancelled, -108 out of
// memory, -1 any other failure. Never lets an exception out.
template <typename T>
class ProcessTask
{
public:
    using argument_type = boost::shared_ptr<RenderStageTask<T>>;
    using result_type = BFResult;

    virtual ~ProcessTask() = default;
    virtual BFResult operator()(boost::shared_ptr<RenderStageTask<T>> task) const;
};

// Folds one task result into the stage's total: out of memory wins over
// failure, failure over cancel, cancel over success, whatever the order.
void reduceStageResults(int &total, int result);

extern template class ProcessTask<unsigned char>;
extern template class ProcessTask<unsigned short>;

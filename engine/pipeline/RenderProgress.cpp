// Render progress, task results and their reduction.
#include "engine/pipeline/RenderProgress.h"

#include "engine/kernels/AbortTester.h"

#include <climits>
#include <cmath>
#include <new>

// Tiles of area 300 and 100 get the weights 0.75 and 0.25.
FinalRenderingProgress::FinalRenderingProgress(const std::vector<Rect> &tiles)
    : tileCount(int(tiles.size()))
{
    double total = 0.0;
    weights.reserve(tiles.size());
    for (const Rect &tile : tiles) {
        const double area = double(tile.area());
        weights.push_back(area);
        total += area;
    }
    // Without area there is nothing to weigh: every tile counts 0.
    for (double &w : weights)
        w = total > 0.0 ? w / total : 0.0;
}

// Halfway through the second of two tiles weighted 0.75 and 0.25, 0.75 + 0.5 * 0.25 rounds to 875.
// A tile index out of range weighs 0.
void FinalRenderingProgress::update(double x)
{
    const double w =
        currentTile >= 0 && currentTile < int(weights.size()) ? weights[std::size_t(currentTile)] : 0.0;
    const double v = std::floor(double(scale) * (base + x * w) + 0.5);
    // Written as a negation so that NaN is turned away too and never reaches the conversion to
    // int.
    if (!(v > double(value)))
        return;
    // Fractions far out of range must not overflow the conversion.
    value = v >= double(INT_MAX) ? INT_MAX : int(v);
}

// Summed afresh, so tiles may be set in any order; value itself moves only at the next update.
void FinalRenderingProgress::setCurrentTile(int k)
{
    currentTile = k;
    base = 0.0;
    for (int i = 0; i < k && i < int(weights.size()); ++i)
        base += weights[std::size_t(i)];
}

template <typename T>
BFResult ProcessTask<T>::operator()(boost::shared_ptr<RenderStageTask<T>> task) const
{
    BFResult result = BFResult::Success;
    try {
        task->run();
    } catch (const RenderAbortException &) {
        result = BFResult::Cancelled;
    } catch (const std::bad_alloc &) {
        result = BFResult::OutOfMemory;
    } catch (...) {
        result = BFResult::Failure;
    }
    // Gives up this reference before returning, which destroys the task here if no one else holds
    // it.
    task.reset();
    return result;
}

// total has to start at Success: from a value not listed here, neither Failure nor Cancelled would
// replace it.
void reduceStageResults(int &total, int result)
{
    switch (result) {
    case BFResult::OutOfMemory:
        total = BFResult::OutOfMemory;
        break;
    case BFResult::Failure:
        if (total == BFResult::Success || total == BFResult::Cancelled)
            total = BFResult::Failure;
        break;
    case BFResult::Cancelled:
        if (total == BFResult::Success)
            total = BFResult::Cancelled;
        break;
    default:
        break;
    }
}

template class ProcessTask<unsigned char>;
template class ProcessTask<unsigned short>;

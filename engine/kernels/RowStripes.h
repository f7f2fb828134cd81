// Row stripes of a band's per-row work, spread over the global thread pool.
// The bands of a tile run one per core, and a content-rich band's
// enlargement takes far longer than a plain one's: cores whose bands are
// done take stripes of the slower bands' remaining row work.
#pragma once

#include "image/Rect.h"

#include <functional>

class ProgressUpdateSink;

// Runs work(stripe) for the stripes of `rows` rows (the last one may be
// lower) that cover area, top to bottom. The calling thread works through
// them and idle threads of the global pool join in; each stripe is done by
// one thread, and the call returns once all are. work must give every row
// the same result whichever stripe it falls in and whichever thread runs it.
// Progress (may be null) receives the fraction of stripes done, from the
// calling thread only. When stripes throw, those not yet begun are skipped
// and the first exception is rethrown as it was thrown.
void runRowStripes(const Rect &area, int rows, const std::function<void(const Rect &)> &work,
                   ProgressUpdateSink *progress = nullptr);

// The same for count chunks of any kind: work(i) for i from 0 to count - 1,
// in ascending order of their start, on the calling thread and on idle
// threads of the global pool (on the calling thread alone when there is no
// global pool, as after an application object has been destroyed, and
// while the address space has no room for a thread to be started:
// addressSpaceHasRoom). work
// must give the same result whichever thread runs a chunk and in whichever
// order the chunks finish.
void runChunks(int count, const std::function<void(int)> &work, ProgressUpdateSink *progress = nullptr);

// Chunks of about `step` items that cover [0, total): chunk i is
// [i * step, min(total, (i + 1) * step)). The count for runChunks.
inline int chunkCount(int total, int step)
{
    return total <= 0 ? 0 : (total + (step < 1 ? 1 : step) - 1) / (step < 1 ? 1 : step);
}

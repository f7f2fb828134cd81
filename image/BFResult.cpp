// Result codes and their reduction.
#include "image/BFResult.h"

// Maps foreign status codes onto the enum and folds unit results into one total.
BFResult BFResult::fromStatusCode(int c)
{
    switch (c) {
    case Success:
    case Cancelled:
    case Failure:
    case OutOfMemory:
        return BFResult(c);
    case -128:
        return BFResult(Cancelled);
    case -12100:
        return BFResult(OutOfMemory);
    default:
        return BFResult(Failure);
    }
}

void reduceBFResult(BFResult &total, const BFResult &unit)
{
    // Tested first and regardless of total, so it replaces an earlier failure; the branch below
    // leaves it standing, and success changes nothing.
    if (unit.code == BFResult::OutOfMemory)
        total.code = BFResult::OutOfMemory;
    else if ((unit.code == BFResult::Failure || unit.code == BFResult::Cancelled) &&
             total.code != BFResult::OutOfMemory)
        total.code = BFResult::Failure;
}

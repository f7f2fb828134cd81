// Status of a parallel map-reduce run and of host operations.
#pragma once

class BFResult
{
public:
    enum Code { Success = 0, Cancelled = 1, Failure = -1, OutOfMemory = -108 };

    BFResult() = default;
    BFResult(int c) : code(c) {}
    operator int() const { return code; }

    // Normalises a status code: 0, 1, -1 and -108 stay; -128 is a cancel,
    // -12100 out of memory, anything else a failure.
    static BFResult fromStatusCode(int c);

    int code = 0;
};

// Reduce function of every map-reduce run over work units returning a
// BFResult. Out of memory (-108) wins over failure (-1), failure over
// success, whatever order the units finish in; a cancelled unit (1) counts
// as a failure here (callers that must tell a cancel apart ask their abort
// tester).
void reduceBFResult(BFResult &total, const BFResult &unit);

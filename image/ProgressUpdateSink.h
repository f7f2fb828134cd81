// Progress reporting as fractions, and the range adapter that maps 0..1 of a
// routine's own work onto a sub-range of its caller's progress.
#pragma once

class ProgressUpdateSink
{
public:
    // A fraction of the receiver's own range, normally 0..1; values need not rise.
    virtual void update(double fraction) = 0;
    virtual ~ProgressUpdateSink() = default;
};

// Maps x onto from + (to - from) * x of the parent; ranges may run backwards
// and nest. The parent is not owned. A range without a parent ignores updates.
class ProgressRange : public ProgressUpdateSink
{
public:
    ProgressRange() = default;
    ProgressRange(ProgressUpdateSink *p, double f, double t) : parent(p), from(f), to(t) {}

    void update(double x) override
    {
        if (parent)
            parent->update(from + (to - from) * x);
    }

    ProgressUpdateSink *parent = nullptr;
    double from = 0.0;
    double to = 1.0;
};

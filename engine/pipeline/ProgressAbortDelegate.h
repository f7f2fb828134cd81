// How a render talks to its caller: progress out, the user's cancel in.
#pragma once

// Implemented by the progress dialogs, host adapters and batch delegates.
// The final render asks isAborted and reports setProgress from the thread
// that started it; an exception from either cancels the render.
class ProgressAbortDelegate
{
public:
    virtual ~ProgressAbortDelegate() = default;
    // True once the user or the host wants the render to stop.
    virtual bool isAborted() = 0;
    // Progress of the current image, 0..1.
    virtual void setProgress(double fraction) = 0;
    // Progress of a batch of images, 0..1.
    virtual void setOverallProgress(double fraction) = 0;
};

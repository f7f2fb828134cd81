// The final render of a whole image: every stage of the filter's pipeline
// on every tile, on all cores, while the calling thread keeps serving its
// events, relays progress and turns the caller's cancel into the abort flag.
#pragma once

template <typename T>
class RenderPipeline;
struct RenderJob;

// Renders the job with the filter's pipeline of the input's depth (the
// host's bytes per channel, else the source buffer's bytes per sample).
// Returns 0 done, 1 cancelled, -108 out of memory, -1 failure (also for a
// depth other than 1 or 2, a job without filter, source or destination, and
// a render started while another one runs, which the event processing of
// the waiting loop would otherwise allow, and a render the system refuses
// every thread to, with job.failure saying so), or the non-zero code of a
// host or buffer transfer. Tiles already delivered stay delivered. On
// success the filter keeps the job's parameters.
//
// Call from a thread with an event loop (the user-interface thread): it
// processes that thread's events while the tasks run on the render's own
// threads (RenderThreads), as many as the global pool would run at once.
// It never returns while a task of the render still runs.
int renderFinal(RenderJob &job);

template <typename T>
int renderFinalTyped(RenderJob &job, RenderPipeline<T> &pipeline);

extern template int renderFinalTyped(RenderJob &, RenderPipeline<unsigned char> &);
extern template int renderFinalTyped(RenderJob &, RenderPipeline<unsigned short> &);

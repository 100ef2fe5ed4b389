// The shading passes' hand-over to the shading workers: the samples of a line (or the marked
// samples of a refinement step, the fragment lists of a line) are shaded as one batch on the
// shading pool of core/threads.h, in chunks of a fixed number of items; the line work that is
// not shading (the refinement's decisions and fills, the filter, the projection of the faces)
// goes to the same pool in ranges of independent items. Each chunk shades with a context of its
// own, started as a line is, so what a sample gets never depends on which worker shaded it or
// on how many there are. The workers' ray counters are added into the calling thread's when the
// batch returns. State: none. Callers: the shading passes (antialias.cpp) and the still render
// driver's projection, on the user-interface thread.
#pragma once

#include <functional>

struct ShadeContext;

// Items per chunk: a few dozen samples, small enough to spread a short refinement step.
constexpr int shade_batch_grain = 16;

// Calls item(context, i) for every i below count and returns when all have returned. Items
// write only their own outputs. An exception an item throws stops the batch and is thrown again
// here, on the caller. lead (when given) runs on the caller while the other workers start on
// the items (see batch_pool::run): work of the caller's that reads and writes nothing the
// items touch.
void shade_batch(int count, const std::function<void(ShadeContext *, int)> &item,
                 const std::function<void()> &lead = {});

// One chunk of shade_batch on the calling thread: items begin to end - 1 with one context,
// started as a line is.
void shade_chunk(const std::function<void(ShadeContext *, int)> &item, int begin, int end);

// Calls range(worker, begin, end) over items 0 to count - 1 in ranges of grain items on the
// shading pool, for ranges that shade (in chunks of their own, shade_chunk): the workers' ray
// counters are added into the caller's as shade_batch adds them. Exceptions as for shade_batch.
void shade_ranges_counted(int count, int grain, const std::function<void(int worker, int begin, int end)> &range,
                          const std::function<void()> &lead = {});

// Calls range(begin, end) over items 0 to count - 1 in ranges of grain items on the shading pool
// and returns when all have returned. Each range writes only its own items' outputs and reads
// nothing another range writes, so the result never depends on the worker count. An exception
// is thrown again here, as for shade_batch.
void shade_ranges(int count, int grain, const std::function<void(int begin, int end)> &range);

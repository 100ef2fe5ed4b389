// Ray counters of the final render: primary samples shaded, secondary rays traced and shadow
// queries asked. Plain ints, one record per thread: the shading workers count into their own,
// and the shading batches add them into the user-interface thread's record when a batch
// returns; that record is reset by the still render for each image and read by the render tool
// and the benchmark.
#pragma once

struct RenderStats {
    int primary_samples;
    int secondary_rays;
    int shadow_queries;
};
extern constinit thread_local RenderStats render_stats;

// Adds from into into.
void render_stats_add(RenderStats *into, const RenderStats &from);

void render_stats_reset();

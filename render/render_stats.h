// Ray counters of the final render: primary samples shaded, secondary rays traced and shadow
// queries asked. Plain ints, reset by the still render for each image and read by the render
// tool and the benchmark. User-interface thread only.
#pragma once

struct RenderStats {
    int primary_samples;
    int secondary_rays;
    int shadow_queries;
};
extern RenderStats render_stats;

void render_stats_reset();

// Ray counters (see render_stats.h). State: the counter record of each thread.
#include "render/render_stats.h"

constinit thread_local RenderStats render_stats = {0, 0, 0};

void render_stats_add(RenderStats *into, const RenderStats &from) {
    into->primary_samples += from.primary_samples;
    into->secondary_rays += from.secondary_rays;
    into->shadow_queries += from.shadow_queries;
}

void render_stats_reset() { render_stats = RenderStats{0, 0, 0}; }

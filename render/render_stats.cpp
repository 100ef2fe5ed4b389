// Ray counters (see render_stats.h). State: the one counter record.
#include "render/render_stats.h"

RenderStats render_stats = {0, 0, 0};

void render_stats_reset() { render_stats = RenderStats{0, 0, 0}; }

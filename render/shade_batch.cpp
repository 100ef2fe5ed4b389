// The shading batches (see shade_batch.h). No state of its own: the pool is core/threads.h's.
#include "render/shade_batch.h"

#include <vector>

#include "core/threads.h"
#include "render/render_stats.h"
#include "render/shade_context.h"

namespace {

// A worker's counters go to its slot when its chunk ends, however it ends.
struct CountsToSlot {
    RenderStats *slot;
    ~CountsToSlot() {
        render_stats_add(slot, render_stats);
        render_stats = RenderStats{0, 0, 0};
    }
};

} // namespace

void shade_chunk(const std::function<void(ShadeContext *, int)> &item, int begin, int end) {
    ShadeContext context{};
    shade_context_line_reset(&context);
    for (int i = begin; i < end; ++i)
        item(&context, i);
}

void shade_ranges_counted(int count, int grain, const std::function<void(int worker, int begin, int end)> &range,
                          const std::function<void()> &lead) {
    if (count <= 0) {
        if (lead)
            lead();
        return;
    }
    Quenor::outils::batch_pool &pool = Quenor::outils::shading_pool();
    // The caller (worker 0) counts into its own record directly; the others into their slots.
    std::vector<RenderStats> slots((std::size_t)pool.workers(), RenderStats{0, 0, 0});
    auto chunk = [&](int worker, int begin, int end) {
        if (worker == 0) {
            range(worker, begin, end);
            return;
        }
        render_stats = RenderStats{0, 0, 0};
        CountsToSlot keep{&slots[(std::size_t)worker]};
        range(worker, begin, end);
    };
    struct AddSlots {
        std::vector<RenderStats> &slots;
        ~AddSlots() {
            for (const RenderStats &s : slots)
                render_stats_add(&render_stats, s);
        }
    } add{slots};
    pool.run(count, grain, chunk, {}, 50, lead);
}

void shade_batch(int count, const std::function<void(ShadeContext *, int)> &item,
                 const std::function<void()> &lead) {
    shade_ranges_counted(
        count, shade_batch_grain, [&item](int, int begin, int end) { shade_chunk(item, begin, end); }, lead);
}

void shade_ranges(int count, int grain, const std::function<void(int begin, int end)> &range) {
    if (count <= 0)
        return;
    Quenor::outils::shading_pool().run(count, grain, [&](int, int begin, int end) { range(begin, end); });
}

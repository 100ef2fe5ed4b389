// The animation list and timing (see anim_list.h): least real until the panel's lists exist.
#include "animation/anim_list.h"

#include <algorithm>

#include "animation/anim_mode.h"
#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"

void anim_select(int index) {
    if (index < 0 || index >= anim_count || !anim_editor_usable(index))
        return;
    // Records the editor leaves out keep their flags as read.
    for (int i = 0; i < anim_count; ++i)
        if (anim_editor_usable(i))
            anim_table[i].flags = i == index ? (anim_table[i].flags | 1u) : (anim_table[i].flags & ~1u);
    anim_current_index = index;
    anim_current = &anim_table[index];
    anim_current_key = 0;
    anim_last_edited = nullptr;
    anim_arc_length_build(anim_current);
    anim_total = anim_total_frames();
    anim_frame_index = std::clamp(anim_frame_index, 0, std::max(anim_total - 1, 0));
    anim_plan_handle_states();
    anim_select_start_handle();
    anim_show_current();
}

static void step(int dir) {
    if (anim_count == 0)
        return;
    int i = anim_current_index;
    for (int tries = 0; tries < anim_count; ++tries) {
        i = ((i + dir) % anim_count + anim_count) % anim_count;
        if (anim_editor_usable(i)) {
            anim_select(i);
            return;
        }
    }
}

void anim_select_next() { step(1); }
void anim_select_prev() { step(-1); }
void anim_timing_changed(int) {}
void anim_graph_draw_cursor() {}

void anim_time_key_range(const Animation *anim, int, double *lo, double *hi) {
    *lo = 0;
    *hi = anim ? anim_path_segment_count(anim->path) : 0;
}

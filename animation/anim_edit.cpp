// Camera path editing (see anim_edit.h): least real until path editing exists.
#include "animation/anim_edit.h"

#include <algorithm>

#include "animation/anim_mode.h"
#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_table.h"
#include "animation/animation.h"
#include "app/draw.h"
#include "editors/planview.h"

void anim_handle_pressed(PlanView *view, int id, int) {
    anim_undo_save();
    anim_handle_select(planview_find_handle(view, id));
}

int anim_handle_constrain(PlanView *, int, const double *, int, int) { return 0; }

// Nothing is edited yet: the handle goes back to the point its record holds.
void anim_handle_moved(PlanView *view, int id, const double *, const double *, int, int) {
    PlanHandle *h = planview_find_handle(view, id);
    const auto *a = h ? (const Animation *)h->owner : nullptr;
    if (!a || !anim_record_usable(a))
        return;
    double pos[3], target[3];
    if (h->type == anim_handle_point) {
        std::copy(a->path->points[h->key_slot], a->path->points[h->key_slot] + 3, pos);
        int t = anim_plan_tangent_point(a, h);
        std::copy(a->path->points[t], a->path->points[t] + 3, target);
    } else if (h->key_index >= 0 && h->key_index < a->key_count) {
        const AnimationKey &k = a->keys[h->key_index];
        if (h->type == anim_handle_transition)
            anim_key_start_point(&k, a, pos);
        else if (h->key_index == 0)
            std::copy(a->path->points[0], a->path->points[0] + 3, pos);
        else
            anim_key_point(&k, a, pos);
        std::copy(k.target, k.target + 3, target);
    } else {
        return;
    }
    vec3_swap_yz(pos);
    vec3_swap_yz(target);
    planview_move_handle(view, id, pos, h->type == anim_handle_transition ? nullptr : target, 1);
}

void anim_handle_released(PlanView *) {}
void anim_insert_point_at_cursor() { ui_beep(); }
void anim_insert_key(int) { ui_beep(); }
void anim_delete_selected() { ui_beep(); }

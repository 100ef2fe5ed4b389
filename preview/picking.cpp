// Picking and the preview's mouse handlers (see picking.h). State: the gesture's mouse state and
// the behind flag of the last plane hit.
#include "preview/picking.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/callback.h"
#include "app/controls.h"
#include "app/event_turn.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/clock.h"
#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "materials/material_table.h"
#include "materials/matlist.h"
#include "materials/texmap.h"
#include "platform/qulb/qulb.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "render/rayscene.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Turns pointer positions over the preview into stored samples, and mouse gestures into actions on
// materials, mappings and billboards. A press notes the time and the Ctrl state, the drag events
// highlight the material under the pointer or start a billboard drag, and the release makes the
// highlighted material current. The mouse record carries the gesture between these handlers, with
// materials_count() as the index that stands for the background. When a pick returns no sample,
// its reference tells background from outside. The last part casts rays into the scene for
// placement.
constexpr int panel_texture_placement = 4;
constexpr int panel_billboards = 70;
constexpr int tool_background = 31;
constexpr long long wash_delay_ms = 250;
constexpr int near_start_px = 9;  // a current billboard is grabbed closer than this
constexpr int drag_start_px = 4;  // a billboard drag starts beyond this from the press
constexpr int far_mode_px = 16;   // mode 1 from this distance of the billboard's projection
constexpr int walk_limit = 256;   // a chain of hits never runs longer than the preview's depths
constexpr int row_plain = 0, row_has_mask = 1, row_highlighted = 2;
constexpr int undo_move = 4, undo_copy = 5;
constexpr double parallel_up_epsilon = 0.00001;

static PreviewMouse mouse = {-1, -1, 0, -1, -1, 1, 0, 0, nullptr, nullptr, nullptr, {0, 0, 0}, {0, 0, 0}};
static int behind_flag;

const PreviewMouse &preview_mouse() { return mouse; }
// The whole record is replaced, so a callback given to preview_set_drag_end_callback is dropped
// too and has to be set again.
void preview_mouse_reset() {
    mouse = {-1, -1, 0, -1, -1, 1, 0, 0, nullptr, nullptr, nullptr, {0, 0, 0}, {0, 0, 0}};
}

// Floor division, so that a point left of or above the window stays outside the picture.
static int floor_div(int a, int s) { return a >= 0 ? a / s : -((-a + s - 1) / s); }

// ---- Picking ---------------------------------------------------------------------------------------

PreviewSample *pick_at(int *x, int *y, PagedRef *reference, int convert, int walk) {
    if (!x || !y) {
        if (reference)
            *reference = pick_outside_ref;
        return nullptr;
    }
    int s = preview_pixel_scale;
    int px = floor_div(*x, s), line = preview_height - 1 - floor_div(*y, s);
    if (convert) {
        *x = px;
        *y = line;
    }
    return pick_walk_subfaces(px, line, reference, walk);
}

// Expects a column and line already checked against the picture. The count test covers a head
// table smaller than the current preview size, which then reads as no sample.
static PagedRef pixel_head(int x, int line) {
    if (!scene_root || !scene_root->pixel_heads)
        return paged_ref_none_value;
    long i = (long)line * preview_width + x;
    return i < scene_root->pixel_head_count ? scene_root->pixel_heads[i] : paged_ref_none_value;
}

// Along transmission (0x04, transmission) or reflection (0x08, reflection) hits.
static PreviewSample *walk_chain(PreviewSample *sample, PagedRef *reference, std::uint8_t escaped,
                                 PagedRef PreviewSample::*next) {
    // Follows the hits while the material stays the same and returns the first one of another
    // material. Seen through a glass ball, the front and back faces share a material, so the walk
    // passes both and stops at the wall behind. A ray that left the scene gives the background; a
    // missing hit or a chain beyond the limit gives outside.
    for (int k = 0; k < walk_limit && sample; ++k) {
        if (sample->flags & escaped) {
            *reference = pick_background_ref;
            return nullptr;
        }
        PagedRef ref = sample->*next;
        PreviewSample *hit = preview_sample_at(ref);
        if (!hit) {
            *reference = pick_outside_ref;
            return nullptr;
        }
        if (hit->material != sample->material) {
            *reference = ref;
            return hit;
        }
        sample = hit;
    }
    *reference = pick_outside_ref;
    return nullptr;
}

PreviewSample *pick_walk_subfaces(int x, int line, PagedRef *reference, int walk) {
    PagedRef dummy;
    if (!reference)
        reference = &dummy;
    // The range is tested before the lookup, so outside means off the picture, while a pixel on it
    // that has no sample is background.
    if (x < 0 || line < 0 || line > preview_height - 1 || x > preview_width - 1) {
        *reference = pick_outside_ref;
        return nullptr;
    }
    PagedRef head = pixel_head(x, line);
    PreviewSample *sample = preview_sample_at(head);
    if (!sample) {
        *reference = pick_background_ref;
        return nullptr;
    }
    *reference = head;
    if (!walk)
        return sample;
    // The keys count only when the caller asks for a walk. With Shift and Alt both down, Shift
    // wins and transmission is followed.
    if (key_shift_down())
        return walk_chain(sample, reference, sample_flag_transmission_out, &PreviewSample::transmission);
    if (key_alt_down())
        return walk_chain(sample, reference, sample_flag_reflection_out, &PreviewSample::reflection);
    return sample;
}

// The result is -1 without a sample or a point, which no real distance can be. The coordinates are
// local copies, so the caller's stay as they were.
double pick_distance(int x, int y, const double *point, int walk) {
    PagedRef ref;
    const PreviewSample *s = pick_at(&x, &y, &ref, 0, walk);
    if (!s || !point)
        return -1;
    double d2 = 0;
    for (int k = 0; k < 3; ++k)
        d2 += (point[k] - s->point[k]) * (point[k] - s->point[k]);
    return std::sqrt(d2);
}

bool pick_face_under_pointer(double *point, int *material, int *column) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    PagedRef ref;
    const PreviewSample *s = pick_at(&x, &y, &ref, 1, 0);
    // The column is given even when the pick fails, since the conversion comes before the lookup.
    // The point and material are written on a hit alone.
    if (column)
        *column = x;
    if (!s || ref == pick_background_ref || ref == pick_outside_ref)
        return false;
    for (int k = 0; point && k < 3; ++k)
        point[k] = s->point[k];
    if (material)
        *material = s->material;
    return true;
}

// ---- Handlers --------------------------------------------------------------------------------------

void preview_default_handlers() {
    Control *c = preview_pixel_control;
    if (!c)
        return;
    ctl_on_press(c, callback_plain(preview_on_press));
    ctl_on_change(c, callback_plain(preview_on_drag));
    ctl_on_action(c, callback_plain(preview_on_release));
}

void preview_clear_handlers() {
    Control *c = preview_pixel_control;
    if (!c)
        return;
    ctl_on_press(c, ControlCallback{});
    ctl_on_change(c, ControlCallback{});
    ctl_on_action(c, ControlCallback{});
}

// A pair bound to an object does not match, even if its function is the same. One replaced handler
// is enough to make preview_handlers_installed false.
static bool calls(const ControlCallback &pair, void (*function)(Control *)) {
    return pair.invoke && !pair.object && callback_load<void (*)(Control *)>(pair.function) == function;
}

bool preview_handlers_installed() {
    const Control *c = preview_pixel_control;
    return c && calls(c->on_press, preview_on_press) && calls(c->on_change, preview_on_drag) &&
           calls(c->on_action, preview_on_release);
}

// ---- Washing out -----------------------------------------------------------------------------------

static void call_hook(void (*hook)()) {
    if (hook)
        hook();
}

// Mixes one part of the colour with three parts of 200: 0 becomes 150 and 255 becomes 213, so a
// channel cannot overflow its byte.
static std::uint32_t wash(std::uint32_t c) {
    std::uint32_t r = (((c >> 16) & 0xFF) + 600) / 4, g = (((c >> 8) & 0xFF) + 600) / 4,
                  b = ((c & 0xFF) + 600) / 4;
    return (r << 16) | (g << 8) | b;
}

void preview_draw_mask_lines(int material, const std::uint32_t *mask, int state) {
    pump_message_modal();
    if (!mask)
        return;
    // Stays set after this function returns, so the washed picture remains on the window until
    // preview_drag_end lets the display go.
    preview_display_held = 1;
    // The pair is copied once, so the overlay is taken off and put back by the same hooks. The
    // after hook runs even when no line could be drawn.
    DrawHooks hooks = indiq_draw_hooks();
    call_hook(hooks.before);
    auto *scratch = reinterpret_cast<std::uint32_t *>(preview_geometry.line_buffer);
    WindowRecord *window = preview_window_record, *previous = win_current_port();
    int words = preview_width / 32;
    // The shared line buffer must hold four bytes per pixel. The washed line is built there and
    // the stored pixels stay unchanged, so a plain redraw brings the picture back.
    if (window && scratch && preview_geometry.line_bytes >= 4 * preview_width) {
        win_set_current(window);
        for (int line = 0; line < preview_height; ++line) {
            const std::uint32_t *pixels = preview_store_pixels(line);
            if (!pixels)
                continue;
            for (int x = 0; x < preview_width; ++x) {
                int bit = (int)((mask[line * words + x / 32] >> (x % 32)) & 1u);
                scratch[x] = bit == state ? wash(pixels[x]) : pixels[x];
            }
            preview_blit_line(line, scratch);
        }
        win_set_current(previous);
    }
    call_hook(hooks.after);
    mouse.highlight_drawn = material;
}

static std::uint32_t *mask_of(int index) {
    return index == materials_count() ? preview_background_mask : material_preview_mask(index);
}

// With no current material the background is highlighted instead. If there is no mask for the
// choice, nothing is drawn and highlighted is set to -1, so a later preview_drag_end has no row to
// restore.
void pick_highlight_material() {
    int m = material_current_index();
    int index = m >= 0 ? m : materials_count();
    std::uint32_t *mask = mask_of(index);
    if (!mask) {
        mouse.highlighted = -1;
        return;
    }
    mouse.highlighted = index;
    preview_draw_mask_lines(index, mask, 0);
}

static void row_plainly(int index) {
    // The background's index equals materials_count() and has no row in the list, so it stops here
    // along with -1.
    if (index < 0 || index >= materials_count())
        return;
    matlist_row_set_state(index, material_preview_mask(index) ? row_has_mask : row_plain);
    matlist_row_refresh(index);
}

void preview_drag_end() {
    // The hold is released before the redraw, as a held display would keep the washed picture.
    preview_display_held = 0;
    // A drop target's highlight washes the preview without a highlighted row of its own: the
    // washed pixels go all the same.
    if (mouse.highlight_drawn != -1) {
        preview_redraw();
        mouse.highlight_drawn = -1;
    }
    if (mouse.highlighted < 0)
        return;
    row_plainly(mouse.highlighted);
    // Cleared before the callback runs, so a callback that ends the drag again returns early and
    // does not call itself. Without a highlight the callback is not called.
    mouse.highlighted = -1;
    if (mouse.end_callback)
        mouse.end_callback();
}

void preview_set_drag_end_callback(void (*callback)()) { mouse.end_callback = callback; }

// ---- Press, drag, release --------------------------------------------------------------------------

static bool is_preview_control(const Control *control) {
    return control && control == preview_pixel_control;
}

void preview_on_press(Control *control) {
    if (!is_preview_control(control))
        return;
    mouse.ctrl_sample = nullptr;
    mouse.press_time = clock_ms();
    // Ctrl is noted at the press and decides the kind of gesture up to its end, even if the key is
    // let go during it. The sample under the press becomes the first point of a mapping pair.
    mouse.ctrl_mode = key_control_down() ? 1 : 0;
    if (mouse.ctrl_mode) {
        int x = 0, y = 0;
        ctl_mouse_position(&x, &y);
        PagedRef ref;
        mouse.ctrl_sample = pick_at(&x, &y, &ref, 0, 1);
    }
}

// The highlight follows the material under the pointer; held still, it washes the rest out.
static void highlight(int m, PagedRef reference) {
    if (m == mouse.highlighted) {
        // The delay runs from the press, not from the arrival on this material. Once 250 ms have
        // passed, a newly entered material gets its row on the first event and the wash on the
        // next. highlight_drawn keeps further events from washing again.
        std::uint32_t *mask = mask_of(m);
        if (mask && mouse.highlight_drawn != m && clock_ms() - mouse.press_time > wash_delay_ms)
            preview_draw_mask_lines(m, mask, 0);
        return;
    }
    row_plainly(mouse.highlighted);
    mouse.highlighted = m;
    // The background has neither a row nor a face to remember, so for it just the index is kept.
    if (m < materials_count()) {
        matlist_row_set_state(m, row_highlighted);
        matlist_row_refresh(m);
        material_set_picked_face(m, reference);
    }
}

// Panel 70: the current billboard grabbed near its projected anchor.
static bool near_current_billboard(int wx, int wy, const PreviewSample *sample) {
    billboard *bb = current_panel_id == panel_billboards ? tes_bb_mgr_current_billboard() : nullptr;
    int bx = 0, by = 0;
    double position[3];
    // A non-zero result of the projection means there is no window point to compare with, so no
    // grab takes place.
    if (!bb || project_to_preview(billboard_position(bb, position), &bx, &by))
        return false;
    preview_to_window_xy(&bx, &by);
    long dx = wx - bx, dy = wy - by;
    // Squared distances avoid a root: 5 and 7 pixels away give 74, below 81, and grab the
    // billboard, while 9 and 0 give 81 and do not.
    if (dx * dx + dy * dy >= (long)near_start_px * near_start_px)
        return false;
    preview_billboard_drag_start(bb, sample, 1);
    return true;
}

// A billboard material's pixel: the press point on the first move, the drag beyond 4 pixels.
static bool billboard_drag(int wx, int wy, const PreviewSample *sample) {
    if (!(material_flags(sample->material) & material_flag_billboard))
        return false;
    // The first event over a billboard records the start point. It permits a drag only while armed
    // is set, and preview_on_drag clears armed after the first sample no billboard took. A gesture
    // that begins on another material and then crosses a billboard therefore does not move it.
    if (mouse.press_x == -1) {
        mouse.press_x = wx;
        mouse.press_y = wy;
        if (mouse.armed)
            mouse.bb_drag_allowed = 1;
        return false;
    }
    if (!mouse.bb_drag_allowed ||
        (std::abs(wx - mouse.press_x) <= drag_start_px && std::abs(wy - mouse.press_y) <= drag_start_px))
        return false;
    // A billboard is found through its material: the one whose index equals the sample's material
    // is dragged. Without a match the event goes on as an ordinary highlight.
    for (int i = 0; i < tes_bb_mgr_count(); ++i) {
        billboard *bb = tes_bb_mgr_get_item_safe(i);
        if (bb && tes_bb_mgr_index_of(bb) == sample->material) {
            mouse.bb_drag_allowed = 0; // one drag per gesture
            preview_billboard_drag_start(bb, sample, 0);
            return true;
        }
    }
    return false;
}

void preview_on_drag(Control *control) {
    if (!is_preview_control(control))
        return;
    int wx = 0, wy = 0;
    ctl_mouse_position(&wx, &wy);
    // The window position is kept in wx and wy because pick_at overwrites x and y with picture
    // coordinates. The billboard tests and the second pick below need the window values.
    int x = wx, y = wy;
    PagedRef ref;
    PreviewSample *sample = pick_at(&x, &y, &ref, 1, 0);
    if (sample) {
        if (near_current_billboard(wx, wy, sample) || billboard_drag(wx, wy, sample))
            return;
        // Reached when neither billboard test took the event; from here on this gesture can no
        // longer gain permission for a billboard drag.
        mouse.armed = 0;
        // In a Ctrl gesture nothing is highlighted. While Ctrl stays down, a change of sample
        // passes the new and the previous one as a pair, then the new one becomes the previous.
        // After Ctrl is let go, the sample is passed alone.
        if (mouse.ctrl_mode) {
            if (current_panel_id == panel_texture_placement)
                texmap_place_at_pick(sample, x, y);
            else if (!key_control_down())
                mapping_pick_origin(sample, nullptr);
            else if (sample != mouse.ctrl_sample) {
                mapping_pick_origin(sample, mouse.ctrl_sample);
                mouse.ctrl_sample = sample;
            }
            return;
        }
        // The first pick ignores the keys, so the billboard tests see the front surface. With Alt
        // or Shift the pixel is picked again along the chain.
        if (key_alt_down() || key_shift_down()) {
            x = wx, y = wy;
            sample = pick_at(&x, &y, &ref, 1, 1);
        }
        if (sample) {
            highlight(sample->material, ref);
            return;
        }
        // A walk that ended in the background falls through and highlights the background. One
        // that found nothing leaves the present highlight alone.
        if (ref != pick_background_ref)
            return; // the walk found no hit
    }
    if (ref == pick_outside_ref)
        preview_drag_end();
    else
        highlight(materials_count(), ref);
}

void preview_on_release(Control *) {
    // Prepares the next gesture: no start point, and armed so that a first event over a billboard
    // may permit a drag.
    mouse.press_x = mouse.press_y = -1;
    mouse.armed = 1;
    mouse.bb_drag_allowed = 0;
    int m = mouse.highlighted;
    if (m >= 0 && !mouse.ctrl_mode) {
        row_plainly(m);
        // The background selects its own tool. For a material the background tool is left first,
        // then the material is made current, and the highlight ends in both cases.
        if (m == materials_count()) {
            tool_select(tool_background);
            preview_drag_end();
        } else {
            if (current_tool == tool_background)
                tool_enter_material_mode();
            matlist_make_current(m, 1);
            preview_drag_end();
        }
    }
    mouse.ctrl_sample = nullptr;
}

// ---- Billboards ------------------------------------------------------------------------------------

void preview_billboard_drag_start(billboard *billboard, const PreviewSample *sample, int near) {
    if (!billboard || !sample)
        return;
    mouse.dragged = billboard;
    double position[3];
    billboard_position(billboard, position);
    // The distance from the grabbed point to the billboard's position is kept, so the billboard
    // can be moved without jumping to the pointer.
    for (int k = 0; k < 3; ++k)
        mouse.offset[k] = (float)(position[k] - sample->point[k]);
    int mode = 0;
    // A near grab skips this test, as its press point may still be -1. Otherwise 16 pixels or more
    // on either axis choose mode 1, and then the offset is handed on as the saved position; mode 0
    // hands on zeros.
    if (!near) {
        int bx = 0, by = 0;
        project_to_preview(position, &bx, &by);
        preview_to_window_xy(&bx, &by);
        if (std::abs(bx - mouse.press_x) >= far_mode_px || std::abs(by - mouse.press_y) >= far_mode_px)
            mode = 1;
    }
    tes_bb_mgr_set_mode(mode);
    double saved[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        mouse.anchor[k] = sample->point[k];
        if (mode == 1)
            saved[k] = mouse.offset[k];
    }
    tes_bb_mgr_set_saved_position(saved);
    material_select(tes_bb_mgr_index_of(billboard));
    tes_bb_renderer_render(billboard);
    int copy = key_control_down() ? 1 : 0;
    // Memorised before drop_bb, so that undo holds the state from before the move or copy.
    tes_bb_mgr_memorize_for_undo(copy ? undo_copy : undo_move);
    // The drag loop takes the gesture's release, so the press's highlight (a held display and
    // washed picture) ends here: else the picture rebuilt after the drop would never be shown.
    try {
        if (scene_root && scene_root->billboards)
            scene_root->billboards->drop_bb(tes_bb_mgr_index_of(billboard), copy);
    } catch (...) {
        preview_drag_end();
        throw;
    }
    preview_drag_end();
}

// ---- Placement ray ---------------------------------------------------------------------------------

static double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool ray_plane_hit(const double *P, const double *n, const double *O, const double *d, double *out) {
    // Solves n·(O + t d) = n·P for t. For a level plane at height 2, an origin at height 10 and a
    // ray straight down, t = (2 - 10) / -1 = 8. A ray parallel to the plane returns false and
    // leaves the behind flag as it was.
    double k = dot3(d, n);
    if (k == 0)
        return false;
    double t = (dot3(n, P) - dot3(n, O)) / k;
    // A plane behind the origin still counts as a hit and fills the point. A caller that cares has
    // to ask ray_plane_behind afterwards.
    behind_flag = t < 0;
    for (int i = 0; i < 3; ++i)
        out[i] = O[i] + t * d[i];
    return true;
}

int ray_plane_behind() { return behind_flag; }
void ray_plane_behind_clear() { behind_flag = 0; }
void preview_press_point_clear() { mouse.press_x = mouse.press_y = -1; }

static bool billboard_face(int face) {
    // Without a scene, or with a face that has no record, the cursor is empty and the face counts
    // as no billboard's.
    PagedCursor cursor = scene_root ? paged_array_face_cursor(&scene_root->faces, face) : paged_cursor_empty;
    if (cursor.empty())
        return false;
    auto *f = reinterpret_cast<const SceneFace *>(cursor.address);
    return (material_flags(f->material) & material_flag_billboard) != 0;
}

// The first face along the ray that is not a billboard's.
static int trace_past_billboards(const double *origin, const double *direction, double *point, double *normal) {
    RayQuery query;
    std::memset(&query, 0, sizeof query);
    for (int k = 0; k < 3; ++k)
        query.origin[k] = origin[k];
    query.tmin = 1e-10;
    query.tmax = 1e20;
    query.octree = rayscene_octree();
    query.skip_face = -1;
    query.word_156 = -1;
    Qulb_set_ray_direction(&query, direction[0], direction[1], direction[2]);
    rayscene_set_shadow_rays(0); // a camera ray: faces that cast no shadow take part too
    for (int k = 0; k < walk_limit; ++k) {
        RayHit hit;
        hit.face = -1;
        if (!Qulb_ray_trace(&query, &hit))
            return 0;
        if (!billboard_face(hit.face)) {
            for (int i = 0; i < 3; ++i) {
                point[i] = hit.point[i];
                normal[i] = hit.normal[i];
            }
            return 1;
        }
        // The ray goes on from the billboard's hit point in the same direction, with that face
        // skipped so that it is not hit again at once. After 256 billboard faces the search gives
        // up, with the outputs untouched.
        for (int i = 0; i < 3; ++i)
            query.origin[i] = hit.point[i];
        query.skip_face = hit.face;
    }
    return 0;
}

int preview_pick_ray(int x, int y, const double *point, int plane_mode, double *out_point, double *out_normal) {
    // The pixel under the window point, as picking converts it.
    int px = x, py = y;
    // Called for the conversion alone. The coordinates are written before the lookup, so this
    // works for points outside the picture and on pixels without a sample.
    pick_at(&px, &py, nullptr, 1, 0);
    ShadeContext context{};
    context.pixel_x = px;
    context.pixel_y = py;
    camera_pixel_origin(&context, preview_width, preview_height);
    double origin[3] = {context.origin[0], context.origin[1], context.origin[2]}, direction[3];
    // In a parallel view the direction is the same for each pixel and the pixel moves the origin
    // instead.
    bool parallel = camera.view_type == view_parallel;
    if (parallel) {
        for (int k = 0; k < 3; ++k)
            direction[k] = camera.view_direction[k];
    } else if (plane_mode) {
        // The plane is crossed by the ray of the pixel under the pointer: aimed at the plane's
        // own point, every pointer position would hit that same point and nothing would move.
        camera_primary_ray(px, py, direction);
    } else {
        // Aims from the pixel's origin at the given point and scales to length 1. If the two
        // coincide the direction becomes zero, which avoids a division by zero.
        double len = 0;
        for (int k = 0; k < 3; ++k) {
            direction[k] = point[k] - origin[k];
            len += direction[k] * direction[k];
        }
        len = std::sqrt(len);
        for (int k = 0; k < 3; ++k)
            direction[k] = len > 0 ? direction[k] / len : 0;
    }
    if (!plane_mode)
        return trace_past_billboards(origin, direction, out_point, out_normal);
    static constexpr double up[3] = {0, 1, 0};
    double plane_point[3] = {point[0], point[1], point[2]};
    // A parallel view that looks level runs along the horizontal plane instead of crossing it
    // clearly. The plane is then put through the current billboard's position plus the saved
    // offset, or through the offset alone when no billboard is current.
    if (parallel && std::fabs(dot3(direction, up)) < parallel_up_epsilon) {
        billboard *bb = tes_bb_mgr_current_billboard();
        double saved[3];
        tes_bb_mgr_get_saved_position(saved);
        double position[3] = {0, 0, 0};
        if (bb)
            billboard_position(bb, position);
        for (int k = 0; k < 3; ++k)
            plane_point[k] = position[k] + saved[k];
    }
    // The plane is horizontal, so its normal is known and is written even when the ray misses and
    // 0 is returned.
    for (int k = 0; k < 3; ++k)
        out_normal[k] = up[k];
    return ray_plane_hit(plane_point, up, origin, direction, out_point) ? 1 : 0;
}

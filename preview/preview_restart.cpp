// The preview's restart (see preview_restart.h). State: the switches, the rebuild guard and what
// it recorded as due, the item buffer and the edge pool.
#include "preview/preview_restart.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/commands.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/progress.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "core/memory.h"
#include "editors/camera_table.h"
#include "editors/lights.h"
#include "library/browser.h"
#include "materials/material.h"
#include "materials/matlist.h"
#include "materials/mipmap.h"
#include "platform/clock.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "render/clip.h"
#include "render/raycast.h"
#include "render/shade_context.h"
#include "scene/document_openers.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Rebuilds the preview's samples from the scene. A restart runs down through preview_reset_all and
// preview_rebuild to project_scene, which scan-converts the faces into the item buffer and then
// makes a sample and a dependency bit for each covered pixel. The steps share the static record
// named rebuild, whose guard turns a reset asked during the work into another pass of the loop in
// preview_reset_all. Event turns run between faces and between lines, so the loops test the scene
// pointer again after them.
int preview_tool_reset = 1;
int preview_rebuilding = 1;

constexpr int command_quit = 999;
constexpr std::uint32_t camera_record_parallel = 0x200;
constexpr int message_rebuild_title = 68;
constexpr int message_faces = 75;
constexpr int message_lines = 76;
constexpr int face_tick = 128;
constexpr int face_tick_add = 127;
constexpr int faces_per_turn = 512;
// A perspective depth is 1 / z, which would pass 100000 nearer to the eye than this;
// face_to_pixels drops the whole face instead.
constexpr double eye_plane_limit = 0.00001;
constexpr int edge_pool_size = 10;
constexpr int matlist_state_plain = 0;

// One polygon edge being walked down the image. Every face reuses the same pool, so a list is good
// only until the next edges_build.
struct EdgeNode {
    double x, depth;   // at the current line
    double dx, ddepth; // per line down
    int first, last;   // lines, first >= last
    EdgeNode *next;
};

// The width and height are copies taken when a rebuild begins. The item buffer is sized and
// indexed by them, so a change of the preview size during an event turn cannot shift its rows.
static struct {
    int guard;     // raised while preview_rebuild runs
    int reset_due; // a reset or restart was asked under the guard
    int line;      // the sample loop's line, -1 outside it
    int width, height, parallel;
    double *depths;   // the item buffer, W x H, for one rebuild
    PagedRef *faces;
    EdgeNode *pool;   // made on first use, kept for the program's life
    long long last_ms;
} rebuild = {0, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, 0};

void preview_set_tool_reset_flag(int value) { preview_tool_reset = value; }
int preview_rebuild_line() { return rebuild.line; }
long long preview_last_rebuild_ms() { return rebuild.last_ms; }

// ---- Restart and reset -------------------------------------------------------------------------

void preview_restart(int keep_tool) {
    // With the guard up the rebuild is still using the samples that a restart would free, so the
    // wish is only noted. The later pass repeats the reset steps alone; keep_tool is not
    // remembered.
    if (rebuild.guard) {
        rebuild.reset_due = 1;
        return;
    }
    preview_action_counts.restarts++;
    busy_reset();
    ui_set_wait_cursor(0); // also ends the busy cursor that a document read leaves on
    browser_freeze();
    ctl_enable(preview_pixel_control, 0);
    if (preview_tool_reset) {
        if (keep_tool)
            tool_suspend();
        else
            panel_close();
    }
    for (int i = 0, n = materials_count(); i < n; ++i)
        matlist_row_set_state(i, matlist_state_plain);
    lights_build_all_bounce_points();
    preview_reset_all();
    if (preview_tool_reset && keep_tool)
        tool_resume();
    browser_thaw();
    panel_refresh();
    ctl_enable(preview_pixel_control, 1);
}

void preview_samples_clear() {
    materials_free_preview_masks();
    for (int i = 0, n = materials_count(); i < n; ++i) {
        material_clear_flags(i, material_flag_imported);
        material_set_picked_face(i, paged_ref_none_value);
    }
    scene_hits_pool_free();
}

void preview_reset_all() {
    if (rebuild.guard) {
        rebuild.reset_due = 1;
        return;
    }
    do {
        // Lowered before the work and not after it, so a request that arrives during this pass
        // survives to the loop's test and brings one more pass.
        rebuild.reset_due = 0;
        preview_samples_clear();
        menu_enable_defaults();
        // Event turns inside the rebuild can still deliver commands, so quit stays disabled until
        // the rebuild is over and the menus are updated; one refused meanwhile is carried out at
        // the foot of the pass.
        menu_enable(command_quit, 0);
        preview_rebuild();
        menu_update_all();
        preview_planes_reset();
        texture_filter_setup();
        quit_kept_carry_out(); // a quit refused while the rebuild held the commands
    } while (rebuild.reset_due);
}

// ---- The rebuild -------------------------------------------------------------------------------

static void rebuild_camera() {
    camera_update_aspect();
    rebuild.parallel = current_camera && (current_camera->flags & camera_record_parallel);
    camera_setup(rebuild.parallel ? view_parallel : view_perspective);
}

static void rebuild_sample_store() {
    scene_hits_pool_create();
    scene_pixel_hits_alloc(preview_width * preview_height);
    std::uint32_t *&background = preview_planes.background;
    background = static_cast<std::uint32_t *>(mem_free(background));
    int n = preview_geometry.plane_words;
    if (n <= 0)
        return;
    background = static_cast<std::uint32_t *>(mem_alloc(sizeof(std::uint32_t) * (std::size_t)n));
    // Every pixel starts as showing the background, and build_line clears the bits of those a face
    // covers.
    for (int i = 0; i < n; ++i)
        background[i] = ~0u;
}

// One event turn and the due timers, as the main loop runs them.
static void rebuild_event_turn() {
    ctl_event_loop();
    timer_run_due();
}

static void project_scene();

// The old document_busy is put back rather than cleared, so a rebuild inside another busy
// operation leaves that state as it was. The camera comes before the projection, which maps
// vertices through it, and the sample store before the samples that go into it. A scene without
// faces ends with no samples and the background mask still full.
void preview_rebuild() {
    std::int64_t started = plat_clock_ms();
    int busy = document_busy;
    document_busy = 1;
    rebuild.guard = 1;
    preview_rebuilding = 1;
    rebuild.width = preview_width;
    rebuild.height = preview_height;
    rebuild_camera();
    backdrop_prepare_render();
    rebuild_sample_store();
    if (scene_has_faces())
        project_scene();
    preview_rebuilding = 0;
    rebuild.guard = 0;
    document_busy = busy;
    rebuild.last_ms = plat_clock_ms() - started;
}

// ---- Projection --------------------------------------------------------------------------------

static void item_buffer_alloc() {
    std::size_t n = (std::size_t)rebuild.width * (std::size_t)rebuild.height;
    rebuild.depths = static_cast<double *>(mem_alloc(sizeof(double) * n));
    rebuild.faces = static_cast<PagedRef *>(mem_alloc(sizeof(PagedRef) * n));
    // An empty pixel holds the farthest depth. Parallel depths are z, where less is nearer, so it
    // is the largest double; perspective depths are 1 / z, where more is nearer, so it is 0. A
    // face at z 2 stores 0.5 and beats one at z 4 with 0.25.
    double empty = rebuild.parallel ? DBL_MAX : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        rebuild.depths[i] = empty;
        rebuild.faces[i] = paged_ref_none_value;
    }
}

static void edge_pool_ensure() {
    if (!rebuild.pool)
        rebuild.pool = new EdgeNode[edge_pool_size];
}

// Inserts behind the edges whose first line is higher, ahead of those with an equal or lower one.
static void edge_insert(EdgeNode **list, EdgeNode *edge) {
    while (*list && (*list)->first > edge->first)
        list = &(*list)->next;
    edge->next = *list;
    *list = edge;
}

// A vertex in pixel units, with whole numbers at the pixel centres. The depth is z in a parallel
// view and 1 / z in perspective; both change linearly across the image, which lets the scan step
// them.
struct PixelVertex {
    double x, y, depth;
};

// The polygon's edges into the active list; the number of nodes used.
static int edges_build(const PixelVertex *v, int count, EdgeNode **list) {
    int used = 0;
    *list = nullptr;
    for (int i = 0; i < count && used < edge_pool_size; ++i) {
        const PixelVertex &a = v[i], &b = v[(i + 1) % count];
        // An edge whose ends truncate to the same line is left out, such as one from y 3.2 to 3.9.
        // This also keeps height above zero for the divisions below.
        if (std::trunc(a.y) == std::trunc(b.y))
            continue;
        const PixelVertex &upper = a.y > b.y ? a : b, &lower = a.y > b.y ? b : a;
        EdgeNode *e = &rebuild.pool[used++];
        double height = upper.y - lower.y;
        e->dx = (lower.x - upper.x) / height;
        e->ddepth = (lower.depth - upper.depth) / height;
        e->first = (int)std::trunc(upper.y);
        e->last = (int)std::ceil(lower.y);
        double down = upper.y - e->first;
        e->x = upper.x + e->dx * down;
        e->depth = upper.depth + e->ddepth * down;
        edge_insert(list, e);
    }
    return used;
}

// Fills from the rounded-up left edge up to, but without, the rounded-up right one, so faces that
// meet along an edge neither overlap nor leave a gap. Edges at 3.2 and 6.0 fill columns 4 and 5.
static void span_store(int line, const EdgeNode *a, const EdgeNode *b, PagedRef face) {
    int xa = (int)std::ceil(a->x), xb = (int)std::ceil(b->x);
    if (xa == xb || line < 0 || line >= rebuild.height)
        return;
    const EdgeNode *left = xa < xb ? a : b, *right = xa < xb ? b : a;
    int start = std::max(std::min(xa, xb), 0), end = std::min(std::max(xa, xb), rebuild.width);
    double slope = right->x != left->x ? (right->depth - left->depth) / (right->x - left->x) : 0.0;
    double depth = left->depth + (start - left->x) * slope;
    std::size_t row = (std::size_t)line * (std::size_t)rebuild.width;
    for (int x = start; x < end; ++x, depth += slope) {
        double &stored = rebuild.depths[row + (std::size_t)x];
        // The test is strict, so at equal depth the face projected first keeps the pixel.
        bool wins = rebuild.parallel ? depth < stored : depth > stored;
        if (wins) {
            stored = depth;
            rebuild.faces[row + (std::size_t)x] = face;
        }
    }
}

// The next edge of the list takes the place of one that ended, at the current line.
static EdgeNode *edge_take_next(EdgeNode **rest, int line) {
    EdgeNode *e = *rest;
    if (!e)
        return nullptr;
    *rest = e->next;
    if (e->first > line) {
        int down = e->first - line;
        e->x += e->dx * down;
        e->depth += e->ddepth * down;
    }
    return e;
}

// Walks two edges down the polygon together. A clipped triangle is convex, so two edges bound each
// line, and the order by first line puts the starting pair at the head of the list. When an edge
// ends, the next one takes its side; when none is left the polygon is finished.
static void edges_scan(EdgeNode *list, PagedRef face) {
    if (!list || !list->next)
        return;
    EdgeNode *a = list, *b = list->next, *rest = b->next;
    for (int line = a->first;; --line) {
        span_store(line, a, b, face);
        int next = line - 1;
        if (next < a->last) {
            if (!(a = edge_take_next(&rest, next)))
                return;
        } else {
            a->x += a->dx, a->depth += a->ddepth;
        }
        if (next < b->last) {
            if (!(b = edge_take_next(&rest, next)))
                return;
        } else {
            b->x += b->dx, b->depth += b->ddepth;
        }
        if (next < 0)
            return;
    }
}

// The face's vertices mapped to pixels; false when nothing of it is left or a vertex lies on
// the eye plane.
static bool face_to_pixels(const SceneFace *face, PixelVertex *out, int *count) {
    ClipPolygon polygon;
    polygon.count = 3;
    for (int k = 0; k < 3; ++k) {
        PagedCursor vertex;
        paged_cursor_set_ref(&vertex, &scene_root->vertices, face->vertices[k]);
        if (vertex.empty())
            return false;
        camera_world_to_image(polygon.vertices[k], reinterpret_cast<const SceneVertex *>(vertex.address)->position);
    }
    if (!clip_polygon_view(&polygon))
        return false;
    double w = rebuild.width / 2.0, h = rebuild.height / 2.0;
    for (int i = 0; i < polygon.count; ++i) {
        const double *p = polygon.vertices[i];
        if (rebuild.parallel) {
            // The image range -1 to 1 maps around pixel centres: at width 320, -1 gives -0.5, 0
            // gives 159.5 and 1 gives 319.5.
            out[i] = {(p[0] + 1) * w - 0.5, (p[1] + 1) * h - 0.5, p[2]};
            continue;
        }
        if (std::fabs(p[2]) < eye_plane_limit)
            return false;
        double k = 1 / p[2];
        out[i] = {(k * p[0] + 1) * w - 0.5, (k * p[1] + 1) * h - 0.5, k};
    }
    *count = polygon.count;
    return true;
}

void preview_project_face(int i) {
    if (!rebuild.depths || !scene_root)
        return;
    PagedRef ref = face_ref_from_index(i);
    PagedCursor cursor;
    const auto *face =
        reinterpret_cast<const SceneFace *>(paged_cursor_set_ref(&cursor, &scene_root->faces, ref).address);
    if (!face)
        return;
    // Faces of a hidden material never enter the item buffer, so whatever lies behind them gets
    // the pixel.
    if (material_index_valid(face->material) && (material_flags(face->material) & material_flag_hidden))
        return;
    PixelVertex vertices[clip_work_vertices];
    int count = 0;
    if (!face_to_pixels(face, vertices, &count))
        return;
    EdgeNode *list = nullptr;
    edge_pool_ensure();
    edges_build(vertices, count, &list);
    edges_scan(list, ref);
}

static void project_faces(bool progress) {
    int count = scene_root->faces.count;
    int step = std::max(1, count / 100), ticks = 0;
    ui_set_wait_cursor(1);
    edge_pool_ensure();
    progress_abort = 0;
    // The scene pointer is tested for each face because an event turn in the loop may have closed
    // the scene.
    for (int i = 0; i < count && scene_root; ++i) {
        if (progress && i % face_tick == 0) {
            ticks += face_tick_add;
            if (ticks >= step) {
                progress_set(0, ticks);
                ticks = 0;
            }
        }
        if (i % faces_per_turn == 0) {
            rebuild_event_turn();
            // An abort ends only the projecting; project_scene still builds samples from the faces
            // drawn so far.
            if (progress_abort)
                break;
        }
        preview_project_face(i);
    }
    if (progress)
        progress_set(0, step);
    ui_set_wait_cursor(0);
}

// One line of samples from the item buffer.
static void build_line(int line) {
    int w = rebuild.width;
    PagedRef previous = paged_ref_none_value;
    std::uint32_t *mask = nullptr;
    PagedCursor cursor = paged_cursor_empty;
    for (int x = 0; x < w; ++x) {
        PagedRef face = rebuild.faces[(std::size_t)line * (std::size_t)w + (std::size_t)x];
        if (face == paged_ref_none_value)
            continue;
        if (!scene_root->pixel_heads || scene_root->pixel_head_count != w * rebuild.height)
            return; // the heads went (memory released from a turn): nothing to build into
        ShadeContext context{};
        context.pixel_x = x;
        context.pixel_y = line;
        camera_pixel_origin(&context, w, rebuild.height);
        camera_primary_ray(x, line, context.direction);
        // The cursor and the mask are kept while neighbouring pixels show the same face, which
        // spares both lookups.
        if (face != previous) {
            paged_cursor_set_ref(&cursor, &scene_root->faces, face);
            mask = preview_material_mask_get(reinterpret_cast<const SceneFace *>(cursor.address)->material);
            previous = face;
        }
        context.face = face;
        context.face_cursor = cursor;
        hit_setup_from_face(&context);
        PagedRef handle;
        PreviewSample *sample = preview_sample_new(&handle);
        if (!sample)
            return;
        preview_sample_store(&context, sample);
        scene_root->pixel_heads[line * w + x] = handle;
        int word = line * (w / 32) + x / 32;
        std::uint32_t bit = 1u << (x % 32);
        if (mask)
            mask[word] |= bit;
        if (preview_planes.background)
            preview_planes.background[word] &= ~bit;
    }
}

static void build_samples(bool progress) {
    ui_set_wait_cursor(1);
    progress_abort = 0;
    for (int line = 0; line < rebuild.height && scene_root; ++line) {
        rebuild.line = line;
        build_line(line);
        if (progress)
            progress_set(1, 1);
        rebuild_event_turn();
        if (progress_abort)
            break;
    }
    rebuild.line = -1;
    ui_set_wait_cursor(0);
}

static void project_scene() {
    // Read once, so that a switch changed during an event turn cannot leave the progress window
    // open at the end.
    bool progress = preview_tool_reset != 0;
    if (progress) {
        progress_open(message_rebuild_title, nullptr);
        progress_bar_init(0, scene_root->faces.count, message_faces, 1);
        progress_bar_init(1, rebuild.height, message_lines, 0);
    }
    item_buffer_alloc();
    project_faces(progress);
    // Building the samples needs only the faces, so the depths are given back first.
    rebuild.depths = static_cast<double *>(mem_free(rebuild.depths));
    if (scene_root)
        build_samples(progress);
    if (progress)
        progress_close();
    rebuild.faces = static_cast<PagedRef *>(mem_free(rebuild.faces));
}

// The preview tests' fixture (see preview_fixture.h).
#include "tests/preview/preview_fixture.h"

#include "app/app.h"
#include "app/event_turn.h"
#include "app/shell_services.h"
#include "materials/texture.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "core/pages.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "materials/material.h"
#include "materials/proptree.h"
#include "preview/preview_loop.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_size.h"
#include "preview/preview_store.h"
#include "preview/samples.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// The count read before materials_add(1) is the new entry's index. In an emptied table the first
// four calls therefore return 0 to 3, the order that fixture_floor to fixture_mirror rely on.
int material(int r, int g, int b, MaterialFlags flags) {
    int m = materials_count();
    materials_add(1);
    PropNode *leaf = proptree_new_node('e');
    Surface *s = proptree_leaf_surface(leaf);
    s->diffuse[0] = r, s->diffuse[1] = g, s->diffuse[2] = b;
    // Assigned rather than or-ed, so diffuse is the one channel this surface carries.
    s->channels = surface_channel_diffuse;
    material_set_tree(m, leaf);
    material_set_flags(m, flags);
    return m;
}

int vertex(double x, double y, double z) {
    double p[3] = {x, y, z};
    scene_vertex_append(p);
    return scene_root->vertices.count - 1;
}

// Splits the corners along the a-c diagonal into two triangles with the same winding. The corners
// must go round the outline: given crosswise, the two halves would overlap.
void quad(int m, int a, int b, int c, int d) {
    scene_add_triangle(m, a, b, c, false);
    scene_add_triangle(m, a, c, d, false);
}

void cube(int m, const double lo[3], const double hi[3]) {
    int v[8];
    // Bit 0 of i picks x, bit 1 y and bit 2 z, from lo or hi. Corner 5 (binary 101) is (hi x, lo
    // y, hi z).
    for (int i = 0; i < 8; ++i)
        v[i] = vertex(i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]);
    // Neighbours in a row differ in one bit, so each row walks round one side. The turn is chosen
    // so that the right-hand normal points outwards: 0, 2, 3 goes +y then +x, which gives -z on
    // the low z side.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto &f : faces)
        quad(m, v[f[0]], v[f[1]], v[f[2]], v[f[3]]);
}

} // namespace

void PreviewTest::SetUp() {
    ShellTest::SetUp();
    timer_table_clear();
    event_turn_reset();
    plat_clock_set(10000);
    rsqrt_table_init();
    trig_tables_init();
    swapper_create(app_memory_alert);
    materials_free_trees();
    materials_clear();
    scene_recreate();
    camera_table_reset();
    light_table_reset();
    // With a single colour and both ends set to (90, 100, 110), a background pixel is the same
    // whichever end is read.
    fog_reset(nullptr);
    backdrop_settings = BackdropSettings{};
    backdrop_settings.single_colour = 1;
    const int grey[3] = {90, 100, 110};
    for (int k = 0; k < 3; ++k)
        backdrop_settings.colour_a[k] = backdrop_settings.colour_b[k] = grey[k];
    current_panel_id = 0;
    preview_suspended = preview_editor_view = preview_display_held = 0;
    preview_stats_reset();
}

// Works from the preview down to what it stands on: planes, store and window go first, then
// octree, materials and scene, and the swapper last, so it outlives the data that SetUp created
// after it.
void PreviewTest::TearDown() {
    plat_clock_set_auto_step(0);
    timer_table_clear();
    preview_planes_free();
    preview_store_free();
    preview_window_close();
    rayscene_octree_free();
    materials_free_trees();
    materials_clear();
    texture_free_all(); // pictures a test's maps loaded (a dropped billboard's, a panel's)
    delete scene_root;
    scene_root = nullptr;
    swapper_destroy();
    // A test may have changed these globals through preview_at; a later test that sets no size
    // finds the usual one.
    preview_width = 320, preview_height = 240;
    ShellTest::TearDown();
}

void PreviewTest::preview_at(int w, int h) {
    // The size goes into the globals first, because screen_buffer_geometry_update takes no
    // arguments. The reset comes last, when store and window stand.
    preview_width = w, preview_height = h;
    screen_buffer_geometry_update();
    preview_window_open(w, h, 0);
    preview_reset_all();
}

void PreviewTest::build_scene(bool parallel) {
    int floor = material(180, 170, 150, 0);
    int box = material(60, 140, 200, 0);
    int pane = material(200, 255, 200, material_flag_transparent);
    int mirror = material(20, 20, 20, material_flag_reflective);
    quad(floor, vertex(-300, 0, -300), vertex(-300, 0, 300), vertex(300, 0, 300), vertex(300, 0, -300));
    const double lo[3] = {-60, 0, -20}, hi[3] = {40, 100, 80};
    cube(box, lo, hi);
    quad(pane, vertex(-200, 0, -100), vertex(-200, 150, -100), vertex(-120, 150, -60), vertex(-120, 0, -60));
    quad(mirror, vertex(100, 20, 150), vertex(100, 180, 150), vertex(260, 180, 150), vertex(260, 20, 150));
    // Built after the last face: the rays of fixture_cast_samples are cast against this octree.
    rayscene_octree_build();
    CameraRecord record = camera_record_default();
    const double eye[3] = {30, 220, -420}, target[3] = {0, 40, 40};
    for (int k = 0; k < 3; ++k)
        record.eye[k] = eye[k], record.target[k] = target[k];
    record.fov = 55;
    // Bit 0x200 is what fixture_cast_samples tests to choose the parallel view.
    record.flags = 1 | 2 | (parallel ? 0x200u : 0u);
    camera_add_record(&record);
    camera_select_current();
}

// Needs the heads and masks that preview_at makes. Only hits are written: a pixel whose ray misses
// keeps its old head and its background bit.
void fixture_cast_samples(int w, int h) {
    camera_update_aspect();
    camera_setup(current_camera && (current_camera->flags & 0x200) ? view_parallel : view_perspective);
    for (int line = 0; line < h; ++line) {
        for (int x = 0; x < w; ++x) {
            ShadeContext context{};
            context.face = paged_ref_none_value;
            context.pixel_x = x;
            context.pixel_y = line;
            camera_pixel_origin(&context, w, h);
            camera_primary_ray(x, line, context.direction);
            if (!raycast_hit(&context, paged_ref_none_value))
                continue;
            PagedRef handle;
            PreviewSample *sample = preview_sample_new(&handle);
            preview_sample_store(&context, sample);
            scene_root->pixel_heads[line * w + x] = handle;
            // One bit per pixel in words of 32: at w 320, pixel (40, 2) is word 2 * 10 + 1 = 21,
            // bit 8.
            int word = line * (w / 32) + x / 32;
            std::uint32_t bit = 1u << (x % 32);
            preview_material_mask_get(sample->material)[word] |= bit;
            preview_background_mask[word] &= ~bit;
        }
    }
}

// The leading colons pick the free function; without them the member would call itself without
// end.
void PreviewTest::fixture_cast_samples(int w, int h) { ::fixture_cast_samples(w, h); }

void PreviewTest::settle_idle() {
    preview_refine_until_idle();
}

void PreviewTest::plane_set(std::uint32_t *plane, int x, int line) {
    plane[line * (preview_width / 32) + x / 32] |= 1u << (x % 32);
}

bool PreviewTest::plane_get(const std::uint32_t *plane, int x, int line) {
    return (plane[line * (preview_width / 32) + x / 32] >> (x % 32)) & 1u;
}

void PreviewTest::plane_clear(std::uint32_t *plane) {
    for (int i = 0; i < preview_geometry.plane_words; ++i)
        plane[i] = 0;
}

// Rows are copied one by one, so pixel (x, line) lies at line * preview_width + x.
std::vector<std::uint32_t> PreviewTest::store_picture() {
    std::vector<std::uint32_t> out;
    for (int line = 0; line < preview_height; ++line) {
        const std::uint32_t *pixels = preview_store_pixels(line);
        out.insert(out.end(), pixels, pixels + preview_width);
    }
    return out;
}

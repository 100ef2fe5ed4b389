// Shadow maps and bounce points: one 1024 x 1024 map of a spot over a generated field of 100,000
// faces (the gizmo drag rebuilds one map a step: under 100 ms keeps it smooth), the same with
// transparency on and translucent panes over a quarter of the field, plain or painted with a
// picture written and loaded at start, and one omni bounce build at quality 4 in the render
// tool's room.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/commands.h"
#include "app/shell_services.h"
#include "core/fastmath.h"
#include "editors/bounce.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "imagefiles/mif.h"
#include "materials/material.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "mesh_gen.h"
#include "render/rayscene.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tools/render/render_scenes.h"

namespace {

int leaf_material(int transmission) {
    int m = material_table.count;
    materials_add(1);
    PropNode *leaf = proptree_new_node('e');
    Surface *s = proptree_leaf_surface(leaf);
    for (int k = 0; k < 3; ++k)
        s->diffuse[k] = 200, s->transmission[k] = transmission;
    s->channels = surface_channel_diffuse | (transmission ? surface_channel_transmission : 0);
    material_table.records[m].tree = leaf;
    return m;
}

// The panes' picture: a 64 x 64 checker of 8-texel tiles in two colours, written into the
// temporary folder and loaded into the texture table (its tiles live in the scene root's pool,
// so after the scene is made); -1 when it cannot be.
int pane_texture() {
    std::string folder = "/tmp", name = "panes_" + std::to_string(getpid()) + ".tga"; // names keep 31 bytes
    std::string path = folder + "/" + name;
    constexpr int side = 64;
    MifImage *image = mif_create("utga24", path.c_str(), -1, side, side, 0, nullptr);
    if (!image)
        return -1;
    std::vector<std::uint32_t> line(side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            line[(std::size_t)x] = ((x / 8 + y / 8) % 2 != 0) ? 0xFF3060C0u : 0xFFE0C080u;
        mif_write_line(image, line.data(), side);
    }
    mif_close(image);
    int texture = texture_acquire(name.c_str(), 0, folder.c_str());
    int loaded = texture >= 0 && texture_ensure_loaded(texture);
    std::remove(path.c_str());
    return loaded ? texture : -1;
}

// A translucent leaf painted with the picture by a flat projection from above, repeating every
// 2 m; the map node transmits as the leaf does, so the picture's texels tint the light.
int textured_material(int texture) {
    int m = leaf_material(128);
    auto *map = static_cast<PropMapping *>(proptree_new_node('m'));
    map->child = material_table.records[m].tree;
    map->texture = texture;
    map->projection = 0x10;
    const double normal[3] = {0, 1, 0}, u[3] = {1, 0, 0}, v[3] = {0, 0, 1};
    for (int k = 0; k < 3; ++k) {
        map->normal[k] = normal[k], map->axis_u[k] = map->base_u[k] = u[k];
        map->axis_v[k] = map->base_v[k] = v[k], map->origin[k] = 0;
        map->surface.transmission[k] = 128;
    }
    map->surface.channels = surface_channel_transmission;
    map->size_u = map->size_v = 200;
    map->inv_size_u = map->inv_size_v = 1 / 200.0;
    map->map_flags = map_flag_repeat_u | map_flag_repeat_v;
    texture_user_add(texture, map);
    material_table.records[m].tree = map;
    return m;
}

struct Field {
    double centre[3];
    bool loaded; // the painted panes' picture, when asked for
};

enum class Panes { none, translucent, textured };

// 250 x 200 quads: 100,000 faces; every fourth row of quads translucent panes when asked, plain
// or painted.
Field field_scene(Panes panes) {
    materials_clear();
    scene_recreate();
    Field f{};
    int texture = panes == Panes::textured ? pane_texture() : -1;
    f.loaded = panes != Panes::textured || texture >= 0;
    int ground = leaf_material(0);
    int pane = panes == Panes::none          ? ground
               : panes == Panes::translucent ? leaf_material(128)
                                             : textured_material(texture);
    BenchMesh mesh = bench_mesh_height_field(1, 250, 200);
    for (int v = 0; v < mesh.vertex_count(); ++v)
        scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *tri = &mesh.triangles[3 * (std::size_t)t];
        PagedRef refs[3] = {scene_vertex_ref_of(tri[0]), scene_vertex_ref_of(tri[1]), scene_vertex_ref_of(tri[2])};
        bool on_pane = (t / (2 * mesh.columns)) % 4 == 0;
        scene_face_register(scene_face_create(refs, (std::uint16_t)(on_pane ? pane : ground), false));
    }
    f.centre[0] = bench_mesh_offset_cm + mesh.columns * bench_mesh_cell_cm / 2;
    f.centre[2] = bench_mesh_offset_cm + mesh.rows * bench_mesh_cell_cm / 2;
    return f;
}

LightRecord &field_spot(const Field &f) {
    light_table_reset();
    LightRecord &l = LightTable[light_count++];
    l.kind = light_kind_spot;
    l.flags = LIGHT_ON;
    l.position[0] = f.centre[0], l.position[1] = 6000, l.position[2] = f.centre[2];
    for (int k = 0; k < 3; ++k)
        l.target[k] = f.centre[k];
    l.half_angle = 40;
    l.shadow_mode = 2;
    l.shadow_buffer.size_mode = 1; // 1024
    return l;
}

void map_builds(benchmark::State &state, Panes panes) {
    Field f = field_scene(panes);
    if (!f.loaded)
        return state.SkipWithError("the panes' picture did not load");
    LightRecord &l = field_spot(f);
    transparency_enabled = panes != Panes::none ? 1 : 0;
    for (auto _ : state) {
        light_build_all_shadow_maps();
        benchmark::DoNotOptimize(l.shadow_buffer.depths[512 * 1024 + 512]);
    }
    long drawn = 0, tinted = 0;
    std::set<std::uint32_t> tints; // one for plain panes, the picture's two and their blends for painted ones
    for (int i = 0; i < 1024 * 1024; ++i) {
        drawn += l.shadow_buffer.depths[i] > 0;
        std::uint32_t c = (std::uint32_t)l.shadow_buffer.colours[i] & 0xFFFFFFu;
        tinted += c != 0xFFFFFFu;
        if (c != 0xFFFFFFu)
            tints.insert(c);
    }
    state.counters["cells_drawn"] = (double)drawn;
    state.counters["cells_tinted"] = (double)tinted;
    state.counters["tint_colours"] = (double)tints.size();
    state.counters["faces"] = (double)scene_root->faces.count;
    transparency_enabled = 0;
    light_table_reset();
    materials_free_trees(); // the painted panes' tree, and with its map node the picture's last user
    materials_clear();
}

void BM_ShadowMap1024Opaque(benchmark::State &state) { map_builds(state, Panes::none); }
BENCHMARK(BM_ShadowMap1024Opaque)->Unit(benchmark::kMillisecond);
void BM_ShadowMap1024TranslucentPanes(benchmark::State &state) { map_builds(state, Panes::translucent); }
BENCHMARK(BM_ShadowMap1024TranslucentPanes)->Unit(benchmark::kMillisecond);
void BM_ShadowMap1024TexturedPanes(benchmark::State &state) { map_builds(state, Panes::textured); }
BENCHMARK(BM_ShadowMap1024TexturedPanes)->Unit(benchmark::kMillisecond);

void BM_BounceOmniQuality4Room(benchmark::State &state) {
    materials_clear();
    scene_recreate();
    light_table_reset();
    render_scene_build("room", "/tmp");
    scene_bounds_update();
    rayscene_octree_build();
    LightRecord &l = LightTable[light_count++];
    l.kind = light_kind_omni;
    l.flags = LIGHT_ON | LIGHT_BOUNCE;
    l.red = l.green = l.blue = 255;
    l.position[1] = 200;
    l.bounce_quality = 4;
    for (auto _ : state) {
        light_build_bounce_points(&l);
        benchmark::DoNotOptimize(l.bounce_count);
    }
    state.counters["points"] = l.bounce_count;
    light_table_reset();
    rayscene_octree_free();
}
BENCHMARK(BM_BounceOmniQuality4Room)->Unit(benchmark::kMicrosecond);

struct Setup {
    Setup() {
        swapper_create(app_memory_alert);
        mif_init(); // the picture of the painted panes is written and read through it
        rsqrt_table_init();
        trig_tables_init();
    }
} setup;

} // namespace

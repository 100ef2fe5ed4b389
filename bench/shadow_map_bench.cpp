// Shadow maps and bounce points: one 1024 x 1024 map of a spot over a generated field of 100,000
// faces (the gizmo drag rebuilds one map a step: under 100 ms keeps it smooth), the same with
// transparency on and translucent panes over a quarter of the field, and one omni bounce build at
// quality 4 in the render tool's room.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "app/app.h"
#include "app/commands.h"
#include "app/shell_services.h"
#include "core/fastmath.h"
#include "editors/bounce.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "materials/material.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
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

struct Field {
    double centre[3];
};

// 250 x 200 quads: 100,000 faces; every fourth row of quads translucent panes when asked.
Field field_scene(bool panes) {
    materials_clear();
    scene_recreate();
    int ground = leaf_material(0);
    int pane = panes ? leaf_material(128) : ground;
    BenchMesh mesh = bench_mesh_height_field(1, 250, 200);
    for (int v = 0; v < mesh.vertex_count(); ++v)
        scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *tri = &mesh.triangles[3 * (std::size_t)t];
        PagedRef refs[3] = {scene_vertex_ref_of(tri[0]), scene_vertex_ref_of(tri[1]), scene_vertex_ref_of(tri[2])};
        bool on_pane = (t / (2 * mesh.columns)) % 4 == 0;
        scene_face_register(scene_face_create(refs, (std::uint16_t)(on_pane ? pane : ground), false));
    }
    Field f{};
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

void map_builds(benchmark::State &state, bool transparency) {
    Field f = field_scene(transparency);
    LightRecord &l = field_spot(f);
    transparency_enabled = transparency ? 1 : 0;
    for (auto _ : state) {
        light_build_all_shadow_maps();
        benchmark::DoNotOptimize(l.shadow_buffer.depths[512 * 1024 + 512]);
    }
    long drawn = 0, tinted = 0;
    for (int i = 0; i < 1024 * 1024; ++i) {
        drawn += l.shadow_buffer.depths[i] > 0;
        tinted += ((std::uint32_t)l.shadow_buffer.colours[i] & 0xFFFFFFu) != 0xFFFFFFu;
    }
    state.counters["cells_drawn"] = (double)drawn;
    state.counters["cells_tinted"] = (double)tinted;
    state.counters["faces"] = (double)scene_root->faces.count;
    transparency_enabled = 0;
    light_table_reset();
}

void BM_ShadowMap1024Opaque(benchmark::State &state) { map_builds(state, false); }
BENCHMARK(BM_ShadowMap1024Opaque)->Unit(benchmark::kMillisecond);
void BM_ShadowMap1024TranslucentPanes(benchmark::State &state) { map_builds(state, true); }
BENCHMARK(BM_ShadowMap1024TranslucentPanes)->Unit(benchmark::kMillisecond);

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
        rsqrt_table_init();
        trig_tables_init();
    }
} setup;

} // namespace

// Pixel shading and the background lookup, in nanoseconds per call on prepared contexts: simple
// shading under one omni light; full shading with shadow rays over the height field of
// mesh_gen.h; a spot light with a 512-cell shadow map (the shading and the map lookup alone);
// a mirror that traces one secondary ray; the background of a gradient and of a picture.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/fastmath.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "imagefiles/mif.h"
#include "materials/material.h"
#include "materials/proptree.h"
#include "mesh_gen.h"
#include "preview/preview_refresh.h"
#include "render/antialias.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/rayscene.h"
#include "render/render_output.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// Must stay a power of two: the loops wrap their index with a mask of this value minus 1, so index
// 4096 & 4095 returns to 0.
constexpr int bench_contexts = 4096;

struct Bench {
    BenchMesh mesh;
    std::vector<PagedRef> faces;
    std::vector<ShadeContext> contexts; // hits at face centroids spread over the field
    std::vector<ShadeContext> scan;     // hits at consecutive faces, in the order a render meets them
    int diffuse = 0, mirror = 0;
    double centre[3];
};

// Filled by the constructor of setup during static initialisation. The benchmarks use it without a
// null check, as they run later, from main.
Bench *bench = nullptr;

// Adds one material with a single leaf as its tree and returns its index. The count read before
// materials_add is the slot of the new record.
int leaf_material(bool mirror) {
    int m = material_table.count;
    materials_add(1);
    PropNode *leaf = proptree_new_node('e');
    Surface *s = proptree_leaf_surface(leaf);
    s->diffuse[0] = s->diffuse[1] = s->diffuse[2] = 200;
    s->specular[0] = s->specular[1] = s->specular[2] = 120;
    s->spec_exponent = 20;
    s->channels = surface_channel_diffuse | surface_channel_specular;
    if (mirror) {
        s->reflection[0] = s->reflection[1] = s->reflection[2] = 200;
        s->channels |= surface_channel_reflection;
    }
    material_table.records[m].tree = leaf;
    return m;
}

// Order matters here: the materials exist before the faces that carry their index, and the octree
// is built after the last face is registered, so that it can cover the whole field.
void bench_scene() {
    swapper_create(app_memory_alert);
    rsqrt_table_init();
    trig_tables_init();
    materials_clear();
    scene_recreate();
    bench->diffuse = leaf_material(false);
    // No face carries this material. shade_loop puts its tree into the context instead, so a
    // reflected ray that meets the field finds diffuse faces.
    bench->mirror = leaf_material(true);
    bench->mesh = bench_mesh_height_field(1, 300, 150);
    const BenchMesh &mesh = bench->mesh;
    for (int v = 0; v < mesh.vertex_count(); ++v)
        scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *tri = &mesh.triangles[3 * (std::size_t)t];
        PagedRef refs[3] = {scene_vertex_ref_of(tri[0]), scene_vertex_ref_of(tri[1]),
                            scene_vertex_ref_of(tri[2])};
        PagedRef ref = scene_face_create(refs, (std::uint16_t)bench->diffuse, false);
        scene_face_register(ref);
        bench->faces.push_back(ref);
    }
    rayscene_octree_build();
    bench->centre[0] = bench_mesh_offset_cm + mesh.columns * bench_mesh_cell_cm / 2;
    bench->centre[1] = 0;
    bench->centre[2] = bench_mesh_offset_cm + mesh.rows * bench_mesh_cell_cm / 2;
    // Hits at the centroids of faces spread over the field, then of consecutive faces in the
    // middle of the field.
    for (int i = 0; i < 2 * bench_contexts; ++i) {
        // With 90,000 faces, i = 12 gives 95,028 % 90,000 = face 5028. The stride shares no factor
        // with 90,000, so the first 4096 faces are all different. The second half runs through
        // faces 40,904 to 44,999 in order.
        int f = i < bench_contexts ? (int)((long long)i * 7919 % mesh.triangle_count())
                                   : mesh.triangle_count() / 2 + i - 2 * bench_contexts;
        const int *tri = &mesh.triangles[3 * (std::size_t)f];
        double p[3] = {0, 0, 0}, e1[3], e2[3];
        for (int k = 0; k < 3; ++k) {
            for (int c = 0; c < 3; ++c)
                p[c] += mesh.positions[3 * (std::size_t)tri[k] + c] / 3;
        }
        for (int c = 0; c < 3; ++c) {
            e1[c] = mesh.positions[3 * (std::size_t)tri[1] + c] - mesh.positions[3 * (std::size_t)tri[0] + c];
            e2[c] = mesh.positions[3 * (std::size_t)tri[2] + c] - mesh.positions[3 * (std::size_t)tri[0] + c];
        }
        // The cross product of two edges is perpendicular to the face; its sign depends on the
        // corner order.
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
        double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // A negative length turns a downward normal up in the division below: (0, -4, 0) with
        // length -4 becomes (0, 1, 0).
        if (n[1] < 0)
            len = -len;
        ShadeContext c{};
        c.face = bench->faces[(std::size_t)f];
        for (int k = 0; k < 3; ++k)
            c.point[k] = p[k], c.normal[k] = n[k] / len, c.weight[k] = 255;
        c.direction[0] = 0.3, c.direction[1] = -0.9, c.direction[2] = 0.3;
        // The squares 0.09 + 0.81 + 0.09 add up to 0.99, so dividing by this root makes the
        // downward view direction a unit vector.
        double d = std::sqrt(0.99);
        for (double &v : c.direction)
            v /= d;
        // The two values are reciprocals and must be changed together.
        c.distance = 1000;
        c.inv_distance = 0.001;
        (i < bench_contexts ? bench->contexts : bench->scan).push_back(c);
    }
}

// Each benchmark calls this before setting its own lights and switches, so that nothing set here
// leaks from the one before. Ray depths and backdrop settings are not covered.
void lights_reset() {
    light_table_reset();
    for (int &c : ambient_colour)
        c = 37;
    render_switch_ray_tracing = render_switch_transparency = render_switch_shadows = 0;
    final_render_active = 0;
}

// Appends a light above the middle of the field, with its target at the centre below and its
// direction pointing up. Only red is set, together with LIGHT_GREY. The reference points into
// LightTable, so callers can go on changing the entry.
LightRecord &add_light(int kind, double height) {
    LightRecord &l = LightTable[light_count++];
    l.kind = kind;
    l.position[0] = bench->centre[0], l.position[1] = height, l.position[2] = bench->centre[2];
    std::memcpy(l.target, bench->centre, sizeof l.target);
    l.direction[1] = 1;
    l.red = 220;
    l.flags = LIGHT_ON | LIGHT_GREY;
    l.power = 1;
    return l;
}

// Shades the scattered hits in turn with the tree of the given material, whatever material the hit
// face has. The prepare hook can adjust each context before the call; its cost is part of the
// measured time.
template <typename Prepare> void shade_loop(benchmark::State &state, int material, Prepare prepare) {
    PropNode *tree = material_tree(material);
    std::size_t i = 0;
    for (auto _ : state) {
        // A copy, because shade_pixel writes its result into the context and the prepared hits
        // must stay the same for later rounds and benchmarks.
        ShadeContext c = bench->contexts[i++ & (bench_contexts - 1)];
        c.material_tree = tree;
        prepare(c);
        shade_pixel(&c);
        benchmark::DoNotOptimize(c.colour[0]);
    }
    state.SetItemsProcessed((long long)state.iterations());
}

void BM_ShadeSimpleOmni(benchmark::State &state) {
    lights_reset();
    add_light(light_kind_omni, 3000);
    shade_loop(state, bench->diffuse, [](ShadeContext &) {});
}
BENCHMARK(BM_ShadeSimpleOmni);

void BM_ShadeFullOmniShadowRays(benchmark::State &state) {
    lights_reset();
    // Shadows need both settings here: the mode on this light and the global switch, which
    // lights_reset has just cleared.
    add_light(light_kind_omni, 3000).shadow_mode = 1;
    render_switch_shadows = 1;
    shade_loop(state, bench->diffuse, [](ShadeContext &) {});
    render_switch_shadows = 0;
}
BENCHMARK(BM_ShadeFullOmniShadowRays);

// Sets up the spot completely before its map is built. The cosine has to agree with the half
// angle: 45 degrees gives about 0.7071.
LightRecord &spot_with_map() {
    lights_reset();
    LightRecord &l = add_light(light_kind_spot, 8000);
    l.half_angle = 45;
    l.cos_half_angle = std::cos(45 / 57.295779513);
    l.shadow_mode = 2;
    l.shadow_buffer.size_mode = 3; // 512
    light_build_all_shadow_maps();
    final_render_active = 1; // the filtered lookup of the final render
    return l;
}

void BM_ShadeSpotShadowMap(benchmark::State &state) {
    spot_with_map();
    // Comes after spot_with_map, whose lights_reset would set the switch back to 0.
    render_switch_shadows = 1;
    shade_loop(state, bench->diffuse, [](ShadeContext &) {});
    lights_reset();
}
BENCHMARK(BM_ShadeSpotShadowMap);

// The lookup alone at consecutive points, as the lines of a render ask it; and at points spread
// over the map, which miss the caches.
void shadow_map_lookups(benchmark::State &state, const std::vector<ShadeContext> &points) {
    LightRecord &l = spot_with_map();
    std::size_t i = 0;
    for (auto _ : state) {
        // Works for either list, since both hold exactly bench_contexts hits.
        const ShadeContext &c = points[i++ & (bench_contexts - 1)];
        std::int32_t colour = 0;
        benchmark::DoNotOptimize(light_shadow_lookup(&l, c.point, c.face, &colour));
        benchmark::DoNotOptimize(colour);
    }
    state.SetItemsProcessed((long long)state.iterations());
    lights_reset();
}
void BM_ShadowMapLookup(benchmark::State &state) { shadow_map_lookups(state, bench->scan); }
BENCHMARK(BM_ShadowMapLookup);
void BM_ShadowMapLookupScattered(benchmark::State &state) { shadow_map_lookups(state, bench->contexts); }
BENCHMARK(BM_ShadowMapLookupScattered);

void BM_ShadeMirror(benchmark::State &state) {
    lights_reset();
    add_light(light_kind_omni, 3000);
    render_switch_ray_tracing = 1;
    render_set_ray_depths(1, 6);
    shade_loop(state, bench->mirror, [](ShadeContext &) {});
    render_switch_ray_tracing = 0;
}
BENCHMARK(BM_ShadeMirror);

void background_loop(benchmark::State &state) {
    ShadeContext c{};
    // No face is hit, as for a ray that leaves the scene.
    c.face = paged_ref_none_value;
    std::size_t i = 0;
    for (auto _ : state) {
        const ShadeContext &from = bench->contexts[i++ & (bench_contexts - 1)];
        // Takes varied directions from the field's normals. Their y lies between 0 and 1, so
        // lowering it by 0.5 gives -0.5 to 0.5; a level face gives (0, 0.5, 0).
        c.direction[0] = from.normal[0], c.direction[1] = from.normal[1] - 0.5,
        c.direction[2] = from.normal[2];
        // Walks the pixels row by row: i = 640 gives (0, 1), and after 307,200 calls the walk
        // starts over. The index has already been advanced, so the first call asks for (1, 0).
        c.pixel_x = (int)(i % 640), c.pixel_y = (int)(i / 640 % 480);
        backdrop_pixel_colour(&c);
        benchmark::DoNotOptimize(c.colour[0]);
    }
    state.SetItemsProcessed((long long)state.iterations());
}

void BM_BackdropGradient(benchmark::State &state) {
    lights_reset();
    backdrop_reset();
    backdrop_settings = BackdropSettings{};
    backdrop_settings.gradient_axis[1] = 1;
    backdrop_prepare_render();
    backdrop_settings.gradient_axis[1] = 1;
    background_loop(state);
}
BENCHMARK(BM_BackdropGradient);

// A 1024 x 512 Targa written into the temporary folder, loaded and looked up by a final render
// of 640 x 480.
void BM_BackdropPicture(benchmark::State &state) {
    lights_reset();
    const int w = 1024, h = 512;
    std::vector<unsigned char> file(18, 0);
    // An 18-byte Targa header: type 2 is uncompressed true colour, sizes are stored low byte first
    // (1024 as 0, 4 and 512 as 0, 2), and pixels have 24 bits. The pixel bytes that follow are in
    // blue, green, red order.
    file[2] = 2, file[12] = w & 255, file[13] = w >> 8, file[14] = h & 255, file[15] = h >> 8, file[16] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            file.push_back((unsigned char)x), file.push_back((unsigned char)y), file.push_back(90);
    // The process id keeps two runs at the same time from writing the same file.
    std::string path = "/tmp/tessarine_shading_bench_" + std::to_string(getpid()) + ".tga";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return state.SkipWithError("cannot write the picture");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    mif_init();
    backdrop_settings = BackdropSettings{};
    std::snprintf(backdrop_settings.image_path, sizeof backdrop_settings.image_path, "%s", path.c_str());
    backdrop_settings.image = 1;
    int loaded = backdrop_load_image();
    // Removed before the result is tested, so a failed load leaves no file behind either.
    std::remove(path.c_str());
    if (!loaded)
        return state.SkipWithError("the picture did not load");
    // The final-render flag and the frame size are set before backdrop_prepare_render. The size
    // matches the 640 x 480 pixels that background_loop walks through.
    final_render_active = 1;
    still_settings.width = 640, still_settings.height = 480;
    aa_state.internal_width = 640;
    backdrop_prepare_render();
    background_loop(state);
    final_render_active = 0;
    backdrop_reset();
}
BENCHMARK(BM_BackdropPicture);

// Builds the shared scene once, before main. The camera comes last because its position uses the
// centre that bench_scene computes.
struct Setup {
    Setup() {
        bench = new Bench;
        bench_scene();
        camera.eye[0] = bench->centre[0], camera.eye[1] = 2000, camera.eye[2] = bench->centre[2];
    }
} setup;

} // namespace

// The panorama picture against the still render, and the panorama's visibility pass against the
// item buffer's. (1) The sample room, opened through the document openers, from its camera
// "Entrance": one panorama picture at resolution 0 (384 x 1248) through pano_render_picture and
// one still picture of the same size turned (1248 x 384) through render_still, with the same
// settings (ray tracing and transparency on, shadows off) at antialiasing 2 and 0; both times,
// the lines per second and the ratio panorama / still go out as counters (target: at most 1.3).
// (2) The 1,000,000-triangle height field of mesh_gen.h: bucketing and every line filled, no
// shading, at 1536 x 4992 against the item buffer at 4992 x 1536 (target: at most 1.5).
// Run the Release build on one core: TESSARINE_WORKERS=1 build/bench/panorama_bench.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "animation/pano_projection.h"
#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "app/app.h"
#include "app/commands.h"
#include "app/shell_services.h"
#include "core/fastmath.h"
#include "editors/camera_table.h"
#include "materials/material.h"
#include "mesh_gen.h"
#include "platform/clock.h"
#include "render/antialias.h"
#include "render/camera.h"
#include "render/itembuf.h"
#include "render/render_output.h"
#include "render/render_progress.h"
#include "render/render_still.h"
#include "render/shade.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tools/render/render_start.h"

namespace {

std::string bench_folder() {
    char tmpl[] = "/tmp/tessarine-pano-bench-XXXXXX";
    const char *made = mkdtemp(tmpl);
    return made ? made : "/tmp";
}

// ---- the room ----

CameraRecord *room_camera = nullptr;
std::string room_out;

bool room_open() {
    if (room_camera)
        return true;
    tool_start_up(TESSARINE_BUILD_DIR "/data");
    if (!tool_open_document(TESSARINE_BUILD_DIR "/data/samples/room.qdl", "panorama_bench"))
        return false;
    for (int i = 0; i < camera_table.count; ++i)
        if (std::strcmp(camera_table.records[i].name, "Entrance") == 0)
            room_camera = &camera_table.records[i];
    room_out = bench_folder();
    return room_camera != nullptr;
}

void room_switches() {
    preview_options[0] = render_switch_ray_tracing = 1;
    preview_options[1] = render_switch_transparency = 1;
    preview_options[2] = render_switch_shadows = 0;
}

double room_panorama(int level) {
    pano_render_settings_reset();
    PanoRenderSettings &p = pano_render_settings;
    p.resolution = 0, p.antialiasing = level, p.ray_tracing = p.transparency = 1, p.shadows = 0;
    room_switches();
    PanoramaNode node{};
    pano_node_from_camera(room_camera, &node);
    pano_camera_from_node(&node);
    std::string name = "pano" + std::to_string(level) + ".tga";
    unlink((room_out + "/" + name).c_str());
    std::int64_t start = plat_clock_ms();
    pano_render_picture(name.c_str(), 0, room_out.c_str(), name.c_str(), "tga");
    double seconds = (double)(plat_clock_ms() - start) / 1000;
    render_progress_free();
    render_free_buffers();
    return seconds;
}

double room_still(int level) {
    render_settings_reset();
    StillRenderSettings &s = still_settings;
    std::snprintf(s.output_folder, sizeof s.output_folder, "%s", room_out.c_str());
    std::snprintf(s.output_name, sizeof s.output_name, "still%d.tga", level);
    unlink((room_out + "/" + s.output_name).c_str());
    s.width = 1248, s.height = 384, s.antialiasing = level, s.output_type = 2;
    s.ray_tracing = s.transparency = 1, s.shadows = 0;
    camera_table.current = room_camera;
    std::int64_t start = plat_clock_ms();
    render_still(1, nullptr, 0, -1);
    return (double)(plat_clock_ms() - start) / 1000;
}

void BM_RoomPanoramaAgainstStill(benchmark::State &state) {
    if (!room_open()) {
        state.SkipWithError("the sample room does not open");
        return;
    }
    int level = (int)state.range(0);
    double pano = 0, still = 0;
    for (auto _ : state) {
        double p = room_panorama(level), s = room_still(level);
        pano += p, still += s;
        state.SetIterationTime(p);
    }
    double n = (double)state.iterations();
    state.counters["panorama_s"] = pano / n;
    state.counters["still_s"] = still / n;
    state.counters["panorama_lines_per_s"] = 1248 * n / pano;
    state.counters["still_lines_per_s"] = 384 * n / still;
    state.counters["ratio"] = pano / still;
}

// ---- the height field ----

constexpr int bench_materials = 16;
bool field_ready = false;

void field_scene() {
    if (field_ready)
        return;
    field_ready = true;
    if (!room_camera) {
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        trig_tables_init();
    }
    materials_clear();
    materials_add(bench_materials);
    scene_recreate();
    BenchMesh mesh = bench_mesh_height_field(bench_materials);
    for (int v = 0; v < mesh.vertex_count(); ++v)
        scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *tri = &mesh.triangles[3 * (std::size_t)t];
        PagedRef refs[3] = {scene_vertex_ref_of(tri[0]), scene_vertex_ref_of(tri[1]), scene_vertex_ref_of(tri[2])};
        scene_face_register(scene_face_create(refs, mesh.materials[t], false));
    }
    scene_bounds_update();
}

// The item buffer's camera of bench/itembuf_bench.cpp; the panorama stands at its eye.
void field_camera(int type, int width, int height) {
    double cx = bench_mesh_offset_cm + 500 * bench_mesh_cell_cm, cz = bench_mesh_offset_cm + 250 * bench_mesh_cell_cm;
    final_render_active = 1;
    camera.crop = 0;
    camera.eye[0] = cx, camera.eye[1] = 25000, camera.eye[2] = bench_mesh_offset_cm - 20000;
    camera.target[0] = cx, camera.target[1] = type == view_panoramic ? 25000 : 0, camera.target[2] = cz;
    camera.up[0] = 0, camera.up[1] = 1, camera.up[2] = 0;
    camera.roll = 0;
    camera.field_of_view = type == view_panoramic ? 87 : 70;
    camera_set_aspect(width, height);
    camera_setup(type);
    render_aa_setup(0, width, height);
    render_buffers_alloc(0);
    if (type == view_panoramic) {
        pano_angle_tables_build();
        pano_span_buffers_alloc(0);
    }
}

void field_end() {
    pano_span_buffers_free();
    pano_angle_tables_free();
    render_buffers_free(0);
    render_free_buffers();
    final_render_active = 0;
}

// Kept out of line so that an instruction count (valgrind --tool=callgrind
// --toggle-collect='*field_pass*') measures the pass alone, without the scene's set-up.
[[gnu::noinline]] void field_pass(int type, int height) {
    render_line_lists_alloc();
    if (type == view_panoramic)
        pano_vertices_to_view();
    PagedArray *faces = &scene_root->faces;
    for (int i = 0; i < faces->count; ++i) {
        PagedRef ref = face_ref_from_index(i);
        auto *face = reinterpret_cast<SceneFace *>(paged_array_resolve(faces, ref).address);
        if (type == view_panoramic)
            pano_face_bucket(face, ref);
        else
            render_project_polygon(face, ref);
    }
    render_line_lists_finish();
    for (int y = height - 1; y >= 0; --y) {
        if (type == view_panoramic) {
            pano_activate_line(y);
            pano_line_reset(y);
            pano_span_fill(y);
            if (y > 0)
                pano_active_step(y);
        } else {
            render_activate_line(y);
            render_line_reset(y);
            render_fill_opaque(y);
            if (y > 0)
                render_active_step(y);
        }
    }
    if (type == view_panoramic)
        pano_active_release_all();
    else
        render_active_release_all();
}

void BM_FieldVisibility(benchmark::State &state) {
    field_scene();
    int type = (int)state.range(0);
    int width = type == view_panoramic ? 1536 : 4992, height = type == view_panoramic ? 4992 : 1536;
    field_camera(type, width, height);
    for (auto _ : state)
        field_pass(type, height);
    state.counters["lines_per_second"] =
        benchmark::Counter((double)height * state.iterations(), benchmark::Counter::kIsRate);
    field_end();
}

BENCHMARK(BM_RoomPanoramaAgainstStill)->Arg(2)->Arg(0)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FieldVisibility)->Arg(view_panoramic)->Arg(view_perspective)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

// The ray engine on the 1,000,000-triangle height field of mesh_gen.h (16 materials, 10 km from
// the origin), each measure side by side with plain Embree on the same float buffers: the build
// (the layer's callback pass and Embree build against an Embree build alone), nearest hits
// (the layer as a render traces them, against rtcIntersect1 without filter) and shadow rays (the
// layer with the start face skipped against rtcOccluded1 with tnear 1e-3). The layer's queries
// also run as the preview and picking trace them, asking the program's visibility callback for
// every candidate ("asking"). Rays per second go out as items_per_second; a summary of the
// layer / plain ratios follows the run.
#include <benchmark/benchmark.h>

#include <embree3/rtcore.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/shell_services.h"
#include "core/fastmath.h"
#include "core/rand15.h"
#include "materials/material.h"
#include "mesh_gen.h"
#include "platform/qulb/qulb.h"
#include "render/rayscene.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// The code times the same two sets of rays through the program's ray layer and through a plain
// Embree scene, so that their ratio shows what the layer costs. One shared `Bench`, filled by the
// first benchmark to call `bench_setup`, holds the mesh, the float buffers, the Embree objects and
// the rays. Both sides trace the same rays: `layer_query` keeps them in world doubles, `plain_ray`
// moves them to the mesh centre and narrows them to floats. Hit counts go to `ray_hit_fractions`
// and rates to `SummaryReporter`, and `main` prints both after the run.
constexpr int bench_materials = 16;
constexpr int bench_ray_count = 1000000;
constexpr double bench_eye_height_cm = 900.0; // above the surface: about a tenth of the rays leave

struct Ray {
    double origin[3];
    double direction[3];
    double distance; // shadow rays: to the light
    int skip_face;   // shadow rays: the start face
};

// The store, the plain Embree copy and the rays, made once.
struct Bench {
    BenchMesh mesh;
    double centre[3];
    // Embree reads this buffer in place, so it must not be resized or freed while `plain` exists.
    std::vector<float> vertices; // three corners per face, relative to the centre (one float of padding)
    std::vector<unsigned> indices;
    RTCDevice device = nullptr;
    RTCScene plain = nullptr;
    std::vector<Ray> nearest;
    std::vector<Ray> shadow;
};

// Null until a benchmark has run its setup, so it is still null at the end when a filter selects
// no benchmark.
Bench *bench = nullptr;

// The half step keeps the result strictly between 0 and 1: with 15-bit draws, 0 gives about
// 0.000015 and 32767 gives about 0.999985.
double uniform() { return (rand15() + 0.5) / 32768.0; }

// The order matters: the scene is emptied before anything is appended, materials exist before
// faces name them, and vertices before faces refer to them. Faces go in by mesh order because the
// shadow rays use the mesh's face index as the layer's `skip_face`.
void bench_store() {
    swapper_create(app_memory_alert);
    rsqrt_table_init();
    materials_clear();
    materials_add(bench_materials);
    scene_recreate();
    const BenchMesh &mesh = bench->mesh;
    for (int v = 0; v < mesh.vertex_count(); ++v) scene_vertex_append(&mesh.positions[3 * (std::size_t)v]);
    for (int t = 0; t < mesh.triangle_count(); ++t) {
        const int *tri = &mesh.triangles[3 * (std::size_t)t];
        // Looking vertices up by mesh index works because they were appended in mesh order to a
        // freshly made scene.
        PagedRef refs[3] = {scene_vertex_ref_of(tri[0]), scene_vertex_ref_of(tri[1]), scene_vertex_ref_of(tri[2])};
        scene_face_register(scene_face_create(refs, mesh.materials[t], false));
    }
}

// Points into the mesh's own positions, three doubles in world coordinates; valid for face 0 to
// triangle count - 1 and k 0 to 2.
const double *corner(int face, int k) {
    return &bench->mesh.positions[3 * (std::size_t)bench->mesh.triangles[3 * (std::size_t)face + k]];
}

// The buffers the layer builds: corners relative to the bounding-box midpoint, primID = face.
void bench_buffers() {
    const BenchMesh &mesh = bench->mesh;
    // The extremes start inverted, so the first vertex replaces both on each axis. `i % 3` picks
    // the axis, as positions lie x, y, z in a row.
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        low[i % 3] = std::fmin(low[i % 3], mesh.positions[i]);
        high[i % 3] = std::fmax(high[i % 3], mesh.positions[i]);
    }
    for (int k = 0; k < 3; ++k) bench->centre[k] = 0.5 * low[k] + 0.5 * high[k];
    int faces = mesh.triangle_count();
    // Embree may load a vertex as four floats, so the last corner needs one readable float behind
    // it.
    bench->vertices.resize(9 * (std::size_t)faces + 1);
    bench->indices.resize(3 * (std::size_t)faces);
    for (int f = 0; f < faces; ++f)
        for (int k = 0; k < 3; ++k) {
            // The centre is subtracted in double, before the cast. At 10 km (1,000,000 cm)
            // neighbouring floats are 0.0625 cm apart, so casting first would shift the corners.
            for (int c = 0; c < 3; ++c)
                bench->vertices[9 * (std::size_t)f + 3 * k + c] = (float)(corner(f, k)[c] - bench->centre[c]);
            // Corners are not shared between faces: face 2 uses vertices 6, 7 and 8, whatever its
            // neighbours use.
            bench->indices[3 * (std::size_t)f + k] = 3 * f + k;
        }
}

// Makes a new scene over the shared buffers, which must be filled first. The caller owns the
// result and has to release it.
RTCScene plain_scene_build() {
    RTCScene scene = rtcNewScene(bench->device);
    rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_MEDIUM);
    RTCGeometry geometry = rtcNewGeometry(bench->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    std::size_t faces = bench->indices.size() / 3;
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, bench->vertices.data(), 0,
                               3 * sizeof(float), 3 * faces);
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, bench->indices.data(), 0,
                               3 * sizeof(unsigned), faces);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // The scene took its own reference when the geometry was attached, so dropping this one leaves
    // the scene as sole holder.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    return scene;
}

// Origins above the surface anywhere over the mesh; directions spread over the lower hemisphere.
void bench_nearest_rays() {
    const BenchMesh &mesh = bench->mesh;
    double width = mesh.columns * bench_mesh_cell_cm, depth = mesh.rows * bench_mesh_cell_cm;
    // A fixed seed gives the same rays in every run, so results can be compared. The shadow rays
    // use another seed.
    rand15_seed(1);
    bench->nearest.resize(bench_ray_count);
    for (Ray &ray : bench->nearest) {
        ray.origin[0] = bench_mesh_offset_cm + uniform() * width;
        // Heights run from 100 to 1000 cm.
        ray.origin[1] = 100.0 + uniform() * bench_eye_height_cm;
        ray.origin[2] = bench_mesh_offset_cm + uniform() * depth;
        // A uniform vertical part spreads directions evenly over the hemisphere's area, and `side`
        // makes the length 1: down 0.6 gives side 0.8.
        double down = uniform(), turn = 2.0 * M_PI * uniform(), side = std::sqrt(1.0 - down * down);
        ray.direction[0] = side * std::cos(turn);
        ray.direction[1] = -down;
        ray.direction[2] = side * std::sin(turn);
        ray.distance = 1e20;
        ray.skip_face = -1;
    }
}

// From the centroids of random faces toward a point light 30 m above the middle of the mesh.
void bench_shadow_rays() {
    const BenchMesh &mesh = bench->mesh;
    // Needs the centre that `bench_buffers` works out, so the buffers come before the shadow rays.
    double light[3] = {bench->centre[0], 3000.0, bench->centre[2]};
    rand15_seed(2);
    bench->shadow.resize(bench_ray_count);
    for (Ray &ray : bench->shadow) {
        // Two 15-bit draws are joined into one number of up to 1,073,741,823. A single draw could
        // reach no face beyond 32767.
        int face = (int)(((long long)rand15() << 15 | rand15()) % mesh.triangle_count());
        double to[3], length2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            // The origin lies on the face itself, up to rounding, which is why the layer is told
            // to skip that face and plain Embree starts a little way along the ray.
            ray.origin[c] = (corner(face, 0)[c] + corner(face, 1)[c] + corner(face, 2)[c]) / 3.0;
            to[c] = light[c] - ray.origin[c];
            length2 += to[c] * to[c];
        }
        ray.distance = std::sqrt(length2);
        for (int c = 0; c < 3; ++c) ray.direction[c] = to[c] / ray.distance;
        ray.skip_face = face;
    }
}

// Each benchmark calls this before its timed loop, and calls after the first return at once. The
// store and the buffers need the mesh, the plain scene needs the buffers, and the octree is built
// last, from the filled store.
void bench_setup() {
    if (bench) return;
    bench = new Bench;
    bench->mesh = bench_mesh_height_field(bench_materials);
    bench_store();
    bench_buffers();
    bench->device = rtcNewDevice(nullptr);
    bench->plain = plain_scene_build();
    bench_nearest_rays();
    bench_shadow_rays();
    rayscene_octree_build();
}

// Fields not set here start at zero through the `{}`. The query is made anew for each ray, within
// the timed loop.
RayQuery layer_query(const Ray &ray) {
    RayQuery q{};
    for (int k = 0; k < 3; ++k) q.origin[k] = ray.origin[k], q.direction[k] = ray.direction[k];
    q.tmin = 1e-10;
    // The same far limit serves shadow rays too; their distance to the light is passed to
    // `Qulb_shadow_trace` separately.
    q.tmax = 1e20;
    q.skip_face = ray.skip_face;
    q.octree = rayscene_octree();
    q.word_156 = -1;
    return q;
}

void plain_ray(const Ray &ray, float tnear, RTCRay *out) {
    // The same shift as for the vertices, again in double before the cast. Without it rays and
    // triangles would lie in different places.
    out->org_x = (float)(ray.origin[0] - bench->centre[0]);
    out->org_y = (float)(ray.origin[1] - bench->centre[1]);
    out->org_z = (float)(ray.origin[2] - bench->centre[2]);
    out->dir_x = (float)ray.direction[0];
    out->dir_y = (float)ray.direction[1];
    out->dir_z = (float)ray.direction[2];
    out->tnear = tnear;
    // For nearest rays this is 1e20, in effect no limit; for shadow rays it is the distance to the
    // light, so nothing behind the light can block.
    out->tfar = (float)std::fmin(ray.distance, 1e20);
    out->time = 0.0f;
    // All bits set, so that no geometry mask can hide the mesh from a ray.
    out->mask = 0xFFFFFFFFu;
    out->id = 0;
    out->flags = 0;
}

// The library may call a benchmark several times while it settles the iteration count; each call
// overwrites its entry, so the last one stays.
std::map<std::string, double> ray_hit_fractions;

void rays_done(benchmark::State &state, const char *name, long long hits) {
    state.SetItemsProcessed(state.iterations() * bench_ray_count);
    // Hits add up over all iterations, so the divisor does too: 2,700,000 hits in 3 iterations of
    // 1,000,000 rays give 0.9.
    ray_hit_fractions[name] = (double)hits / ((double)state.iterations() * bench_ray_count);
}

void BM_BuildLayer(benchmark::State &state) {
    bench_setup();
    // The setup has already built the octree once, so each timed call here is a rebuild.
    for (auto _ : state) rayscene_octree_build();
    state.SetItemsProcessed(state.iterations() * bench->mesh.triangle_count());
}

void BM_BuildPlain(benchmark::State &state) {
    bench_setup();
    for (auto _ : state) {
        RTCScene scene = plain_scene_build();
        // Releasing the scene is kept out of the time, so that the figure covers building alone.
        state.PauseTiming();
        rtcReleaseScene(scene);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * bench->mesh.triangle_count());
}

// As a render's line loop sets the layer up (rendering), or as the preview asks (asking).
struct LayerMode {
    explicit LayerMode(bool rendering) : rendering(rendering) {
        if (rendering) rayscene_render_begin();
    }
    // Tying the end to the scope makes each begin have its end before the next benchmark, which
    // may be an asking one. Do not copy a `LayerMode`: each copy would end the render again.
    ~LayerMode() {
        if (rendering) rayscene_render_end();
    }
    bool rendering;
};

void nearest_layer(benchmark::State &state, bool rendering, const char *name) {
    bench_setup();
    // Comes after the setup, so the octree exists when the render begins.
    LayerMode mode(rendering);
    long long hits = 0;
    for (auto _ : state)
        for (const Ray &ray : bench->nearest) {
            RayQuery q = layer_query(ray);
            RayHit hit;
            hit.face = -1;
            // The sum is a count of hits only as long as the call returns 0 or 1.
            hits += Qulb_ray_trace(&q, &hit);
        }
    rays_done(state, name, hits);
}

void BM_NearestLayer(benchmark::State &state) { nearest_layer(state, true, "nearest-layer"); }
void BM_NearestLayerAsking(benchmark::State &state) { nearest_layer(state, false, "nearest-layer-asking"); }

void BM_NearestPlain(benchmark::State &state) {
    bench_setup();
    long long hits = 0;
    RTCIntersectContext context;
    for (auto _ : state)
        for (const Ray &ray : bench->nearest) {
            RTCRayHit rh;
            plain_ray(ray, 1e-10f, &rh.ray);
            // Embree writes `geomID` only on a hit, so it has to be reset for each ray for a miss
            // to be recognised.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcInitIntersectContext(&context);
            rtcIntersect1(bench->plain, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
    rays_done(state, "nearest-plain", hits);
}

void occlusion_layer(benchmark::State &state, bool rendering, const char *name) {
    bench_setup();
    LayerMode mode(rendering);
    long long blocked = 0;
    // Set for both modes and not put back, so benchmarks that follow run with it at 1 as well.
    scene_root->multi_ray_switch = 1;
    for (auto _ : state)
        for (const Ray &ray : bench->shadow) {
            RayQuery q = layer_query(ray);
            blocked += Qulb_shadow_trace(&q, ray.distance);
        }
    rays_done(state, name, blocked);
}

void BM_OcclusionLayer(benchmark::State &state) { occlusion_layer(state, true, "occlusion-layer"); }
void BM_OcclusionLayerAsking(benchmark::State &state) { occlusion_layer(state, false, "occlusion-layer-asking"); }

void BM_OcclusionPlain(benchmark::State &state) {
    bench_setup();
    long long blocked = 0;
    RTCIntersectContext context;
    for (auto _ : state)
        for (const Ray &ray : bench->shadow) {
            RTCRay r;
            plain_ray(ray, 1e-3f, &r);
            rtcInitIntersectContext(&context);
            rtcOccluded1(bench->plain, &context, &r);
            // `rtcOccluded1` reports a blocked ray by setting `tfar` to minus infinity and
            // otherwise leaves it as it was.
            blocked += r.tfar == -INFINITY;
        }
    rays_done(state, "occlusion-plain", blocked);
}

// `main` looks the results up by these function names, so a renamed benchmark loses its summary
// line without a message.
BENCHMARK(BM_BuildLayer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BuildPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NearestLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NearestPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NearestLayerAsking)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OcclusionLayer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OcclusionLayerAsking)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OcclusionPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps items per second and seconds per iteration of each benchmark for the summary: the
// median when repetitions were asked, else the run itself.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) continue;
            // The bare function name, without suffixes such as "/iterations:3" that the settings
            // add to the full name and that would defeat the lookup in `main`.
            const std::string &name = run.run_name.function_name;
            // A median, once stored, is not replaced by single runs. Until one arrives, each
            // repetition overwrites the one before.
            if (!median && medians.count(name)) continue;
            if (median) medians.insert(name);
            auto found = run.counters.find("items_per_second");
            if (found != run.counters.end()) rates[name] = found->second.value;
            // The adjusted time is per iteration in the benchmark's own unit; dividing by the
            // multiplier gives seconds, so 250 ms becomes 250 / 1000 = 0.25.
            seconds[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::set<std::string> medians;
    std::map<std::string, double> rates;
    std::map<std::string, double> seconds;
};

void summary_line(const SummaryReporter &r, const char *what, const std::string &layer, const std::string &plain) {
    auto l = r.rates.find(layer), p = r.rates.find(plain);
    // Prints nothing when a filter left out either side, or when the plain rate could not be
    // divided by.
    if (l == r.rates.end() || p == r.rates.end() || p->second <= 0) return;
    std::printf("%s: layer %.2f Mrays/s, plain %.2f Mrays/s, ratio %.2f\n", what, l->second / 1e6, p->second / 1e6,
                l->second / p->second);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    summary_line(reporter, "nearest-hit", "BM_NearestLayer", "BM_NearestPlain");
    summary_line(reporter, "occlusion", "BM_OcclusionLayer", "BM_OcclusionPlain");
    summary_line(reporter, "nearest-hit, asking", "BM_NearestLayerAsking", "BM_NearestPlain");
    summary_line(reporter, "occlusion, asking", "BM_OcclusionLayerAsking", "BM_OcclusionPlain");
    auto l = reporter.seconds.find("BM_BuildLayer"), p = reporter.seconds.find("BM_BuildPlain");
    if (l != reporter.seconds.end() && p != reporter.seconds.end() && l->second > 0)
        std::printf("build: layer %.3f s, plain %.3f s, ratio %.2f\n", l->second, p->second, p->second / l->second);
    for (const auto &[name, fraction] : ray_hit_fractions) std::printf("%s: %.1f%% of the rays hit\n", name.c_str(), 100.0 * fraction);
    rayscene_octree_free();
    if (bench) {
        rtcReleaseScene(bench->plain);
        rtcReleaseDevice(bench->device);
    }
    benchmark::Shutdown();
    return 0;
}

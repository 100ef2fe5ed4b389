// The ray engine on Embree 3 (see qulb.h). State: the process's one Embree device with its error
// count, the memory-refusal test switch and the lock that serialises the layer's log lines; each
// octree owns its Embree scene and the faces' unit normals. Positions go to Embree as floats
// relative to the scene centre, so that a scene far from the origin keeps its precision; every
// answer is turned back into doubles here. The build asks the triangle callback in two passes
// (the centre, then the stored faces) on the shading workers. Embree calls the filters below, given per query in
// the intersection context, on the caller's thread for each candidate hit; they never let an
// exception out. A query that needs no filter is given none.
#include "platform/qulb/qulb.h"

#include <embree3/rtcore.h>
#include <sys/mman.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/errors.h"
#include "core/threads.h"

int Qulb_ERROR = 0;
int Qulb_WARNING = 0;
int Qulb_VERBOSE = 0;

// The faces' unit normals, three doubles per face. A nearest hit reads the normal of a face
// anywhere in the scene, so the array sits on large pages where the system gives them: a hit
// then costs one cache miss rather than a page-table walk as well.
class QulbNormals {
  public:
    QulbNormals() = default;
    QulbNormals(const QulbNormals &) = delete;
    QulbNormals &operator=(const QulbNormals &) = delete;
    ~QulbNormals() { release(); }
    // Room for count faces, all zero; false without memory.
    bool assign(std::size_t count) {
        release();
        if (count == 0) return true;
        std::size_t bytes = (3 * count * sizeof(double) + large_page - 1) / large_page * large_page;
        void *block = std::aligned_alloc(large_page, bytes);
        if (!block) return false;
#ifdef MADV_HUGEPAGE
        madvise(block, bytes, MADV_HUGEPAGE); // only advice: ordinary pages do as well
#endif
        values_ = static_cast<double *>(block);
        std::memset(values_, 0, 3 * count * sizeof(double));
        return true;
    }
    void release() {
        std::free(values_);
        values_ = nullptr;
    }
    double *of(std::size_t face) { return values_ + 3 * face; }
    const double *of(std::size_t face) const { return values_ + 3 * face; }

  private:
    static constexpr std::size_t large_page = std::size_t(2) << 20;
    double *values_ = nullptr;
};

struct QulbOctree {
    QulbTriangleCallback triangle = nullptr;
    QulbVisibilityCallback visible = nullptr;
    void *user = nullptr;
    int face_count = 0;
    int parameters[2] = {0, 0}; // kept, no effect
    bool memory_mode = false;
    std::atomic<bool> failure_logged{false}; // a callback failure was logged for this octree
    int visibility_queries = QULB_VISIBILITY_NEAREST | QULB_VISIBILITY_OCCLUSION;
    RTCScene scene = nullptr;    // null until locked
    double centre[3] = {0.0, 0.0, 0.0};
    QulbNormals normals;         // three per face; zero for a face stored degenerate
};

static RTCDevice qulb_device = nullptr;
static std::atomic<unsigned> qulb_device_errors{0};
static std::atomic<bool> qulb_memory_refused{false};
static std::mutex qulb_log_lock; // Embree reports build errors from its own threads

// The context of one query: Embree hands it back to the filters as args->context.
struct QulbTraceContext {
    RTCIntersectContext embree; // first, so that the filters can cast back
    const RayQuery *query;
    QulbOctree *octree;
    int skip_face;
    RayHit *hits; // multi-ray only: the caller's records, room for hit_room
    unsigned hit_room;
    QulbMultirayCallback callback;
    unsigned long long reported;
    int accepted;
    bool ask_visibility; // the visibility callback takes part in this query
};

// ---- log and device ----

static void qulb_log(const char *what, long code, const char *detail) noexcept {
    char line[320];
    std::snprintf(line, sizeof line, "Qulb: %s (%ld) %s", what, code, detail ? detail : "");
    try {
        std::lock_guard<std::mutex> guard(qulb_log_lock);
        error_log_append(line);
    } catch (...) {
        // A log that cannot be written must not take the query or the build down with it.
    }
}

static void qulb_device_error(void *, RTCError code, const char *text) {
    qulb_device_errors.fetch_add(1);
    qulb_log("Embree error", (long)code, text);
}

static bool qulb_memory_monitor(void *, ssize_t bytes, bool) {
    return bytes <= 0 || !qulb_memory_refused.load();
}

static void qulb_device_release() {
    if (qulb_device) rtcReleaseDevice(qulb_device); // scenes still alive keep it until they go
    qulb_device = nullptr;
}

static RTCDevice qulb_device_get() {
    if (qulb_device) return qulb_device;
    qulb_device = rtcNewDevice(nullptr);
    if (!qulb_device) {
        qulb_log("no Embree device", (long)rtcGetDeviceError(nullptr), "");
        return nullptr;
    }
    rtcSetDeviceErrorFunction(qulb_device, qulb_device_error, nullptr);
    rtcSetDeviceMemoryMonitorFunction(qulb_device, qulb_memory_monitor, nullptr);
    std::atexit(qulb_device_release);
    return qulb_device;
}

void qulb_test_refuse_memory(int on) { qulb_memory_refused.store(on != 0); }

// ---- octree set-up ----

struct QulbOctree *Qulb_initialize_octree(void) {
    if (!qulb_device_get()) return nullptr;
    return new (std::nothrow) QulbOctree;
}

void QulbX_define_external_data(QulbTriangleCallback triangle, QulbVisibilityCallback visible, void *user,
                                int face_count, struct QulbOctree *octree) {
    if (!octree) return;
    octree->triangle = triangle;
    octree->visible = visible;
    octree->user = user;
    octree->face_count = face_count > 0 ? face_count : 0;
}

void QulbX_set_visibility_queries(int which, struct QulbOctree *octree) {
    if (octree) octree->visibility_queries = which & (QULB_VISIBILITY_NEAREST | QULB_VISIBILITY_OCCLUSION);
}

int QulbX_visibility_queries(const struct QulbOctree *octree) { return octree ? octree->visibility_queries : 0; }

void Qulb_set_parameters(int value, int value2, struct QulbOctree *octree) {
    if (!octree) return;
    octree->parameters[0] = value;
    octree->parameters[1] = value2;
}

void QulbMEMORY_set(struct QulbOctree *octree) {
    if (octree) octree->memory_mode = true;
}

static void qulb_scene_release(QulbOctree *octree) {
    if (octree->scene) rtcReleaseScene(octree->scene);
    octree->scene = nullptr;
    octree->normals.release();
}

void Qulb_free(struct QulbOctree *octree) {
    if (!octree) return;
    qulb_scene_release(octree);
    delete octree;
}

// ---- the build ----

static bool qulb_finite3(const double *p) {
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// Values beyond the float range become infinities rather than an undefined conversion.
static float qulb_float(double v) {
    if (v > FLT_MAX) return INFINITY;
    if (v < -FLT_MAX) return -INFINITY;
    return (float)v;
}

// Faces per range of the build's two passes over the callback.
constexpr int qulb_build_grain = 4096;

// The corners of faces: the callback's answers, read on the shading workers in ranges of
// faces begin to end - 1 (range(begin, end, face) is then called with face(f, corners) to walk
// them). A failure of the callback is thrown again on the caller by the pool.
template <class Range> static void qulb_face_ranges(int count, Range range) {
    Quenor::outils::shading_pool().run(count, qulb_build_grain,
                                       [&](int, int begin, int end) { range(begin, end); });
}

static void qulb_corners(const QulbOctree *octree, int f, double *abc) {
    octree->triangle(f, octree->user, abc, abc + 3, abc + 6);
}

// The bounds of the finite corners of one range of faces.
struct QulbBounds {
    double low[3] = {INFINITY, INFINITY, INFINITY};
    double high[3] = {-INFINITY, -INFINITY, -INFINITY};
    void add(const double *p) {
        if (!qulb_finite3(p)) return;
        for (int k = 0; k < 3; ++k) {
            low[k] = std::fmin(low[k], p[k]);
            high[k] = std::fmax(high[k], p[k]);
        }
    }
};

// The midpoint of the bounding box of every finite corner; the origin when there is none. The
// ranges' bounds are joined afterwards: a minimum and a maximum do not depend on the order.
static void qulb_centre(const QulbOctree *octree, int count, double centre[3]) {
    std::vector<QulbBounds> ranges((std::size_t)((count + qulb_build_grain - 1) / qulb_build_grain));
    qulb_face_ranges(count, [&](int begin, int end) {
        QulbBounds b; // on the stack: neighbouring ranges' records share cache lines
        double abc[9];
        for (int f = begin; f < end; ++f) {
            qulb_corners(octree, f, abc);
            for (int c = 0; c < 3; ++c) b.add(abc + 3 * c);
        }
        ranges[(std::size_t)(begin / qulb_build_grain)] = b;
    });
    QulbBounds all;
    for (const QulbBounds &b : ranges)
        for (int k = 0; k < 3; ++k) {
            all.low[k] = std::fmin(all.low[k], b.low[k]);
            all.high[k] = std::fmax(all.high[k], b.high[k]);
        }
    for (int k = 0; k < 3; ++k) centre[k] = all.low[k] <= all.high[k] ? 0.5 * all.low[k] + 0.5 * all.high[k] : 0.0;
}

// One face: its corners relative to the centre and its unit normal (C − A) × (B − A), or every
// corner at the centre and a zero normal when a corner is not finite or the normal vanishes.
static void qulb_store_face(const double *abc, const double centre[3], float *out, double *normal) {
    const double *a = abc, *b = abc + 3, *c = abc + 6;
    double u[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double v[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    bool valid = qulb_finite3(a) && qulb_finite3(b) && qulb_finite3(c) && length > 0.0 && std::isfinite(length);
    for (int k = 0; valid && k < 9; ++k) {
        out[k] = qulb_float(abc[k] - centre[k % 3]);
        valid = std::isfinite(out[k]);
    }
    if (!valid) {
        for (int k = 0; k < 9; ++k) out[k] = 0.0f;
        normal[0] = normal[1] = normal[2] = 0.0;
        return;
    }
    for (int k = 0; k < 3; ++k) normal[k] = n[k] / length;
}

// The one triangle geometry: primitive f is face f. The callback is asked again for every face,
// which costs less than keeping every corner in doubles between the two passes.
static bool qulb_add_triangles(QulbOctree *octree, RTCDevice device) {
    unsigned count = (unsigned)octree->face_count;
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    if (!geometry) return false;
    auto *vertices = (float *)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                      3 * sizeof(float), 3 * (std::size_t)count);
    auto *indices = (unsigned *)rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                        3 * sizeof(unsigned), count);
    if (!vertices || !indices) {
        rtcReleaseGeometry(geometry);
        return false;
    }
    try {
        qulb_face_ranges((int)count, [&](int begin, int end) {
            double abc[9];
            for (int f = begin; f < end; ++f) {
                qulb_corners(octree, f, abc);
                std::size_t at = 9 * (std::size_t)f;
                qulb_store_face(abc, octree->centre, vertices + at, octree->normals.of((std::size_t)f));
                for (unsigned k = 0; k < 3; ++k) indices[3 * (std::size_t)f + k] = 3 * (unsigned)f + k;
            }
        });
    } catch (...) {
        rtcReleaseGeometry(geometry);
        throw;
    }
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(octree->scene, geometry);
    rtcReleaseGeometry(geometry); // the scene keeps it
    return true;
}

// Reads every face's corners, then builds; false when Embree reported an error on the way.
static bool qulb_build(QulbOctree *octree) {
    RTCDevice device = qulb_device_get();
    if (!device) return false;
    if (!octree->triangle) octree->face_count = 0;
    if ((unsigned)octree->face_count > 0xFFFFFFFFu / 3) return false; // vertex numbers must fit 32 bits
    unsigned errors_before = qulb_device_errors.load();
    std::size_t count = (std::size_t)octree->face_count;
    qulb_centre(octree, (int)count, octree->centre);
    if (!octree->normals.assign(count)) return false;
    octree->scene = rtcNewScene(device);
    if (!octree->scene) return false;
    // The filters come with each query's context, so that a query that needs none runs without.
    rtcSetSceneFlags(octree->scene, (RTCSceneFlags)((octree->memory_mode ? RTC_SCENE_FLAG_COMPACT : RTC_SCENE_FLAG_NONE) |
                                                    RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION));
    // Never the high quality: its spatial splits may call a filter twice for one primitive.
    rtcSetSceneBuildQuality(octree->scene, octree->memory_mode ? RTC_BUILD_QUALITY_LOW : RTC_BUILD_QUALITY_MEDIUM);
    if (count > 0 && !qulb_add_triangles(octree, device)) return false;
    rtcCommitScene(octree->scene);
    return qulb_device_errors.load() == errors_before;
}

// What a failed build leaves: a committed scene without geometry, or none at all, so that
// every query misses and none ever meets a half-built scene.
static void qulb_build_failed(QulbOctree *octree) {
    qulb_log("scene build failed; the octree stays empty", octree->face_count, "");
    qulb_scene_release(octree);
    RTCDevice device = qulb_device_get();
    if (!device) return;
    octree->scene = rtcNewScene(device);
    if (octree->scene) rtcCommitScene(octree->scene);
}

void Qulb_lock_octree(struct QulbOctree *octree) {
    if (!octree) return;
    qulb_scene_release(octree);
    bool built = false;
    try {
        built = qulb_build(octree);
    } catch (...) {
        built = false; // a callback or an allocation failed
    }
    if (!built) qulb_build_failed(octree);
}

// ---- queries ----

static void qulb_callback_failed(QulbOctree *octree, const char *which) noexcept {
    if (octree->failure_logged.exchange(true)) return;
    qulb_log(which, 0, "callback failed during a query");
}

// The skip face and the visibility callback (when this query asks it), anew for every candidate.
static bool qulb_takes_part(QulbTraceContext *context, int face) {
    if (face == context->skip_face) return false;
    QulbOctree *octree = context->octree;
    if (!octree->visible || !context->ask_visibility) return true;
    try {
        return octree->visible(face, octree->user) != 0;
    } catch (...) {
        qulb_callback_failed(octree, "visibility");
        return false;
    }
}

static void qulb_hit_fill(const QulbTraceContext *context, double t, int face, RayHit *hit) {
    const RayQuery *query = context->query;
    const double *normal = context->octree->normals.of((std::size_t)face);
    for (int k = 0; k < 3; ++k) {
        hit->point[k] = query->origin[k] + t * query->direction[k];
        hit->normal[k] = normal[k];
    }
    hit->t = t;
    hit->face = face;
}

// Single-ray queries: N is always 1.
static void qulb_intersect_filter(const RTCFilterFunctionNArguments *args) {
    auto *context = reinterpret_cast<QulbTraceContext *>(args->context);
    if (!qulb_takes_part(context, (int)RTCHitN_primID(args->hit, args->N, 0))) args->valid[0] = 0;
}

static int qulb_multiray_answer(QulbTraceContext *context, RayHit *hit) {
    try {
        return context->callback(hit);
    } catch (...) {
        qulb_callback_failed(context->octree, "multi-ray");
        return 0; // as a failure of the caller's own evaluation: accept and stop
    }
}

static void qulb_occluded_filter(const RTCFilterFunctionNArguments *args) {
    auto *context = reinterpret_cast<QulbTraceContext *>(args->context);
    int face = (int)RTCHitN_primID(args->hit, args->N, 0);
    if (!qulb_takes_part(context, face)) {
        args->valid[0] = 0;
        return;
    }
    if (!context->hits) return; // a shadow ray: the first taking-part face blocks
    RayHit *hit = &context->hits[context->reported++ % context->hit_room];
    qulb_hit_fill(context, RTCRayN_tfar(args->ray, args->N, 0), face, hit);
    int answer = qulb_multiray_answer(context, hit);
    if (answer == 0 || answer == 1) context->accepted++;
    if (answer != 0) args->valid[0] = 0;
}

// kind: QULB_VISIBILITY_NEAREST or QULB_VISIBILITY_OCCLUSION. The filter is given only when the
// query has something to drop (a skip face, or faces the callback may turn away) or, for a
// multi-ray query, hits to report.
static void qulb_context_init(QulbTraceContext *context, const RayQuery *query, int kind, RTCFilterFunctionN filter,
                              bool always_filter) {
    rtcInitIntersectContext(&context->embree);
    const QulbOctree *octree = query->octree;
    context->ask_visibility = octree->visible && (octree->visibility_queries & kind);
    if (always_filter || context->ask_visibility || query->skip_face >= 0) context->embree.filter = filter;
    context->query = query;
    context->octree = query->octree;
    context->skip_face = query->skip_face;
    context->hits = nullptr;
    context->hit_room = 0;
    context->callback = nullptr;
    context->reported = 0;
    context->accepted = 0;
}

// The Embree ray of a query up to tfar; false when there is nothing to trace: no built scene, or
// an origin or direction that is not finite or a zero direction.
static bool qulb_ray_setup(const RayQuery *query, double tfar, RTCRay *ray) {
    const QulbOctree *octree = query->octree;
    if (!octree || !octree->scene) return false;
    float o[3], d[3];
    for (int k = 0; k < 3; ++k) {
        o[k] = qulb_float(query->origin[k] - octree->centre[k]);
        d[k] = qulb_float(query->direction[k]);
        if (!std::isfinite(o[k]) || !std::isfinite(d[k])) return false;
    }
    if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) return false;
    ray->org_x = o[0], ray->org_y = o[1], ray->org_z = o[2];
    ray->dir_x = d[0], ray->dir_y = d[1], ray->dir_z = d[2];
    ray->tnear = query->tmin > 0.0 ? qulb_float(query->tmin) : 0.0f;
    ray->tfar = qulb_float(tfar);
    ray->time = 0.0f;
    ray->mask = 0xFFFFFFFFu;
    ray->id = 0;
    ray->flags = 0;
    return true;
}

int Qulb_ray_trace(const RayQuery *query, RayHit *hit) {
    hit->face = -1;
    RTCRayHit ray_hit;
    if (!qulb_ray_setup(query, query->tmax, &ray_hit.ray)) return 0;
    ray_hit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    ray_hit.hit.primID = RTC_INVALID_GEOMETRY_ID;
    QulbTraceContext context;
    qulb_context_init(&context, query, QULB_VISIBILITY_NEAREST, qulb_intersect_filter, false);
    rtcIntersect1(query->octree->scene, &context.embree, &ray_hit);
    if (ray_hit.hit.geomID == RTC_INVALID_GEOMETRY_ID) return 0;
    qulb_hit_fill(&context, ray_hit.ray.tfar, (int)ray_hit.hit.primID, hit);
    return 1;
}

int Qulb_shadow_trace(const RayQuery *query, double distance) {
    RTCRay ray;
    if (!qulb_ray_setup(query, std::fmin(query->tmax, distance), &ray)) return 0;
    QulbTraceContext context;
    qulb_context_init(&context, query, QULB_VISIBILITY_OCCLUSION, qulb_occluded_filter, false);
    rtcOccluded1(query->octree->scene, &context.embree, &ray);
    return ray.tfar == -INFINITY ? 1 : 0; // Embree marks an occluded ray so
}

int Qulb_multiray_trace(const RayQuery *query, RayHit *hits, int n, QulbMultirayCallback cb) {
    if (!hits || n < 1 || !cb) return 0;
    RTCRay ray;
    if (!qulb_ray_setup(query, query->tmax, &ray)) return 0;
    QulbTraceContext context;
    qulb_context_init(&context, query, QULB_VISIBILITY_OCCLUSION, qulb_occluded_filter, true);
    context.hits = hits;
    context.hit_room = (unsigned)n;
    context.callback = cb;
    rtcOccluded1(query->octree->scene, &context.embree, &ray);
    return context.accepted;
}

void Qulb_set_ray_direction(RayQuery *query, double dx, double dy, double dz) {
    if (!query) return;
    query->direction[0] = dx;
    query->direction[1] = dy;
    query->direction[2] = dz;
}

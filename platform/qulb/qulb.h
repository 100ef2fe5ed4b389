/* The ray engine: the C interface that the renderer, the preview and picking use to trace rays
 * against the scene's triangles, implemented on Embree 3. One octree handle holds one Embree
 * scene of one triangle per face (primitive id = face number) with the face normals and the
 * callbacks given by QulbX_define_external_data; the process shares one Embree device. Filters
 * drop the query's skip face and every face that the visibility callback turns away, asked anew
 * for every candidate hit; a query that needs neither runs without a filter. Queries may be
 * traced from several threads at once (the shading workers); builds, frees and the settings
 * come from the user-interface thread while no query runs. The only caller that builds is the
 * scene hand-over (render/rayscene.cpp). */
#ifndef TESSARINE_PLATFORM_QULB_H
#define TESSARINE_PLATFORM_QULB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct QulbOctree; /* opaque */

/* What the caller fills. Bytes not named belong to the layer and stay unused. */
typedef struct RayQuery {
    double origin[3];          /* 0 */
    double direction[3];       /* 24: need not be unit length; t is in its units */
    unsigned char layer_48[48];
    double tmin;               /* 96: 1e-10 */
    double tmax;               /* 104: 1e20 for an open ray */
    unsigned char layer_112[8];
    int32_t skip_face;         /* 120: face never reported, -1 none */
    int32_t word_124;          /* 124: callers set 0; not read */
    struct QulbOctree *octree; /* 128 */
    unsigned char layer_136[20];
    int32_t word_156;          /* 156: callers set -1; not read */
    int32_t word_160;          /* 160: callers set 0; not read */
    unsigned char layer_164[28];
} RayQuery;

/* What the layer fills. */
typedef struct RayHit {
    double point[3];  /* 0: origin + t × direction */
    unsigned char layer_24[24];
    double normal[3]; /* 48: the face's unit normal (C − A) × (B − A) */
    unsigned char layer_72[40];
    double t;         /* 112 */
    int32_t face;     /* 120: face hit, -1 none (callers preset it) */
    unsigned char layer_124[68];
} RayHit;

#ifdef __cplusplus
#define QULB_STATIC_ASSERT static_assert
#else
#define QULB_STATIC_ASSERT _Static_assert
#endif
QULB_STATIC_ASSERT(sizeof(RayQuery) == 192, "RayQuery is 192 bytes");
QULB_STATIC_ASSERT(offsetof(RayQuery, direction) == 24, "direction at 24");
QULB_STATIC_ASSERT(offsetof(RayQuery, tmin) == 96, "tmin at 96");
QULB_STATIC_ASSERT(offsetof(RayQuery, tmax) == 104, "tmax at 104");
QULB_STATIC_ASSERT(offsetof(RayQuery, skip_face) == 120, "skip face at 120");
QULB_STATIC_ASSERT(offsetof(RayQuery, word_124) == 124, "word at 124");
QULB_STATIC_ASSERT(offsetof(RayQuery, octree) == 128, "octree at 128");
QULB_STATIC_ASSERT(offsetof(RayQuery, word_156) == 156, "word at 156");
QULB_STATIC_ASSERT(offsetof(RayQuery, word_160) == 160, "word at 160");
QULB_STATIC_ASSERT(sizeof(RayHit) == 192, "RayHit is 192 bytes");
QULB_STATIC_ASSERT(offsetof(RayHit, normal) == 48, "normal at 48");
QULB_STATIC_ASSERT(offsetof(RayHit, t) == 112, "t at 112");
QULB_STATIC_ASSERT(offsetof(RayHit, face) == 120, "face at 120");
#undef QULB_STATIC_ASSERT

/* Writes the three corners of a face, three doubles each. Called during a build from the
 * shading workers of core/threads.h (and the caller) at once, twice per face, so it only reads. */
typedef void (*QulbTriangleCallback)(int face, void *user, double *p0, double *p1, double *p2);
/* Non-zero when the face takes part in the query being traced. */
typedef int (*QulbVisibilityCallback)(int face, void *user);
/* Per hit of a multi-ray trace: 0 accept and stop, 1 accept and go on, 2 ignore and go on. */
typedef int (*QulbMultirayCallback)(RayHit *hit);

struct QulbOctree *Qulb_initialize_octree(void);
void QulbX_define_external_data(QulbTriangleCallback triangle, QulbVisibilityCallback visible, void *user,
                                int face_count, struct QulbOctree *octree);
/* Which queries ask the visibility callback: bit 0 (QULB_VISIBILITY_NEAREST) the nearest-hit
 * queries, bit 1 (QULB_VISIBILITY_OCCLUSION) the shadow and multi-ray queries. Both after
 * Qulb_initialize_octree. A caller that knows the callback turns no face away for a kind of
 * query (a render, during which no material changes) clears its bit; those queries then drop
 * only the skip face, and without a skip face run with no filter at all. */
#define QULB_VISIBILITY_NEAREST 1
#define QULB_VISIBILITY_OCCLUSION 2
void QulbX_set_visibility_queries(int which, struct QulbOctree *octree);
int QulbX_visibility_queries(const struct QulbOctree *octree);
/* Kept and without effect. */
void Qulb_set_parameters(int value, int value2, struct QulbOctree *octree);
/* The next lock builds a compact, low-quality scene. */
void QulbMEMORY_set(struct QulbOctree *octree);
/* Builds the scene from the callbacks. A build that Embree refuses is logged and leaves an empty
 * scene: every query then misses. */
void Qulb_lock_octree(struct QulbOctree *octree);
/* 1 and the nearest hit, else 0 with hit->face -1. */
int Qulb_ray_trace(const RayQuery *query, RayHit *hit);
/* 1 when a taking-part face lies between tmin and min(tmax, distance). */
int Qulb_shadow_trace(const RayQuery *query, double distance);
/* Every hit between tmin and tmax goes to cb in hits[k mod n]; returns the number accepted. */
int Qulb_multiray_trace(const RayQuery *query, RayHit *hits, int n, QulbMultirayCallback cb);
void Qulb_set_ray_direction(RayQuery *query, double dx, double dy, double dz);
/* Null is ignored. */
void Qulb_free(struct QulbOctree *octree);

/* Message words of the engine: callers set them to 0; nothing reads them. */
extern int Qulb_ERROR;
extern int Qulb_WARNING;
extern int Qulb_VERBOSE;

/* Test control of the platform seam: with on set, Embree's memory requests are refused, so the
 * next lock fails as a build out of memory would. */
void qulb_test_refuse_memory(int on);

#ifdef __cplusplus
}
#endif

#endif

// The light table: the document's lights, the ambient light and the sun's two background
// factors, with each light's shadow-map test. This is the renderer's working form of the table:
// the records carry the fields the shading reads; the light editors fill the rest with their
// modules. State: the table, its count, the ambient colour, sun_on and sun_sky_factor. Callers:
// the pixel shading, the background lookup, the preview, the document reader. User-interface
// thread only.
#pragma once

#include <cstdint>

#include "core/paged_array.h"
#include "render/shadow_buffer.h"

constexpr std::uint32_t LIGHT_PARTIAL_SHADOW = 0x02;
constexpr std::uint32_t LIGHT_GREY = 0x04;
constexpr std::uint32_t LIGHT_ON = 0x08;
constexpr std::uint32_t LIGHT_FADE = 0x20;
constexpr std::uint32_t LIGHT_BOUNCE = 0x80;

// In fade_start or fade_end: the light does not fade.
constexpr double fade_none = 1000000.0;

constexpr int light_kind_parallel = 0;
constexpr int light_kind_omni = 1;
constexpr int light_kind_spot = 2;
constexpr int light_kind_sun = 3;

struct LightRecord {
    ShadowBuffer shadow_buffer;
    double position[3];
    double direction[3]; // unit, target toward position
    double target[3];
    double half_angle; // degrees
    double cos_half_angle;
    double edge_softness;
    double shadow_density;
    double fade_start;
    double fade_end;
    double target_distance_sq;
    double range;
    double power;
    char name[24];
    int kind;
    int red, green, blue;
    int shadow_mode; // 0 none, 1 shadow rays, 2 shadow map
    std::uint32_t flags;
    double bounce_intensity;
    int bounce_quality;
    int bounce_count;
    unsigned char bounce_owned;
    double (*bounce_points)[3];
    double (*bounce_normals)[3];
    int (*bounce_colours)[3];
    double *bounce_distances;

    LightRecord();
    ~LightRecord();
    // A copy owns and points at no array: no shadow grids, bounce arrays null, count 0.
    LightRecord(const LightRecord &other);
    LightRecord &operator=(const LightRecord &other);
};

constexpr int light_table_size = 129;
extern LightRecord LightTable[light_table_size];
extern int light_count;
extern int ambient_colour[3]; // (37, 37, 37)

extern int sun_on;
extern double sun_sky_factor;
void sun_update_light_factors();
// The sun's power: a quarter of the first kind-3 light's when it is on, else 0.
double sun_power();

// The only shifts of the table; each array keeps exactly one owning slot. A record moved to
// another slot takes its arrays along and the slot it left forgets them; an inserted record is a
// detached copy; a removed one frees its arrays. Each gives 0 when the index is out of range
// (or the table full) and changes nothing then.
int light_insert_at(int index, const LightRecord &record);
int light_remove_at(int index);
int light_move(int from, int to);

// Allocates the four bounce arrays for n points (owned by the record), freeing any before.
void light_bounce_alloc(LightRecord *light, int n);
void light_bounce_free(LightRecord *light);
// Resets every record and the count, the ambient colour and the sun factors.
void light_table_reset();

// The light's shadow-map test at a point of a face: the shadowed share 0..1 and the light
// colour 0x00RRGGBB; 0 and colour 0 when the point lies outside the map. Mode 2 while the final
// render runs, 1 otherwise.
double light_shadow_lookup(const LightRecord *light, const double *point, PagedRef face, std::int32_t *colour);
// Projects a world point through the map's view: column, row and reciprocal depth. 0 when the
// point is behind the light.
int quickview_project_point(const LightRecord *light, const double *point, double *column, double *row,
                            float *inv_depth);

// The quick view's per-material, per-vertex and per-face tables: which materials are hidden,
// transparent or textured (with their texture layers), a lit colour per vertex, per face and per
// material, the per-material colour factors, the texture coordinates of every textured face
// corner and the layer buffers of the textured span filler. They are built on quick-view entry
// and kept across a panel switch. Every walk is bounded by the count its table was made for, so
// faces, vertices and materials added while the view is open never run past a table. State
// (quickview_tables.cpp): one QuickViewTables. Called by the quick view's entry, leave and
// redraw, the face pass and the shadow-map build.
#pragma once

#include <cstdint>
#include <cstring>

struct PropMapping;
struct MipLevel;

struct QuickViewLayer {
    PropMapping *node;
    MipLevel *image; // the chain used: the node's own, or its texture's base chain
    std::int32_t width, height; // of the chosen level
    MipLevel *level;            // the chosen level, read through mip_row and mip_pixel
    std::uint8_t r, g, b, spare;
    std::int32_t repeat_u, repeat_v; // node flags 1 and 2 (as the bit values)
    std::int32_t period_u, period_v; // 0 without repetition or gap
    const unsigned char **rows;      // the chosen level's rows, fetched once
};

struct QuickViewMaterialInfo {
    std::int32_t visible; // 0 skip, 1 draw with clipping, 2 draw without clipping
    std::int32_t translucent, clear;
    std::int32_t layer_count;
    QuickViewLayer *layers;
    std::int32_t hidden; // the hidden flag when the info was built: the texture-coordinate rule
};

// One scene vertex: a colour accumulator, later the face pass's projected record.
struct QuickViewVertex {
    std::uint8_t bytes[12];

    // The accumulator: 24-bit big-endian sums (0 red, 1 green, 2 blue) and the count.
    std::uint32_t sum(int channel) const { return get24(3 * channel); }
    void set_sum(int channel, std::uint32_t v) { set24(3 * channel, v); }
    std::uint32_t count() const { return get24(9); }
    void set_count(std::uint32_t v) { set24(9, v); }
    // The averaged colour and the face pass's record colour: bytes 9, 10, 11.
    std::uint8_t red() const { return bytes[9]; }
    std::uint8_t green() const { return bytes[10]; }
    std::uint8_t blue() const { return bytes[11]; }
    // The projected record: x and y (16 bits each), the depth, the clip code.
    std::int16_t x() const { return (std::int16_t)(bytes[0] << 8 | bytes[1]); }
    std::int16_t y() const { return (std::int16_t)(bytes[2] << 8 | bytes[3]); }
    float depth() const {
        float f;
        std::memcpy(&f, bytes + 4, sizeof f);
        return f;
    }
    std::uint8_t code() const { return bytes[8]; }
    void set_projection(int px, int py, float z, std::uint8_t c) {
        bytes[0] = (std::uint8_t)(px >> 8), bytes[1] = (std::uint8_t)px;
        bytes[2] = (std::uint8_t)(py >> 8), bytes[3] = (std::uint8_t)py;
        std::memcpy(bytes + 4, &z, sizeof z);
        bytes[8] = c;
    }

  private:
    std::uint32_t get24(int at) const {
        return (std::uint32_t)bytes[at] << 16 | (std::uint32_t)bytes[at + 1] << 8 | bytes[at + 2];
    }
    void set24(int at, std::uint32_t v) {
        bytes[at] = (std::uint8_t)(v >> 16), bytes[at + 1] = (std::uint8_t)(v >> 8), bytes[at + 2] = (std::uint8_t)v;
    }
};
static_assert(sizeof(QuickViewVertex) == 12);

// The gradient record of the textured span filler, one per layer (the first layer's too).
// u and v are in texels x 32768 (scaled by width - 1 and height - 1); in perspective the long
// edge and the per-pixel values are u/z and v/z.
struct QuickViewGradient {
    int unusable;
    double u[3], v[3];                 // A, B, C (x 1/z in perspective)
    double du_x, dv_x, du_line, dv_line; // the gradients before scaling
    std::int64_t long_u, long_v;       // on the long edge, current line
    std::int64_t u_step_x, v_step_x, u_step_line, v_step_line, u_step_8, v_step_8;
    std::int64_t span_u, span_v, span_du, span_dv; // at the current pixel
    std::int64_t uz, vz;               // perspective: u/z, v/z at the current pixel
    std::int64_t next_u, next_v;       // perspective: 8 pixels ahead
};

// Texture coordinates of the textured faces: 1024 faces a block, three (u, v) pairs per layer.
constexpr int quickview_uv_faces_per_block = 1024;
constexpr float quickview_uv_unmapped = 1879048192.0f; // first u of a layer that cannot be mapped
struct QuickViewFaceUV {
    float **blocks;        // null entries where a block could not be allocated
    std::int32_t *pairs;   // the (u, v) pairs each block holds
    std::int32_t block_count;
};

constexpr int quickview_clip_records = 42; // two lists of 20 and two single records

struct QuickViewTables {
    QuickViewVertex *vertices;
    int vertex_count;
    std::uint32_t *face_colours;
    int face_count;
    std::uint32_t *material_colours;
    float *material_factors; // three per material
    int material_count;      // of the colour and factor tables
    QuickViewMaterialInfo *info;
    int info_count;
    int remembered_mode; // -1 after a free
    QuickViewFaceUV face_uv;
    int layer_max; // L of the layer buffers
    float *face_scratch;           // L x 3 pairs
    QuickViewGradient *gradients;  // L
    float *clip_pairs;             // 42 x L pairs
    long uv_builds;                // texture-coordinate builds (tests)
};
QuickViewTables &quickview_tables();

// Entry: the vertex array, the face colours and the material colours for the scene's counts.
void quickview_colour_tables_alloc();
// The three-word records of the materials.
void quickview_factor_table_alloc();
// Frees the vertex array (forgetting its mode), the colour words and the factor records.
void quickview_colour_tables_free();

void quickview_material_info_build(); // nothing when the array exists
void quickview_material_info_free();
void quickview_layer_from_map(PropMapping *node, QuickViewLayer *layer);
// From the first level with pixels, smaller levels until one fits w x h or none is smaller; the
// level, or null for a chain without pixels.
MipLevel *quickview_mip_pick(int w, int h, MipLevel *chain, int *out_w, int *out_h);
// The material's visible state; 0 for a material at or beyond the info count.
int quickview_material_visible(int material);

// Recomputes the vertex colours unless force is 0 and the mode is the remembered one. Tables
// made for other scene counts are made again first.
void quickview_vertex_colours(int force);
// The averages of an accumulated vertex into bytes 9, 10, 11: each sum over the count rounded
// when the count exceeds 1, else the sum's low byte.
void quickview_vertex_average(QuickViewVertex &v);
// Transmission colours into the given vertex records (vertex count of the scene), for the
// shadow-map build.
void quickview_vertex_colours_from_surfaces(QuickViewVertex *vertices, int vertex_count);

int quickview_count_layers(int *out_max); // textured faces; the largest layer count
void quickview_layer_buffers_alloc();
void quickview_layer_buffers_free();
void quickview_face_uv_alloc(int textured_faces);
void quickview_face_uv_build();
void quickview_face_uv_free();
// The (u, v) pairs of one textured face into out (three pairs a layer), the first u of a layer
// marked when all three pairs are (0, 0): the rule of the blocks, for a face without one.
struct SceneFace;
void quickview_face_uv_compute(const SceneFace *face, std::uint32_t ref, const QuickViewMaterialInfo &m, float *out);

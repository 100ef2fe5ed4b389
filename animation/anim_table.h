// Camera-path animations: the records, their paths and keys, the table of 255, and the animation
// render settings. Least real so far: the records, the table and the settings with its reset; no
// path evaluation, editor or frame loop. State (anim_table.cpp): the table with its count and
// the render settings. Called by the document roads and, later, the animation editor.
#pragma once

#include <cstdint>

struct AnimationPath {
    std::int32_t count;  // control points n, stored as the document's count minus 2
    double (*points)[3]; // n + 2 points in path axes (z up)
    std::int32_t closed; // 1: one more segment runs back to the first point
};

struct AnimationKey {
    float roll;
    float fov;
    std::int32_t kind; // 0 time key, 1 look-ahead, 2 relative direction, 3 absolute, 4 target
    std::uint8_t marks[2];
    float angle1;
    float angle2;
    double target[3];
    float look_ahead;
    std::int32_t segment;
    float fraction;
    std::int32_t start_segment;
    float start_fraction;
};

struct Animation {
    float duration; // seconds
    std::uint8_t extra_frames; // 0..255
    std::uint32_t ease; // the switch: start and stop with zero speed
    float spare;        // the value: kept and saved, not used here
    char name[32];
    std::uint32_t flags; // bit 0 shown by the editor, bit 1 marked for rendering
    AnimationPath *path; // owned, may be null
    std::int16_t key_count;
    AnimationKey *keys; // owned array of key_count records
};

constexpr int anim_table_size = 255;
extern Animation anim_table[anim_table_size];
extern int anim_count;

// Allocates the record and n + 2 point slots: count n, closed 0.
AnimationPath *anim_path_new(int n);
void anim_path_free(AnimationPath **path);
// Appends a copy of the record (its path and keys are taken over); -1 when the table is full,
// else the new index.
int anim_table_append(const Animation &record);
// Frees every path and key array; the count becomes 0.
void anim_free_all();

// The animation render settings, laid out as the document's render block.
struct AnimRenderSettings {
    std::int32_t lead;
    char name[256];
    std::int32_t folder_volume;
    char folder[256];
    std::int32_t output_type;
    std::int32_t antialiasing;
    std::int32_t width, height;
    std::int32_t ray_tracing, transparency, shadows, alpha;
    std::int32_t render_all;
    std::int32_t first_frame, last_frame;
    std::int32_t refraction_depth, reflection_depth;
    std::uint32_t codec;
    std::int32_t spatial_quality;
    std::int32_t depth;
    std::int32_t temporal_quality;
    float fps;
    std::int32_t key_frame_rate;
};
extern AnimRenderSettings anim_render_settings;
void anim_render_settings_reset();
// The first and last frame numbers of the settings; either pointer may be null.
void anim_frame_range(int *first, int *last);

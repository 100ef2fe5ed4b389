// Camera-path animations: the records, their paths and keys, the table of 255, and the animation
// render settings with their output types and output names. State (anim_table.cpp): the table
// with its count, the editor's globals and the render settings. Called by the document roads and, later, the animation editor.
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
// Clears the record and sets the reset values (type 7, 320 x 240, 25 fps, every frame, ...).
void anim_render_settings_init(AnimRenderSettings *settings);
void anim_render_settings_reset(); // init on the global record

// One row per output type code.
struct AnimOutputType {
    int popup_index;         // the popup lists codes 6 and 7 swapped
    const char *extension;   // "" for codes 0 and 1
    int still_type;          // the still output type its frames are written as
    bool popup_disabled;     // the entry is never enabled
    bool quicktime;          // a movie through the movie writer
};
constexpr int anim_output_type_count = 9;
extern const AnimOutputType anim_output_types[anim_output_type_count];
// Code of a popup index and back; -1 out of range.
int anim_output_type_from_popup(int index);
int anim_popup_from_output_type(int code);
// The first and last frame numbers of the settings; either pointer may be null.
void anim_frame_range(int *first, int *last);
// In a 256-byte name: strips a known picture or movie extension and appends the type's one,
// cutting the base at a character boundary when both do not fit.
void anim_output_name_fix(char *name, int output_type);

// The editor's globals: the animation shown (null none), its current key, the frame shown and the
// path parameter shown.
extern Animation *anim_current;
extern int anim_current_key;
extern int anim_frame_index;
extern double anim_path_position;

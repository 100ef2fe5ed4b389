// Camera-path animations (see anim_table.h). State: the table, its count and the render settings.
#include "animation/anim_table.h"

#include <cstring>
#include <string>

#include "core/dirs.h"

// Animations fill slots 0 to anim_count - 1. Appending copies the record with its pointers, so its
// path and keys then belong to the table, and anim_free_all deletes them.
Animation anim_table[anim_table_size];
int anim_count;
AnimRenderSettings anim_render_settings;

AnimationPath *anim_path_new(int n) {
    if (n < 0)
        n = 0;
    auto *path = new AnimationPath{};
    path->count = n;
    // The two further slots make n = 4 allocate 6 points, all zeroed by the trailing parentheses.
    path->points = new double[(std::size_t)n + 2][3]();
    path->closed = 0;
    return path;
}

void anim_path_free(AnimationPath **path) {
    if (!path || !*path)
        return;
    delete[](*path)->points;
    delete *path;
    *path = nullptr;
}

int anim_table_append(const Animation &record) {
    if (anim_count >= anim_table_size)
        return -1;
    anim_table[anim_count] = record;
    return anim_count++;
}

void anim_free_all() {
    for (int i = 0; i < anim_count; ++i) {
        anim_path_free(&anim_table[i].path);
        delete[] anim_table[i].keys;
        // Clears the freed keys pointer too, so nothing in the slot can be deleted twice.
        anim_table[i] = Animation{};
    }
    anim_count = 0;
}

void anim_render_settings_reset() {
    AnimRenderSettings &s = anim_render_settings;
    s = AnimRenderSettings{};
    s.lead = 2;
    std::string app = dirs_app_folder();
    // The block was zeroed above and the copy leaves its last byte alone, so a long folder is cut
    // but stays terminated.
    std::strncpy(s.folder, app.c_str(), sizeof s.folder - 1);
    s.output_type = 7;
    s.width = 320;
    s.height = 240;
    s.render_all = 1;
    s.first_frame = 0;
    s.last_frame = 1;
    s.refraction_depth = 1;
    s.reflection_depth = 1;
    s.codec = 0x63766964; // 'cvid'
    s.spatial_quality = 512;
    s.temporal_quality = 512;
    s.fps = 25.0f;
    s.key_frame_rate = 10;
}

void anim_frame_range(int *first, int *last) {
    if (first)
        *first = anim_render_settings.first_frame;
    if (last)
        *last = anim_render_settings.last_frame;
}

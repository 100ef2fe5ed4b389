// Camera-path animations (see anim_table.h). State: the table, its count and the render settings.
#include "animation/anim_table.h"

#include <cstring>
#include <strings.h>
#include <string>

#include "core/dirs.h"
#include "core/utf8.h"

Animation anim_table[anim_table_size];
int anim_count;
AnimRenderSettings anim_render_settings;
Animation *anim_current;
int anim_current_key;
int anim_frame_index;
double anim_path_position;

constexpr AnimOutputType anim_output_types[anim_output_type_count] = {
    {0, "", 0, true, false},     {1, "", 1, true, false},      {2, ".tga", 2, false, false},
    {3, ".tga", 3, false, false}, {4, ".bmp", 4, false, false}, {5, ".jpg", 5, false, false},
    {7, ".mov", 2, false, true},  {6, ".mov", 2, false, true},  {8, ".avi", 3, false, false},
};

AnimationPath *anim_path_new(int n) {
    if (n < 0)
        n = 0;
    auto *path = new AnimationPath{};
    path->count = n;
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
        anim_table[i] = Animation{};
    }
    anim_count = 0;
}

void anim_render_settings_reset() { anim_render_settings_init(&anim_render_settings); }

void anim_render_settings_init(AnimRenderSettings *settings) {
    AnimRenderSettings &s = *settings;
    std::memset(&s, 0, sizeof s);
    s.lead = 2;
    // The application folder is never written: movies go where the still render's outputs go.
    s.folder_volume = dirs_folders.default_output.volume;
    std::strncpy(s.folder, dirs_folders.default_output.path, sizeof s.folder - 1);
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

int anim_output_type_from_popup(int index) {
    for (int code = 0; code < anim_output_type_count; ++code)
        if (anim_output_types[code].popup_index == index)
            return code;
    return -1;
}

int anim_popup_from_output_type(int code) {
    return code >= 0 && code < anim_output_type_count ? anim_output_types[code].popup_index : -1;
}

void anim_frame_range(int *first, int *last) {
    if (first)
        *first = anim_render_settings.first_frame;
    if (last)
        *last = anim_render_settings.last_frame;
}

namespace {
constexpr const char *known_extensions[] = {"tga", "avi", "bmp", "mov", "jpg", "jpeg", "pct", "pict"};
constexpr std::size_t output_name_size = 256;
} // namespace

void anim_output_name_fix(char *name, int output_type) {
    name[output_name_size - 1] = 0;
    if (char *dot = std::strrchr(name, '.'))
        for (const char *ext : known_extensions)
            if (strcasecmp(dot + 1, ext) == 0) {
                *dot = 0;
                break;
            }
    if (output_type < 0 || output_type >= anim_output_type_count)
        return;
    const char *ext = anim_output_types[output_type].extension;
    std::size_t room = output_name_size - 1 - std::strlen(ext);
    std::size_t base = utf8_cut(name, room);
    std::memcpy(name + base, ext, std::strlen(ext) + 1);
}

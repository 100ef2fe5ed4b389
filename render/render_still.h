// The still render driver: the still-render settings, the state of the still-render dialog that
// render jobs copy whole. Least real so far: the settings record with its defaults, which the
// texture filter set-up reads (output size and antialiasing level); the driver itself comes with
// the renderer's still render. State: still_settings, in render_still.cpp.
#pragma once

#include <cstdint>

struct StillRenderSettings {
    std::int32_t header = 2;
    char output_name[256] = {};
    std::int32_t output_volume = 0;
    char output_folder[256] = {};
    std::int32_t output_type = 2;
    std::int32_t antialiasing = 0; // 0 none, 1 to 3
    std::int32_t width = 384;      // pixels
    std::int32_t height = 288;
    std::int32_t render_selected_views = 0;
    std::int32_t ray_tracing = 0;
    std::int32_t transparency = 0;
    std::int32_t shadows = 0;
    std::int32_t alpha = 0;
    std::int32_t refraction_depth = 1;
    std::int32_t reflection_depth = 1;
    std::uint32_t movie_codec = 0x72617720; // 'raw '
    std::int32_t codec_quality = 512;
    std::int32_t reserved = 0;
};

extern StillRenderSettings still_settings;

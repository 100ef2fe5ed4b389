// The preview's reset (see preview_restart.h). State: the rebuilding flag.
#include "preview/preview_restart.h"

#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "core/memory.h"
#include "editors/camera_table.h"
#include "materials/material.h"
#include "materials/mipmap.h"
#include "preview/preview_refresh.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "scene/scene_document.h"

int preview_rebuilding = 1;

constexpr int command_quit = 999;
constexpr std::uint32_t camera_record_parallel = 0x200;

void preview_samples_clear() {
    materials_free_preview_masks();
    for (int i = 0, n = materials_count(); i < n; ++i) {
        material_clear_flags(i, material_flag_imported);
        material_set_picked_face(i, paged_ref_none_value);
    }
    scene_hits_pool_free();
}

static void rebuild_camera() {
    camera_update_aspect();
    bool parallel = current_camera && (current_camera->flags & camera_record_parallel);
    camera_setup(parallel ? view_parallel : view_perspective);
}

static void rebuild_sample_store() {
    scene_hits_pool_create();
    scene_pixel_hits_alloc(preview_width * preview_height);
    std::uint32_t *&background = preview_planes.background;
    mem_free(background);
    int n = preview_geometry.plane_words;
    background = n > 0 ? static_cast<std::uint32_t *>(mem_alloc(sizeof(std::uint32_t) * (std::size_t)n)) : nullptr;
    for (int i = 0; i < n; ++i)
        background[i] = ~0u;
}

static void preview_rebuild() {
    preview_rebuilding = 1;
    rebuild_camera();
    backdrop_prepare_render();
    rebuild_sample_store();
    preview_rebuilding = 0;
}

void preview_reset_all() {
    preview_samples_clear();
    menu_enable_defaults();
    menu_enable(command_quit, 0);
    preview_rebuild();
    menu_update_all();
    preview_planes_reset();
    texture_filter_setup();
}

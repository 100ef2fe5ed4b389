// The document reset (see document_reset.h). No state of its own: each step calls the module that
// owns the state.
#include "preview/document_reset.h"

#include "animation/pano_table.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "editors/camera_table.h"
#include "editors/lights.h"
#include "materials/clipboard.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/mipmap.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "preview/preview_control.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "scene/document_settings.h"
#include "scene/scene_document.h"

constexpr int default_tool = 31;
constexpr int preview_reflections_default = 2, preview_refractions_default = 6;

// The ray engine and the lights' samples point into the faces and materials that go next.
static void release_scene_users() {
    rayscene_octree_free();
    proptree_backup_drop();
    shader_clipboard_reset(); // its copy holds texture references
    light_free_samples();
    light_free_shadow_maps();
    materials_free_trees(); // the table's clear frees masks only
    materials_clear();
    edit_forget_all(); // the placement and the node being edited belonged to the freed trees
    light_count = 0;
}

// The render settings, parameters, animations, panoramas and the three preview options.
static void settings_to_defaults() {
    fog_reset(nullptr);
    camera_reset_defaults();
    document_settings_reset();
    menu_update_preview_checks();
    preview_reflection_depth = preview_reflections_default;
    preview_refraction_depth = preview_refractions_default;
}

// Mip-maps before the textures: their tiles are the textures' pages.
static void free_pictures_and_caches() {
    backdrop_reset();
    texture_free_mipmaps();
    texture_free_all();
    raycast_grid_free_on_reset();
    smooth_normal_cache_clear();
}

void document_state_reset() {
    release_scene_users();
    settings_to_defaults();
    free_pictures_and_caches();
    scene_recreate();
    dirs_document_is_app();
    light_clear_current();
    cameras_reset();
    camera_default_names();
    pano_name_nodes();
    preview_set_title(nullptr);
    if (scene_root)
        scene_root->modified = 0;
    render_settings_changed = 0;
}

void preview_reset_for_document() {
    panel_close();
    document_state_reset();
    preview_restart(0);
    tool_select(default_tool);
}

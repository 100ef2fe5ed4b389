// Application entry, run and shutdown (see app.h). State: the re-entry guard of the memory alert.
#include "app/app.h"

#include "app/draw.h"
#include "platform/display.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

#include "app/app_image.h"
#include "app/app_run.h"
#include "animation/anim_mode.h"
#include "animation/anim_render_dialog.h"
#include "animation/pano_render_dialog.h"
#include "animation/sun.h"
#include "app/menu.h"
#include "app/prefs.h"
#include "app/toggles.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "editors/camera_table.h"
#include "imagefiles/avi.h"
#include "editors/planview.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "library/browser.h"
#include "library/rle.h"
#include "imagefiles/qt_movie.h"
#include "preview/document_reset.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"
#include "preview/quickview_raster.h"
#include "render/camera.h"
#include "render/fog.h"
#include "render/render_still.h"

#include "app/controls.h"
#include "app/event_turn.h"
#include "app/itf_reader.h"
#include "app/respack.h"
#include "app/status.h"
#include "app/subimage.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/pages.h"
#include "library/download.h"
#include "library/drop_target.h"
#include "materials/clipboard.h"
#include "materials/custom_picker.h"
#include "materials/mipmap.h"
#include "materials/palette.h"
#include "materials/picker.h"
#include "materials/texture.h"
#include "preview/preview_window.h"
#include "scene/scene_document.h"

static struct { bool alert_in_progress; } app;

int app_nested_pump;

// The textures go before the scene root: their tiles live in the root's pool "Stable", which
// must hold no page when the root deletes it.
void app_shutdown() {
    // The library browser goes first, with its close hook, while everything it uses is still up.
    browser_close_and_notify();
    // Drops still queued, and the downloader's lists, are let go unapplied while their
    // receivers' windows still exist.
    Quenor::drop_queue_clear();
    shader_downloader_shutdown();
    qt_stop();
    avi_close(); // a movie still open is finished as a valid file of the frames it has
    prefs_save();
    palette_write();
    texture_free_mipmaps();
    texture_free_all();
    quickview_byte_table_free();
    delete scene_root;
    scene_root = nullptr;
    prefs_holder_free();
    preview_store_free(); // its pool "Shade" lives on the page provider
    swapper_destroy();
    rle_buffer_free();
    // The snapshot is the program's own file, so it is removed only where the program keeps it.
    std::string snapshot = app_snapshot_path();
    if (file_exists(snapshot.c_str()))
        file_delete(snapshot.c_str());
    dirs_chdir_library();
    dirs_document_is_app();
    // The graphics layer ends last, so that nothing of the screen, its fonts or its windows is
    // still held when the process exits.
    graphics_end();
    error_interface_up = 0;
    plat_display_shutdown();
}

void app_quit(int exit_status) {
    try {
        app_shutdown();
    } catch (...) {
        // The process ends whatever a module threw on its way down.
    }
    std::exit(exit_status);
}

void app_module_setup() {
    mif_init();
    mif_set_error_handler(image_lib_error_handler);
    mif_set_warning_handler(image_lib_warning_handler);
    mif_set_memory_handler(image_lib_memory_handler);
    mif_register_format(&vuri_format);
}

void prefs_holder_create() { (void)prefs_object(); }
void prefs_holder_free() { prefs_holder_delete(); }

void app_modules_init() {
    prefs_holder_create();
    camera_reset_defaults();
    app_module_setup();
    dirs_init();
    toggles_clear();
    ctl_library_init();
    event_turn_reset();
    cpk_pools_init();
    rsqrt_table_init();
    trig_tables_init();
    render_settings_reset();
    cameras_reset();
    swapper_create(app_memory_alert);
    fog_reset(nullptr);
    preview_set_title("");
    preview_pixel_scale = 1;
    document_state_reset();
    respack_load();
    quickview_sizes_from_preview();
}

long long app_memory_at_start = 0;

void app_start() {
    calendar_set_february();
    quickview_recip_tables();
    noise_init();
    scene_recreate();
    picker_clear_selection();
    shader_clipboard_reset();
    screen_buffer_geometry_update();
    itf_load(0);
    planview_load_path_icons();
    mem_available(&app_memory_at_start);
    preview_draw_reset();
    menu_build_bar();
    status_window_open_if_enabled();
    preview_window_open(preview_width, preview_height, 1);
    preview_hooks_clear();
    qt_start(); // after the overlay hooks, as the start list orders it
    anim_popup_list_count();
    anim_dlg_alloc();
    pano_dlg_alloc();
}

void app_release_memory() {
    quickview_free_cache();
    ctl_scratch_free();
    scene_pixel_hits_alloc(0);
    preview_geometry.line_buffer = static_cast<unsigned char *>(mem_free(preview_geometry.line_buffer));
    simage_release_pixels();
    itf_widget_looks_reset();
    preview_planes_free();
}

int app_memory_alert(int kind) {
    // A second report while the first is on screen: nothing can be saved safely any more.
    if (app.alert_in_progress)
        app_quit(APP_EXIT_FAILURE);
    app.alert_in_progress = true;
    int message = -1;
    switch (kind) {
    case 1:
    case 4:
        message = 32;
        break;
    case 2:
        message = 31;
        break;
    case 3:
    case 6:
        message = 30;
        break;
    case 5:
        status_set_mode(1);
        break;
    case 7:
        status_set_mode(2);
        break;
    case 8:
        status_set_mode(0);
        break;
    default:
        break;
    }
    if (message >= 0) {
        bool fatal = mem_fail_fatal == 1;
        if (fatal)
            app_release_memory();
        msg_format_error(message);
        error_show(0);
        if (fatal) {
            // Saved over its own path: the save writes a temporary file and renames it, so a
            // failed save leaves the previous file.
            if (scene_root)
                document_save(0);
            app_quit(APP_EXIT_FAILURE);
        }
    }
    app.alert_in_progress = false;
    return 0;
}

void throw_std_exception() { throw std::exception(); }

void throw_runtime_error(const char *text) {
    if (!text)
        throw std::exception();
    throw std::runtime_error(text);
}

int app_frame_series = 0;
int app_busy = 0;

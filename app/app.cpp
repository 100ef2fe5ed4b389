// Application entry, run and shutdown (see app.h). State: the re-entry guard of the memory alert.
#include "app/app.h"

#include "app/draw.h"
#include "platform/display.h"

#include <cstdlib>
#include <exception>

#include "app/controls.h"
#include "app/itf_reader.h"
#include "app/respack.h"
#include "app/status.h"
#include "app/subimage.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/pages.h"
#include "materials/mipmap.h"
#include "materials/texture.h"
#include "preview/preview_window.h"
#include "scene/scene_document.h"

static struct { bool alert_in_progress; } app;

int app_nested_pump;

// The textures go before the scene root: their tiles live in the root's pool "Stable", which
// must hold no page when the root deletes it.
void app_shutdown() {
    texture_free_mipmaps();
    texture_free_all();
    delete scene_root;
    scene_root = nullptr;
    swapper_destroy();
    // The graphics layer ends last, so that nothing of the screen, its fonts or its windows is
    // still held when the process exits.
    graphics_end();
    plat_display_shutdown();
}

void app_quit() {
    app_shutdown();
    std::exit(0);
}

void app_modules_init() {
    ctl_library_init();
    rsqrt_table_init();
    trig_tables_init();
    swapper_create(app_memory_alert);
    respack_load();
}

void app_start() {
    noise_init();
    preview_draw_reset();
}

void app_release_memory() {
    ctl_scratch_free();
    simage_release_pixels();
    itf_widget_looks_reset();
}

int app_memory_alert(int kind) {
    if (app.alert_in_progress)
        app_quit();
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
            if (scene_root) document_save(0);
            app_quit();
        }
    }
    app.alert_in_progress = false;
    return 0;
}

void throw_std_exception() { throw std::exception(); }

int app_frame_series = 0;
int app_busy = 0;

// The display's screen size, rounded up to the next class; a side above the largest class stays
// in the largest.
static int size_class(int side, const int *classes, int count) {
    for (int i = 0; i < count; ++i)
        if (side <= classes[i])
            return classes[i];
    return classes[count - 1];
}

int screen_width_class() {
    static const int classes[] = {640, 800, 1024, 1152, 1280, 1600};
    return size_class(plat_screen().width, classes, 6);
}

int screen_height_class() {
    static const int classes[] = {480, 600, 768, 864, 882, 1024, 1200};
    return size_class(plat_screen().height, classes, 7);
}

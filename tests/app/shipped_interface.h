// A headless screen with the shipped interface description (data/0.itf) loaded, for tests of
// callers that open the standard windows (the alert, the progress window) without being window
// tests themselves. Everything it opens is closed again when it goes.
#pragma once

#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/respack.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "platform/display.h"
#include "platform/files.h"

struct ShippedInterface {
    ShippedInterface() {
        plat_display_init();
        graphics_init();
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_folders = DirsFolders{};
        dirs_init();
        respack_load();
        itf_load(0);
    }
    ~ShippedInterface() {
        for (WindowRecord &r : win_table)
            if (r.kind != WIN_KIND_FREE)
                win_close(&r);
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            w->live = nullptr;
        simage_destroy_all();
        graphics_end();
        plat_display_shutdown();
    }
    ShippedInterface(const ShippedInterface &) = delete;
    ShippedInterface &operator=(const ShippedInterface &) = delete;
};

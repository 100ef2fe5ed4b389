// A headless screen with the shipped interface description (data/0.itf) loaded, for tests of
// callers that open the standard windows (the alert, the progress window) without being window
// tests themselves. Everything it opens is closed again when it goes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

// The shipped description of one window without one of its items, as a file of its own in
// the test's home (for the "itf error" roads of windows that miss an item).
inline std::string shipped_window_without(int window, int item) {
    std::ifstream in(TESSARINE_SOURCE_DIR "/data/0.itf");
    std::string line, block, wanted = "    window: " + std::to_string(window);
    std::vector<std::string> lines;
    bool inside = false, found = false;
    char dropped[32];
    std::snprintf(dropped, sizeof dropped, "    item: %4d ", item);
    while (std::getline(in, line)) {
        if (line.rfind("begin:", 0) == 0)
            inside = true, lines.clear(), found = false;
        if (!inside)
            continue;
        if (line == wanted)
            found = true;
        if (line.rfind(dropped, 0) != 0)
            lines.push_back(line);
        if (line.rfind("end:", 0) == 0) {
            inside = false;
            if (found)
                break;
        }
    }
    for (const std::string &l : lines)
        block += l + "\n";
    std::string file = std::string(std::getenv("HOME")) + "/window" + std::to_string(window) + ".itf";
    std::ofstream(file) << block;
    return file;
}

// Printing to files (see sysdialogs.h). No state.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/sysdialogs.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/strings.h"
#include "imagefiles/mif.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "render/render_still.h"

// Copies a window's pixels, enlarged and centred on a white page, into a TGA file. print_window
// chooses the window before the save dialog opens, since the dialog could otherwise be the active
// one, then hands the chosen path to print_window_to_file. That reads the surface row by row,
// builds the whole page in memory and passes it to write_page. A failure at any step comes back as
// 0 and ends in a beep.
constexpr int render_progress_window_id = 110;
constexpr int preview_window_number = 106;
constexpr std::uint32_t page_white = 0xFFFFFF;

void print_setup() {
    for (WindowRecord &r : win_table)
        if (r.kind != WIN_KIND_FREE && plat_window_exists(r.handle))
            plat_invalidate(r.handle, {0, 0, r.width, r.height});
}

static WindowRecord *window_with_id(int id) {
    for (WindowRecord &r : win_table)
        if (r.kind != WIN_KIND_FREE && r.id == id)
            return &r;
    return nullptr;
}

// The active window wins, then the progress window of a running still render, then window 106;
// null when none of these exists.
WindowRecord *print_target_window() {
    if (WindowRecord *active = win_active())
        return active;
    if (render_still_running)
        if (WindowRecord *progress = window_with_id(render_progress_window_id))
            return progress;
    return window_with_id(preview_window_number);
}

// The page's lines, written top line first in the order the format wants them.
static bool write_page(const std::string &path, const std::vector<std::uint32_t> &page, int w, int h) {
    MifImage *image = mif_create("tga", path.c_str(), -1, w, h, 0, nullptr);
    if (!image)
        return false;
    bool ok = true;
    for (int k = 0; k < h && ok; ++k) {
        // With h = 100 and a bottom-up image, k = 0 sends row 99 first and k = 99 sends row 0.
        int row = image->bottom_up ? h - 1 - k : k;
        ok = mif_write_line(image, &page[(std::size_t)row * w], w) != 0;
    }
    // The close comes first in the test so that the image is closed even after a line has failed.
    return mif_close(image) && ok;
}

int print_window_to_file(WindowRecord *window, const char *path, int page_width, int page_height) {
    if (!window || !path || !*path || page_width <= 0 || page_height <= 0)
        return 0;
    int w = 0, h = 0;
    if (!plat_surface_size(window->handle, &w, &h) || w <= 0 || h <= 0)
        return 0;
    // Raise, invalidate and pump come before the read, so that the window has had the chance to
    // paint itself in full.
    win_raise(window);
    plat_invalidate(window->handle, {0, 0, w, h});
    pump_message();
    sleep_seconds_pumping(1);
    std::vector<std::uint32_t> pixels((std::size_t)w * h);
    for (int y = 0; y < h; ++y) {
        if (!plat_read_surface(window->handle, {0, y, w, 1}, &pixels[(std::size_t)y * w]))
            return 0;
        pump_message();
    }
    // For w = 800, a page 3000 wide is under 3200 and gets scale 2, which leaves a left margin of
    // (3000 - 1600) / 2 = 700.
    int scale = page_width < 4 * w ? 2 : 4;
    std::vector<std::uint32_t> page((std::size_t)page_width * page_height, page_white);
    // Either margin is negative when the enlarged window exceeds the page; the loops then keep the
    // middle and crop both sides.
    int left = (page_width - w * scale) / 2, top = (page_height - h * scale) / 2;
    for (int py = 0; py < page_height; ++py) {
        int y = py - top;
        if (y < 0 || y >= h * scale)
            continue;
        for (int px = 0; px < page_width; ++px) {
            int x = px - left;
            if (x >= 0 && x < w * scale)
                page[(std::size_t)py * page_width + px] =
                    pixels[(std::size_t)(y / scale) * w + x / scale] & 0xFFFFFF;
        }
    }
    // The library writes in place without shortening, so the page goes to a new file beside the
    // target that replaces it only once it is whole.
    std::string temp = std::string(path) + ".XXXXXX.tga";
    // The 4 is the length of ".tga", which mkstemps leaves in place behind the six characters it
    // replaces.
    int fd = ::mkstemps(temp.data(), 4);
    if (fd < 0)
        return 0;
    ::close(fd);
    if (!write_page(temp, page, page_width, page_height) || std::rename(temp.c_str(), path) != 0) {
        ::unlink(temp.c_str());
        return 0;
    }
    return 1;
}

void print_window() {
    WindowRecord *window = print_target_window();
    if (!window) {
        plat_beep();
        return;
    }
    char name[DIALOG_PATH_BYTES] = "print.tga";
    char folder[DIALOG_PATH_BYTES];
    std::memcpy(folder, dialog_save_folder, sizeof folder);
    if (!dlg_save_picture("Print", name, folder)) {
        plat_beep();
        return;
    }
    std::string path =
        std::string(folder) + (folder[0] && folder[std::strlen(folder) - 1] == '/' ? "" : "/") + name;
    if (!print_window_to_file(window, path.c_str(), PRINT_PAGE_WIDTH, PRINT_PAGE_HEIGHT))
        plat_beep();
}

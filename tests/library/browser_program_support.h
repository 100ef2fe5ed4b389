// What the library browsers' program runs share: the runner of a shell command, libtool's scan of
// a library root with the family and item lookups, the screen places of the preview and of
// windows 5 and 6 taken from the window layer, and the comparison of a screenshot's cell with a
// picture. Included by the browser and family-dialog program tests.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/respack.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "library/browser.h"
#include "library/family_browser.h"
#include "platform/display.h"
#include "platform/files.h"
#include "preview/preview_window.h"

namespace browser_run {

const std::string program = TESSARINE_BUILD_DIR "/tessarine";
const std::string libtool = TESSARINE_BUILD_DIR "/tools/libtool";
constexpr int preview_w = 320, preview_h = 240;

inline std::string run_capture(const std::string &command, int *status) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    int raw = p ? ::pclose(p) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

// What libtool scan lists: the families in table order, each with its item files and names.
struct Family {
    std::string name;
    std::vector<std::string> files, names;
};
inline std::vector<Family> scan(const std::string &root) {
    int status = -1;
    std::istringstream lines(run_capture(libtool + " scan '" + root + "'", &status));
    EXPECT_EQ(status, 0);
    std::vector<Family> out;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("family ", 0) == 0) {
            out.push_back({line.substr(7), {}, {}});
        } else if (line.rfind("item ", 0) == 0 && !out.empty()) {
            std::string rest = line.substr(5);
            std::size_t space = rest.find(' ');
            out.back().files.push_back(rest.substr(0, space));
            out.back().names.push_back(rest.substr(space + 1));
        }
    }
    return out;
}
inline int family_at(const std::vector<Family> &families, const std::string &name) {
    for (std::size_t i = 0; i < families.size(); ++i)
        if (families[i].name == name)
            return (int)i;
    ADD_FAILURE() << "no family " << name;
    return 0;
}
inline int item_at(const Family &family, const std::string &name) {
    for (std::size_t i = 0; i < family.names.size(); ++i)
        if (family.names[i] == name)
            return (int)i;
    ADD_FAILURE() << "no item " << name;
    return 0;
}

// The screen places the program gives its windows, taken from the window layer itself: the
// preview's client origin at its first place, and the described windows 5 and 6 opened as the
// interface description places them.
struct Places {
    PlatPoint preview;
    PlatPoint cell_picture[browser_cells_most]; // the 80 x 80 squares' top left corners
    PlatPoint cell_label[browser_cells_most];   // the labels' middles
    PlatPoint toggle, browser_title, family_title;
    PlatPoint list_origin;
    int row_height = 0;
    PlatPoint row(int i) const { return {list_origin.x + 30, list_origin.y + 2 + i * row_height + row_height / 2}; }
};

inline Places places() {
    Places p;
    EXPECT_TRUE(plat_display_init());
    preview_set_position(0, 0);
    preview_place_default(preview_w, preview_h);
    int x = 0, y = 0;
    preview_get_position(&x, &y);
    p.preview = plat_frame_to_screen({x, y});
    preview_set_position(0, 0);
    graphics_init();
    plat_set_program_folder(TESSARINE_SOURCE_DIR);
    dirs_folders = DirsFolders{};
    dirs_init();
    respack_load();
    EXPECT_EQ(itf_load(0), 1);
    BrowserLayout layout = browser_layout(-1, -1);
    itf_window_resize(browser_window_number, layout.width, layout.height);
    browser_state.columns = layout.columns;
    EXPECT_EQ(itf_window_open(browser_window_number, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    PlatWindow six = itf_window_handle(browser_window_number)->handle;
    for (int i = 0; i < layout.cells; ++i) {
        int cx = 0, cy = 0;
        browser_cell_picture_place(i, &cx, &cy);
        p.cell_picture[i] = plat_client_to_screen(six, {cx + (browser_state.picture_w - 80) / 2,
                                                        cy + (browser_state.picture_h - 80) / 2});
        p.cell_label[i] = plat_client_to_screen(six, {cx + browser_state.label_w / 2,
                                                      cy + browser_state.picture_h + 2 + browser_state.label_h / 2});
    }
    int tx = 0, ty = 0, tw = 0, th = 0;
    itf_item_position(browser_window_number, browser_item_toggle, &tx, &ty);
    itf_item_size(browser_window_number, browser_item_toggle, &tw, &th);
    p.toggle = plat_client_to_screen(six, {tx + 7, ty + th / 2});
    p.browser_title = plat_client_to_screen(six, {200, -10});
    EXPECT_EQ(itf_window_open(family_window_number, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    PlatWindow five = itf_window_handle(family_window_number)->handle;
    int lx = 0, ly = 0;
    itf_item_position(family_window_number, family_item_list, &lx, &ly);
    p.list_origin = plat_client_to_screen(five, {lx, ly});
    p.family_title = plat_client_to_screen(five, {100, -10});
    p.row_height = itf_item_font_size(family_window_number, family_item_list);
    for (WindowRecord &r : win_table)
        if (r.kind != WIN_KIND_FREE)
            win_close(&r);
    for (ItfWindow *w = itf_window_first(); w; w = w->next)
        w->live = nullptr;
    graphics_end();
    plat_display_shutdown();
    return p;
}

// Pixels differing by more than 2 % between the 80 x 80 square of a screenshot and a picture.
inline long cell_difference(const std::string &shot, PlatPoint at, const std::string &picture, const std::string &crop) {
    std::string command = "convert " + shot + " -crop 80x80+" + std::to_string(at.x) + "+" + std::to_string(at.y) +
                          " +repage " + crop;
    EXPECT_EQ(std::system(command.c_str()), 0);
    int status = -1;
    std::string out = run_capture("compare -metric AE -fuzz 2% " + crop + " " + picture + " null: 2>&1", &status);
    return std::atol(out.c_str()) + (status > 1 ? 1000000 : 0);
}

} // namespace browser_run

// Shared set-up of the library browser tests: the shell fixture (headless screen, window layer,
// manual clock) with the shipped interface description and catalogue, a temporary library root
// with families made on demand, and helpers that find the browsers' cells and rows on screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/event_turn.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/respack.h"
#include "app/subimage.h"
#include "app/timers.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "library/browser.h"
#include "library/browser_select.h"
#include "library/drop_target.h"
#include "library/family_browser.h"
#include "library/prw.h"
#include "library/shaderlib.h"
#include "platform/files.h"
#include "platform/script.h"
#include "tests/app/shell_fixture.h"
#include "tests/library/library_fixture.h"

namespace browsertest {

namespace fs = std::filesystem;

inline int close_hook_calls = 0;
inline void count_close() { close_hook_calls++; }

class BrowserTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        timer_table_clear();
        event_turn_reset();
        ctl_library_init();
        plat_clock_set(10000);
        char pattern[] = "/tmp/tessarine-browser-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        temp = pattern;
        cwd = fs::current_path();
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_folders = DirsFolders{};
        dirs_init();
        msg_load_language(1);
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
        std::remove(error_log_path());
        shaderlib_clear();
        shaderlib_language_index = 1;
        root = temp + "/root";
        fs::create_directories(root);
        ASSERT_EQ(dirs_set_user_folder(0, root.c_str()), 1);
        close_hook_calls = 0;
    }
    void TearDown() override {
        plat_script_clear();
        family_browser_close_if_open();
        browser_close();
        Quenor::drop_queue_clear();
        ctl_set_capture({});
        event_turn_reset();
        timer_table_clear();
        while (browser_freeze_depth() > 0)
            browser_thaw();
        for (WindowRecord &r : win_table)
            if (r.kind != WIN_KIND_FREE)
                win_close(&r);
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            w->live = nullptr;
        simage_destroy_all();
        shaderlib_clear();
        browser_open = 0;
        fs::current_path(cwd);
        ShellTest::TearDown();
        dirs_folders = DirsFolders{};
        dirs_init();
        std::error_code ec;
        fs::remove_all(temp, ec);
    }

    // A family of n items named prefix0, prefix1, ..., stamped in that order.
    void family(const std::string &name, int n, const std::string &prefix = "item") {
        std::vector<std::string> bases;
        for (int i = 0; i < n; ++i)
            bases.push_back(prefix + std::to_string(i));
        libtest::make_family(root, name, bases);
    }
    // A billboard item of the family folder with its preview picture (a green square).
    void billboard(const std::string &family_name, const std::string &file, const char *behaviour = "uniface",
                   int side = 40) {
        std::string folder = root + "/" + family_name;
        libtest::spit(folder + "/" + file,
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Quenor.Billboard><Names><en Name=\"" + file +
                          "\"/></Names><Preview Name=\"tree.tga\"/><Cutout_colors color1=\"255:0:255\"/>"
                          "<Metric_size value=\"300\"/><Behavior Name=\"" + behaviour +
                          "\"/><Textures><Texture><Image Name=\"tree.tga\"/></Texture></Textures></Quenor.Billboard>\n");
        std::string size = std::to_string(side) + "x" + std::to_string(side);
        EXPECT_EQ(std::system(("convert -size " + size + " xc:'#00A000' " + folder + "/tree.tga").c_str()), 0);
    }
    // Scans the root and opens the browser through the library's opener on that family.
    void open_on(const std::string &name) {
        shaderlib_clear();
        ASSERT_EQ(shaderlib_scan_folders(), 1);
        int f = family_index_by_name(name.c_str());
        ASSERT_GE(f, 0) << name;
        family_select(f);
        ASSERT_EQ(shaderlib_open(), 1);
        ASSERT_TRUE(browser_is_up());
        browser_activate(); // a first click on an inactive window only activates it
        turns();
    }
    // The order of the current family's item files.
    static std::vector<std::string> order() {
        std::vector<std::string> files;
        int f = family_current();
        for (int i = 0; i < family_item_count(f); ++i)
            files.push_back(item_file(f, i));
        return files;
    }
    // The order as a fresh scan of the disk finds it.
    std::vector<std::string> order_on_disk(const std::string &name) {
        shaderlib_clear();
        EXPECT_EQ(shaderlib_scan_folders(), 1);
        int f = family_index_by_name(name.c_str());
        family_select(f);
        return order();
    }
    // The screen point at the middle of cell i's picture, and of its label.
    static PlatPoint cell_picture(int i) {
        int x = 0, y = 0;
        browser_cell_picture_place(i, &x, &y);
        const LibraryBrowser &b = browser_state;
        return screen_of(b.window, x + b.picture_w / 2, y + b.picture_h / 2);
    }
    static PlatPoint cell_label(int i) {
        int x = 0, y = 0;
        browser_cell_picture_place(i, &x, &y);
        const LibraryBrowser &b = browser_state;
        return screen_of(b.window, x + b.label_w / 2, y + b.picture_h + 2 + b.label_h / 2);
    }
    static PlatPoint control_middle(const Control *c) {
        return screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2);
    }
    // A drag by hand: a press at from, then (once the press has started the drag) the pointer moved onto to, a rest, the release there; the
    // drop's queued records applied.
    void drag(PlatPoint from, PlatPoint to) {
        plat_clock_set_manual(false); // the script's waits are wall clock
        PlatPoint f = plat_screen_to_frame(to);
        std::string script = temp + "/steps.txt";
        std::ofstream(script) << "wait 100\nmove " << f.x << " " << f.y << "\nwait 150\nmove " << f.x << " " << f.y + 1
                              << "\nwait 150\nrelease " << f.x << " " << f.y << "\n";
        plat_inject_pointer(from.x, from.y);
        turns();
        ASSERT_TRUE(plat_script_load(script));
        plat_inject_button(true);
        turns();
        plat_script_clear();
        plat_inject_button(false);
        turns();
        for (int i = 0; i < 20 && Quenor::drop_queue_count() > 0; ++i)
            Quenor::drop_queue_run();
        turns();
        plat_clock_set_manual(true);
    }
    // Event turns while events wait, and one more (a turn may take the last event itself).
    static void turns() {
        for (int i = 0; i < 1000 && plat_wait_event(0); ++i)
            ctl_event_loop();
        ctl_event_loop();
    }
    static void click(PlatPoint at) {
        plat_inject_pointer(at.x, at.y);
        plat_inject_button(true);
        turns();
        plat_inject_button(false);
        turns();
    }
    static std::string log_text() { return libtest::slurp(error_log_path()); }

    std::string temp, root;
    fs::path cwd;
};

} // namespace browsertest

// Shared fixture of the standard-window tests: the headless screen and the shipped interface
// description and catalogue (data/0.itf, data/1.mes) with the interface up, the text fields'
// caret set as the preview sets it, and helpers that type, queue keys, find the control built on
// an item and read colours back from the composite.
#pragma once

#include <SDL2/SDL.h>

#include <set>
#include <string>

#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/error_window.h"
#include "app/event_turn.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/progress.h"
#include "app/status.h"
#include "app/timers.h"
#include "core/errors.h"
#include "preview/preview_window.h"
#include "tests/app/itf_fixture.h"
#include "tests/app/menu_fixture.h"

namespace std_windows {

inline std::set<int> enabled_commands() {
    std::set<int> on;
    for (int c = 0; c < command_count; ++c)
        if (cmd_is_enabled(c))
            on.insert(c);
    return on;
}

// Puts a text of block 0 in place for one test.
class CatalogueText {
  public:
    CatalogueText(int index, const char *text) : index_(index) {
        const char **list = msg_block(0);
        kept_ = list[index];
        list[index] = text;
    }
    ~CatalogueText() { msg_block(0)[index_] = kept_; }
    CatalogueText(const CatalogueText &) = delete;
    CatalogueText &operator=(const CatalogueText &) = delete;

  private:
    int index_;
    const char *kept_;
};

class StandardWindows : public itf_test::ItfTest {
  protected:
    void SetUp() override {
        ItfTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_folders = DirsFolders{};
        dirs_init();
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
        menu_state_reset();
        preview_draw_reset();
        timer_table_clear();
        busy_reset();
        error_window = ErrorWindowState{};
        error_interface_up = 1;
        progress_abort = 0;
        status_reset();
        status_set_mode(0);
        drain();
    }
    void TearDown() override {
        if (dlg_is_open() && dlg_button(0))
            dlg_button(0)->on_up(dlg_button(0));
        progress_close();
        status_window_close(nullptr);
        status_reset();
        error_interface_up = 0;
        timer_table_clear();
        busy_reset();
        menu_state_reset();
        ItfTest::TearDown();
    }

    static void type(const char *text) {
        if (*text)
            plat_inject_text(text);
        drain();
    }
    static void queue_key(int sdl_key) {
        plat_inject_key(sdl_key, 0, true);
        plat_inject_key(sdl_key, 0, false);
    }
    // Event turns until the queue is empty: presses on controls are turned into their callbacks.
    static void turns() {
        for (int i = 0; i < 1000 && plat_wait_event(0); ++i)
            ctl_event_loop();
    }
    // A click on a control through the event turns.
    static void click_control(Control *c) {
        PlatPoint p = screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2);
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        turns();
        plat_inject_button(false);
        turns();
    }
    static std::string field_text() {
        ControlItem *item = dlg_field() ? ctl_item_by_index(dlg_field(), 0) : nullptr;
        return item ? item->text : "";
    }
    // The live control built on item id of open window n (found by its place).
    static Control *item_control(int n, int id) {
        WindowRecord *record = itf_window_handle(n);
        int x = 0, y = 0;
        itf_item_position(n, id, &x, &y);
        for (Control *c = ctl_first_live(); c; c = ctl_next_live(c))
            if (c->window == record && c->x == x && c->y == y)
                return c;
        return nullptr;
    }
    static std::string item_text(int n, int id) {
        Control *c = item_control(n, id);
        ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
        return item ? item->text : "";
    }
    // The composite's colour at a point of an item of window n (x from its left or right edge).
    static std::uint32_t item_pixel(int n, int id, int from_left, int dx) {
        int x = 0, y = 0, w = 0, h = 0;
        itf_item_position(n, id, &x, &y);
        itf_item_size(n, id, &w, &h);
        PlatPoint p = screen_of(itf_window_handle(n), from_left ? x + dx : x + w - 1 - dx, y + h / 2);
        std::uint32_t px = 0;
        plat_read_composite({p.x, p.y, 1, 1}, &px);
        return px & 0xFFFFFF;
    }
    static std::string status_text() { return item_text(8, 10); }
    static std::uint32_t status_text_back() { return item_pixel(8, 10, 0, 2); }
    static std::uint32_t memory_back() { return item_pixel(8, 20, 1, 2); }
    static std::uint32_t colour_of(const std::string &name) {
        ItfColour *c = itf_colour_get(itf_colour_find(name.c_str()));
        return c ? c->colour.tes_color_to_int() & 0xFFFFFF : 0xFFFFFFFF;
    }
};

} // namespace std_windows

// Shared fixture of the shell's window tests: a headless 1280 × 1024 screen with the window layer
// started as the entry starts it, a manual clock, callbacks that record what they were called with,
// and helpers that inject pointer, key and text input and pump until the queue is empty.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "scene/document_openers.h"

// What the recording callbacks saw, in order: "activate 3", "deactivate 1", "draw 2", ...
struct CallLog {
    std::vector<std::string> calls;
    std::vector<int> keys;    // every key code or character a key callback received
    std::vector<int> key_ids; // the window id of each
    std::vector<PlatPoint> moves;
    void clear() { *this = {}; }
    int count(const std::string &call) const {
        int n = 0;
        for (const std::string &c : calls)
            n += c == call;
        return n;
    }
};
inline CallLog call_log;

inline void log_call(const char *what, WindowRecord *r) {
    call_log.calls.push_back(std::string(what) + " " + std::to_string(r->id));
}
inline void rec_activate(WindowRecord *r) { log_call("activate", r); }
inline void rec_deactivate(WindowRecord *r) { log_call("deactivate", r); }
inline void rec_draw(WindowRecord *r) { log_call("draw", r); }
inline void rec_close(WindowRecord *r) { log_call("close", r); }
inline void rec_resize(WindowRecord *r) { log_call("resize", r); }
inline void rec_zoom(WindowRecord *r) { log_call("zoom", r); }
inline void rec_title(WindowRecord *r) { log_call("title", r); }
inline void rec_moved(WindowRecord *r, int x, int y) {
    log_call("moved", r);
    call_log.moves.push_back({x, y});
}
inline int rec_key(WindowRecord *r, int key) {
    call_log.keys.push_back(key);
    call_log.key_ids.push_back(r->id);
    return 0;
}

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plat_display_init());
        plat_clock_set_manual(true);
        win_table_clear();
        winproc_clear_input_state();
        shortcut_table_clear();
        quit_requested = 0;
        menu_enable(999, 1); // the quit command, as the enable rules leave it
        ui_set_wait_cursor(0);
        graphics_init();
        drain();
        call_log.clear();
    }
    void TearDown() override {
        for (WindowRecord &r : win_table) {
            if (r.kind != WIN_KIND_FREE)
                win_close(&r);
        }
        graphics_end();
        document_openers.clear();
        plat_display_shutdown();
        plat_clock_set_manual(false);
        call_log.clear();
    }

    // Pumps until no event and no paint waits.
    static void drain() {
        for (int i = 0; i < 10000 && plat_wait_event(0); ++i)
            pump_message();
    }

    // A window with every recording callback.
    static WindowRecord *open_recorded(int id, int x, int y, int w, int h, int kind, int modal = 0,
                                       int absolute = 1) {
        WindowRecord *r = win_open(id, x, y, w, h, kind, ("window " + std::to_string(id)).c_str(), modal,
                                   absolute, rec_draw, rec_close, rec_resize, rec_zoom, rec_moved);
        if (r) {
            win_set_activate_callback(r, rec_activate);
            win_set_deactivate_callback(r, rec_deactivate);
            win_set_title_dblclick_callback(r, rec_title);
            win_set_key_callback(r, rec_key);
        }
        return r;
    }

    static PlatPoint screen_of(const WindowRecord *r, int cx, int cy) {
        return plat_client_to_screen(r->handle, {cx, cy});
    }

    static void click_at(PlatPoint screen) {
        plat_inject_pointer(screen.x, screen.y);
        plat_inject_button(true);
        plat_inject_button(false);
        drain();
    }

    static void press_at(PlatPoint screen) {
        plat_inject_pointer(screen.x, screen.y);
        plat_inject_button(true);
        drain();
    }

    static void key(int sdl_key, unsigned modifiers = 0) {
        plat_inject_key(sdl_key, modifiers, true);
        plat_inject_key(sdl_key, modifiers, false);
        drain();
    }

    // The centre of a window's decoration part, found by hit testing its outer rectangle.
    static PlatPoint find_part(const WindowRecord *r, PlatPart part) {
        PlatRect outer = plat_window_outer_rect(r->handle);
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
        for (int y = outer.y; y < outer.y + outer.h; ++y) {
            for (int x = outer.x; x < outer.x + outer.w; ++x) {
                PlatHit hit = plat_window_at(x, y);
                if (hit.window == r->handle && hit.part == part) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y);
                    x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            }
        }
        EXPECT_GE(x1, 0) << "no such part";
        return {(x0 + x1) / 2, (y0 + y1) / 2};
    }
};

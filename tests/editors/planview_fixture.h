// Shared fixture of the plan view tests: the interface fixture with the small plan window of
// tests/data/itf/planview.itf, a fresh control library and event turn on the manual clock, a
// scene store with helpers that add boxes and floors, the grab-marker and light icons made from
// pixels, a log of every plan view callback, and helpers that press, move and release the button
// at a view's canvas pixels and read its window's surface back.
#pragma once

#include <SDL2/SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/subimage.h"
#include "app/timers.h"
#include "core/fastmath.h"
#include "core/memory.h"
#include "editors/planview.h"
#include "editors/planview_draw.h"
#include "editors/planview_input.h"
#include "materials/material.h"
#include "materials/material_table.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/message_box.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/app/itf_fixture.h"

namespace plan_test {

// Every callback a view or handle made, in order: "select 3 1", "moved 3 0 0", ...
struct PlanLog {
    std::vector<std::string> calls;
    std::vector<double> values; // x of each on_moved point
    int empty_presses = 0;
    int count(const std::string &prefix) const {
        int n = 0;
        for (const std::string &c : calls)
            n += c.rfind(prefix, 0) == 0;
        return n;
    }
    void add(const std::string &s) { calls.push_back(s); }
};
inline PlanLog plan_log;

inline void log_select(PlanView *, int id, int target) {
    plan_log.add("select " + std::to_string(id) + " " + std::to_string(target));
}
inline void log_moved(PlanView *, int id, const double *p, const double *, int target, int both) {
    plan_log.add("moved " + std::to_string(id) + " " + std::to_string(target) + " " + std::to_string(both));
    plan_log.values.push_back(p ? p[0] : 0);
}
inline void log_released(PlanView *) { plan_log.add("released"); }
inline void log_button(int item, int pressed) {
    plan_log.add("button " + std::to_string(item) + " " + std::to_string(pressed));
}

class PlanViewTest : public itf_test::ItfTest {
  protected:
    PlanView *view = nullptr;
    PlatPoint last{-1, -1};

    void SetUp() override {
        ItfTest::SetUp();
        timer_table_clear();
        event_turn_reset();
        ctl_library_init();
        plat_clock_set(10000);
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        trig_tables_init();
        materials_clear();
        scene_recreate();
        planview_input_reset();
        planview_zoom_box_forget();
        plan_colours = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
        plan_log = PlanLog{};
        // The icons of a former test were destroyed with its pictures.
        std::fill(plan_path_icons, plan_path_icons + PLAN_PATH_ICON_COUNT, nullptr);
        ASSERT_EQ(load("planview.itf"), 1);
        drain();
    }
    void TearDown() override {
        while (plan_views)
            planview_destroy(plan_views);
        while (Control *c = ctl_first_live())
            ctl_destroy(c);
        ctl_set_capture({});
        event_turn_reset();
        timer_table_clear();
        plat_heap_reset();
        mem_fail_fatal = 1;
        delete scene_root;
        scene_root = nullptr;
        materials_clear();
        swapper_destroy();
        ItfTest::TearDown();
    }

    // ---- Scene ----------------------------------------------------------------------------------

    static int vertex(double x, double y, double z) {
        double p[3] = {x, y, z};
        scene_vertex_append(p);
        return scene_root->vertices.count - 1;
    }
    // An axis-aligned box of material m from (x0, y0, z0) to (x1, y1, z1).
    static void box(int m, double x0, double y0, double z0, double x1, double y1, double z1) {
        int v[8];
        for (int i = 0; i < 8; ++i)
            v[i] = vertex(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
        const int faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 7, 5}, {4, 6, 7}, {0, 5, 1}, {0, 4, 5},
                                  {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
        for (const auto &f : faces)
            scene_add_triangle(m, v[f[0]], v[f[1]], v[f[2]], false);
    }
    // A floor of material m at height y.
    static void floor(int m, double x0, double z0, double x1, double z1, double y) {
        int a = vertex(x0, y, z0), b = vertex(x1, y, z0), c = vertex(x1, y, z1), d = vertex(x0, y, z1);
        scene_add_triangle(m, a, b, c, false);
        scene_add_triangle(m, a, c, d, false);
    }
    static void finish_scene() {
        smoothing_build_edges();
        scene_bounds_update();
        // The edge build leaves the busy cursor on for the preview's restart to end, as after
        // reading a document; no preview runs here.
        ui_set_wait_cursor(0);
    }
    // Three boxes of known size; the middle one's material (1) hidden.
    static void three_boxes() {
        materials_add(3);
        box(0, 0, 0, 0, 10, 4, 10);
        box(1, 20, 0, 0, 24, 8, 4);
        box(2, 30, 0, 20, 40, 2, 30);
        material_set_flags(1, material_flag_hidden);
        finish_scene();
    }

    // ---- Icons ------------------------------------------------------------------------------------

    static void define_icon(const char *name, int w, int h, std::uint32_t colour) {
        auto *pixels = (std::uint32_t *)mem_alloc(sizeof(std::uint32_t) * w * h);
        for (int i = 0; i < w * h; ++i)
            pixels[i] = colour;
        simage_define(name, pixels, w, h, -1, -1, 1);
    }

    // ---- View ---------------------------------------------------------------------------------------

    PlanView *open_view() {
        view = planview_create(4, nullptr);
        if (view) {
            win_activate(view->window);
            drain();
        }
        return view;
    }
    PlanHandle *handle(int id) { return planview_find_handle(view, id); }
    int add(std::uint32_t type, std::initializer_list<double> p, const double *target = nullptr,
            std::uint32_t flags = PlanHandleFlags::visible | PlanHandleFlags::movable, std::uint32_t priority = 40) {
        std::vector<double> v(p);
        return planview_add_handle(view, type, v.data(), target, flags, priority, log_select, nullptr, log_moved,
                                   log_released);
    }
    std::uint32_t pixel(int x, int y) const { return plat_get_pixel(view->window->handle, x, y) & 0xFFFFFF; }
    std::uint32_t work(int x, int y) const { return view->work[y * view->width + x]; }
    int count_in_window(std::uint32_t colour) const {
        int n = 0;
        for (int y = 0; y < view->height; ++y)
            for (int x = 0; x < view->width; ++x)
                n += pixel(x, y) == colour;
        return n;
    }
    PlanBox box_now() const { return view->extents[view->projection]; }

    // ---- Input at canvas pixels ---------------------------------------------------------------------

    static void settle() {
        for (int i = 0; i < 1000 && plat_wait_event(0); ++i)
            ctl_event_loop();
        ctl_event_loop();
    }
    void move(int x, int y) {
        if (last == PlatPoint{x, y})
            return;
        last = {x, y};
        PlatPoint s = screen_of(view->window, x, y);
        plat_inject_pointer(s.x, s.y);
        settle();
    }
    void press(int x, int y, unsigned modifiers = 0) {
        modifiers_down(modifiers);
        move(x, y);
        plat_inject_button(true);
        settle();
    }
    void release(int x, int y) {
        move(x, y);
        plat_inject_button(false);
        settle();
    }
    void click(int x, int y, unsigned modifiers = 0) {
        press(x, y, modifiers);
        release(x, y);
        modifiers_up(modifiers);
    }
    void drag(int x0, int y0, int x1, int y1, unsigned modifiers = 0) {
        press(x0, y0, modifiers);
        move(x1, y1);
        release(x1, y1);
        modifiers_up(modifiers);
    }
    static void modifiers_down(unsigned m) {
        if (m & PLAT_MOD_SHIFT)
            plat_inject_key(SDLK_LSHIFT, PLAT_MOD_SHIFT, true);
        if (m & PLAT_MOD_CTRL)
            plat_inject_key(SDLK_LCTRL, PLAT_MOD_CTRL, true);
        if (m & PLAT_MOD_ALT)
            plat_inject_key(SDLK_LALT, PLAT_MOD_ALT, true);
        settle();
    }
    static void modifiers_up(unsigned m) {
        if (m & PLAT_MOD_SHIFT)
            plat_inject_key(SDLK_LSHIFT, 0, false);
        if (m & PLAT_MOD_CTRL)
            plat_inject_key(SDLK_LCTRL, 0, false);
        if (m & PLAT_MOD_ALT)
            plat_inject_key(SDLK_LALT, 0, false);
        settle();
    }
    void type(int sdl_key, unsigned modifiers = 0) {
        plat_inject_key(sdl_key, modifiers, true);
        plat_inject_key(sdl_key, modifiers, false);
        settle();
    }
    static void text(const char *utf8) {
        plat_inject_text(utf8);
        settle();
    }
};

} // namespace plan_test

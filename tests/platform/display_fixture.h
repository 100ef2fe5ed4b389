// Shared fixture of the display tests: a headless screen of 1280 × 1024 brought up for each test,
// its first paints handled, and helpers to read surfaces and take events as a window procedure
// would (default handling on each).
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock.h"
#include "platform/display.h"

class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plat_display_init());
        take_events();
    }
    void TearDown() override {
        plat_display_shutdown();
        plat_clock_set_manual(false);
    }

    // Every event that waits, each given the default handling after it is taken.
    static std::vector<PlatEvent> take_events() {
        std::vector<PlatEvent> taken;
        PlatEvent e;
        while (plat_next_event(&e)) {
            plat_default_handling(e);
            taken.push_back(e);
        }
        return taken;
    }

    // The events of the given type among those taken.
    static std::vector<PlatEvent> of_type(const std::vector<PlatEvent> &events, PlatEventType type) {
        std::vector<PlatEvent> out;
        for (const PlatEvent &e : events) {
            if (e.type == type)
                out.push_back(e);
        }
        return out;
    }

    static std::vector<std::uint32_t> surface_pixels(PlatWindow w) {
        int width = 0, height = 0;
        plat_surface_size(w, &width, &height);
        std::vector<std::uint32_t> px((std::size_t)width * height);
        plat_read_surface(w, {0, 0, width, height}, px.data());
        return px;
    }

    static std::vector<std::uint32_t> composite(PlatRect r) {
        std::vector<std::uint32_t> px((std::size_t)r.w * r.h);
        EXPECT_TRUE(plat_read_composite(r, px.data()));
        return px;
    }

    static std::uint32_t composite_at(int x, int y) { return composite({x, y, 1, 1})[0]; }

    // A borderless window (no decoration) filled with one colour: a plain test surface.
    static PlatWindow plain_surface(int w, int h, std::uint32_t fill, PlatRect at = {100, 100, 0, 0}) {
        PlatWindow win = plat_window_create(PLAT_KIND_BORDERLESS, {at.x, at.y, w, h}, "", false, false);
        plat_set_pen(win, fill);
        plat_fill_rect(win, 0, 0, w, h);
        return win;
    }
};

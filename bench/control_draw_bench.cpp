// Control drawing speed: the redraw of a list of 200 items with 40 shown (target under 2 ms), and
// one step of a horizontal slider whose change callback redraws its value text (target under
// 0.5 ms): the value moves the thumb, the slider is composed and drawn, and the label's text is
// set and drawn, as in a drag.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/controls.h"
#include "app/draw.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "platform/display.h"

namespace {

// These are passed to ctl_add_item in this order: normal, selected and disabled, each as text
// colour and then background.
const tes_color text{0x000000}, back{0xFFFFFF}, selected_text{0xFFFFFF}, selected_back{0x3366CC},
    disabled_text{0x777777}, disabled_back{0xAAAAAA};

// Sets up a headless display, the window table and the control library, then opens and activates
// one window. Returns null when the display cannot start, and the callers then skip their
// benchmark. The driver variable is set first because SDL reads it when video starts; the last
// argument 1 replaces a value already in the environment.
WindowRecord *open_window() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (!plat_display_init())
        return nullptr;
    win_table_clear();
    graphics_init();
    ctl_library_init();
    WindowRecord *r =
        win_open(1, 50, 50, 420, 700, 0, "bench", 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    win_activate(r);
    // Handles the events already waiting after the window opens, at most 100 of them, so that they
    // are not left over for the measured part.
    for (int i = 0; i < 100 && plat_wait_event(0); ++i)
        pump_message();
    return r;
}

// Destroys the controls before the window they were created on. The list is taken by value, so the
// caller's own pointers are not touched.
void close_window(WindowRecord *r, std::vector<Control *> controls) {
    for (Control *&c : controls)
        ctl_destroy(c);
    win_close(r);
    graphics_end();
}

void BM_RedrawList200Items40Shown(benchmark::State &state) {
    WindowRecord *r = open_window();
    if (!r)
        return state.SkipWithError("no display");
    const FontEntry *font = font_define("text", "Arial", 1, 12, 5);
    // One pixel for each point of the 300 x 640 list. The buffer is a local of this function and
    // so stays alive until close_window has destroyed the list.
    std::vector<std::uint32_t> background((std::size_t)(300 * 640), 0xF4F4F4);
    Control *list = ctl_create(CTL_LIST, r, 10, 10, 300, 640);
    ctl_set_image(list, background.data(), 300, 640, CTL_IMAGE_TRACK);
    ctl_enable(list, 1);
    ctl_show(list, 1);
    char name[32];
    // The rows are 16 pixels apart and 14 high, so 640 / 16 = 40 of them fit in the list. Row 45,
    // selected below, lies at 45 * 16 = 720 from the top of the content.
    for (int i = 0; i < 200; ++i) {
        std::snprintf(name, sizeof name, "Material %d", i);
        ctl_add_item(list, name, 0, i * 16, 300, 14, font, 0, 0, text, back, selected_text, selected_back,
                     disabled_text, disabled_back, 1);
    }
    ctl_list_select(list, 45);
    ctl_scroll_to(list, 30);
    // Nothing changes between iterations, so each one redraws the list in the same state.
    for (auto _ : state)
        ctl_redraw(list);
    close_window(r, {list});
}
BENCHMARK(BM_RedrawList200Items40Shown)->Unit(benchmark::kMicrosecond);

// The receiver of the slider's change callback: it reads the slider's x, formats it with one
// decimal, so that 37 becomes "37.0", and puts it into item 0 of the label. The label must be set
// before the first change arrives.
struct ValueText : CCallbackRecepteur {
    Control *label = nullptr;
    void changed(Control *slider) {
        char value[32];
        std::snprintf(value, sizeof value, "%.1f", ctl_get_x(slider));
        ctl_set_item_text(label, 0, value, CTL_NEVER);
    }
};

void BM_HorizontalSliderStepWithValueText(benchmark::State &state) {
    WindowRecord *r = open_window();
    if (!r)
        return state.SkipWithError("no display");
    const FontEntry *font = font_define("text", "Arial", 1, 12, 5);
    std::vector<std::uint32_t> track((std::size_t)(200 * 12), 0x909090),
        fill((std::size_t)(200 * 12), 0xD07030), thumb((std::size_t)(7 * 12), 0xE0E0E0),
        label_image((std::size_t)(60 * 16), 0xDDDDDD);
    Control *slider = ctl_create(CTL_HORIZONTAL_SLIDER, r, 10, 10, 200, 12);
    ctl_set_image(slider, fill.data(), 200, 12, CTL_IMAGE_FILL);
    ctl_set_image(slider, track.data(), 200, 12, CTL_IMAGE_TRACK);
    ctl_set_image(slider, thumb.data(), 7, 12, CTL_IMAGE_THUMB);
    Control *label = ctl_create(CTL_LABEL, r, 220, 8, 60, 16);
    ctl_set_image(label, label_image.data(), 60, 16, CTL_IMAGE_TRACK);
    // This is the item 0 that ValueText::changed rewrites, so it has to exist before the slider
    // moves.
    ctl_add_item(label, "0.0", 0, 0, 60, 16, font, 3, 0, text, back, selected_text, selected_back,
                 disabled_text, disabled_back, 0);
    for (Control *c : {slider, label}) {
        ctl_enable(c, 1);
        ctl_show(c, 1);
    }
    ValueText value;
    value.label = label;
    // The callback is bound to the address of the local value, which must therefore live as long
    // as the slider can call it; close_window destroys the slider before this function returns.
    ctl_on_change(slider, callback_method(&value, &ValueText::changed));
    double x = 0.0;
    for (auto _ : state) {
        // Runs from 1 to 100, then back to 0 and up again, so each step sets a value different
        // from the last and there is always a change to report.
        x = x >= 100.0 ? 0.0 : x + 1.0;
        ctl_set_values(slider, x, 0.0, CTL_WHEN_CHANGED, CTL_WHEN_CHANGED);
    }
    close_window(r, {slider, label});
}
BENCHMARK(BM_HorizontalSliderStepWithValueText)->Unit(benchmark::kMicrosecond);

} // namespace

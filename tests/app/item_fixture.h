// Shared fixture of the item, text-editing and drawing tests: the control fixture with the text
// font, the text fields' caret set up as the application start sets it, a key callback that gives
// every key to the preview's key hook, lists and text fields built from texts, and read-back of
// the window's pixels.
#pragma once

#include <string>
#include <vector>

#include "preview/preview_window.h"
#include "tests/app/control_fixture.h"

// Item colours: text and background, normal, selected, disabled.
inline const tes_color item_text{0x000000};
inline const tes_color item_back{0xFFFFFF};
inline const tes_color selected_text{0xFFFFFF};
inline const tes_color selected_back{0x3366CC};
inline const tes_color disabled_text{0x777777};
inline const tes_color disabled_back{0xAAAAAA};

inline int hook_key(WindowRecord *, int key) { return key_sequence_hook(key); }

class ItemTest : public ControlTest {
  public:
    FontEntry *font = nullptr;

    void SetUp() override {
        ControlTest::SetUp();
        font_table_clear();
        font = font_define("text", "Arial", 1, 12, 5);
        preview_draw_reset();
        win_set_key_callback(window, hook_key);
    }

    // A list at (x, y) whose items lie pitch apart, each item_h high and as wide as the list,
    // with the given extra flags and length limit; its item callbacks go to the log.
    Control *list(int x, int y, int w, int h, const std::vector<std::string> &texts, int pitch = 16,
                  int item_h = 12, int flags = 0, int limit = 256) {
        Control *c = make(CTL_LIST, x, y, w, h);
        ctl_on_item_change(c, callback_method(&log, &ControlLog::item_change));
        ctl_on_edit_end(c, callback_method(&log, &ControlLog::edit_end));
        for (std::size_t i = 0; i < texts.size(); ++i)
            ctl_add_item_full(c, texts[i].c_str(), 0, (int)i * pitch, w, item_h, font, limit, 0, 1, flags,
                              item_text, item_back, selected_text, selected_back, disabled_text,
                              disabled_back, 0);
        return c;
    }
    // A text field of one or more editable items, 20 pixels apart.
    Control *field(int x, int y, const std::vector<std::string> &texts, int flags = 0, int limit = 256) {
        return list(x, y, 150, 20 * (int)texts.size(), texts, 20, 16, CTL_ITEM_EDITABLE | flags, limit);
    }
    // Starts editing item index of a field with the caret at caret, nothing selected.
    static void edit_at(Control *c, int index, int caret) {
        ctl_list_select(c, index);
        ctl_text_set_caret(caret, tes_color(0xFFFFFF), tes_color(0), tes_color(0xFFFFFF), 500);
    }
    static std::string text_of(const Control *c, int index) {
        const ControlItem *item = ctl_item_by_index(c, index);
        return item ? item->text : "<none>";
    }
    static int caret() {
        int caret = -1;
        ctl_edit_state(nullptr, nullptr, &caret);
        return caret;
    }
    static void type(const std::string &utf8) {
        plat_inject_text(utf8);
        drain();
    }
    std::uint32_t pixel(int cx, int cy) const { return plat_get_pixel(window->handle, cx, cy); }
    std::vector<std::uint32_t> snapshot(PlatRect r) const {
        std::vector<std::uint32_t> out((std::size_t)(r.w * r.h));
        EXPECT_TRUE(plat_read_surface(window->handle, r, out.data()));
        return out;
    }
};

// Items and lists: stored texts bounded to the limit and to well-formed UTF-8, the item-change
// notify modes, clicks with their change callbacks, the list press over items, the press lock and
// controls under the list, list pages (also with items at one y), the scroll-bar values of
// ensure-visible and scroll-to, deleting items, and the item drawing by control state and flags.
#include "tests/app/item_fixture.h"

namespace {

using ControlItemsTest = ItemTest;

TEST_F(ControlItemsTest, StoredTextsAreBoundedAndWellFormed) {
    Control *c = field(20, 20, {""});
    struct Case {
        std::string text;
        std::string kept;
    };
    const Case cases[] = {
        {std::string(254, 'a') + "é", std::string(254, 'a')}, // 256 bytes: no half of "é"
        {std::string(300, 'b'), std::string(255, 'b')},
        {"a\xC3"
         "b",
         "ab"},                     // a lead byte without its continuation is dropped
        {"\xE0\x80\x80x", "x"},     // an overlong form
        {"\xED\xA0\x80y", "y"},     // a surrogate
        {"\xF4\x90\x80\x80z", "z"}, // beyond U+10FFFF
        {"ok \xE2\x82\xAC", "ok \xE2\x82\xAC"},
    };
    for (const Case &k : cases) {
        ctl_set_item_text(c, 0, k.text.c_str(), CTL_NEVER);
        EXPECT_EQ(text_of(c, 0), k.kept) << k.text.size();
    }
    Control *limited = field(20, 80, {"abcdef"}, 0, 4);
    EXPECT_EQ(text_of(limited, 0), "abc") << "limit - 1 bytes";
    ctl_set_item_text(limited, 0, "xé", CTL_NEVER);
    EXPECT_EQ(text_of(limited, 0), "xé");
    ctl_set_item_text(limited, 0, "xyé", CTL_NEVER);
    EXPECT_EQ(text_of(limited, 0), "xy");
    // The caret of an edited text never stands inside a character after a new text.
    edit_at(c, 0, 0);
    ctl_set_item_text(c, 0, "éé", CTL_NEVER);
    ctl_text_set_caret(3, tes_color(0xFFFFFF), tes_color(0), tes_color(0xFFFFFF), 500);
    EXPECT_EQ(caret(), 2);
}

TEST_F(ControlItemsTest, ItemChangeNotifyModes) {
    Control *c = list(20, 20, 100, 50, {"a"});
    struct Case {
        const char *text;
        int mode;
        int item_switch;
        bool called;
    };
    const Case cases[] = {
        {"x", CTL_WHEN_CHANGED, 1, true},      {"x", CTL_ALWAYS, 1, true},     {"x", CTL_NEVER, 1, false},
        {nullptr, CTL_WHEN_CHANGED, 1, false}, {nullptr, CTL_ALWAYS, 1, true}, {"x", CTL_ALWAYS, 0, false},
    };
    for (const Case &k : cases) {
        log.calls.clear();
        ctl_item_notify_enabled = k.item_switch;
        ctl_set_item_text(c, 0, k.text, k.mode);
        EXPECT_EQ(log.count("item 0 " + log.name(c)), k.called ? 1 : 0)
            << k.mode << " " << (k.text != nullptr);
    }
    ctl_item_notify_enabled = 1;
    EXPECT_EQ(text_of(c, 0), "x");
    ctl_set_item_text(c, 5, "none", CTL_ALWAYS);
    EXPECT_EQ(log.count("item 5 " + log.name(c)), 0) << "a missing item does nothing";
}

TEST_F(ControlItemsTest, ClicksSelectAndAlwaysCallTheChangeCallback) {
    Control *c = list(20, 20, 100, 100, {"zero", "one", "two"});
    click(30, 20 + 16 + 5); // item 1; every held turn clicks it
    EXPECT_EQ(ctl_get_selected_index(c), 1);
    int changes = log.count("change " + log.name(c));
    EXPECT_GE(changes, 1);
    plat_clock_advance(1000);
    log.calls.clear();
    ctl_list_select(c, 1);
    EXPECT_EQ(log.count("change " + log.name(c)), 1) << "the selected item clicked again";
    plat_clock_advance(1000);
    click(30, 20 + 2 * 16 + 5);
    EXPECT_EQ(ctl_get_selected_index(c), 2);
    EXPECT_FALSE(ctl_item_by_index(c, 1)->flags & CTL_ITEM_SELECTED) << "the others are unselected";
    ctl_enable_item(c, 0, 0);
    ctl_list_select(c, 0);
    EXPECT_EQ(ctl_get_selected_index(c), 2) << "a disabled item is not selected";
    ctl_notify_enabled = 0;
    log.calls.clear();
    ctl_list_select(c, 1);
    EXPECT_EQ(ctl_get_selected_index(c), 1);
    EXPECT_TRUE(log.calls.empty()) << "the change switch is off";
    ctl_notify_enabled = 1;
}

TEST_F(ControlItemsTest, ItemsAtAPoint) {
    Control *c = list(20, 20, 100, 48, {"a", "b", "c", "d", "e"});
    ctl_enable_item(c, 1, 0);
    struct Case {
        int x, y, index;
    };
    const Case cases[] = {
        {20, 20, 0},  {120, 32, 0}, // edges belong to the box
        {30, 40, -1},               // item 1 is disabled; item 0 ends at 32
        {30, 52, 2},  {121, 52, -1},
    };
    for (const Case &k : cases)
        EXPECT_EQ(ctl_item_at_point(c, k.x, k.y), k.index) << k.x << "," << k.y;
    ctl_scroll_to(c, 2);
    EXPECT_EQ(c->scroll, 32);
    EXPECT_EQ(ctl_item_at_point(c, 30, 25), 2) << "boxes follow the scroll";
    EXPECT_EQ(ctl_first_visible(c), 2);
}

TEST_F(ControlItemsTest, APressOutsideTheItemsGoesOnOrUnselects) {
    Control *behind = make(CTL_PUSH_BUTTON, 20, 80, 100, 20);
    Control *c = list(20, 20, 100, 100, {"a"});
    ctl_list_select(c, 0);
    log.calls.clear();
    press(50, 90); // no item there: the button under the list takes the press
    EXPECT_GE(log.count("change " + log.name(behind)), 1);
    release(50, 90);
    plat_clock_advance(1000);
    EXPECT_TRUE(ctl_item_by_index(c, 0)->flags & CTL_ITEM_SELECTED);
    // With the press lock, such a press unselects the list's items instead (the pointer of the
    // last turn is still at the release).
    ctl_keep_tracking();
    ctl_list_press(c);
    EXPECT_FALSE(ctl_item_by_index(c, 0)->flags & CTL_ITEM_SELECTED);
}

TEST_F(ControlItemsTest, ListPages) {
    struct Case {
        int pitch, item_h, height, page;
    };
    const Case cases[] = {
        {16, 12, 100, 6}, // the rest of 4 holds no item
        {16, 12, 110, 7}, // the rest of 14 does
        {0, 12, 100, 8},  // items at one y: the first item's height is the pitch
        {0, 0, 10, 11},   // and at least 1
    };
    for (const Case &k : cases) {
        Control *c = list(20, 20, 100, k.height, {"a", "b", "c"}, k.pitch, k.item_h);
        int count = 0, page = 0;
        ctl_list_page_info(c, &count, &page);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(page, k.page) << k.pitch << " " << k.item_h << " " << k.height;
        ctl_destroy(c);
    }
    Control *one = list(20, 20, 100, 40, {"a"}, 16, 12);
    int count = 0, page = 0;
    ctl_list_page_info(one, &count, &page);
    EXPECT_EQ(page, 3) << "one item: its height is the pitch";
}

TEST_F(ControlItemsTest, ScrollBarValues) {
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i)
        texts.push_back("item " + std::to_string(i));
    Control *c = list(20, 20, 100, 100, texts, 16, 12); // page 6
    Control *bar = make(CTL_VERTICAL_SLIDER, 130, 20, 10, 100);
    ctl_set_y(bar, 0.0, 1.0, 0.5, CTL_NEVER);
    struct Case {
        int first_visible, index;
        double value;
    };
    const Case cases[] = {
        {10, 0, 1.0},
        {0, 3, 0.5}, // visible: the bar is left alone
        {0, 10, 1.0 - 10.0 / 19.0},
        {0, 15, 0.0},
        {0, 25, 0.5}, // no such item
    };
    for (const Case &k : cases) {
        ctl_scroll_to(c, k.first_visible);
        ctl_set_values(bar, 0.5, 0.5, CTL_NEVER, CTL_NEVER);
        ctl_list_ensure_visible(c, bar, k.index);
        EXPECT_DOUBLE_EQ(ctl_get_y(bar), k.value) << k.index;
    }
    ctl_set_values(bar, 0.0, 0.0, CTL_NEVER, CTL_NEVER);
    log.calls.clear();
    ctl_list_ensure_visible(c, bar, 16);
    EXPECT_EQ(log.count("change " + log.name(bar)), 1) << "0.0 notifies the bar always";

    ctl_scroll_to_with_bar(c, bar, 10, CTL_NEVER);
    EXPECT_DOUBLE_EQ(ctl_get_y(bar), 0.99 - 10.0 / 15.0);
    EXPECT_EQ(ctl_first_visible(c), 10);
    EXPECT_EQ(c->scroll, 160);
    ctl_scroll_to_with_bar(c, bar, 0, CTL_NEVER);
    EXPECT_DOUBLE_EQ(ctl_get_y(bar), 1.0);
    ctl_scroll_to_with_bar(c, bar, 14, CTL_NEVER);
    EXPECT_DOUBLE_EQ(ctl_get_y(bar), 0.0);
}

TEST_F(ControlItemsTest, DeletingItemsKeepsTheListConsistent) {
    Control *c = list(20, 20, 100, 100, {"a", "b", "c", "d"});
    ctl_list_select(c, 3);
    ctl_delete_item(c, 1);
    EXPECT_EQ(ctl_item_count(c), 3);
    EXPECT_EQ(ctl_get_selected_index(c), 2) << "the selected item moved up one place";
    EXPECT_EQ(ctl_selected_item(c), ctl_item_by_index(c, 2));
    ctl_delete_item(c, 2);
    EXPECT_EQ(ctl_get_selected_index(c), -1);
    ctl_scroll_to(c, 1);
    ctl_delete_item(c, 1);
    EXPECT_EQ(ctl_first_visible(c), 0);
    EXPECT_EQ(c->scroll, 0);
    ctl_delete_item(c, 0);
    ctl_delete_item(c, 0);
    EXPECT_EQ(c->first_item, nullptr);
    EXPECT_EQ(c->last_item, nullptr);
    EXPECT_EQ(ctl_first_visible(c), -1);
    EXPECT_EQ(ctl_add_item(c, "new", 0, 0, -1, -1, font, 0, 0, item_text, item_back, selected_text,
                           selected_back, disabled_text, disabled_back, 0),
              0);
    const ControlItem *item = ctl_item_by_index(c, 0);
    EXPECT_EQ(item->h, font->height) << "a negative height takes the font's";
    EXPECT_EQ(item->w, gr_text_width("new", font)) << "a negative width takes the text's";
    EXPECT_EQ(item->limit, 256);
    EXPECT_EQ(item->start_caret, 1);
}

TEST_F(ControlItemsTest, ItemsAreDrawnByFlagsAndControlState) {
    Control *c = list(20, 20, 100, 44, {"a", "b", "c", "d"}, 16, 12);
    ctl_list_select(c, 1);
    ctl_enable_item(c, 2, 0);
    EXPECT_EQ(pixel(118, 21), item_back.tes_color_to_int());
    EXPECT_EQ(pixel(118, 37), selected_back.tes_color_to_int());
    EXPECT_EQ(pixel(118, 53), disabled_back.tes_color_to_int()) << "item 2 at 32..43 fits a height of 44";
    ctl_scroll_to(c, 1);
    EXPECT_EQ(pixel(118, 21), selected_back.tes_color_to_int()) << "the first visible item at the top";

    // A button's item follows the control: pressed, then disabled; it is drawn only when it fits.
    Control *b = make(CTL_PUSH_BUTTON, 200, 20, 60, 20);
    ctl_add_item(b, "OK", 0, 0, 60, 20, font, 1, 0, item_text, item_back, selected_text, selected_back,
                 disabled_text, disabled_back, 0);
    ctl_add_item(b, "low", 0, 10, 60, 20, font, 1, 0, item_text, tes_color(0x00FF00), selected_text,
                 tes_color(0x00FF00), disabled_text, tes_color(0x00FF00), 0);
    ctl_redraw(b);
    EXPECT_EQ(pixel(201, 21), item_back.tes_color_to_int());
    EXPECT_NE(pixel(201, 35), 0x00FF00u) << "the second item does not fit";
    ctl_push(b);
    EXPECT_EQ(pixel(201, 21), selected_back.tes_color_to_int());
    ctl_release(b);
    ctl_enable(b, 0);
    EXPECT_EQ(pixel(201, 21), disabled_back.tes_color_to_int());
    ctl_set_text_over_image(b, 1);
    ctl_erase(b);
    ctl_redraw(b);
    EXPECT_EQ(pixel(201, 21), ctl_default_colour().tes_color_to_int()) << "no background under the text";
}

} // namespace

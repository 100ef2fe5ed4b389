// The texture size dialog on the shipped window 11: the proportions kept or not, fit and typed
// size, lengths that do not convert, one opening at a time, and OK, Enter, Escape and the close
// box, with text typed into the real fields through the platform's injection.
#include <cmath>
#include <string>

#include "app/text_edit.h"
#include "app/toggles.h"
#include "core/units.h"
#include "materials/texmap.h"
#include "materials/texsize_dialog.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/materials/materials_fixture.h"

namespace {

constexpr int item_width = 100, item_height = 101, item_gap_u = 102, item_ok = 71;
constexpr int group_aspect = 9000, group_fit = 8000;

class TexsizeDialogTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        MaterialsTest::reset_all();
        units_set(unit_cm);
        texmap_pending = TexmapPending{};
        texmap_pending.size_u = 640;
        texmap_pending.size_v = 480;
        std::snprintf(texmap_pending.name, sizeof texmap_pending.name, "%s", "bricks.tga");
        texmap_pending.pixel_width = 640;
        texmap_pending.pixel_height = 480;
        // Material 0 with an image map over a leaf, the map being edited.
        materials_add(1);
        auto *map = (PropMapping *)proptree_new_node('m');
        map->child = proptree_new_node('e');
        map->size_u = map->size_u_saved = map->size_v = map->size_v_saved = 100;
        material_set_tree(0, map);
        material_select(0);
        shader_select_material(0);
        edit_node = map;
        shader_select_node();
    }
    void TearDown() override {
        texsize_dialog_close();
        MaterialsTest::reset_all();
        StandardWindows::TearDown();
    }
    // The field's whole text replaced by typing, as a user selects it and types.
    static void type_into(int item, const char *text) {
        Control *field = texsize_dialog_control(item);
        ASSERT_NE(field, nullptr) << item;
        click_control(field);
        ctl_text_select_all();
        type(text);
    }
    static std::string text_of(int item) {
        Control *c = texsize_dialog_control(item);
        ControlItem *i = c ? ctl_item_by_index(c, 0) : nullptr;
        return i ? i->text : "";
    }
    static void click_toggle(int group, int value) {
        const ToggleEntry *t = toggle_find(group, value);
        ASSERT_NE(t, nullptr);
        click_control(t->button);
    }
};

TEST_F(TexsizeDialogTest, KeptProportionsFollowTheTypedSide) {
    texsize_dialog_open();
    ASSERT_TRUE(texsize_dialog_is_open());
    EXPECT_EQ(item_text(11, 0), "bricks.tga: 640 x 480 pixels");
    type_into(item_width, "320");
    EXPECT_DOUBLE_EQ(texmap_pending.size_u, 320);
    EXPECT_DOUBLE_EQ(texmap_pending.size_v, 240);
    EXPECT_EQ(text_of(item_height), length_to_text(240));
    type_into(item_height, "120");
    EXPECT_DOUBLE_EQ(texmap_pending.size_u, 160);
}

TEST_F(TexsizeDialogTest, SwitchingTheProportionsOnLocksTheTypedRatio) {
    texmap_pending.keep_aspect = 0;
    texsize_dialog_open();
    type_into(item_width, "100"); // 100 x 480, the sides free
    EXPECT_DOUBLE_EQ(texmap_pending.size_v, 480);
    click_toggle(group_aspect, 0);
    EXPECT_EQ(texmap_pending.keep_aspect, 1);
    type_into(item_height, "240");
    EXPECT_DOUBLE_EQ(texmap_pending.size_u, 50) << "the ratio typed before, 100 : 480";
}

TEST_F(TexsizeDialogTest, FitGreysTheFieldsAndTypedSizeSelectsTheWidth) {
    texsize_dialog_open();
    click_toggle(group_fit, 0);
    EXPECT_EQ(texmap_pending.fit, 1);
    for (int item : {100, 101, 102, 103})
        EXPECT_FALSE(ctl_is_enabled(texsize_dialog_control(item))) << item;
    click_toggle(group_fit, 1);
    EXPECT_EQ(texmap_pending.fit, 0);
    for (int item : {100, 101, 102, 103})
        EXPECT_TRUE(ctl_is_enabled(texsize_dialog_control(item))) << item;
    Control *edited = nullptr;
    int index = -1, caret = -1;
    ctl_edit_state(&edited, &index, &caret);
    EXPECT_EQ(edited, texsize_dialog_control(item_width));
    type("75"); // the whole width was selected: typing replaces it
    EXPECT_DOUBLE_EQ(texmap_pending.size_u, 75);
}

TEST_F(TexsizeDialogTest, TextThatIsNoLengthLeavesTheValueAndTheFieldIsRewritten) {
    texsize_dialog_open();
    for (const char *text : {"0", "-5", "abc", "1e999"}) {
        click_control(texsize_dialog_control(item_width));
        ctl_set_edited_text(text, 0); // the whole text at once, as a paste gives it
        EXPECT_DOUBLE_EQ(texmap_pending.size_u, 640) << text;
        EXPECT_DOUBLE_EQ(texmap_pending.size_v, 480) << text;
        click_control(texsize_dialog_control(item_height)); // the edit ends
        EXPECT_EQ(text_of(item_width), length_to_text(640)) << text;
    }
    type_into(item_gap_u, "0");
    EXPECT_DOUBLE_EQ(texmap_pending.gap_u, 0);
}

TEST_F(TexsizeDialogTest, OneOpeningAtATimeAndTheWaysOut) {
    texsize_dialog_open();
    Control *first = texsize_dialog_control(item_ok);
    texsize_dialog_open();
    EXPECT_EQ(texsize_dialog_control(item_ok), first) << "a second opening does nothing";
    EXPECT_FALSE(cmd_is_enabled(3)) << "the menus are off while the dialog is open";

    // Escape drops the values.
    type_into(item_width, "200");
    queue_key(SDLK_ESCAPE);
    turns();
    EXPECT_FALSE(texsize_dialog_is_open());
    EXPECT_DOUBLE_EQ(edit_map->size_u, 100);

    // Enter applies them to the current map; its saved gaps fall back to the size.
    texmap_pending.size_u = 640;
    texmap_pending.size_v = 480;
    texsize_dialog_open();
    type_into(item_width, "200");
    queue_key(SDLK_RETURN);
    turns();
    EXPECT_FALSE(texsize_dialog_is_open());
    EXPECT_DOUBLE_EQ(edit_map->size_u, 200);
    EXPECT_DOUBLE_EQ(edit_map->size_v, 150);
    EXPECT_DOUBLE_EQ(edit_map->size_u_saved, 200);
    EXPECT_DOUBLE_EQ(edit_map->gap_u_saved, 200);
    EXPECT_DOUBLE_EQ(edit_map->gap_v_saved, 150);
    EXPECT_TRUE(edit_map->map_flags & map_flag_free_aspect ? false : true);

    // OK with the proportions off frees the map's proportions.
    texmap_pending.keep_aspect = 0;
    texsize_dialog_open();
    click_control(texsize_dialog_control(item_ok));
    EXPECT_FALSE(texsize_dialog_is_open());
    EXPECT_TRUE(edit_map->map_flags & map_flag_free_aspect);
}

} // namespace

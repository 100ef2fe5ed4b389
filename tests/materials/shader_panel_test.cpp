// The shader parameter panel on the shipped samples: the controls of the checker sample at their
// rectangles with the picker in its block, entering again, the slider's snapping and ordered
// bounds, the chip repainted by the network, descriptions that lay out impossible panels, the
// custom picker of the tiles sample and the counts after many openings.
#include <climits>
#include <string>

#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "library/browser.h"
#include "materials/custom_picker.h"
#include "preview/preview_window.h"
#include "materials/material_panels.h"
#include "materials/picker.h"
#include "materials/shader_network.h"
#include "materials/shader_panel.h"
#include "materials/texture.h"
#include "scene/scene_document.h"
#include "core/pages.h"
#include "app/shell_services.h"
#include "tests/imagefiles/image_test_util.h"
#include "app/app.h"
#include "platform/display.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/materials/materials_fixture.h"

namespace {

constexpr int generic_window = 199;

class ShaderPanelTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        MaterialsTest::reset_all();
        rsqrt_table_init();
        trig_tables_init();
        current_panel_id = 0;
        while (picker_kind_depth() > 0)
            picker_pop_kind();
        picker_set_custom(0);
    }
    void TearDown() override {
        shader_panel_close();
        matpanel_close();
        picker_close();
        current_panel_id = 0;
        while (picker_kind_depth() > 0)
            picker_pop_kind();
        picker_set_custom(0);
        MaterialsTest::reset_all();
        StandardWindows::TearDown();
    }
    // Material 0 current with the sample's description and tree.
    ShaderDesc *load(const char *name, const std::string &folder = TESSARINE_SOURCE_DIR "/data/shaders/") {
        std::string path = folder + name;
        ShaderDesc *desc = nullptr;
        PropNode *tree = nullptr;
        CustomPicker *custom = nullptr;
        error_interface_up = 0; // a picture the sample names but the test folders lack is only logged
        EXPECT_EQ(shader_file_read_all(path.c_str(), &desc, &tree, &custom), 1) << name;
        error_interface_up = 1;
        if (!desc)
            return nullptr;
        materials_add(1);
        material_select(0);
        material_cur_set_tree(tree);
        shader_desc_bind(desc, tree);
        material_cur_set_shader_ui(desc);
        material_cur_set_picker(custom);
        material_cur_set_tree_view_node(0);
        shader_select_material(0);
        shader_select_node();
        return desc;
    }
    static ShaderDescItem *item(ShaderDesc *desc, int id) {
        for (ShaderDescItem *i = desc->items; i; i = i->next)
            if (i->id == id)
                return i;
        return nullptr;
    }
    static std::uint32_t centre_pixel(const Control *c) {
        PlatPoint p = screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2);
        std::uint32_t px = 0;
        plat_read_composite({p.x, p.y, 1, 1}, &px);
        return px & 0xFFFFFF;
    }
};

TEST_F(ShaderPanelTest, TheCheckerSampleBuildsItsControlsAndThePicker) {
    ShaderDesc *desc = load("checker.SDR");
    ASSERT_NE(desc, nullptr);
    shader_panel_enter();
    ASSERT_EQ(current_panel_id, 60);
    ASSERT_NE(itf_window_handle(generic_window), nullptr);
    int x = 0, y = 0, w = 0, h = 0;
    itf_window_described_pos(generic_window, &x, &y);
    itf_window_described_size(generic_window, &w, &h);
    EXPECT_EQ(x, desc->window_rect[0]);
    EXPECT_EQ(y, desc->window_rect[1]);
    EXPECT_EQ(w, desc->window_rect[2]);
    EXPECT_GT(h, desc->window_rect[3]) << "the texture bar below";

    ShaderDescItem *chip = item(desc, 10), *slider = item(desc, 11);
    ASSERT_TRUE(chip && slider && chip->widget && slider->widget);
    EXPECT_EQ(chip->widget->x, chip->rect[0]);
    EXPECT_EQ(chip->widget->y, chip->rect[1]);
    EXPECT_EQ(slider->widget->kind, CTL_VERTICAL_SLIDER) << "taller than wide";
    EXPECT_EQ(slider->widget->x, slider->rect[0] + (slider->rect[2] - slider->widget->w) / 2);
    EXPECT_TRUE(ctl_is_pressed(chip->widget)) << "the initial chip";
    EXPECT_EQ(shader_panel_picker_item(), chip);
    EXPECT_TRUE(picker_is_open());
    EXPECT_EQ(picker_window(), generic_window);
    int px = 0, py = 0;
    itf_item_position(generic_window, 9000, &px, &py);
    EXPECT_EQ(px, desc->picker_rect[0]);
    EXPECT_EQ(py, desc->picker_rect[1]);
    drain();
    EXPECT_EQ(centre_pixel(chip->widget), 0xC82828u) << "the leaf's colour";

    // Entering again for the description shown rebuilds nothing.
    Control *kept = chip->widget;
    int live = ctl_live_count();
    shader_panel_enter();
    EXPECT_EQ(chip->widget, kept);
    EXPECT_EQ(ctl_live_count(), live);

    // The network writes the chip's colour: its pixels show the new colour.
    PropLeaf *leaf = static_cast<PropLeaf *>(static_cast<PropSolid *>(material_cur_tree())->child);
    leaf->surface.diffuse[0] = 20, leaf->surface.diffuse[1] = 180, leaf->surface.diffuse[2] = 90;
    shader_ui_refresh_widgets(desc);
    drain();
    EXPECT_EQ(chip->data.rgb[1], 180);
    EXPECT_EQ(centre_pixel(chip->widget), 0x14B45Au);

    // The picker's colour goes through the network into the leaf.
    picker_set_colour({10, 20, 30}, CTL_ALWAYS);
    EXPECT_EQ(leaf->surface.diffuse[2], 30);
}

TEST_F(ShaderPanelTest, SlidersSnapAndTakeTheirBoundsInOrder) {
    ShaderDesc *desc = load("checker.SDR");
    ASSERT_NE(desc, nullptr);
    ShaderDescItem *slider = item(desc, 11);
    struct Case {
        double min, max, at, expected;
    } cases[] = {{-1, 1, 0.02, 0}, {0.5, 1.5, 0.99, 1}, {0, 1, 0.01, 0.01}, {1, -1, 0.5, 0.5}};
    for (const Case &c : cases) {
        slider->data.range.min = c.min;
        slider->data.range.max = c.max;
        slider->value = c.at;
        shader_panel_enter();
        ASSERT_NE(slider->widget, nullptr);
        EXPECT_LE(slider->widget->axis_y.minimum, slider->widget->axis_y.maximum) << c.min;
        ctl_set_values(slider->widget, c.at, c.at, CTL_ALWAYS, CTL_ALWAYS);
        EXPECT_NEAR(slider->value, c.expected, 1e-12) << c.min << ".." << c.max << " at " << c.at;
        shader_panel_close();
    }
}

TEST_F(ShaderPanelTest, ImpossibleLayoutsGiveNoPanelOrAScreenSizedOne) {
    ShaderDesc *desc = load("checker.SDR");
    ASSERT_NE(desc, nullptr);
    for (int interface : {2147483600, INT_MAX, -500, 50}) { // 50: window 150 is not described
        desc->interface = interface;
        shader_panel_enter();
        EXPECT_NE(current_panel_id, 60) << interface;
        EXPECT_EQ(shader_description_current(), nullptr) << interface;
    }
    desc->interface = 9999;
    desc->window_rect[2] = desc->window_rect[3] = 100000;
    shader_panel_enter();
    ASSERT_EQ(current_panel_id, 60);
    int w = 0, h = 0;
    itf_window_described_size(generic_window, &w, &h);
    EXPECT_EQ(w, plat_screen().width);
    EXPECT_LE(h, plat_screen().height + 64) << "the screen's height and the texture bar";
}

TEST_F(ShaderPanelTest, TheTilesSampleShowsItsCustomPicker) {
    ShaderDesc *desc = load("tiles.SDR");
    ASSERT_NE(desc, nullptr);
    ASSERT_NE(material_cur_picker(), nullptr);
    int depth = picker_kind_depth();
    shader_panel_enter();
    ASSERT_EQ(current_panel_id, 60);
    EXPECT_EQ(picker_kind_depth(), depth + 1);
    EXPECT_TRUE(picker_is_open());
    Control *area = cpk_area_control();
    ASSERT_NE(area, nullptr) << "the picker in custom mode";
    // A click on the first cell: its colour goes through the chip and the network into the leaf.
    const CustomPickerCell *cell = cpk_cell(material_cur_picker(), 0);
    ASSERT_NE(cell, nullptr);
    PlatPoint p = screen_of(area->window, area->x + 5, area->y + 5);
    plat_inject_pointer(p.x, p.y);
    plat_inject_button(true);
    turns();
    plat_inject_button(false);
    turns();
    ShaderDescItem *chip = shader_panel_picker_item();
    ASSERT_NE(chip, nullptr);
    const std::int32_t want[3] = {cell->colour >> 16 & 0xFF, cell->colour >> 8 & 0xFF, cell->colour & 0xFF};
    Surface *leaf = proptree_leaf_surface(material_cur_tree());
    ASSERT_NE(leaf, nullptr);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(chip->data.rgb[k], want[k]) << k;
        EXPECT_EQ(leaf->diffuse[k], want[k]) << k;
    }
    shader_panel_close();
    EXPECT_EQ(picker_kind_depth(), depth) << "popped at closing";
}

TEST_F(ShaderPanelTest, OpeningAndClosingLeaveNothingBehind) {
    ASSERT_NE(load("checker.SDR"), nullptr);
    int controls = ctl_live_count(), depth = picker_kind_depth();
    for (int round = 0; round < 30; ++round) {
        shader_panel_enter();
        ASSERT_EQ(current_panel_id, 60) << round;
        shader_panel_close();
    }
    EXPECT_EQ(ctl_live_count(), controls);
    EXPECT_EQ(picker_kind_depth(), depth);
    EXPECT_EQ(itf_window_handle(generic_window), nullptr);
    EXPECT_EQ(current_panel_id, 0);
}

TEST_F(ShaderPanelTest, ToolFiftyTwoFreezesTheBrowserAndEscapeLeavesIt) {
    ASSERT_NE(load("checker.SDR"), nullptr);
    int depth = browser_freeze_depth();
    panel_open(57);
    EXPECT_EQ(current_panel_id, 57);
    EXPECT_NE(itf_window_handle(54), nullptr);
    EXPECT_EQ(browser_freeze_depth(), depth + 1);
    panel_open(57); // already current: the browser is not frozen twice
    EXPECT_EQ(browser_freeze_depth(), depth + 1);
    PreviewKeyCallback key = preview_key_callback();
    ASSERT_NE(key, nullptr);
    key(nullptr, 27); // Escape on the preview: the default tool, which closes the panel
    EXPECT_NE(current_panel_id, 57);
    EXPECT_EQ(itf_window_handle(54), nullptr);
    EXPECT_EQ(browser_freeze_depth(), depth);
}

// The curve fixture: a table of ten entries at 0.2, one of one entry, one of none and one whose
// bounds are equal.
TEST_F(ShaderPanelTest, CurveStrokesBumpOrLevelTheEntries) {
    ShaderDesc *desc = load("curves.SDR", TESSARINE_TEST_DATA "/shaders/");
    ASSERT_NE(desc, nullptr);
    shader_panel_enter();
    ASSERT_EQ(current_panel_id, 60);
    ShaderDescItem *ten = item(desc, 30), *one = item(desc, 31), *none = item(desc, 32), *flat = item(desc, 33);
    ASSERT_TRUE(ten && one && none && flat);
    ASSERT_NE(ten->widget, nullptr);
    EXPECT_EQ(none->widget, nullptr) << "no entries, no curve area";

    // Ctrl at the entry 2 from the start, 0.5 above it: the anchor by d, its neighbours by less.
    shader_curve_stroke_end();
    shader_curve_stroke(ten, 2.0 / 9, 0.7, 1, 0);
    const double d = 0.5, expected[10] = {0.2 + 0.84 * d, 0.2 + 0.96 * d, 0.2 + d,       0.2 + 0.96 * d,
                                          0.2 + 0.84 * d, 0.2 + 0.64 * d, 0.2 + 0.36 * d, 0.2, 0.2, 0.2};
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(ten->data.table.entries[k], expected[k], 1e-12) << k;
    EXPECT_NEAR(ten->value, 0.7, 1e-12);

    // Shift across the curve: every touched entry takes the anchor's value.
    shader_curve_stroke_end();
    const double xs[4] = {5.0 / 9, 6.0 / 9, 7.0 / 9, 8.0 / 9}, ys[4] = {0.3, 0.9, 0.1, 0.6};
    for (int k = 0; k < 4; ++k)
        shader_curve_stroke(ten, xs[k], ys[k], 0, 1);
    for (int k = 5; k < 9; ++k)
        EXPECT_NEAR(ten->data.table.entries[k], 0.3, 1e-12) << k;
    EXPECT_NEAR(ten->data.table.entries[9], 0.2, 1e-12);

    // One entry: any stroke edits entry 0, drawn as one point at its height.
    shader_curve_stroke_end();
    ASSERT_NE(one->widget, nullptr);
    shader_curve_stroke(one, 0.8, 0.75, 0, 0);
    EXPECT_NEAR(one->data.table.entries[0], 0.75, 1e-12);
    int x = 0, y = 0;
    ASSERT_EQ(shader_curve_point(one, 0, &x, &y), 1);
    EXPECT_EQ(y, one->widget->y + (int)((1 - 0.75) * (one->widget->h - 1)));
    EXPECT_EQ(shader_curve_point(one, 1, &x, &y), 0);

    // Equal bounds: the curve lies at mid height and a stroke sets the bound.
    shader_curve_stroke_end();
    ASSERT_NE(flat->widget, nullptr);
    ASSERT_EQ(shader_curve_point(flat, 2, &x, &y), 1);
    EXPECT_EQ(y, flat->widget->y + (flat->widget->h - 1) / 2);
    shader_curve_stroke(flat, 0.5, 0.9, 1, 0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(flat->data.table.entries[k], 0.5) << k;
    drain();
}

TEST_F(ShaderPanelTest, FlipButtonsKeepTheirLookAndTheirValue) {
    ShaderDesc *desc = load("curves.SDR", TESSARINE_TEST_DATA "/shaders/");
    ASSERT_NE(desc, nullptr);
    struct Path {
        const char *path;
        bool allowed;
    } paths[] = {{"../x.tga", false}, {"/etc/y.tga", false}, {"a/..b.tga", false}, {"", false},
                 {"flip_on.tga", true}, {"family/flip.tga", true}};
    for (const Path &p : paths)
        EXPECT_EQ(shader_picture_path_allowed(p.path), p.allowed) << p.path;

    shader_panel_enter();
    ShaderDescItem *outside = item(desc, 40), *on = item(desc, 41);
    ASSERT_TRUE(outside && on && outside->widget && on->widget);
    int look = -1, w = 0, h = 0;
    std::uint32_t *released = nullptr;
    ASSERT_TRUE(itf_item_widget_look(generic_window, 9, &look));
    ASSERT_TRUE(itf_widget_look_image(look, 2, &released, &w, &h));
    EXPECT_EQ(outside->widget->images[CTL_IMAGE_TRACK - 1].pixels, released) << "look 9 stands in";

    // A flip already at 1.0 (an unbound item reads 0 at the panel's refresh: put it back).
    on->value = 1.0;
    ctl_set_state_bit(on->widget, CTL_PRESSED, 1, 0);
    shader_panel_set_last_edited(nullptr);
    on->widget->on_change(on->widget); // pressed again at 1.0
    EXPECT_EQ(shader_panel_last_edited(), nullptr) << "no propagation";
    EXPECT_EQ(on->value, 1.0);
    ctl_set_state_bit(on->widget, CTL_PRESSED, 0, 0);
    on->widget->on_action(on->widget);
    EXPECT_EQ(on->value, 0.0);
    EXPECT_EQ(shader_panel_last_edited(), on);
}

// The dial fixture: two dials (one giving radians), a texture picture of a known texture and one of
// a texture the table lacks, and a flip button of style 9.
TEST_F(ShaderPanelTest, DialsTexturePicturesAndTheFlipLabel) {
    // Textures load into the scene's stores, read by the image library.
    struct Stores {
        Stores() {
            swapper_create(app_memory_alert);
            scene_recreate();
            imgtest::library_setup();
        }
        ~Stores() {
            MaterialsTest::reset_all();
            texture_free_all();
            texture_preview_cache_clear();
            delete scene_root;
            scene_root = nullptr;
            swapper_destroy();
        }
    } stores;
    ShaderDesc *desc = load("dials.SDR", TESSARINE_TEST_DATA "/shaders/");
    ASSERT_NE(desc, nullptr);
    int index = texture_acquire("bricks.tga", 0, TESSARINE_SOURCE_DIR "/data/shaders/");
    ASSERT_GE(index, 0);
    ASSERT_EQ(texture_ensure_loaded(index), 1);
    shader_panel_enter();
    ASSERT_EQ(current_panel_id, 60);
    ShaderDescItem *radians = item(desc, 60), *degrees = item(desc, 61), *picture = item(desc, 62),
                   *unknown = item(desc, 63), *flip = item(desc, 64);
    ASSERT_TRUE(radians && degrees && picture && unknown && flip);

    // Both dials are built and each turns its own item.
    ASSERT_TRUE(radians->widget && degrees->widget) << "more than one dial at a time";
    EXPECT_EQ(radians->widget->kind, CTL_CIRCULAR_PAD);
    EXPECT_EQ(radians->widget->x, radians->rect[0]);
    struct Turn {
        ShaderDescItem *item;
        double x, y;
        int degrees;
        double value;
    } turns[] = {{radians, -1, 0, 90, 90 * 0.017453293}, {degrees, 0, 1, 180, 180}, {degrees, 1, 0, 270, 270}};
    for (const Turn &t : turns) {
        shader_panel_set_last_edited(nullptr);
        ctl_set_values(t.item->widget, t.x, t.y, CTL_ALWAYS, CTL_ALWAYS);
        EXPECT_EQ(t.item->data.degrees, t.degrees) << t.x << "," << t.y;
        EXPECT_NEAR(t.item->value, t.value, 1e-9) << t.x << "," << t.y;
        EXPECT_EQ(shader_panel_last_edited(), t.item);
    }
    EXPECT_EQ(radians->data.degrees, 90) << "the other dial is unchanged";
    drain();

    // The texture picture keeps its own copy of the preview: the cache may be emptied.
    ASSERT_NE(picture->widget, nullptr);
    EXPECT_EQ(unknown->widget, nullptr) << "a texture the table lacks gets no picture";
    const ControlImage &shown = picture->widget->images[CTL_IMAGE_TRACK - 1];
    ASSERT_NE(shown.pixels, nullptr);
    int entry = texture_preview_get(texture_record(index), picture->rect[2], picture->rect[3]);
    ASSERT_GE(entry, 0);
    const TexturePreviewEntry &e = texture_preview_cache[entry];
    EXPECT_NE(shown.pixels, e.pixels);
    std::uint32_t middle = e.pixels[(std::size_t)(e.height / 2) * e.width + e.width / 2] & 0xFFFFFF;
    EXPECT_EQ(shown.pixels[(std::size_t)(e.height / 2) * e.width + e.width / 2] & 0xFFFFFF, middle);
    EXPECT_EQ(shown.width, e.width);
    EXPECT_EQ(shown.height, e.height);
    PlatPoint at = screen_of(picture->widget->window, picture->widget->x + e.width / 2, picture->widget->y + e.height / 2);
    texture_preview_cache_clear();
    ctl_redraw(picture->widget);
    drain();
    std::uint32_t px = 0;
    plat_read_composite({at.x, at.y, 1, 1}, &px);
    EXPECT_EQ(px & 0xFFFFFF, middle);

    // Style 9: a label beside the flip button with the text of its message.
    ASSERT_TRUE(flip->widget && flip->label_widget);
    int look = -1, w = 0, h = 0;
    ASSERT_TRUE(itf_item_widget_look(generic_window, 9, &look));
    ASSERT_TRUE(itf_widget_look_image(look, 1, nullptr, &w, &h));
    EXPECT_EQ(flip->label_widget->x, flip->rect[0] + w + 5);
    EXPECT_EQ(flip->label_widget->y, flip->rect[1]);
    EXPECT_EQ(flip->label_widget->h, flip->widget->h);
    ControlItem *text = ctl_item_by_index(flip->label_widget, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->text, msg_text(1171));
    shader_panel_close();
    EXPECT_EQ(flip->label_widget, nullptr);
    EXPECT_EQ(radians->widget, nullptr);
}

TEST_F(ShaderPanelTest, ASecondChipTakesThePicker) {
    ShaderDesc *desc = load("chips.SDR", TESSARINE_TEST_DATA "/shaders/");
    ASSERT_NE(desc, nullptr);
    shader_panel_enter();
    ShaderDescItem *first = item(desc, 50), *second = item(desc, 51);
    ASSERT_TRUE(first && second && first->widget && second->widget);
    ASSERT_EQ(shader_panel_picker_item(), first);
    click_control(second->widget);
    EXPECT_EQ(shader_panel_picker_item(), second);
    EXPECT_TRUE(ctl_is_pressed(second->widget));
    EXPECT_FALSE(ctl_is_pressed(first->widget)) << "the first chip shown released";
    ColourRGB255 shown = picker_get_colour();
    EXPECT_EQ(shown.red, 200);
    EXPECT_EQ(shown.green, 100);
    EXPECT_EQ(shown.blue, 50);
    // The picker's colour now goes to the second chip only.
    picker_set_colour({1, 2, 3}, CTL_ALWAYS);
    EXPECT_EQ(second->data.rgb[2], 3);
    EXPECT_EQ(first->data.rgb[2], 30);
}

} // namespace

// The material clipboard: cut, copy and paste of a material's shader between materials, the text
// road, the billboard dialog's refusal and the texture references the copy keeps, over the shipped
// interface and a library family holding the sample shaders.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "core/pages.h"
#include "core/fastmath.h"
#include "materials/clipboard.h"
#include "materials/colour_panel.h"
#include "materials/picker.h"
#include "materials/shader_panel.h"
#include "materials/shadetree_io.h"
#include "preview/document_reset.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/library/library_fixture.h"
#include "tests/materials/materials_fixture.h"

namespace {

namespace fs = std::filesystem;

class ClipboardTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        MaterialsTest::reset_all();
        rsqrt_table_init();
        trig_tables_init();
        char pattern[] = "/tmp/tessarine-clipboard-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        temp_ = pattern;
        // A family whose items are the sample shaders, so that a paste finds its interface part.
        libtest::make_family(temp_, "Samples", {"bricks", "tiles"});
        const std::string shaders = std::string(TESSARINE_SOURCE_DIR) + "/data/shaders/";
        for (const char *name : {"bricks.SDR", "bricks.tga", "tiles.SDR", "tiles.CPK", "tile_red.tga", "tile_blue.tga"})
            fs::copy_file(shaders + name, temp_ + "/Samples/" + name, fs::copy_options::overwrite_existing);
        libtest::use_family(temp_, "Samples");
        shader_clipboard_reset();
        swapper_create(app_memory_alert);
        scene_recreate(); // textures load into the scene's pool
        current_panel_id = 0;
        current_tool = 30;
        materials_add(3);
        for (int i = 0; i < 3; ++i) // every material of a scene has a tree
            material_set_tree(i, proptree_new_node('e'));
        MaterialsTest::preview_marks_reset();
    }
    void TearDown() override {
        shader_clipboard_reset();
        panel_close();
        shader_panel_close();
        matpanel_close();
        picker_close();
        current_panel_id = 0;
        while (picker_kind_depth() > 0)
            picker_pop_kind();
        MaterialsTest::reset_all();
        shaderlib_clear();
        std::error_code ec;
        fs::remove_all(temp_, ec);
        StandardWindows::TearDown();
    }

    // Material i current and edited, dressed with the family's shader file as a library item is.
    void dress(int i, const char *file, const char *name) {
        std::string path = temp_ + "/Samples/" + file;
        ShaderDesc *desc = nullptr;
        PropNode *tree = nullptr;
        CustomPicker *custom = nullptr;
        std::string folder = temp_ + "/Samples";
        dirs_chdir(dirs_folders.user.volume, folder.c_str()); // where the shader's pictures are found
        error_interface_up = 0; // a picture that is not found is only logged, never asked for
        int read = shader_file_read_all(path.c_str(), &desc, &tree, &custom);
        error_interface_up = 1;
        ASSERT_EQ(read, 1) << file;
        make_current(i);
        proptree_free(material_cur_tree());
        material_cur_set_tree(tree);
        shader_desc_bind(desc, tree);
        material_cur_set_shader_ui(desc);
        material_cur_set_picker(custom);
        material_cur_set_shader_file(file);
        material_cur_set_shader_name(name);
        make_current(i);
    }
    static void make_current(int i) {
        material_select(i);
        shader_select_material(i);
        shader_select_node();
    }
    static std::string tree_text(const PropNode *tree) {
        char *data = nullptr;
        std::size_t size = 0;
        FILE *f = open_memstream(&data, &size);
        shadetree_write(f, 0, tree);
        std::fclose(f);
        std::string text(data, size);
        std::free(data);
        return text;
    }
    static const PropMapping *root_map(int material) {
        const PropNode *root = material_tree(material);
        return root && root->kind == 'm' ? static_cast<const PropMapping *>(root) : nullptr;
    }

    std::string temp_;
};

TEST_F(ClipboardTest, CutLeavesAPlainGreyMaterialAndPasteGivesTheShaderToAnother) {
    dress(0, "tiles.SDR", "Tiles");
    ASSERT_NE(material_cur_picker(), nullptr);
    const std::string before = tree_text(material_tree(0));
    int pickers_freed = cpk_free_calls;

    edit_cut();
    EXPECT_EQ(clip_kind(), clip_shader);
    const PropNode *root = material_tree(0);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->kind, 'e');
    const Surface &plain = static_cast<const PropLeaf *>(root)->surface;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(plain.diffuse[k], 127) << k;
    EXPECT_EQ(plain.channels, surface_channel_diffuse);
    EXPECT_STREQ(material_shader_file(0), "");
    EXPECT_STREQ(material_shader_name(0), "");
    EXPECT_EQ(material_shader_ui(0), nullptr);
    EXPECT_EQ(material_picker(0), nullptr) << "the shader's custom picker goes with it";
    EXPECT_GT(cpk_free_calls, pickers_freed);
    EXPECT_STREQ(clip_shader_file(), "tiles.SDR");
    EXPECT_STREQ(clip_shader_name(), "Tiles");

    make_current(1);
    edit_paste();
    EXPECT_STREQ(material_shader_file(1), "tiles.SDR");
    EXPECT_STREQ(material_shader_name(1), "Tiles");
    EXPECT_NE(material_shader_ui(1), nullptr) << "the paste binds the shader's interface";
    EXPECT_EQ(tree_text(material_tree(1)), before);
    // The clipboard keeps its copy: a second paste dresses a third material alike.
    make_current(2);
    edit_paste();
    EXPECT_EQ(tree_text(material_tree(2)), before);
}

TEST_F(ClipboardTest, ThePastedMapStillNamesItsLoadedTextureAfterTheCut) {
    dress(0, "bricks.SDR", "Bricks");
    ASSERT_NE(root_map(0), nullptr) << "the bricks sample starts with its own image map";
    ASSERT_EQ(texture_ensure_loaded(root_map(0)->texture), 1);
    edit_copy();
    edit_cut(); // frees the material's tree, and with it the tree's references on bricks.tga
    make_current(1);
    edit_paste();
    const PropMapping *map = root_map(1);
    ASSERT_NE(map, nullptr);
    Texture *texture = texture_record(map->texture);
    ASSERT_NE(texture, nullptr) << "the copy's own reference kept the record alive";
    EXPECT_STREQ(texture->name, "bricks.tga");
    EXPECT_EQ(texture_ensure_loaded(map->texture), 1);
    EXPECT_GT(texture->width, 0);
}

TEST_F(ClipboardTest, RefusalsAndResets) {
    dress(0, "bricks.SDR", "Bricks");
    const std::string dressed = tree_text(material_tree(0));
    edit_copy();
    ASSERT_EQ(clip_kind(), clip_shader);
    edit_copy(); // the first copy is freed (the leak check sees it otherwise)
    EXPECT_NE(clip_tree(), nullptr);

    // The billboard dialog takes no paste.
    make_current(1);
    const std::string plain = tree_text(material_tree(1));
    current_panel_id = 70;
    edit_paste();
    EXPECT_EQ(tree_text(material_tree(1)), plain);
    EXPECT_STREQ(material_shader_file(1), "");
    // Outside material mode a cut holds nothing and changes nothing.
    current_panel_id = 0;
    current_tool = 31;
    make_current(0);
    edit_cut();
    EXPECT_EQ(clip_kind(), clip_nothing);
    EXPECT_EQ(tree_text(material_tree(0)), dressed);
    current_tool = 30;

    // A document reset empties the clipboard: its copy's texture references go with the textures.
    edit_copy();
    ASSERT_NE(clip_tree(), nullptr);
    document_state_reset();
    EXPECT_EQ(clip_kind(), clip_nothing);
    EXPECT_EQ(clip_tree(), nullptr);
}

} // namespace

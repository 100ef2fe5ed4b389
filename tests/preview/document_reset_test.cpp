// The document reset: the tree backup, the materials with their trees and the textures go and a
// new scene root takes the old one's place; on a refined scene every module's document state goes
// back to its defaults; and the close question's answers, with the alert that cannot open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "preview/preview_store.h"
#include "app/app.h"
#include "core/pages.h"

#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "preview/document_reset.h"
#include "scene/scene_document.h"
#include "app/callback.h"
#include "app/commands.h"
#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/itf_reader.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/respack.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "editors/lights.h"
#include "platform/answers.h"
#include "platform/files.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "render/backdrop.h"
#include "render/fog.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "render/shade_context.h"
#include "tests/app/menu_fixture.h"
#include "tests/preview/preview_fixture.h"

namespace {

// This test has no fixture, so it builds and takes down the page provider, scene root and line
// store itself. The first document_state_reset supplies a scene root to work on; the second, after
// the test has filled the tables, is the one being checked.
TEST(DocumentReset, EmptiesTheMaterialsTexturesAndBackup) {
    swapper_create(app_memory_alert); // the scene root's pools live on the page provider
    document_state_reset();
    ASSERT_NE(scene_root, nullptr);
    materials_add(3);
    auto *map = static_cast<PropMapping *>(proptree_new_node('m'));
    map->child = proptree_new_node('e');
    // The placement holds the one texture acquired here, so the live count can only fall to 0 if
    // the reset releases the texture along with the tree that uses it.
    map->texture = texture_acquire("wall.tga", 0, "/pics");
    material_set_tree(1, map);
    material_select(1);
    edit_select_material(1);
    // The tree being edited becomes the edited node before the backup is made. The assertion
    // proves that a backup exists, so the null proptree_backup_tree after the reset is a real
    // change.
    edit_node = edit_tree;
    ASSERT_NE(proptree_backup(), nullptr);
    // The mask goes on material 2, which was given no tree here, so the reset also meets a
    // material that carries a preview mask but not the placement tree of material 1.
    material_alloc_preview_mask(2, 8);

    document_state_reset();

    EXPECT_EQ(materials_count(), 0);
    EXPECT_EQ(material_current_index(), -1);
    EXPECT_EQ(proptree_backup_tree(), nullptr);
    EXPECT_EQ(texture_table.live, 0);
    EXPECT_NE(scene_root, nullptr);
    // These globals outlive the test, so they are cleared to keep a later test in the same process
    // from following them into this test's trees.
    edit_tree = edit_node = nullptr;
    // The scene root and the line store both hold pages of the provider, so they have to go before
    // swapper_destroy takes it away.
    delete scene_root;
    scene_root = nullptr;
    preview_store_free(); // the line store's pages live on the provider
    swapper_destroy();
}

} // namespace

// ---- The whole reset on a refined scene, and the close question ---------------------------------

namespace {

class DocumentResetScene : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
        // The message catalogue has to be loaded for msg_format(300, i) to yield the names that
        // the camera slots are compared with.
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        menu_state_reset();
        timer_table_clear();
        // No tool is current at the start, so finding tool 31 afterwards shows that the reset
        // selected it.
        current_tool = -1;
    }
    void TearDown() override {
        // A test that stops early can leave a dialog open. Pressing its button 1, when it has one,
        // closes it through the dialog's own path before the base fixture is taken down.
        if (dlg_is_open() && dlg_button(1))
            dlg_button(1)->on_up(dlg_button(1));
        // Drops queued answers that nothing consumed, which would otherwise be given to the next
        // question asked.
        plat_answer_clear();
        edit_tree = edit_node = nullptr;
        edit_map = nullptr;
        light_count = 0;
        light_table_reset();
        preview_options[0] = preview_options[1] = preview_options[2] = 0;
        panel_close(); // tool 31's panel, opened by the reset
        current_tool = -1;
        menu_state_reset();
        PreviewTest::TearDown();
        // The list of interface windows is still there after the base's TearDown, so the live
        // pointers are cleared last and the next test starts with none set.
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            w->live = nullptr;
    }
    // The refined four-material scene with everything a document brings: lights with bounce
    // arrays and a shadow map, a texture placement being edited, fog, a background picture, the
    // three preview options, deeper preview limits, a title, a folder and changed settings.
    static void loaded_scene() {
        build_scene();
        preview_at(64, 48);
        settle_idle();
        // The count and the light kinds are written straight into the table, then each light gets
        // its own arrays, so the reset has both counters and owned memory to deal with.
        light_count = 2;
        LightTable[0].kind = light_kind_omni;
        LightTable[1].kind = light_kind_spot;
        light_bounce_alloc(&LightTable[0], 6);
        light_bounce_alloc(&LightTable[1], 3);
        shadow_buffer_alloc(&LightTable[1].shadow_buffer, 16, 16);
        current_light_index = 1;
        current_light = &LightTable[1];
        auto *map = static_cast<PropMapping *>(proptree_new_node('m'));
        // The old tree must be fetched before material_set_tree installs map. Fetched afterwards,
        // it would be map itself, and the child link would make a cycle.
        map->child = material_tree(fixture_cube); // the cube's own leaf under the placement
        map->texture = texture_acquire("check_on.tga", 0, TESSARINE_SOURCE_DIR "/data/pictures");
        material_set_tree(fixture_cube, map);
        material_select(fixture_cube);
        edit_select_material(fixture_cube);
        edit_node = map; // the placement is being edited
        shader_select_node();
        fog_params()->enabled = 1;
        backdrop_settings.image = 1;
        std::strcpy(backdrop_settings.image_path, "sky.tga");
        for (int k = 0; k < 3; ++k) {
            preview_options[k] = 1;
            // An option's flag and its menu check mark are set separately: options 0, 1 and 2 go
            // with commands 60, 61 and 62. The reset has to clear both, and the test looks at
            // both.
            menu_check(60 + k, 1);
        }
        // Depths 5 and 9 differ from the defaults 2 and 6 expected after the reset, so values left
        // untouched would fail the test.
        preview_reflection_depth = 5;
        preview_refraction_depth = 9;
        preview_set_title("room.qdl");
        dirs_set_document(0, "/elsewhere/documents");
        scene_root->modified = 1;
        render_settings_applied = 1;
    }
};

TEST_F(DocumentResetScene, EverythingTheDocumentBroughtGoesBackToItsDefaults) {
    loaded_scene();
    // Both are checked beforehand so that the later "not ready" and 0 show an effect of the reset
    // and not a setup that never took hold.
    ASSERT_TRUE(rayscene_ready());
    ASSERT_GT(texture_table.live, 0);
    preview_reset_for_document();
    settle_idle();

    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(preview_options[k], 0) << 60 + k;
        EXPECT_EQ(cmd_is_checked(60 + k), 0) << 60 + k;
    }
    EXPECT_EQ(preview_reflection_depth, 2);
    EXPECT_EQ(preview_refraction_depth, 6);
    EXPECT_EQ(light_count, 0);
    EXPECT_EQ(current_light, nullptr);
    EXPECT_EQ(current_light_index, -1);
    // light_count is 0 by now, so the two records are read directly: a reset that only lowered the
    // count would leave their arrays and ownership flags behind.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(LightTable[i].bounce_points, nullptr) << i;
        EXPECT_EQ(LightTable[i].bounce_owned, 0) << i;
    }
    EXPECT_EQ(LightTable[1].shadow_buffer.owned, 0);
    int named = 0;
    for (int i = 0; i < camera_table_size; ++i)
        named += std::string(camera_table.records[i].name) == msg_format(300, i);
    EXPECT_EQ(named, camera_table_size) << "every slot named by message 300";
    EXPECT_EQ(camera_table.count, 0);
    EXPECT_EQ(current_camera, &camera_table.records[0]);
    EXPECT_EQ(materials_count(), 0);
    EXPECT_EQ(texture_table.live, 0);
    EXPECT_EQ(edit_map, nullptr);
    EXPECT_EQ(edit_texture, -1);
    EXPECT_EQ(edit_node, nullptr) << "no node of a freed tree stays edited";
    EXPECT_EQ(edit_tree, nullptr);
    EXPECT_FALSE(rayscene_ready());
    EXPECT_EQ(fog_params()->enabled, 0);
    EXPECT_EQ(backdrop_settings.image, 0);
    EXPECT_STREQ(backdrop_settings.image_path, "");
    EXPECT_EQ(std::string(dirs_folders.document.path), dirs_app_folder());
    EXPECT_STREQ(preview_title(), "");
    EXPECT_EQ(scene_root->modified, 0);
    EXPECT_EQ(render_settings_changed, 0);
    EXPECT_EQ(render_settings_applied, 0) << "the still-render dialog's flag is the same one";
    EXPECT_EQ(current_tool, 31);
    EXPECT_EQ(current_panel_id, 5) << "only tool 31's own panel, the background panel";

    // Each pixel is compared with the first one, so a sum of 0 means the whole picture has a
    // single colour, whatever that colour is.
    std::vector<std::uint32_t> picture = store_picture();
    int other = 0;
    for (std::uint32_t p : picture)
        other += p != picture[0];
    EXPECT_EQ(other, 0) << "the background alone";

    // The old faces are gone from every ray query.
    ShadeContext context{};
    // No face is excluded from the query. The ray starts at y = 220 and falls 0.4 per unit, so it
    // reaches y = 0 after 550 units, at z = -420 + 0.9 * 550 = 75, with x still 30.
    context.face = paged_ref_none_value;
    context.origin[0] = 30, context.origin[1] = 220, context.origin[2] = -420;
    context.direction[0] = 0, context.direction[1] = -0.4, context.direction[2] = 0.9;
    context.distance = 1e30;
    EXPECT_EQ(raycast_hit(&context, paged_ref_none_value), 0);
}

// The close question's answers, each run on the refined scene; a modal alert is answered by a
// timer that presses its button from within the alert's own loop.
int answer_button = -1;
void ignore_end(int) {}
// Runs from a timer while document_confirm_close is still inside the alert's loop, so that call
// can return. It tests for an open dialog and for the button itself, since the timer may fire when
// neither is there.
void press_answer() {
    if (dlg_is_open() && answer_button >= 0 && dlg_button(answer_button))
        dlg_button(answer_button)->on_up(dlg_button(answer_button));
}

// Each row builds a fresh scene, brings it into the row's state and records commands, picture,
// face count and alert count. It then calls document_confirm_close and expects either an emptied
// document or exactly what was recorded.
TEST_F(DocumentResetScene, TheCloseQuestion) {
    enum Setup { plain, modified, modified_no_faces, text_input_open };
    enum Save { no_save, save_ok, save_fails };
    struct Case {
        const char *what;
        Setup setup;
        int button; // the alert's button pressed: 0 discard, 1 cancel, 2 save; -1 none
        Save save;
        // 1 when the document may be closed, 0 when it stays open. In these rows the reset goes
        // with 1 and the unchanged document with 0.
        int result;
        bool reset;
    };
    const Case cases[] = {
        {"not modified", plain, -1, no_save, 1, true},
        {"modified, no faces", modified_no_faces, -1, no_save, 1, true},
        {"modified, discard", modified, 0, no_save, 1, true},
        {"modified, save", modified, 2, save_ok, 1, true},
        {"modified, the save fails", modified, 2, save_fails, 0, false},
        {"modified, cancel", modified, 1, no_save, 0, false},
        {"a text input open", text_input_open, -1, no_save, 0, false},
        {"a text input open after an earlier discard", text_input_open, 0, no_save, 0, false},
    };
    std::string saved = (std::filesystem::path(plat_user_data_folder()) / "saved.qdl").string();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        build_scene();
        preview_at(64, 48);
        settle_idle();
        preview_set_title("room.qdl");
        // Both text input rows are marked modified as well, so their result of 0 is reached with a
        // document that would otherwise raise the close question.
        scene_root->modified = c.setup != plain;
        if (c.setup == modified_no_faces) {
            // The octree is freed before scene_recreate replaces the scene it was built from. The
            // new root does not carry the mark set above, so modified is set again.
            rayscene_octree_free();
            scene_recreate();
            scene_root->modified = 1;
        }
        if (c.save == save_ok) {
            std::filesystem::remove(saved); // an existing file would ask whether to replace it
            plat_answer_push(saved);
        }
        if (c.save == save_fails) {
            // A named document whose folder cannot be written: the save asks nothing and fails.
            scene_root->path = "/no/such/folder/room.qdl";
            scene_root->read_only = 0;
        }
        if (c.setup == text_input_open && c.button == 0) {
            // An earlier question answered with discard leaves its flag behind.
            scene_root->modified = 1;
            // This first question is answered with discard, which empties the document. The scene,
            // picture and title are therefore built again before the call that the row is about.
            answer_button = 0;
            ASSERT_GE(timer_start(callback_plain(press_answer), 0, 1), 0);
            ASSERT_EQ(document_confirm_close(), 1);
            build_scene();
            preview_at(64, 48);
            settle_idle();
            preview_set_title("room.qdl");
            scene_root->modified = 1;
        }
        if (c.setup == text_input_open) {
            ASSERT_EQ(dlg_text_input(-1, "x", 1, 1, 0, nullptr, ignore_end, 32, 0), 1);
        }
        // The menu rules are run before the snapshot, so a command differing later is due to the
        // close question and not to an update that was still pending.
        menu_update_all();
        std::vector<int> enabled;
        for (int command = 1; command < 1000; ++command)
            enabled.push_back(cmd_is_enabled(command));
        std::vector<std::uint32_t> picture = store_picture();
        int faces = scene_root->faces.count;
        // The alert counter keeps running across rows and includes the earlier discard question,
        // so only its growth from here on is compared.
        long alerts = dlg_alert_last.count;
        answer_button = c.button;
        // The timer is started only for the rows that expect the question. The last row has button
        // 0 too, but that was for its earlier question, and nothing is pressed in this call.
        if (c.setup == modified && c.button >= 0) {
            ASSERT_GE(timer_start(callback_plain(press_answer), 0, 1), 0);
        }

        int result = document_confirm_close();

        EXPECT_EQ(result, c.result);
        // One alert is expected for a modified document with faces, whichever button answers it,
        // and one when a text input is open. The unmodified document and the one without faces
        // close without any.
        EXPECT_EQ(dlg_alert_last.count - alerts, c.setup == modified || c.setup == text_input_open ? 1 : 0);
        if (c.setup == modified) {
            EXPECT_EQ(dlg_alert_last.prompt, 8);
            EXPECT_EQ(dlg_alert_last.label, 7);
            EXPECT_EQ(dlg_alert_last.modal, 1);
        }
        EXPECT_EQ(cmd_is_enabled(999), 1) << "the commands are back";
        if (c.reset) {
            EXPECT_EQ(scene_root->faces.count, 0);
            EXPECT_EQ(materials_count(), 0);
            EXPECT_STREQ(preview_title(), "");
        } else {
            EXPECT_EQ(scene_root->faces.count, faces) << "the document as it was";
            EXPECT_EQ(materials_count(), 4);
            EXPECT_EQ(scene_root->modified, 1);
            EXPECT_STREQ(preview_title(), "room.qdl");
            EXPECT_EQ(store_picture(), picture) << "the preview as it was";
            int changed = 0;
            for (int command = 1; command < 1000; ++command)
                changed += cmd_is_enabled(command) != enabled[(std::size_t)command - 1];
            // The snapshot starts at command 1, so command n is held at index n - 1.
            EXPECT_EQ(changed, 0) << "the commands as they were";
        }
        if (c.save == save_ok) {
            EXPECT_TRUE(std::filesystem::exists(saved));
        }
        // Closes the text input that its rows leave open, before the base fixture is taken down
        // beneath it.
        if (dlg_is_open() && dlg_button(0))
            dlg_button(0)->on_up(dlg_button(0));
        plat_answer_clear();
        timer_table_clear();
        panel_close();
        current_tool = -1;
        // Only the base fixture is renewed between rows; the interface, messages and folders
        // loaded by the derived SetUp stay. The last row also ends with a SetUp, which the
        // fixture's own TearDown then matches.
        PreviewTest::TearDown();
        PreviewTest::SetUp();
    }
}

} // namespace

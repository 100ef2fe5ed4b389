// Shared set-up of the document write tests: the display, the catalogue, the page provider, an
// empty scene with every table at its start, and the document openers; with helpers that build
// property trees, save, reset and open.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "preview/preview_store.h"
#include "animation/sun.h"
#include "app/app.h"
#include "app/draw.h"
#include "app/progress.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "editors/insertion.h"
#include "editors/light_table.h"
#include "editors/lights.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "materials/texture_search.h"
#include "platform/answers.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "preview/document_reset.h"
#include "render/backdrop.h"
#include "render/fog.h"
#include "scene/document_openers.h"
#include "scene/document_read.h"
#include "scene/document_settings.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/scene/library_folder.h"

// The environment variable must be set before any test runs: getenv returns null for an unset
// name, and building a std::string from null is undefined behaviour.
inline std::string test_root() { return std::getenv("TESSARINE_TEST_ROOT"); }

// Reads byte for byte, so line ends stay as stored. A file that does not exist gives an empty
// string, which lets a test compare the error log with "" when nothing was logged.
inline std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// With flags at 0 a scene that already has faces can put the load question; pass
// Quenor::action_flag_asked to go on without it.
inline bool open_file(const std::string &path, int flags = 0) {
    return opener_list_open_file(document_openers, path.c_str(), Quenor::CDocumentAction(1, flags), -1);
}

// Every table the documents fill, at its start.
inline void tables_reset() {
    light_table_reset();
    light_clear_current();
    cameras_reset();
    fog_reset(nullptr);
    backdrop_reset();
    // Assigned as a whole after backdrop_reset, so the settings end at their initial values
    // whatever the reset left in them.
    backdrop_settings = BackdropSettings{};
    sun_settings_init(&sun_settings);
    location_set_default(&sun_location);
    insertion_default_points();
    texture_ref_reset();
    document_settings_reset();
}

class DocumentFixture : public ::testing::Test {
  protected:
    // A failed ASSERT here skips the test body, but TearDown still runs and has to cope with a
    // set-up that stopped half way.
    void SetUp() override {
        ASSERT_TRUE(plat_display_init());
        plat_clock_set_manual(true);
        graphics_init();
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        materials_clear();
        scene_recreate();
        plat_answer_clear();
        plat_question_clear();
        timer_table_clear();
        progress_state_reset();
        // The log is a file that outlives a test, so it is removed here; otherwise error_log()
        // would return lines of an earlier test.
        std::remove(error_log_path());
        document_openers.clear();
        qdl_document_openers.clear();
        document_openers_register();
        tables_reset();
        user_folder_make_known();
    }
    void TearDown() override {
        dirs_set_user_folder(0, nullptr);
        document_openers.clear();
        qdl_document_openers.clear();
        timer_table_clear();
        // The trees go first, while the material table still leads to them.
        materials_free_trees();
        materials_clear();
        texture_free_all();
        tables_reset();
        delete scene_root;
        // The global is cleared after the delete so that the next SetUp does not find a dangling
        // scene.
        scene_root = nullptr;
        preview_store_free(); // the line store's pages live on the provider
        swapper_destroy();
        graphics_end();
        plat_display_shutdown();
        plat_clock_set_manual(false);
    }

  public:
    // The cast is unchecked: it relies on the node code 'e' producing a PropLeaf. The result is a
    // raw pointer, meant to be handed on to add_material.
    static PropLeaf *leaf(int r, int g, int b) {
        auto *n = static_cast<PropLeaf *>(proptree_new_node('e'));
        n->surface.diffuse[0] = r, n->surface.diffuse[1] = g, n->surface.diffuse[2] = b;
        return n;
    }
    // A new material with the tree; its number.
    static int add_material(const char *name, PropNode *tree) {
        // The number is taken before the add because new materials go to the end: with 3 in the
        // table, the new one is 3.
        int m = materials_count();
        EXPECT_EQ(materials_add(1), 1);
        material_set_name(m, name);
        material_set_tree(m, tree);
        material_set_smooth_cos(m, 0.5);
        material_set_texture_scale(m, 1.0);
        return m;
    }
    // Appends without looking for an equal vertex, so the number returned is the last one, count -
    // 1.
    static int vertex(double x, double y, double z) {
        double p[3] = {x, y, z};
        scene_vertex_append(p);
        return scene_root->vertices.count - 1;
    }
    // The binder gets no manager and therefore uses the scene root's own.
    static void write(const std::string &path) { QdlSceneBinder(scene_root, nullptr).write(path.c_str()); }
    // The document reset of the program, and the tables it does not reset yet.
    static void reset() {
        preview_reset_for_document();
        tables_reset();
    }
    static std::string error_log() { return file_bytes(error_log_path()); }
};

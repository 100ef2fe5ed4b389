// The model import plugs through the real plug-in opener, as File > Open and the command line use
// them: the engine that plug_engine_setup builds loads the shipped plugs, and the opener of the
// file's type runs the import, then reports what failed and resets the document when nothing came.
#include <cmath>
#include <cstring>
#include <string>

#include "preview/preview_store.h"
#include "app/app.h"
#include "app/draw.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "materials/material.h"
#include "platform/answers.h"
#include "platform/display.h"
#include "render/camera.h"
#include "render/fog.h"
#include "scene/document_openers.h"
#include "scene/geometry.h"
#include "scene/import_host.h"
#include "scene/scene_document.h"
#include "tests/scene/plugins/plug_fixture.h"

namespace {

using namespace plugtest;

class ModelOpenerTest : public PlugTest {
  protected:
    void SetUp() override {
        PlugTest::SetUp();
        fs::create_directory_symlink(std::string(TESSARINE_SOURCE_DIR) + "/data", program / "data");
        dirs_init();
        dirs_folders.library_known = false;
        msg_load_language(1);
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        trig_tables_init();
        materials_clear();
        scene_recreate();
        light_table_reset();
        camera_table_reset();
        fog_reset(nullptr);
        for (const char *type : {"3ds", "dae", "dxf", "fbx", "glb", "obj", "ply", "stl"})
            link(shipped_path(std::string("modelimport-") + type + ".plg"),
                 std::string("modelimport-") + type + ".plg");
        ship_engine_modules();
        ASSERT_EQ(plug_engine_setup(), 1);
        ASSERT_TRUE(plat_display_init());
        graphics_init();
        document_openers.clear();
        document_openers_register();
    }
    void TearDown() override {
        document_openers.clear();
        graphics_end();
        plat_display_shutdown();
        delete scene_root;
        scene_root = nullptr;
        materials_free_trees();
        materials_clear();
        light_table_reset();
        camera_table_reset();
        preview_store_free(); // the line store's pages live on the provider
        swapper_destroy();
        PlugTest::TearDown();
    }
    static bool open(const std::string &path) {
        return opener_list_open_file(document_openers, path.c_str(), Quenor::CDocumentAction(1, 0), -1);
    }
    static std::string text_of(int n) {
        msg_format_error(n);
        return msg_buffer;
    }
    static std::string models(const std::string &name) {
        return std::string(TESSARINE_TEST_MODELS) + "/" + name;
    }
};

TEST_F(ModelOpenerTest, AMissingFileShowsTheOpenError) {
    EXPECT_FALSE(open((program / "nowhere" / "missing.obj").string()));
    std::string log = error_log();
    EXPECT_NE(log.find(text_of(101)), std::string::npos) << log;
    EXPECT_EQ(scene_root->faces.count, 0);
}

// A file assimp refuses shows the plug's text, then the document's "nothing to open" text, and
// the document is left empty; a file assimp mends imports what it could read.
TEST_F(ModelOpenerTest, BrokenFilesFailCleanlyOrImportWhatTheyHold) {
    for (const char *name : {"invalid/empty.obj", "invalid/malformed.obj"}) {
        SCOPED_TRACE(name);
        std::remove(error_log_path());
        EXPECT_FALSE(open(models(name)));
        std::string log = error_log();
        std::size_t plug_text = log.find("modelimport-obj.plg  assimp: ");
        std::size_t nothing = log.find(text_of(102));
        EXPECT_NE(plug_text, std::string::npos) << log;
        EXPECT_NE(nothing, std::string::npos) << log;
        EXPECT_LT(plug_text, nothing);
        EXPECT_EQ(scene_root->faces.count, 0);
        EXPECT_EQ(scene_root->vertices.count, 0);
    }
    for (const char *name : {"invalid/empty.3ds", "invalid/empty.ply"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(open(models(name)));
        EXPECT_EQ(scene_root->faces.count, 0);
    }
    EXPECT_TRUE(open(models("invalid/malformed2.obj")));
    EXPECT_EQ(scene_root->faces.count, 10);
}

TEST_F(ModelOpenerTest, TheRoomOpensAsADocumentBesideIt) {
    fs::create_directories(program / "models");
    for (const char *f : {"room.obj", "room.mtl", "floor.jpg"})
        fs::copy_file(std::string(TESSARINE_TEST_DATA) + "/models/room/" + f, program / "models" / f);
    EXPECT_TRUE(open((program / "models" / "room.obj").string()));
    EXPECT_EQ(scene_root->faces.count, 34);
    EXPECT_EQ(materials_count(), 4);
    EXPECT_EQ(std::string(dirs_folders.document.path), (program / "models").string() + "/");
    EXPECT_EQ(scene_root->read_only, 1);
}

// Opened, then saved as the proposed document beside the model: the document holds what came.
TEST_F(ModelOpenerTest, TheRoomSavesAsTheProposedDocument) {
    fs::create_directories(program / "models");
    for (const char *f : {"room.obj", "room.mtl", "floor.jpg"})
        fs::copy_file(std::string(TESSARINE_TEST_DATA) + "/models/room/" + f, program / "models" / f);
    ASSERT_TRUE(open((program / "models" / "room.obj").string()));
    std::string proposed = (program / "models" / "room.qdl").string();
    EXPECT_EQ(scene_root->path, proposed);
    plat_answer_push(scene_root->path); // the chooser's proposal, accepted
    ASSERT_TRUE(document_save(1));
    ASSERT_TRUE(fs::exists(proposed));
    std::string command = std::string(TESSARINE_BUILD_DIR) + "/tools/qdltool check " + proposed;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512] = "";
    std::string out;
    while (std::fgets(line, sizeof line, p))
        out += line;
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_NE(out.find(": ok, "), std::string::npos) << out;
    EXPECT_NE(out.find(" 34 faces, 4 materials"), std::string::npos) << out;
}

// Seen from in front of the file's +z side, the file's +x is on the right: the import mirrors only
// the one axis that going to left-handed axes needs. The room's wide part lies at file z 0..1.5
// and reaches x = 4 m; its narrow part, nearer this camera, ends at x = 2 m.
TEST_F(ModelOpenerTest, TheFilesRightStaysOnTheRight) {
    fs::create_directories(program / "models");
    for (const char *f : {"room.obj", "room.mtl", "floor.jpg"})
        fs::copy_file(std::string(TESSARINE_TEST_DATA) + "/models/room/" + f, program / "models" / f);
    ASSERT_TRUE(open((program / "models" / "room.obj").string()));
    const double eye[3] = {200, 125, -1000}, target[3] = {200, 125, -150}, up[3] = {0, 1, 0};
    double m[4][4];
    camera_frame_perspective(eye, target, up, 0, 1.0, std::tan(25 * M_PI / 180), &m[0][0]);
    // The image x of a scene point (x / z of the view point).
    auto image_x = [&](const double *p) {
        double v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = m[i][0] * p[0] + m[i][1] * p[1] + m[i][2] * p[2] + m[i][3];
        return v[0] / v[2];
    };
    EXPECT_GT(m[0][0], 0) << "s = up x f points to +x";
    // The corner of the file's (4, 0, 0) and that of its (0, 0, 0).
    double right = -1e9, left = 1e9;
    for (int i = 0; i < scene_root->vertices.count; ++i) {
        const double *p = ((const SceneVertex *)scene_vertex_at(i).address)->position;
        if (p[1] == 0 && p[2] == 0 && p[0] == 400)
            right = image_x(p);
        if (p[1] == 0 && p[2] == 0 && p[0] == 0)
            left = image_x(p);
    }
    EXPECT_GT(right, 0.0);
    EXPECT_LT(left, 0.0);
}

} // namespace

// The model import plugs through the real plug-in opener, as File > Open and the command line use
// them: the engine that plug_engine_setup builds loads the shipped plugs, and the opener of the
// file's type runs the import, then reports what failed and resets the document when nothing came.
// Also the model reader process under the plug: damaged models, a reader that crashes, writes a
// short stream or sleeps until Escape stops it, and the descriptors it is given.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "preview/preview_store.h"
#include "app/app.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/progress.h"
#include "app/shell_services.h"
#include "core/box.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "materials/material.h"
#include "platform/answers.h"
#include "platform/display.h"
#include "plugins/plug_abi.h"
#include "render/camera.h"
#include "render/fog.h"
#include "scene/document_openers.h"
#include "scene/geometry.h"
#include "scene/import_host.h"
#include "scene/plugins/plug_engine.h"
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
        link(shipped_path("modelread"), "modelread");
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
        std::size_t plug_text =
            log.find("modelimport-obj.plg  " + fs::path(name).filename().string() + ": assimp: ");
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

// ---- The reader process ------------------------------------------------------------------------

// What the host holds of the scene, to compare before and after an import that fails.
struct SceneRecords {
    int faces, vertices, materials, cameras, lights;
    Box3d bounds;
    bool operator==(const SceneRecords &o) const {
        return faces == o.faces && vertices == o.vertices && materials == o.materials &&
               cameras == o.cameras && lights == o.lights &&
               std::memcmp(&bounds, &o.bounds, sizeof bounds) == 0;
    }
};

class ModelReaderTest : public ModelOpenerTest {
  protected:
    static SceneRecords records() {
        return {scene_root->faces.count,
                scene_root->vertices.count,
                materials_count(),
                camera_table.count,
                light_count,
                scene_bounds};
    }
    // The import as the opener runs it, without the opener's reset of a failed open.
    static int32_t import(const std::string &path) {
        std::vector<char> p(path.begin(), path.end());
        p.push_back('\0');
        return plug_engine_script_fich_file_name(plug_engine_global(), p.data());
    }
    std::string write_model(const std::string &name, const std::string &content) {
        fs::create_directories(program / "models");
        std::string path = (program / "models" / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    void use_test_reader() {
        fs::remove(program / "Plug" / "modelread");
        link(TESSARINE_TEST_READER, "modelread");
    }
    // The room first, so that a failed import has a scene to leave alone.
    void import_room() {
        fs::create_directories(program / "models");
        for (const char *f : {"room.obj", "room.mtl", "floor.jpg"})
            fs::copy_file(std::string(TESSARINE_TEST_DATA) + "/models/room/" + f, program / "models" / f,
                          fs::copy_options::overwrite_existing);
        ASSERT_EQ(import((program / "models" / "room.obj").string()), 0);
        ASSERT_EQ(scene_root->faces.count, 34);
    }
    // Runs a failing import of path: the error names the model and the cause, in good time, the
    // scene keeps what it held, and no child process is left.
    void expect_failure(const std::string &path, const std::string &cause) {
        SCOPED_TRACE(path);
        SceneRecords before = records();
        std::remove(error_log_path());
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(import(path), -1);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 10.0);
        std::string log = error_log();
        std::string line = fs::path(path).filename().string() + ": " + cause;
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_TRUE(records() == before) << "the failed import changed the scene";
        errno = 0;
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child process is left";
        EXPECT_EQ(errno, ECHILD);
    }
};

// Damaged models made here, a few lines each: each fails with its cause within seconds.
TEST_F(ModelReaderTest, DamagedModelsFailAndLeaveTheSceneAsItWas) {
    import_room();
    const std::string rolled = read_file(std::string(TESSARINE_TEST_DATA) + "/models/rolled_camera.dae");
    std::string huge_array = rolled;
    huge_array.replace(huge_array.find("count=\"9\""), 9, "count=\"2147483648\"");
    const std::string ply_binary =
        "ply\nformat binary_little_endian 1.0\nelement vertex 1000\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1000\n"
        "property list uchar int vertex_indices\nend_header\n";
    const std::string shopping = "This is a shopping list, not a model.\nMilk\nBread\n";
    struct Case {
        const char *name;
        std::string content;
        const char *cause;
    };
    const Case cases[] = {
        {"huge_count.ply",
         "ply\nformat ascii 1.0\nelement vertex 4000000000\nproperty float x\nproperty float y\n"
         "property float z\nend_header\n0 0 0\n",
         "out of memory"},
        {"cut_short.ply", ply_binary + std::string(50, '\0'), "assimp: "},
        {"huge_array.dae", huge_array, "assimp: "},
        {"huge_index.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 1099511627776\n", "assimp: "},
        {"empty.dae", "", "assimp: "},
        {"empty.stl", "", "assimp: "},
        {"shopping.3ds", shopping, "assimp: "},
        {"shopping.fbx", shopping, "assimp: "},
        {"shopping.glb", shopping, "assimp: "},
    };
    for (const Case &c : cases)
        expect_failure(write_model(c.name, c.content), c.cause);
}

// A changed byte in the binary PLY cube of the assimp-testmodels package (a face's corner count,
// byte 187) makes assimp 5.2 die by SIGSEGV: the program sees the reader crash.
TEST_F(ModelReaderTest, AModelOnWhichAssimpCrashesFailsCleanly) {
    std::string cube = read_file(models("PLY/cube_binary.ply"));
    if (cube.size() != 447)
        GTEST_SKIP() << "assimp-testmodels' PLY/cube_binary.ply is not installed";
    import_room();
    cube[187] = '0';
    expect_failure(write_model("cube_changed.ply", cube), "crashed (signal 11)");
}

// Readers that crash or write a stream that stops short: the same clean failure.
TEST_F(ModelReaderTest, AReaderThatCrashesOrWritesAShortStreamFailsCleanly) {
    import_room();
    use_test_reader();
    expect_failure(write_model("crash.obj", "crash\n"), "crashed (signal 11)");
    expect_failure(write_model("short.obj", "short\n"), "damaged stream");
}

// The host's command entry, with Escape pressed once the read's progress window is up.
plug_command_entry_fn host_entry = nullptr;
int escape_presses = 0;
int32_t entry_pressing_escape(void *record, uint32_t code) {
    if (code == PLUG_FOURCC('w', 'a', 'i', 't') && progress_window() && escape_presses == 0) {
        ++escape_presses;
        plat_inject_key(SDLK_ESCAPE, 0, true);
        plat_inject_key(SDLK_ESCAPE, 0, false);
    }
    return host_entry(record, code);
}

// A reader that sleeps is ended by Escape in the progress window the read opens.
TEST_F(ModelReaderTest, EscapeInTheProgressWindowStopsASlowReader) {
    ASSERT_EQ(itf_load(0), 1);
    import_room();
    use_test_reader();
    quenor_callback *cb = plug_engine_global()->callback;
    host_entry = cb->command_entry;
    escape_presses = 0;
    cb->command_entry = entry_pressing_escape;
    expect_failure(write_model("slow.obj", "sleep\n"), "stopped");
    cb->command_entry = host_entry;
    EXPECT_EQ(escape_presses, 1);
    EXPECT_EQ(progress_state().title_message, 920) << "the window said the model is being read";
    EXPECT_FALSE(progress_window()) << "and closed with the import";
}

// The reader holds its pipe and /dev/null only, even beside a descriptor the program left open
// to its children.
TEST_F(ModelReaderTest, TheReaderGetsOnlyItsPipeAndDevNull) {
    use_test_reader();
    std::string listing = (program / "fds.txt").string();
    int inherited = ::open(TESSARINE_TEST_READER, O_RDONLY); // no close-on-exec
    ASSERT_GE(inherited, 0);
    EXPECT_EQ(import(write_model("fds.obj", "fds " + listing + "\n")), -1);
    ::close(inherited);
    std::ifstream in(listing);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_EQ(lines.size(), 3u) << read_file(listing);
    EXPECT_EQ(lines[0], "0 /dev/null");
    EXPECT_EQ(lines[1].rfind("1 pipe:", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "2 /dev/null");
}

} // namespace

// An import through the real plug-in interface: the sender plug, loaded by the engine that
// plug_engine_setup builds on the import host's call-back, sends records from plug_abi.h while
// Shift is held; during its run the document is busy, Ctrl+O is disabled and a nested import is
// refused, and afterwards the enabled commands are those of before.
#include <SDL2/SDL.h>

#include <cstring>

#include "preview/preview_store.h"
#include "app/app.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/shell_services.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "editors/cameras.h"
#include "editors/light_table.h"
#include "materials/material.h"
#include "materials/proptree.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "platform/qdl/qdl.h"
#include "render/fog.h"
#include "scene/document_openers.h"
#include "scene/import_host.h"
#include "scene/scene_document.h"
#include "tests/scene/plugins/plug_fixture.h"

namespace {

using namespace plugtest;

// Runs test functions inside a loaded plug, so that records travel the same way as those of any
// plug: engine, plug, call-back, host tables. A test installs a function and a context in the
// plug, then starts the import through the script hook or the document opener, and the plug calls
// the function with the host's call-back. What can be seen only during the run is kept in RunSeen
// and checked afterwards. The fixture needs the plug linked into place before the engine is set
// up, and a display for the key events.
typedef int32_t (*senderplug_run_fn)(quenor_callback *callback, void *context);
// The plug exports a function of this type under the name senderplug_install; it takes the
// function to run and the context to pass to it.
typedef void (*senderplug_install_fn)(senderplug_run_fn fn, void *context);

// What the plug's run saw from inside plug_command's world.
struct RunSeen {
    // The starting values differ from what the test expects, so a run that never took place fails
    // the checks.
    int axis_mode = -1;
    bool open_refused = false;
    long beeps = 0;
    int ctrl_o_enabled = -1;
    int32_t nested_begin = -1;
    int materials = -1;
};

class ImportSenderTest : public PlugTest {
  protected:
    void SetUp() override {
        PlugTest::SetUp();
        // The program folder is a temporary one, so the source tree's data folder is linked into
        // it before the folders and messages are set up.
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
        // The engine finds its plugs when it is set up, so the link has to exist before
        // plug_engine_setup.
        link(fixture_path("senderplug.plg"), "senderplug.plg");
        ship_engine_modules();
        ASSERT_EQ(plug_engine_setup(), 1);
        ASSERT_TRUE(plat_display_init());
    }
    void TearDown() override {
        plat_display_shutdown();
        delete scene_root;
        scene_root = nullptr;
        // The trees are reached through the material table, so they are freed before the table is
        // cleared.
        materials_free_trees();
        materials_clear();
        light_table_reset();
        camera_table_reset();
        preview_store_free(); // the line store's pages live on the provider
        swapper_destroy();
        PlugTest::TearDown();
    }
    // Empties the event queue. An injected key is only an event until it is handled, so this
    // follows each injection.
    static void take_events() {
        PlatEvent e;
        while (plat_next_event(&e))
            plat_default_handling(e);
    }
    // Looks for the first loaded module that exports the install function; the list ends at the
    // first null. FAIL leaves only this helper, not the test that called it, so a test goes on
    // after a failed install.
    void install(senderplug_run_fn fn, void *context) {
        quenor_plug *plug = nullptr;
        for (uint32_t i = 0; (plug = plug_at(i)) != nullptr; ++i) {
            auto f = reinterpret_cast<senderplug_install_fn>(
                plat_module_symbol(plug->ops->get_module(plug), "senderplug_install"));
            if (f) {
                f(fn, context);
                return;
            }
        }
        FAIL() << "the sender plug is not loaded";
    }
    // Gives 0 when the plug has no outcome, so a caller must check the value before using it as a
    // hook.
    int32_t hook() {
        const PlugOutcome *o = outcome_of("senderplug.plg");
        return o ? o->install_value : 0;
    }
};

// Runs inside the plug while the import is open. It sends one material, one camera and one light,
// then tries what a running import must refuse. The results are stored, not asserted, because
// ASSERT macros cannot be used in a function that returns a value. Note that command_entry takes
// the record first and the command second.
int32_t send_scene(quenor_callback *cb, void *context) {
    auto *seen = static_cast<RunSeen *>(context);
    plug_surface_record s{};
    s.diffuse[0] = 200;
    s.refraction_index = 1;
    cb->command_entry(&s, PLUG_CMD_SURFACE);
    plug_camera_record c{};
    c.fov = 45;
    c.eye[0] = 100, c.eye[1] = 200, c.eye[2] = 300;
    std::strcpy(c.name, "sent");
    cb->command_entry(&c, PLUG_CMD_CAMERA);
    plug_light_record l{};
    l.kind = 2;
    l.colour[0] = l.colour[1] = l.colour[2] = 255;
    l.position[2] = 500;
    l.half_cone = 40;
    l.shown_fraction = 1;
    std::strcpy(l.name, "spot");
    cb->command_entry(&l, PLUG_CMD_LIGHT);

    seen->axis_mode = import_state.axis_mode;
    long beeps = plat_beep_count();
    seen->open_refused =
        !opener_list_open_file(document_openers, "/tmp/other.snd", Quenor::CDocumentAction(1, 0), 0);
    seen->beeps = plat_beep_count() - beeps;
    seen->ctrl_o_enabled = cmd_is_enabled(1);
    // The second begin comes after the material was sent, so the count read next shows whether it
    // cleared anything.
    seen->nested_begin = cb->begin_import();
    seen->materials = materials_count();
    return PLUG_OK;
}

TEST_F(ImportSenderTest, AnImportThroughThePlugInterfaceFillsTheTables) {
    // Shift must be down before the hook runs, and is released right after it, since the key state
    // would otherwise last into later checks.
    plat_inject_key(SDLK_LSHIFT, PLAT_MOD_SHIFT, true);
    take_events();
    ASSERT_EQ(plat_modifiers() & PLAT_MOD_SHIFT, PLAT_MOD_SHIFT);

    std::vector<int> enabled_before;
    // A picture of commands 1 to 999 before the import. The import disables some of them, and the
    // same list taken afterwards must match entry by entry.
    for (int c = 1; c < 1000; ++c)
        enabled_before.push_back(cmd_is_enabled(c));
    // The plug keeps only a pointer to this local, so the run has to happen before the test
    // returns.
    RunSeen seen;
    install(send_scene, &seen);
    std::string path = (program / "box.snd").string();
    // The hook takes a writable, zero-ended buffer, so the path is copied and its ending zero
    // added by hand.
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    ASSERT_NE(hook(), 0);
    EXPECT_EQ(plg_script_fich_hook(hook(), buffer.data()), PLUG_OK);
    plat_inject_key(SDLK_LSHIFT, 0, false);
    take_events();

    EXPECT_EQ(seen.axis_mode, 2);
    EXPECT_TRUE(seen.open_refused);
    EXPECT_EQ(seen.beeps, 1);
    EXPECT_EQ(seen.ctrl_o_enabled, 0);
    EXPECT_EQ(seen.nested_begin, PLUG_ERR_BUSY);
    EXPECT_EQ(seen.materials, 1); // the nested begin touched nothing

    ASSERT_EQ(materials_count(), 1);
    EXPECT_EQ(static_cast<PropLeaf *>(material_tree(0))->surface.diffuse[0], 200);
    ASSERT_EQ(camera_table.count, 1);
    EXPECT_EQ(camera_table.records[0].fov, 45);
    // The eye (100, 200, 300) arrives as (100, 300, 200), and the light's 500 moves from the third
    // place to the second.
    EXPECT_EQ(camera_table.records[0].eye[1], 300);
    EXPECT_EQ(camera_table.records[0].eye[2], 200);
    ASSERT_EQ(light_count, 2); // the plug's spot and the sun
    EXPECT_EQ(LightTable[0].kind, light_kind_spot);
    EXPECT_EQ(LightTable[0].position[1], 500);
    EXPECT_EQ(LightTable[1].kind, light_kind_sun);
    EXPECT_EQ(import_state.running, 0);
    EXPECT_EQ(document_busy, 0);
    std::vector<int> enabled_after;
    for (int c = 1; c < 1000; ++c)
        enabled_after.push_back(cmd_is_enabled(c));
    EXPECT_EQ(enabled_after, enabled_before);
}

TEST_F(ImportSenderTest, ALanguageChangeReachesThePlugAsItsCountry) {
    typedef int32_t (*country_fn)(void);
    country_fn country = nullptr;
    // Goes through all the plugs and keeps the first match; the plug declared in the condition
    // ends the loop when it is null.
    for (uint32_t i = 0; quenor_plug *plug = plug_at(i); ++i)
        if (!country)
            country = reinterpret_cast<country_fn>(
                plat_module_symbol(plug->ops->get_module(plug), "senderplug_country"));
    ASSERT_NE(country, nullptr);
    // Expects the country, not the language: the table's defaults give 1 for language 0 and 0 for
    // language 1, so a language passed on untranslated would fail both checks.
    plug_set_language(0);
    EXPECT_EQ(country(), 1);
    plug_set_language(1);
    EXPECT_EQ(country(), 0);
}

// Three edges of 100 along the axes describe a cube. The command's answer becomes the result of
// the run, so a refused box would be reported as a failed import.
int32_t send_box(quenor_callback *cb, void *) {
    plug_box_record b{};
    b.a[0] = 100, b.b[1] = 100, b.c[2] = 100;
    return cb->command_entry(&b, PLUG_CMD_BOX);
}

TEST_F(ImportSenderTest, ThePlugInOpenerImportsAFileAsAReadOnlyDocument) {
    graphics_init();
    // The list is global, so it is emptied and then filled again with the plugs of this fixture
    // already loaded.
    document_openers.clear();
    document_openers_register();
    install(send_box, nullptr);
    fs::create_directories(program / "models");
    std::string path = (program / "models" / "box.snd").string();
    // The stream closes at the end of the statement, so the file is complete before the opener
    // looks for it.
    std::ofstream(path) << "box\n";
    EXPECT_TRUE(opener_list_open_file(document_openers, path.c_str(), Quenor::CDocumentAction(1, 0), -1));
    // One box record becomes a whole mesh: 8 corners, and 6 sides of two triangles each, which
    // makes 12 faces.
    EXPECT_EQ(scene_root->vertices.count, 8);
    EXPECT_EQ(scene_root->faces.count, 12);
    // The document takes the imported file's folder and name but the program's own extension, so
    // its path no longer names the .snd file that was read.
    const char *native = QnQdl::CQdlMgr::getFileTypeList()[0]->getExtension();
    EXPECT_EQ(scene_root->path, (program / "models" / "box").string() + native);
    EXPECT_EQ(scene_root->read_only, 1);
    EXPECT_EQ(std::string(dirs_folders.document.path), (program / "models").string() + "/");
    document_openers.clear();
    graphics_end();
}

} // namespace

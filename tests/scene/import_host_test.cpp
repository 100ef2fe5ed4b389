// The import host's command entry: languages, the environment, camera and light records, the
// material number of 'crsh', 'err ', 'shan', commands outside an import, nested imports and the
// end-of-import steps, run through plug_import_begin, plug_command and plug_import_end.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/fastmath.h"
#include "platform/message_box.h"
#include "render/backdrop.h"
#include "render/camera.h"
#include "render/rayscene.h"
#include "render/shade.h"
#include "scene/document_openers.h"
#include "scene/import_materials.h"
#include "tests/scene/import_fixture.h"

namespace {

namespace fs = std::filesystem;

// Feeds hand-built plug records to the host's command entry and reads the result straight from the
// global tables: camera_table, LightTable, the materials and import_state. The builders return
// usable, zero-filled records, and a test bends only the fields it is about. Records count only
// between plug_import_begin and plug_import_end, and the end step may add lights, a camera and the
// octree, so checks on what a record alone produced stand before it. Positions come back with
// their second and third components exchanged, which is why the indices look crossed.
plug_camera_record camera_rec(double fov, double roll = 0) {
    plug_camera_record c{};
    c.fov = fov;
    c.roll = roll;
    c.eye[0] = 1, c.eye[1] = 2, c.eye[2] = 3;
    c.target[0] = 4, c.target[1] = 5, c.target[2] = 6;
    std::strcpy(c.name, "cam");
    return c;
}

// Position and target use six different numbers, so an exchanged or misplaced component shows at
// once: (1, 2, 3) must arrive as (1, 3, 2). The cone of 30 and the spot fraction of 0.25 differ
// from the 20 and 0.5 that a parallel light ends up with.
plug_light_record light_rec(int kind) {
    plug_light_record l{};
    l.kind = (uint8_t)kind;
    std::strcpy(l.name, "lamp");
    l.colour[0] = 10, l.colour[1] = 20, l.colour[2] = 30;
    l.position[0] = 1, l.position[1] = 2, l.position[2] = 3;
    l.target[0] = 4, l.target[1] = 5, l.target[2] = 6;
    l.half_cone = 30;
    l.spot_fraction = 0.25;
    l.shown_fraction = 1;
    l.shadows = 1;
    return l;
}

// The braces zero every field not set here, so the host reads zeros there and not leftover stack
// contents.
plug_surface_record grey_surface() {
    plug_surface_record s{};
    s.diffuse[0] = s.diffuse[1] = s.diffuse[2] = 128;
    s.spec_exponent = 6;
    s.refraction_index = 1;
    s.sixth_exponent = 1;
    return s;
}

using ImportHostTest = ImportTest;

TEST_F(ImportHostTest, LanguageTableReadsLanguesPlgOverTheDefaults) {
    // The index is the language and the value its country: language 0 gives 1, language 1 gives 0,
    // language 3 gives 10.
    const int defaults[20] = {1, 0, 3, 10, 2, 4, 6, 9, 8, 7, 5, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    plug_country_table_load(); // the shipped file
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(plug_country_of_language(i), defaults[i]) << i;
    // Language 20 is the first one past the table, and must give English instead of reading beyond
    // the end.
    EXPECT_EQ(plug_country_of_language(20), PLUG_COUNTRY_ENGLISH);

    fs::path program = fs::temp_directory_path() / "import-langues";
    fs::create_directories(program / "data");
    // The first text sets languages 0 and 1 only, so 19 keeps its default. The last holds 25
    // numbers from 30 to 54 for 20 places: language 19 takes 30 + 19 = 49 and the five left over
    // are dropped.
    struct Case {
        const char *text; // null: no file
        int expected[3];  // languages 0, 1 and 19
    } cases[] = {
        {"# map\n5 1\n", {5, 1, 19}},
        {nullptr, {1, 0, 19}},
        {"30 31 32 33 34 35 36 37 38 39 40 41 42 43 44 45 46 47 48 49 50 51 52 53 54", {30, 31, 49}},
    };
    for (const Case &c : cases) {
        // Without this the case that has no file would still find the text of the case before it.
        fs::remove(program / "data" / "langues.plg");
        // The temporary stream is closed at the end of its statement, so the text is on disk
        // before the table is loaded below.
        if (c.text)
            std::ofstream(program / "data" / "langues.plg") << c.text;
        // The new folder has to be in force before the load; the same steps after the loop lead
        // back to the build folder.
        plat_set_program_folder(program.string());
        dirs_init();
        dirs_folders.library_known = false;
        plug_country_table_load();
        EXPECT_EQ(plug_country_of_language(0), c.expected[0]) << (c.text ? c.text : "none");
        EXPECT_EQ(plug_country_of_language(1), c.expected[1]);
        EXPECT_EQ(plug_country_of_language(19), c.expected[2]);
    }
    // The country table outlives the test and now holds 30 to 49. Loading it again from the build
    // folder keeps those numbers out of later tests.
    fs::remove_all(program);
    plat_set_program_folder(TESSARINE_BUILD_DIR);
    dirs_init();
    dirs_folders.library_known = false;
    plug_country_table_load();
}

TEST_F(ImportHostTest, CameraRecordsAreClampedExchangedAndMadeCurrent) {
    ASSERT_EQ(plug_import_begin(), 0);
    // A field of view is held to 1..179, so 0.5 becomes 1 and 200 becomes 179, while NaN cannot be
    // clamped and the record is dropped. A roll of 90 is taken as degrees and stored as 90 * pi /
    // 180 = 1.5707963, but 1.5 is kept as it is, in radians.
    struct Case {
        double fov, roll;
        bool stored;
        double fov_kept, roll_kept;
    } cases[] = {
        {0.5, 0, true, 1, 0},          {200, 0, true, 179, 0},   {NAN, 0, false, 0, 0},
        {50, 90, true, 50, 1.5707963}, {50, 1.5, true, 50, 1.5},
    };
    for (const Case &c : cases) {
        int before = camera_table.count;
        plug_camera_record r = camera_rec(c.fov, c.roll);
        // The answer is 0 for the dropped record too, so only the table's count tells whether it
        // was stored.
        EXPECT_EQ(send(PLUG_CMD_CAMERA, &r), 0);
        ASSERT_EQ(camera_table.count, before + (c.stored ? 1 : 0)) << c.fov;
        // A dropped record leaves nothing at index before, so the checks below would read past the
        // stored cameras.
        if (!c.stored)
            continue;
        const CameraRecord &k = camera_table.records[before];
        EXPECT_DOUBLE_EQ(k.fov, c.fov_kept);
        EXPECT_NEAR(k.roll, c.roll_kept, 1e-7);
        // The eye (1, 2, 3) is stored as (1, 3, 2) and the target (4, 5, 6) as (4, 6, 5).
        EXPECT_EQ(k.eye[1], 3);
        EXPECT_EQ(k.eye[2], 2);
        EXPECT_EQ(k.target[1], 6);
        EXPECT_EQ(k.target[2], 5);
        // camera_rec sets no up vector, so this 1 is the host's own.
        EXPECT_EQ(k.up[1], 1);
        EXPECT_EQ(k.flags & 2u, 2u);
        // The newest camera becomes the current one, by pointer and by index, and its values are
        // also copied to the working camera checked below.
        EXPECT_EQ(camera_table.current, &k);
        EXPECT_EQ(camera_table.current_index, before);
        EXPECT_EQ(camera.eye[1], 3);
        EXPECT_EQ(camera.target[2], 5);
        EXPECT_DOUBLE_EQ(camera.field_of_view, c.fov_kept);
    }
    // Only the NaN record counts as a refusal; a clamped value does not.
    EXPECT_EQ(import_state.refusals, 1);
    // Each valid record adds exactly one camera, which is what brings this loop to its end.
    while (camera_table.count < camera_table_size) {
        plug_camera_record r = camera_rec(50);
        send(PLUG_CMD_CAMERA, &r);
    }
    plug_camera_record r = camera_rec(50);
    send(PLUG_CMD_CAMERA, &r); // the 256th
    // With the table full, one more record is dropped and the count stays at the limit.
    EXPECT_EQ(camera_table.count, camera_table_size);
    plug_import_end();
}

TEST_F(ImportHostTest, LightRecordsFollowTheirKindRules) {
    ASSERT_EQ(plug_import_begin(), 0);
    // The kind numbers of the record are not those of the table: 7 becomes parallel here, and 2
    // becomes a spot in a later test.
    plug_light_record parallel = light_rec(7);
    plug_light_record spot = light_rec(2);
    spot.half_cone = 185;
    plug_light_record omni = light_rec(1);
    plug_light_record grey = light_rec(2);
    // Three equal channels make the light grey. Together with cone[1] and the shown fraction of 0
    // this record must yield the grey and fade flags and shadow mode 0, although its shadows field
    // is still 1.
    grey.colour[0] = grey.colour[1] = grey.colour[2] = 90;
    grey.cone[1] = 0.5;
    grey.shown_fraction = 0;
    for (const plug_light_record *r : {&parallel, &spot, &omni, &grey})
        EXPECT_EQ(send(PLUG_CMD_LIGHT, r), 0);
    ASSERT_EQ(light_count, 4);
    EXPECT_EQ(LightTable[0].kind, light_kind_parallel);
    // A parallel light gets a fixed 20 and 0.5 in place of the 30 and 0.25 that were sent.
    EXPECT_EQ(LightTable[0].half_angle, 20.0);
    EXPECT_EQ(LightTable[0].edge_softness, 0.5);
    EXPECT_EQ(LightTable[0].position[1], 3);
    EXPECT_EQ(LightTable[0].target[1], 6);
    // A half cone of 185 is cut to just under 180 degrees. The cosine must come from the clamped
    // angle, and from fast_cos, since an exact cosine could differ in the last digits.
    EXPECT_DOUBLE_EQ(LightTable[1].half_angle, 179.999);
    EXPECT_DOUBLE_EQ(LightTable[1].cos_half_angle, fast_cos(179.999 * 0.017453293));
    EXPECT_EQ(LightTable[1].edge_softness, 0.25);
    // An omni light has no direction, so the target (4, 5, 6) that was sent is replaced by zeros.
    EXPECT_EQ(LightTable[2].target[0], 0);
    EXPECT_EQ(LightTable[2].target[1], 0);
    EXPECT_EQ(LightTable[2].target[2], 0);
    EXPECT_EQ(LightTable[3].flags, LIGHT_ON | LIGHT_GREY | LIGHT_FADE);
    EXPECT_EQ(LightTable[3].shadow_mode, 0);
    EXPECT_EQ(LightTable[1].shadow_mode, 1);
    // No power command was sent, so all four kinds carry the host's starting power and shadow
    // bias.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(LightTable[i].power, 0.875);
        EXPECT_EQ(LightTable[i].shadow_buffer.bias, 0.3);
    }
    while (light_count < light_table_size)
        send(PLUG_CMD_LIGHT, &omni);
    send(PLUG_CMD_LIGHT, &omni); // the 130th
    EXPECT_EQ(light_count, light_table_size);
    plug_import_end();
}

TEST_F(ImportHostTest, EnvironmentRecordsAreClampedAndStored) {
    ASSERT_EQ(plug_import_begin(), 0);
    // The channels are held to 0..255: 300 becomes 255, -5 becomes 0 and 37 passes unchanged.
    plug_ambient_record ambient = {{300, -5, 37}};
    send(PLUG_CMD_AMBIENT, &ambient);
    EXPECT_EQ(ambient_colour[0], 255);
    EXPECT_EQ(ambient_colour[1], 0);
    EXPECT_EQ(ambient_colour[2], 37);

    plug_atmosphere_record fog{};
    fog.on = 1;
    // Densities are scaled by 255, cut to whole numbers and limited: 0.5 gives 127.5 and so 127,
    // while 2.0 would give 510 and stops at 255.
    fog.density_up = 0.5, fog.density_level = 2.0, fog.density_down = 0;
    fog.near_distance = 10, fog.far_distance = 100;
    send(PLUG_CMD_ATMOSPHERE, &fog);
    EXPECT_EQ(fog_params()->density_up, 127);
    EXPECT_EQ(fog_params()->density_level, 255);
    EXPECT_EQ(fog_params()->density_down, 0);
    // The test sets no turbulence field, so the host turns this on by itself.
    EXPECT_EQ(fog_params()->turbulence_on, 1);
    EXPECT_EQ(fog_params()->enabled, 1);

    plug_background_record bk{};
    bk.vector[0] = 1, bk.vector[1] = 2, bk.vector[2] = 3;
    send(PLUG_CMD_BACKGROUND, &bk);
    EXPECT_EQ(backdrop_settings.gradient_axis[1], 3);
    EXPECT_EQ(backdrop_settings.gradient_axis[2], 2);
    plug_background_record open{};
    // The path is filled to its last byte and has no ending zero. The whole record must be
    // refused, so the 9 below never reaches the gradient axis, which keeps the 1 of the record
    // before.
    std::memset(open.path, 'a', sizeof open.path);
    open.vector[0] = 9;
    send(PLUG_CMD_BACKGROUND, &open);
    EXPECT_EQ(backdrop_settings.gradient_axis[0], 1);
    EXPECT_EQ(import_state.refusals, 1);

    plug_light_power_record power = {2.5};
    // A power needs a light to act on: with none in the table the command answers 9, and once a
    // light has been sent the same record answers 0 and replaces the starting power.
    EXPECT_EQ(send(PLUG_CMD_LIGHT_POWER, &power), 9);
    plug_light_record l = light_rec(1);
    send(PLUG_CMD_LIGHT, &l);
    EXPECT_EQ(send(PLUG_CMD_LIGHT_POWER, &power), 0);
    EXPECT_EQ(LightTable[0].power, 2.5);

    // The last two fields are the ray depths, held to 0..6: a thousand million becomes 6 and -3
    // becomes 0.
    plug_render_switches_record sw = {1, 1, 0, 0, 1000000000, -3};
    send(PLUG_CMD_RENDER_SWITCHES, &sw);
    EXPECT_EQ(render_reflect_limit, 6);
    EXPECT_EQ(render_refract_limit, 0);
    EXPECT_EQ(render_switch_transparency, 1);
    EXPECT_EQ(render_switch_shadows, 0);
    // The render settings are globals that the import changed, so they are put back by hand before
    // the next test can meet them.
    render_set_ray_depths(1, 6);
    render_switch_transparency = render_switch_ray_tracing = 0;

    std::uint8_t zzzz[8] = {};
    int lights = light_count;
    // An unknown command is not an error: it answers 0 and changes no light.
    EXPECT_EQ(send(PLUG_FOURCC('z', 'z', 'z', 'z'), zzzz), 0);
    EXPECT_EQ(light_count, lights);
    EXPECT_EQ(import_state.command_seen, 1);
    plug_import_end();
}

TEST_F(ImportHostTest, CurrentMaterialNumbersStayInTheImport) {
    plug_surface_record s = grey_surface();
    // This first import leaves two materials behind, so in the second one the plug's numbers and
    // the table's indices no longer agree.
    ASSERT_EQ(plug_import_begin(), 0);
    send(PLUG_CMD_SURFACE, &s);
    send(PLUG_CMD_SURFACE, &s);
    plug_import_end();
    ASSERT_EQ(materials_count(), 2);

    ASSERT_EQ(plug_import_begin(), 0);
    for (int i = 0; i < 3; ++i)
        send(PLUG_CMD_SURFACE, &s);
    // The base is the material count when the import began. The three new materials sit at indices
    // 2 to 4, and the plug knows them as 0 to 2.
    EXPECT_EQ(import_state.base_materials, 2u);
    // Number 1 maps to 2 + 1 = 3. Number 3 is the first one out of range and falls back to the
    // import's first material, 2, as do the others. The order matters: the reported mark stays set
    // once raised, so the good number must come first.
    struct Case {
        uint32_t n;
        int material;
        int shown;
    } cases[] = {{1, 3, 0}, {3, 2, 1}, {0xFFFF, 2, 1}, {7, 2, 1}};
    for (const Case &c : cases) {
        // An empty log for each case shows which number wrote the line; with one shared log, the
        // line for 3 would still be there later on.
        std::remove(error_log_path());
        plug_current_material_record r = c.n;
        send(PLUG_CMD_CURRENT_MATERIAL, &r);
        EXPECT_EQ(import_material_of(import_state.current_material), c.material) << c.n;
        EXPECT_EQ(import_state.bad_material_reported, c.shown) << c.n;
        bool logged = log_text().find(msg_format_error(23, (int)c.n)) != std::string::npos;
        EXPECT_EQ(logged, c.n == 3) << c.n; // once per import
    }
    plug_import_end();
}

TEST_F(ImportHostTest, ErrorNumbersShowTheirGeneralTexts) {
    ASSERT_EQ(plug_import_begin(), 0);
    struct Case {
        intptr_t e;
        int text;
    } cases[] = {{1, 101}, {2, 101}, {3, 102}, {8, 107}, {13, 107}, {12, 111}};
    // The number itself travels in the pointer argument; there is no record behind it.
    for (const Case &c : cases) {
        send(PLUG_CMD_ERROR, (void *)c.e);
        EXPECT_STREQ(msg_buffer, msg_text(c.text)) << c.e;
        // Two empty strings would also compare equal above, so the text must be shown to exist.
        EXPECT_NE(msg_buffer[0], '\0');
    }
    // A marker text proves that a number without a text leaves the buffer alone.
    std::strcpy(msg_buffer, "as it was");
    send(PLUG_CMD_ERROR, (void *)(intptr_t)99);
    EXPECT_STREQ(msg_buffer, "as it was");
    plug_import_end();
}

TEST_F(ImportHostTest, RenameKeepsAWholeCharacterPrefix) {
    plug_surface_record s = grey_surface();
    ASSERT_EQ(plug_import_begin(), 0);
    send(PLUG_CMD_SURFACE, &s);
    send(PLUG_CMD_SURFACE, &s);
    // The record is a 4-byte material number followed by the name. The 41 bytes hold 40 of text
    // and the ending zero, which the initialiser supplies.
    alignas(4) unsigned char rec[4 + 41] = {};
    int32_t n = 1;
    std::memcpy(rec, &n, 4);
    std::string name;
    // Each character takes two bytes, so a cut at an odd length would split one.
    for (int i = 0; i < 20; ++i)
        name += "\xC3\xA9"; // 40 bytes
    std::memcpy(rec + 4, name.data(), 40);
    send(PLUG_CMD_RENAME_MATERIAL, rec);
    std::string kept = material_name(1);
    // At most 31 bytes fit, and the 31st would be half a character. With the even length and the
    // lower limit below, the result must be exactly 30 bytes, or 15 characters.
    EXPECT_LE(kept.size(), 31u);
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(kept, name.substr(0, kept.size()));
    EXPECT_GE(kept.size(), 30u);
    plug_import_end();
}

TEST_F(ImportHostTest, CommandsOutsideAnImportAreIgnoredAndLogged) {
    // The mark may still be set from an earlier import, so it is cleared to show that the ignored
    // command does not raise it.
    import_state.command_seen = 0;
    plug_light_record l = light_rec(1);
    EXPECT_EQ(send(PLUG_CMD_LIGHT, &l), 0);
    EXPECT_EQ(light_count, 0);
    EXPECT_EQ(log_lines(), 1);
    EXPECT_EQ(import_state.command_seen, 0);
}

TEST_F(ImportHostTest, NestedImportsAndDocumentOpensAreRefusedWhileOneRuns) {
    ASSERT_EQ(plug_import_begin(), 0);
    plug_surface_record s = grey_surface();
    send(PLUG_CMD_SURFACE, &s);
    // The beep counter is never reset here, so the refusal is measured as a difference.
    long beeps = plat_beep_count();
    EXPECT_FALSE(opener_list_open_file(document_openers, "/tmp/x.qdl", Quenor::CDocumentAction(1, 0), 0));
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    // The refused begin must leave the running import as it was, with its one material still in
    // the table. It takes no share in the import either: the single end below frees the document.
    EXPECT_EQ(plug_import_begin(), PLUG_ERR_BUSY);
    EXPECT_EQ(import_state.running, 1);
    EXPECT_EQ(materials_count(), 1);
    plug_import_end();
    EXPECT_EQ(document_busy, 0);
}

TEST_F(ImportHostTest, EndOfImportAddsTheDefaultsAndTheOctree) {
    // Nothing sent: only the sun.
    ASSERT_EQ(plug_import_begin(), 0);
    plug_import_end();
    EXPECT_EQ(light_count, 1);
    EXPECT_EQ(LightTable[0].kind, light_kind_sun);
    EXPECT_EQ(camera_table.count, 0);
    // Takes out the sun of the first half, so that the default light of the second is found at
    // index 0.
    light_table_reset();

    // One material and one face: the default light and camera, then the octree.
    ASSERT_EQ(plug_import_begin(), 0);
    plug_surface_record s = grey_surface();
    send(PLUG_CMD_SURFACE, &s);
    // The face's box is 10 by 20 by 40 with its centre at (5, 10, 20). The default light and
    // camera stand at the centre plus the full size, (15, 30, 60), and look at the centre.
    vertex(0, 0, 0), vertex(10, 0, 0), vertex(0, 20, 40);
    ASSERT_NE(scene_add_triangle(0, 0, 1, 2, false), (PagedRef)-1);
    plug_import_end();
    // The default light comes first and the sun after it.
    ASSERT_EQ(light_count, 2);
    const LightRecord &l = LightTable[0];
    EXPECT_EQ(l.kind, light_kind_omni);
    EXPECT_EQ(l.red, 200);
    EXPECT_EQ(l.flags, 0x0Cu);
    EXPECT_EQ(l.power, 0.875);
    EXPECT_DOUBLE_EQ(l.position[0], 15);
    EXPECT_DOUBLE_EQ(l.position[1], 30);
    EXPECT_DOUBLE_EQ(l.position[2], 60);
    EXPECT_DOUBLE_EQ(l.target[2], 20);
    EXPECT_STREQ(l.name, msg_format(240, 1));
    ASSERT_EQ(camera_table.count, 1);
    // The default camera shares the light's position and target.
    const CameraRecord &c = camera_table.records[0];
    EXPECT_DOUBLE_EQ(c.eye[0], 15);
    EXPECT_DOUBLE_EQ(c.eye[1], 30);
    EXPECT_DOUBLE_EQ(c.eye[2], 60);
    EXPECT_DOUBLE_EQ(c.target[1], 10);
    EXPECT_EQ(c.fov, 50);
    EXPECT_STREQ(c.name, msg_format(300, 1));
    EXPECT_TRUE(rayscene_ready());
    // The octree is still there after the import has ended, so the test releases it.
    rayscene_octree_free();
}

TEST_F(ImportHostTest, PlugCamerasAndLightsSuppressTheDefaults) {
    ASSERT_EQ(plug_import_begin(), 0);
    plug_camera_record c = camera_rec(40);
    plug_light_record l = light_rec(2);
    send(PLUG_CMD_CAMERA, &c);
    send(PLUG_CMD_LIGHT, &l);
    plug_import_end();
    EXPECT_EQ(camera_table.count, 1);
    // A field of view of 40, not the default camera's 50, shows that the one camera left is the
    // plug's.
    EXPECT_EQ(camera_table.records[0].fov, 40);
    EXPECT_EQ(light_count, 2); // the plug's light and the sun
    EXPECT_EQ(LightTable[0].kind, light_kind_spot);
}

TEST_F(ImportHostTest, RefusalsAreCountedLoggedAndShownOnce) {
    ASSERT_EQ(plug_import_begin(), 0);
    // NaN is the one camera value the host refuses instead of clamping, so every send below adds
    // one refusal.
    plug_camera_record bad = camera_rec(NAN);
    for (int i = 0; i < 25; ++i)
        send(PLUG_CMD_CAMERA, &bad);
    EXPECT_EQ(import_state.refusals, 25);
    EXPECT_EQ(log_lines(), 21); // twenty lines, then one line for the rest
    plug_import_end();
    // The text is copied first, so the comparison does not depend on whether msg_format_error
    // writes to the same buffer.
    std::string shown = msg_buffer;
    EXPECT_EQ(shown, msg_format_error(199, 25));
    // Guards against a message that leaves the number out, which would pass the comparison above.
    EXPECT_NE(shown.find("25"), std::string::npos);
}

} // namespace

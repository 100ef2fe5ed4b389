// The library's edits on a temporary library root: applying items and dropped lists to the
// materials, the drag hover on the manual clock, moving and deleting item files (with lists that
// name files outside their folder), numbered copies and fresh names, saving under a new name, and
// families made from the scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/tools_panels.h"
#include "library/browser.h"
#include "library/shaderlib.h"
#include "materials/material_table.h"
#include "materials/matlist.h"
#include "materials/name_subst.h"
#include "platform/clock.h"
#include "scene/scene_document.h"
#include "tests/library/library_fixture.h"
#include "tests/materials/materials_fixture.h"

namespace {

namespace fs = std::filesystem;
using libtest::slurp;
using libtest::spit;

// The shaders below this folder are only ever copied from, into the temporary folders, so no test
// writes to the source tree.
const std::string shaders = std::string(TESSARINE_SOURCE_DIR) + "/data/shaders";

// An item list with names for languages 0 and 1 and the files after '>'.
std::string item_list(const std::string &fr, const std::string &en, const std::vector<std::string> &files) {
    // Each name is written twice on its language line. With the files {"Rock.SDR", "rock.tga"} the
    // text ends in: >  "Rock.SDR"  "rock.tga"; an empty list leaves a bare '>'.
    std::string text = libtest::name_file("    0 \"" + fr + "\" \"" + fr + "\"\n    1 \"" + en + "\" \"" + en +
                                          "\"\n\n#shader files\n\n>");
    for (const std::string &f : files)
        text += "  \"" + f + "\"";
    return text + "\n";
}

// A billboard description that names its preview apart from its textures, so one preview and two
// images make three files that belong to the item besides the description itself.
std::string billboard(const std::string &preview, const std::vector<std::string> &images) {
    std::string xml = "<?xml version=\"1.0\"?>\n<Quenor.Billboard><Names><en Name=\"Tree\"/></Names>"
                      "<Preview Name=\"" + preview + "\"/><Cutout_colors color1=\"0:0:0\" color2=\"0:0:0\"/><Metric_size value=\"300\"/><Textures>";
    for (const std::string &i : images)
        xml += "<Texture><Image Name=\"" + i + "\"/></Texture>";
    return xml + "</Textures></Quenor.Billboard>\n";
}

// The material table, the clock, the hover, the copy counters, the name substitutions and the
// current folder are shared by the whole process. Every test therefore starts from a known state
// of them, with three materials named mat0 to mat2 that have no tree yet.
class ShaderlibEditTest : public libtest::LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        MaterialsTest::reset_all();
        // Taken before a library is in use, so that TearDown can go back to it wherever a test has
        // left the current folder.
        cwd = fs::current_path();
        root = use_root("");
        // Time now moves only when a test sets it, which makes the hover delays exact.
        plat_clock_set_manual(true);
        shaderlib_hover_reset();
        copy_counters_reset();
        name_subst_clear();
        materials_add(3);
        for (int m = 0; m < 3; ++m)
            material_set_name(m, ("mat" + std::to_string(m)).c_str());
        // Comes last, so that marks left by adding and naming the materials are gone when the test
        // body starts.
        MaterialsTest::preview_marks_reset();
    }
    void TearDown() override {
        plat_clock_set_manual(false);
        name_subst_clear();
        MaterialsTest::reset_all();
        // The current folder is restored before the base class cleans up, since a test may have
        // left it inside a temporary folder.
        fs::current_path(cwd);
        LibraryTest::TearDown();
    }
    // Family "Stone" with "Granite" (the checker shader, a picker-free tree) and "Empty" (no tree).
    int stone() {
        std::string folder = root + "/Stone";
        libtest::make_family(root, "Stone", {"Granite", "Empty"});
        spit(folder + "/Granite.TXT", item_list("Granit", "Granite EN", {"Granite.SDR"}));
        // make_family has set up the family first, so the copy must be allowed to replace a
        // Granite.SDR that is already there.
        fs::copy_file(shaders + "/checker.SDR", folder + "/Granite.SDR", fs::copy_options::overwrite_existing);
        // Rewriting the list gave it a new stamp, and the stamp decides the item's place. This has
        // to happen before use_family reads the folder, because the tests take Granite as item 0
        // and Empty as item 1.
        file_set_creation_time(1, (folder + "/Granite.TXT").c_str()); // item 0 again
        return libtest::use_family(root, "Stone");
    }
    std::string root;
    fs::path cwd;
};

// ---- applying ----

TEST_F(ShaderlibEditTest, AnItemOfTheCurrentFamilyBecomesTheMaterialsTree) {
    int f = stone();
    ASSERT_EQ(std::string(item_file(f, 0)), "Granite.SDR");
    // A material other than the target is selected first, so that the later check for material 1
    // proves that applying the item moved the selection.
    material_select(0);
    current_panel_id = 5; // the background panel
    EXPECT_EQ(shaderlib_item_apply(1, 0), 1);
    EXPECT_EQ(material_current_index(), 1);
    EXPECT_NE(current_panel_id, 5) << "the open panel was closed for the new material's";
    ASSERT_NE(material_tree(1), nullptr);
    EXPECT_STREQ(material_shader_file(1), "Granite.SDR");
    EXPECT_STREQ(material_shader_name(1), "Granite EN") << "the name in the current language";
    EXPECT_EQ(material_texture_scale(1), 1.0);
    EXPECT_EQ(shaderlib_applying, 0) << "the flag only lasts the selection";

    // A file without a tree leaves the material as it was; indexes outside the family do nothing.
    PropNode *tree = material_tree(1);
    // This loads into the current material, still 1, whose tree pointer must stay the very same
    // one.
    EXPECT_EQ(shaderlib_material_load_sdr("Empty.SDR"), 0);
    EXPECT_EQ(material_tree(1), tree);
    // The family has items 0 and 1, so 2 is the first index past the end. A refused index must not
    // select material 2 either, which is why the current one is checked to be 1 each time.
    for (int index : {-1, 2, 99, 1 << 30}) {
        EXPECT_EQ(shaderlib_item_apply(2, index), 0) << index;
        EXPECT_EQ(material_tree(2), nullptr) << index;
        EXPECT_EQ(material_current_index(), 1) << index;
    }
}

TEST_F(ShaderlibEditTest, ADroppedListLoadsItsShaderWithTheNameOfTheCurrentLanguage) {
    stone();
    // The folder's own name has a dot, which must not be taken for the start of the list's
    // extension.
    std::string drop = temp + "/drop.d";
    spit(drop + "/Wood.TXT", item_list("Bois", "Wood EN", {"Wood.SDR"}));
    // This list has a name for language 0 only and no file section. The shader is still found
    // through the list's own file name, but the material gets "Sans nom", not the name of the
    // other language.
    spit(drop + "/Bare.TXT", libtest::name_file("    0 \"Nu\" \"Nu\"\n"));
    fs::copy_file(shaders + "/checker.SDR", drop + "/Wood.SDR");
    fs::copy_file(shaders + "/checker.SDR", drop + "/Bare.SDR");
    struct Case {
        std::string list;
        const char *name;
    } cases[] = {{"Wood.TXT", "Wood EN"}, {"Bare.TXT", "Sans nom"}};
    for (const Case &c : cases) {
        EXPECT_EQ(shaderlib_item_load_sdr(2, (drop + "/" + c.list).c_str()), 1) << c.list;
        EXPECT_EQ(material_current_index(), 2);
        EXPECT_STREQ(material_shader_name(2), c.name) << c.list;
        // The expected file is the list's name with its last four characters exchanged: "Wood.TXT"
        // gives "Wood" and then "Wood.SDR".
        EXPECT_EQ(std::string(material_shader_file(2)), c.list.substr(0, c.list.size() - 4) + ".SDR");
    }
    // The extension is counted after the last "/": these have none of four characters.
    for (std::string bad : {drop + "/x.T", temp + "/a.TXTX/noext", std::string("x.TXTT")}) {
        // The log is removed in each round, so the message found below comes from this path and
        // not from an earlier one. The extensions tried are ".T", none at all and ".TXTT", while
        // four characters, dot included, are needed.
        std::remove(error_log_path());
        PropNode *tree = material_tree(0);
        EXPECT_EQ(shaderlib_item_load_sdr(0, bad.c_str()), 0) << bad;
        EXPECT_EQ(material_tree(0), tree) << bad;
        EXPECT_NE(log_text().find("Cannot find the file '" + bad + "'"), std::string::npos) << bad;
    }
}

// ---- hover ----

TEST_F(ShaderlibEditTest, TheHoverLightsAMaterialAfter250msThenTheNextAtOnce) {
    // The steps build on each other: each one first advances the clock, then reports the pointer.
    // The delay counts from the first report of a source, so 249 ms and 1 ms more add up to 250.
    // The 300 ms in the seventh step light nothing, because the source changes from 2 back to 3 in
    // that same call and the wait begins anew.
    struct Step {
        int advance_ms, source, material;
        int kind, index; // the highlight afterwards
        const char *what;
    } steps[] = {
        {0, 3, 1, -1, -1, "the pointer reaches material 1"},
        {249, 3, 1, -1, -1, "249 ms: nothing yet"},
        {1, 3, 1, 3, 1, "250 ms: lit"},
        {0, 3, 2, 3, 2, "the next material at once"},
        {0, 3, -1, 3, 2, "the background changes nothing"},
        {0, 2, 0, -1, -1, "a new source removes the highlight"},
        {300, 3, 0, -1, -1, "a new source again: the candidate starts"},
        {250, 3, 0, 3, 0, "and is lit 250 ms later"},
        {0, -1, -1, -1, -1, "leaving clears it"},
    };
    for (const Step &s : steps) {
        // The clock is set before the call, so the hover code sees the time at which the pointer
        // is reported.
        plat_clock_set(plat_clock_ms() + s.advance_ms);
        shaderlib_hover_cell(s.source, s.material);
        EXPECT_EQ(drop_highlight().kind, s.kind) << s.what;
        EXPECT_EQ(drop_highlight().index, s.index) << s.what;
        // All three rows are checked, so a row that stays lit after the highlight has moved on is
        // caught: in the fourth step row 2 must be lit and row 1 no longer.
        for (int m = 0; m < 3; ++m)
            EXPECT_EQ(matlist_row_state(m) == 2, s.kind == 3 && s.index == m) << s.what << ": the palette row of " << m;
    }
}

// ---- moving and deleting ----

class ItemFilesTest : public ShaderlibEditTest {
  protected:
    // Families "From" (items "Rock", "Tree" a billboard) and "To" (item "Sand").
    void SetUp() override {
        // The base class has to run first, since it makes the root that the families are put into.
        ShaderlibEditTest::SetUp();
        libtest::make_family(root, "From", {"Rock"});
        libtest::make_family(root, "To", {"Sand"});
        from = root + "/From", to = root + "/To";
        // Of the files named here gone.tga is never written; it is the missing one that a move has
        // to skip. Rock.SDR comes from make_family.
        spit(from + "/Rock.TXT", item_list("Roc", "Rock", {"Rock.SDR", "rock.tga", "gone.tga", "Rock.PRW"}));
        spit(from + "/rock.tga", "map");
        spit(from + "/Rock.PRW", "prw");
        spit(from + "/Tree.bb", billboard("tree_prw.tga", {"tree1.tga", "tree2.tga"}));
        for (const char *f : {"tree_prw.tga", "tree1.tga", "tree2.tga"})
            spit(from + "/" + f, f);
        // The library is read only once both folders are complete, and the index of "To" is looked
        // up after that.
        f_from = libtest::use_family(root, "From");
        f_to = family_index_by_name("To");
    }
    // Gives -1 both for a file that is not found and for one found in another family, so the tests
    // use it to prove that an item has left a family as well as that it has arrived.
    int item_of(int f, const char *file) {
        int family = -1, item = -1;
        return shaderlib_find_item_pos(file, &family, &item) && family == f ? item : -1;
    }
    std::string from, to;
    int f_from = -1, f_to = -1;
};

TEST_F(ItemFilesTest, AShaderItemMovesItsFilesAndSkipsAMissingOne) {
    // Read before the move, while the file is still in its old folder. A move done as a plain copy
    // and delete could give the file a new time.
    std::uint32_t stamp = file_get_creation_time((from + "/rock.tga").c_str());
    ASSERT_EQ(shaderlib_item_move(item_of(f_from, "Rock.SDR"), f_from, f_to), 1);
    for (const char *f : {"Rock.TXT", "Rock.SDR", "rock.tga", "Rock.PRW"}) {
        EXPECT_TRUE(fs::exists(to + "/" + f)) << f;
        EXPECT_FALSE(fs::exists(from + "/" + f)) << f;
    }
    EXPECT_EQ(file_get_creation_time((to + "/rock.tga").c_str()), stamp) << "a move keeps the stamp";
    EXPECT_GE(item_of(f_to, "Rock.SDR"), 0);
    EXPECT_EQ(item_of(f_from, "Rock.SDR"), -1);
}

TEST_F(ItemFilesTest, ABillboardItemMovesItsPreviewTexturesAndDescription) {
    int tree = item_of(f_from, "Tree.bb");
    // Stops the test here if the billboard was not listed, so that -1 is never passed on as an
    // item.
    ASSERT_GE(tree, 0);
    ASSERT_EQ(shaderlib_item_move(tree, f_from, f_to), 1);
    for (const char *f : {"Tree.bb", "tree_prw.tga", "tree1.tga", "tree2.tga"}) {
        EXPECT_TRUE(fs::exists(to + "/" + f)) << f;
        EXPECT_FALSE(fs::exists(from + "/" + f)) << f;
    }
}

TEST_F(ItemFilesTest, AClashInTheDestinationRefusesTheMoveAndChangesNothing) {
    // The name differs from the item's rock.tga only in case, and that already counts as a clash.
    // The file is not the first of the item's files, so Rock.TXT missing from the destination
    // shows that the refusal comes before anything is moved.
    spit(to + "/ROCK.TGA", "theirs");
    int rock = item_of(f_from, "Rock.SDR");
    int from_count = family_item_count(f_from), to_count = family_item_count(f_to);
    EXPECT_EQ(shaderlib_item_move(rock, f_from, f_to), 0);
    EXPECT_EQ(family_item_count(f_from), from_count);
    EXPECT_EQ(family_item_count(f_to), to_count);
    for (const char *f : {"Rock.TXT", "Rock.SDR", "rock.tga", "Rock.PRW"})
        EXPECT_TRUE(fs::exists(from + "/" + f)) << f;
    EXPECT_FALSE(fs::exists(to + "/Rock.TXT"));
    EXPECT_EQ(slurp(to + "/ROCK.TGA"), "theirs");
    EXPECT_NE(log_text().find("the family holds a file rock.tga"), std::string::npos) << log_text();
}

TEST_F(ItemFilesTest, DeletingKeepsToTheFamilyFolderAndBillboardsGoToo) {
    spit(root + "/outside.txt", "keep");
    spit(temp + "/abs/x", "keep");
    spit(root + "/a\\b", "keep");
    // Besides its own shader the list names a file one folder up, a whole path, a name with a
    // backslash and "..", the library root itself. None of these may be deleted, while the list
    // and Bad.SDR must still go.
    spit(from + "/Bad.TXT", item_list("M", "M", {"Bad.SDR", "../outside.txt", temp + "/abs/x", "a\\b", ".."}));
    spit(from + "/Bad.SDR", "# shader");
    // item_files_delete is given no family, so the right one has to be selected beforehand.
    family_select(f_from);
    int bad = item_of(f_from, "Bad.SDR");
    ASSERT_GE(bad, 0);
    // Only the file name is filled in; the rest stays zero, so the item's files have to be found
    // from that name alone.
    ShaderLibraryEntry entry = {};
    std::strcpy(entry.file, "Bad.SDR");
    item_files_delete(&entry);
    EXPECT_FALSE(fs::exists(from + "/Bad.TXT"));
    EXPECT_FALSE(fs::exists(from + "/Bad.SDR"));
    EXPECT_EQ(slurp(root + "/outside.txt"), "keep");
    EXPECT_EQ(slurp(temp + "/abs/x"), "keep");
    EXPECT_EQ(slurp(root + "/a\\b"), "keep");
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_NE(log_text().find("Bad.TXT names the file ../outside.txt"), std::string::npos);

    std::strcpy(entry.file, "Tree.bb");
    item_files_delete(&entry);
    for (const char *f : {"Tree.bb", "tree_prw.tga", "tree1.tga", "tree2.tga"})
        EXPECT_FALSE(fs::exists(from + "/" + f)) << f;
    // Reading the library again shows what is left on disk rather than in memory. The family's
    // index is looked up anew afterwards.
    libtest::use_family(root, "From");
    EXPECT_EQ(item_of(family_index_by_name("From"), "Tree.bb"), -1) << "the billboard does not come back";
}

// ---- copies and names ----

TEST_F(ShaderlibEditTest, NumberedCopiesPerKindAndShaderAndTheSharedFolder) {
    std::string src = temp + "/src", dst = temp + "/dst";
    spit(src + "/wall.tga", "w");
    spit(src + "/floor.tga", "f");
    spit(src + "/back.bmp", "b");
    // The same map lies in the shared folder and in the source folder. Being shared, it is neither
    // renamed nor given a number, so no Brick_MAP2.tga may appear.
    spit(root + "/Textures/shared.tga", "s");
    spit(src + "/shared.tga", "s");
    fs::create_directories(dst);
    for (const char *f : {"wall.tga", "floor.tga", "shared.tga"})
        shaderlib_copy_renamed_file(1, f, 0, src.c_str(), "Brick", 0, dst.c_str());
    // The first argument chooses the kind: 1 gives names with _MAP, 0 names with _BG. Each kind
    // counts for itself, so this file gets number 0 although two maps were numbered before it.
    shaderlib_copy_renamed_file(0, "back.bmp", 0, src.c_str(), "Brick", 0, dst.c_str());
    EXPECT_EQ(slurp(dst + "/Brick_MAP0.tga"), "w");
    EXPECT_EQ(slurp(dst + "/Brick_MAP1.tga"), "f");
    EXPECT_EQ(slurp(dst + "/Brick_BG0.bmp"), "b");
    EXPECT_STREQ(name_subst_lookup("wall.tga"), "Brick_MAP0.tga");
    EXPECT_STREQ(name_subst_lookup("shared.tga"), "shared.tga") << "a shared map keeps its name";
    EXPECT_FALSE(fs::exists(dst + "/Brick_MAP2.tga"));
    // The counters start again for the next shader.
    name_subst_clear();
    // Both resets are needed: floor.tga still stands for Brick_MAP1.tga in the substitutions, and
    // the map counter has moved past 0. After them the same file becomes Slab_MAP0.tga.
    copy_counters_reset();
    shaderlib_copy_renamed_file(1, "floor.tga", 0, src.c_str(), "Slab", 0, dst.c_str());
    EXPECT_EQ(slurp(dst + "/Slab_MAP0.tga"), "f");
}

TEST_F(ShaderlibEditTest, AFreshNameSkipsItemsOnDiskAndNeedsAWritableFolder) {
    // Made before stone() puts the library in use, so that this family is known when names are
    // compared.
    libtest::make_family(root, "Other", {"ZZ00"});
    stone();
    // The name is tried out by making a file in the current folder, so that must be a writable
    // one.
    fs::current_path(root + "/Stone");
    char name[256];
    // The number counts up from 0 in the pattern: ZZ00.SDR is taken, so the next one, ZZ01.SDR, is
    // the result.
    ASSERT_NE(shaderlib_temp_name("ZZ0%d.SDR", name), nullptr);
    EXPECT_STREQ(name, "ZZ01.SDR") << "ZZ00.SDR is an item of another family";
    EXPECT_FALSE(fs::exists(root + "/Stone/ZZ01.SDR")) << "the test file is removed";

    // A current folder that was removed cannot be written into, whoever runs the test.
    std::string gone = temp + "/gone";
    fs::create_directories(gone);
    fs::current_path(gone);
    fs::remove(gone);
    EXPECT_EQ(shaderlib_temp_name("Q%d.SDR", name), nullptr);
    EXPECT_NE(log_text().find("Cannot create the file 'Q0.SDR'"), std::string::npos);
    fs::current_path(cwd);
}

TEST_F(ShaderlibEditTest, SavingUnderANewNameCopiesTheMapsAndFollowsTheMaterials) {
    int f = stone();
    std::string folder = root + "/Stone";
    // A real shader that uses a map is needed here, because the test follows the map's name into
    // the saved copy.
    fs::copy_file(shaders + "/bricks.SDR", folder + "/Old.SDR");
    fs::copy_file(shaders + "/bricks.tga", folder + "/bricks.tga");
    spit(folder + "/Old.PRW", "prw");
    (void)f;
    // Material 0 uses the shader that is saved and must follow it to the new name; material 1 uses
    // another one and must keep it.
    material_set_shader_file(0, "Old.SDR");
    material_set_shader_file(1, "Other.SDR");
    EXPECT_EQ(shaderlib_item_save_as("Old.SDR", "New.SDR"), 1);
    EXPECT_TRUE(fs::exists(folder + "/New.SDR"));
    EXPECT_TRUE(fs::exists(folder + "/New_MAP0.tga"));
    EXPECT_NE(slurp(folder + "/New.SDR").find("New_MAP0.tga"), std::string::npos) << "the copy is named";
    // The preview is moved, not copied: the new name has it and the old one no longer does.
    EXPECT_TRUE(fs::exists(folder + "/New.PRW"));
    EXPECT_FALSE(fs::exists(folder + "/Old.PRW"));
    EXPECT_STREQ(material_shader_file(0), "New.SDR");
    EXPECT_STREQ(material_shader_file(1), "Other.SDR");
    EXPECT_NE(log_text().find("mat0"), std::string::npos) << "message 436 names the material";
}

TEST_F(ShaderlibEditTest, ANewItemGoesToTheBrowsersPositionOrOnlyToDisk) {
    // stone() gives two entries. With the browser closed the new item is written to disk and the
    // count stays 2; with it open the item also enters the family, which makes 3.
    int f = stone();
    struct Case {
        int open;
        const char *file;
        int count_after; // the family's entries
    } cases[] = {{0, "ZZ00.SDR", 2}, {1, "ZZ01.SDR", 3}};
    for (const Case &c : cases) {
        browser_open = c.open;
        EXPECT_EQ(shaderlib_item_insert(c.file, "Fresh"), 1) << c.file;
        // The first four characters of the file name are its stem, so "ZZ00.SDR" gives the list
        // "ZZ00.TXT".
        EXPECT_TRUE(fs::exists(root + "/Stone/" + std::string(c.file, 4) + ".TXT")) << c.file;
        EXPECT_EQ(family_item_count(f), c.count_after) << c.file;
    }
    // The fixture's TearDown does not touch this flag, so it is put back here. The checks above
    // are all EXPECT, which do not leave the test early.
    browser_open = 0;
    EXPECT_STREQ(item_file(f, 0), "ZZ01.SDR") << "at the browser's selected position";
    EXPECT_STREQ(item_name(f, 0, 1), "Fresh");
}

// ---- families ----

TEST_F(ShaderlibEditTest, FamiliesFromTheSceneAndTheirReplacement) {
    stone();
    material_set_shader_file(0, "Granite.SDR");
    material_set_shader_file(1, "Granite.SDR");
    // Both materials get a tree from the same shader file, yet the new family must hold one
    // numbered shader and list for each. The file name is set again after the load, which was
    // given a whole path.
    for (int m = 0; m < 2; ++m) {
        material_select(m);
        ASSERT_EQ(shaderlib_material_load_sdr((root + "/Stone/Granite.SDR").c_str()), 1);
        material_set_shader_file(m, "Granite.SDR");
    }
    family_create_from_scene();
    int f = family_index_by_name("Untitled");
    ASSERT_GE(f, 0) << "an untitled document's family is named by message 90";
    EXPECT_TRUE(fs::exists(root + "/Untitled/Untitled.fam"));
    // The names are the first six letters of "Untitled" and a four-digit number that starts at 0.
    for (const char *file : {"Untitl_0000.SDR", "Untitl_0001.SDR", "Untitl_0000.TXT", "Untitl_0001.TXT"})
        EXPECT_TRUE(fs::exists(root + "/Untitled/" + std::string(file))) << file;
    EXPECT_FALSE(fs::exists(root + "/Untitled/Untitl_0002.SDR")) << "material 2 has no library shader";

    // A marker in the old folder: it would still be there if the replacement wrote into that
    // folder instead of making a new one.
    spit(root + "/Untitled/stray.tga", "");
    EXPECT_EQ(family_replace(f, "Untitled"), 1);
    EXPECT_GE(family_index_by_name("Untitled"), 0);
    EXPECT_EQ(family_index_by_name("Untitled_tmp"), -1);
    EXPECT_FALSE(fs::exists(root + "/Untitled/stray.tga")) << "the new family's folder is a new one";

    // A family already named like it with "_tmp" stops the replacement.
    libtest::make_family(root, "Untitled_tmp", {});
    // The library is read again so that it knows the "_tmp" family, and the index of "Untitled" is
    // therefore looked up afresh below.
    libtest::use_family(root, "Stone");
    std::remove(error_log_path());
    EXPECT_EQ(family_replace(family_index_by_name("Untitled"), "Untitled"), 0);
    EXPECT_NE(log_text().find("a family named Untitled_tmp is there already"), std::string::npos);
}

TEST_F(ShaderlibEditTest, NoFamilyPastTheHundredth) {
    // Fills the table to its limit, and each add must succeed, so the refusal below comes from the
    // family that would be one too many. The message is compared with a literal 100 and has to
    // change along with the constant.
    for (int i = 0; i < shaderlib_family_most; ++i)
        ASSERT_GE(shaderlib_family_add(("F" + std::to_string(i)).c_str()), 0);
    family_create_from_scene();
    EXPECT_EQ(family_count(), shaderlib_family_most);
    EXPECT_NE(log_text().find("holds 100 families already"), std::string::npos);
}

} // namespace

// The texture search and the shader application on a temporary folder tree: the search order,
// letter case and ".dat" names, the questions through scripted chooser answers and an injected
// Alt key, the bounds of the folder walks, the block-map hand-over and matfile_apply_all.
#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "materials/block_map.h"
#include "materials/matfile.h"
#include "materials/texture_search.h"
#include "platform/answers.h"
#include "platform/display.h"
#include "platform/files.h"
#include "tests/materials/texture_fixture.h"

namespace fs = std::filesystem;

namespace {

// The two volume numbers differ from each other and from the 0 of the own folder and the -1 of
// walked or chosen folders, so a volume in a result tells which root it came from.
constexpr int user_volume = 7;
constexpr int document_volume = 5;

// What follows the quoted picture name on an "m" line. It ends with its own newline, so
// family_shader can put one map line after another and then the leaf line.
const char *const map_line_tail =
    " K  0 0 0  0 0 1  1 0 0  0 1 0  0.0  100.0  50.0  0.0  0.5  0.5  X 0.0  Y 0.0  "
    "C 0 0 0 N 0 0 0 N N  N  N  M  N  127 127 127  30 30 30  0 0 0  0 0 0  6.0\n";
// The leaf that closes each shader tree written here. With map lines before it, it is the item
// below the last map.
const char *const leaf_line = "e  180 180 180  255 255 255  0 0 0  0 0 0  30.0  1.0  0 0 0  0.0  1.0  0\n";
// The interface of the plain sample: one leaf item, which binds to every tree here. An item of
// kind 51 in its place binds to none of them.
std::string header_of(bool bindable) {
    std::ifstream in(TESSARINE_SOURCE_DIR "/data/shaders/plain.SDR");
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // The search starts at offset 2, so a "!#" that opens the text is passed over and the cut
    // falls at the next one. Callers append their own "!#" line and tree. If there is no second
    // marker, erase throws and the test fails.
    text.erase(text.find("!#", 2));
    // Both strings are six characters long, so nothing else in the header shifts. A sample without
    // "> 1 50" makes replace throw, so a header that still binds cannot slip through as the
    // unbindable one.
    if (!bindable)
        text.replace(text.find("> 1 50"), 6, "> 1 51");
    return text;
}

// Adds a folder tree with one folder for each place the search can look, and known user and
// document folders. Each test starts with an empty log, no queued answers and no remembered
// folders, so exact counts can be expected.
class SearchTest : public TextureTest {
  protected:
    void SetUp() override {
        TextureTest::SetUp();
        ASSERT_TRUE(plat_display_init());
        plat_set_program_folder(TESSARINE_BUILD_DIR);
        dirs_init();
        msg_load_language(1);
        // log_text then covers this test only, from here on.
        std::remove(error_log_path());
        texture_search_forget();
        shaderlib_clear();
        plat_answer_clear();
        texture_ref_reset();
        matfile_block_maps_free();
        winproc_clear_input_state();
        root = dir.path("tree");
        for (const char *sub : {"own", "user/Fam", "user/Textures", "user/deep/a/b", "doc/deep/x/y",
                                "remembered", "chosen", "elsewhere"})
            fs::create_directories(root + "/" + sub);
        // The user folder has to point into the tree before the library scan below, which looks
        // for families there.
        use_user(root + "/user");
        use_document(root + "/doc");
        // "Fam" is a library family: its shaders are library items.
        put(at("user/Fam/Fam.fam"), "    1     \"Fam\"\n");
        // The scan must find exactly the family written just above. Tests with "Brick.SDR" or
        // "Two.SDR" in user/Fam rely on it.
        ASSERT_EQ(shaderlib_scan_folders(), 1);
    }
    void TearDown() override {
        // Holds only maps that no material owns. A tree given to a material is freed with the
        // materials in the base TearDown, so putting it in here as well would free it twice.
        for (PropNode *n : trees)
            proptree_free(n);
        trees.clear();
        texture_ref_reset();
        matfile_block_maps_free();
        texture_search_forget();
        shaderlib_clear();
        plat_answer_clear();
        winproc_clear_input_state();
        dirs_init();
        plat_display_shutdown();
        TextureTest::TearDown();
    }

  public:
    std::string root;
    std::vector<PropNode *> trees;

    // Writes the folder record directly, without changing the current directory. Tests that want
    // no user folder clear user_known afterwards.
    static void use_user(const std::string &path) {
        dirs_folders.user.volume = user_volume;
        std::snprintf(dirs_folders.user.path, sizeof dirs_folders.user.path, "%s", path.c_str());
        dirs_folders.user_known = true;
    }
    static void use_document(const std::string &path) {
        dirs_folders.document.volume = document_volume;
        std::snprintf(dirs_folders.document.path, sizeof dirs_folders.document.path, "%s", path.c_str());
        dirs_folders.document_set = true;
    }
    // Paths below the search tree, unlike path() of the base fixture, which leads into the "pics"
    // folder.
    std::string at(const std::string &sub) const { return root + "/" + sub; }
    static void picture(const std::string &path) {
        // The size of 4 x 2 matters: referenced_map gives its maps the same proportions. A failed
        // assertion leaves only this helper, and the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(imgtest::picture_write("utga24", path, filled(4, 2, 0x336699))) << path;
    }
    static void put(const std::string &path, const std::string &text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }
    // A log that does not exist reads as an empty string, so a test can compare with "" to show
    // that nothing was reported.
    static std::string log_text() {
        std::ifstream in(error_log_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static int count_of(const std::string &text, const std::string &what) {
        int n = 0;
        // The search moves on by one character, so overlapping matches count too: "aa" occurs
        // twice in "aaa".
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // A reference that stands alone and is not entered in texture_refs, for calling
    // find_texture_file directly. Fields not set here are zero.
    static TextureRef ref_of(const std::string &name, const std::string &path, int volume = 0) {
        TextureRef r{};
        std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
        std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
        r.volume = volume;
        r.material = -1;
        return r;
    }
    // A map with a reference of that name in the own folder; kept for freeing.
    PropMapping *referenced_map(const std::string &name, PropNode *child = nullptr) {
        // The map starts unregistered; the tests see this flag cleared once texture_refs_resolve
        // has given the map its texture. The caller must pass the map on, either into trees or
        // into a material's tree.
        PropMapping *m = map(child, nullptr, map_flag_unregistered);
        m->size_u = 4;
        m->size_v = 2;
        // References are numbered in the order of these calls. With nested maps the child is built
        // first, so the lowest map gets the lowest index.
        texture_ref_add(name.c_str(), at("own").c_str(), 0, m);
        return m;
    }
    // A current material that uses a family shader: user/Fam/Brick.SDR beside its item list.
    void family_shader_current() {
        put(at("user/Fam/Brick.SDR"), header_of(true) + "!#\n" + leaf_line);
        put(at("user/Fam/Brick.TXT"), "Brick\n");
        // Only a material that is current and names the family's shader file brings user/Fam into
        // play, so all three calls are needed.
        materials_add(1);
        material_select(0);
        material_set_shader_file(0, "Brick.SDR");
    }
    // The folder is remembered the way the program remembers it: a question answered there.
    void remember(const std::string &folder) {
        picture(folder + "/seed.tga");
        // The own folder has no such file, so resolving must ask, and the queued answer then names
        // a picture in the folder to remember. No map is needed for that.
        texture_ref_add("seed-missing.tga", at("own").c_str(), 0, nullptr);
        plat_answer_push(folder + "/seed.tga");
        texture_refs_resolve();
        // Drops the seed reference and its log entry, so only the remembered folder is left for
        // the test itself.
        texture_ref_reset();
        std::remove(error_log_path());
    }
};

// ---- The search order --------------------------------------------------------------------------

TEST_F(SearchTest, FoundInTheFirstFolderOfTheOrder) {
    family_shader_current();
    struct Row {
        std::vector<const char *> placed; // folders below the tree holding the picture
        std::string path;                 // expected folder, below the tree
        int volume;
    } rows[] = {
        {{"own", "doc"}, "own", 0},
        {{"user/Fam", "user/Textures"}, "user/Fam", user_volume},
        {{"user/Textures", "user/deep/a/b"}, "user/Textures", user_volume},
        {{"user/deep/a/b", "doc"}, "user/deep/a/b", -1},
        {{"doc", "remembered"}, "doc", document_volume},
        {{"remembered", "doc/deep/x/y"}, "remembered", -2}, // -2: the remembered folder's volume
        {{"doc/deep/x/y"}, "doc/deep/x/y", -1},
    };
    // Every folder a row may use. All are cleared before a row is set up, or a picture from the
    // row before could win.
    const char *all[] = {"own", "user/Fam",   "user/Textures", "user/deep/a/b",
                         "doc", "remembered", "doc/deep/x/y"};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.path);
        // Without this the folders remembered for earlier rows would add up and the count of 1
        // below would fail.
        texture_search_forget();
        remember(at("remembered"));
        ASSERT_EQ(texture_search_folder_count(), 1);
        for (const char *f : all)
            std::remove((at(f) + "/pic.tga").c_str());
        for (const char *f : r.placed)
            picture(at(f) + "/pic.tga");
        // Rows with two folders put the picture in the expected one and in one that comes later.
        // From the third row on, the expected folder is the runner-up of the row before, which
        // chains the order: user/Textures beats user/deep/a/b, which beats doc, which beats
        // remembered.
        TextureRef ref = ref_of("pic.tga", at("own"));
        ASSERT_EQ(find_texture_file(&ref), 1);
        EXPECT_EQ(std::string(ref.path), at(r.path));
        EXPECT_EQ(ref.volume, r.volume == -2 ? -1 : r.volume); // a chooser's folder has volume -1
        EXPECT_STREQ(ref.name, "pic.tga");
    }
    // Nowhere: not found, the reference unchanged.
    for (const char *f : all)
        std::remove((at(f) + "/pic.tga").c_str());
    // The remembered folder of the last row is still known here, so this also covers a remembered
    // folder that lacks the picture.
    TextureRef ref = ref_of("pic.tga", at("own"));
    EXPECT_EQ(find_texture_file(&ref), 0);
    EXPECT_EQ(std::string(ref.path), at("own"));
}

TEST_F(SearchTest, LetterCaseAndDatNames) {
    struct Row {
        const char *file;      // in the own folder
        const char *reference; // the name asked for
        const char *found;     // the name the reference takes
    } rows[] = {
        {"wood", "wood.dat", "wood"},
        {"wood.dat", "wood.dat", "wood.dat"},
        {"WOOD.TGA", "wood.tga", "WOOD.TGA"},
        {"wood.tga", "Wood.TGA", "wood.tga"},
        {"WoOd.tga", "wood.tga", "WoOd.tga"},
        {"Wood", "WOOD.DAT", "Wood"},
        {"plain.tga", "plain.tga", "plain.tga"},
    };
    // With both folders off, a hit can only come from the own folder.
    dirs_folders.user_known = false;
    dirs_folders.document_set = false;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.file);
        // The folder is emptied for each row, so a spelling left by an earlier row cannot answer
        // for this one.
        fs::remove_all(at("own"));
        fs::create_directories(at("own"));
        // The content is no picture: the search goes by the file name and does not decode the
        // file.
        put(at("own") + "/" + r.file, "x");
        TextureRef ref = ref_of(r.reference, at("own"));
        ASSERT_EQ(find_texture_file(&ref), 1);
        // The reference takes the spelling on disk. "WOOD.DAT" finds "Wood": the ending is dropped
        // and the case ignored. If "wood.dat" itself exists, it is taken with its ending.
        EXPECT_STREQ(ref.name, r.found);
        EXPECT_EQ(std::string(ref.path), at("own"));
    }
    // A folder of the picture's name is no picture.
    fs::create_directories(at("own/dir.tga"));
    TextureRef ref = ref_of("dir.tga", at("own"));
    EXPECT_EQ(find_texture_file(&ref), 0);

    // file_find_any_case: as given, lower or upper case of the file name; the folder part stays.
    put(at("own/UP.TXT"), "x");
    // A writable buffer, because file_find_any_case puts the spelling it found back into it.
    char path[256];
    std::snprintf(path, sizeof path, "%s", (at("own") + "/up.txt").c_str());
    EXPECT_EQ(file_find_any_case(path), 1);
    EXPECT_EQ(std::string(path), at("own") + "/UP.TXT");
    std::snprintf(path, sizeof path, "%s", (at("own") + "/uP.txt").c_str());
    EXPECT_EQ(file_find_any_case(path), 1); // upper case of the mixed name
    std::snprintf(path, sizeof path, "%s", (at("own") + "/none.txt").c_str());
    EXPECT_EQ(file_find_any_case(path), 0);
}

// ---- Questions -----------------------------------------------------------------------------------

TEST_F(SearchTest, AChosenPictureIsRememberedForTheNextReference) {
    picture(at("chosen/Found.tga"));
    PropMapping *first = referenced_map("lost.tga");
    // The same missing name twice, but only one answer is queued. The second reference has to be
    // served from what the first answer taught the search.
    PropMapping *second = referenced_map("lost.tga");
    trees = {first, second};
    plat_answer_push(at("chosen/Found.tga"));
    texture_refs_resolve();
    std::string log = log_text();
    EXPECT_EQ(count_of(log, "Cannot find the picture file 'lost.tga'."), 1) << log;
    std::string rest;
    // A result of -1 means the queue is empty; other tests expect 1, an answer still waiting.
    EXPECT_EQ(plat_answer_take(rest), -1); // the one answer was taken
    EXPECT_EQ(texture_search_pair_count(), 1);
    EXPECT_EQ(texture_search_folder_count(), 1);
    for (PropMapping *m : {first, second}) {
        const Texture *t = texture_record(m->texture);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(t->state & texture_state_loaded);
        EXPECT_STREQ(t->name, "Found.tga");
        EXPECT_FALSE(m->map_flags & map_flag_unregistered);
        EXPECT_EQ(users("Found.tga", m), 1);
        EXPECT_FALSE(m->map_flags & map_flag_free_aspect); // 4 x 2 sizes on a 4 x 2 picture
    }
    // The reference itself now points at the chosen folder, not only the texture made from it.
    EXPECT_STREQ(texture_refs.refs[0].path, at("chosen").c_str());
}

TEST_F(SearchTest, AltAtTheFirstQuestionSkipsEveryQuestion) {
    // A braced list is evaluated from left to right, so the references are entered in the order
    // one, two, three.
    trees = {referenced_map("one.tga"), referenced_map("two.tga"), referenced_map("three.tga")};
    // A bait: it must still be queued at the end, which proves that no chooser took it.
    plat_answer_push(at("chosen/none.tga"));
    plat_inject_key(SDLK_LALT, PLAT_MOD_ALT, true); // the message's turn of the loop takes it
    texture_refs_resolve();
    std::string log = log_text();
    EXPECT_EQ(count_of(log, "Cannot find the picture file"), 1) << log;
    std::string rest;
    EXPECT_EQ(plat_answer_take(rest), 1); // no chooser opened
    EXPECT_EQ(texture_search_questions_skipped(), 1);
    for (PropNode *n : trees) {
        auto *m = static_cast<PropMapping *>(n);
        EXPECT_FALSE(m->map_flags & map_flag_unregistered); // each map took its (failed) texture
        // The pictures were never found, so another attempt to load must report failure as well.
        EXPECT_EQ(texture_ensure_loaded(m->texture), 0);
    }
}

TEST_F(SearchTest, CancelWithAltSkipsTheRest) {
    trees = {referenced_map("one.tga"), referenced_map("two.tga")};
    plat_answer_push_cancel();
    // Would be taken if the second reference still led to a question.
    plat_answer_push(at("chosen/none.tga"));
    // The order of the two injected events decides the test. The pointer event uses up the
    // message's turn, so Alt is first seen while the chooser is open; without it Alt would already
    // count at the message.
    plat_inject_pointer(5, 5);                      // taken by the message's turn
    plat_inject_key(SDLK_LALT, PLAT_MOD_ALT, true); // taken by the chooser's turn
    texture_refs_resolve();
    EXPECT_EQ(count_of(log_text(), "Cannot find the picture file"), 1) << log_text();
    EXPECT_EQ(texture_search_questions_skipped(), 1);
    std::string rest;
    EXPECT_EQ(plat_answer_take(rest), 1); // the second answer is still queued
}

TEST_F(SearchTest, SkippedQuestionsAskNothing) {
    // Set before resolving, so not even the first message appears, unlike in the Alt tests, where
    // one is logged.
    texture_search_skip_questions(1);
    trees = {referenced_map("one.tga"), referenced_map("two.tga")};
    plat_answer_push(at("chosen/none.tga"));
    texture_refs_resolve();
    EXPECT_EQ(log_text(), "");
    std::string rest;
    EXPECT_EQ(plat_answer_take(rest), 1);
}

TEST_F(SearchTest, AMapThatDoesNotKeepThePicturesProportionsIsMarked) {
    picture(at("own/wide.tga")); // 4 x 2
    PropMapping *m = referenced_map("wide.tga");
    // Square sizes on a picture twice as wide as high, so the proportions differ. The 4 x 2 sizes
    // from referenced_map would leave the flag clear.
    m->size_u = m->size_v = 100;
    trees = {m};
    texture_refs_resolve();
    EXPECT_TRUE(m->map_flags & map_flag_free_aspect);
    EXPECT_EQ(log_text(), "");
}

// ---- Bounded walks ---------------------------------------------------------------------------------

TEST_F(SearchTest, WalksAreBoundedAndKeepOffLinks) {
    // Leaves the document folder as the only tree to walk, so the visit count below belongs to it.
    dirs_folders.user_known = false;
    // 10,000 sub-folders and a link back to the top: the walk ends after 4096 folders.
    std::string wide = at("wide");
    for (int i = 0; i < 10000; ++i)
        fs::create_directories(wide + "/d" + std::to_string(i));
    fs::create_directory_symlink(wide, wide + "/loop");
    use_document(wide);
    TextureRef ref = ref_of("absent.tga", at("own"));
    EXPECT_EQ(find_texture_file(&ref), 0);
    EXPECT_LE(texture_walk_last_visited, texture_walk_max_folders);
    // The lower bound shows that the walk ran up to its limit and did not give up early. It allows
    // one folder less than the limit.
    EXPECT_GE(texture_walk_last_visited, texture_walk_max_folders - 1);

    // Depth: 16 levels below the root are searched, the 17th is not.
    std::string deep = at("deep");
    std::string level = deep;
    // Level 1 lies directly below the root, so "l16" is 16 levels down. Two more levels follow it,
    // so the tree does not simply end at the limit.
    for (int i = 1; i <= 18; ++i) {
        level += "/l" + std::to_string(i);
        fs::create_directories(level);
        if (i == 16)
            picture(level + "/at16.tga");
        if (i == 17)
            picture(level + "/at17.tga");
    }
    use_document(deep);
    ref = ref_of("at16.tga", at("own"));
    EXPECT_EQ(find_texture_file(&ref), 1);
    ref = ref_of("at17.tga", at("own"));
    EXPECT_EQ(find_texture_file(&ref), 0);

    // A picture behind a link to a folder is not reached.
    picture(at("elsewhere/linked.tga"));
    // The link sits directly below the root, so depth cannot be the reason the picture stays out
    // of reach.
    fs::create_directory_symlink(at("elsewhere"), deep + "/link");
    ref = ref_of("linked.tga", at("own"));
    EXPECT_EQ(find_texture_file(&ref), 0);
}

// ---- Block maps ------------------------------------------------------------------------------------

class BlockMapTest : public SearchTest {
  public:
    // A shader in the family folder whose tree names the pictures, one map each.
    void family_shader(const std::string &file, const std::vector<std::string> &pictures,
                       bool bindable = true) {
        // Map lines follow the order of the pictures, so the first name belongs to the topmost map
        // of the shader's tree and the last to the one just above the leaf.
        std::string text = header_of(bindable) + "!#\n";
        for (const std::string &p : pictures)
            text += "m  \"" + p + "\"" + map_line_tail;
        text += leaf_line;
        put(at("user/Fam/" + file), text);
        // The item list shares the base name: "Two.SDR" gets "Two.TXT" with the line "Two".
        std::string base = file.substr(0, file.rfind('.'));
        put(at("user/Fam/" + base + ".TXT"), base + "\n");
    }
    // Sets up material 0 for traite_block_map. The material takes over the tree and the one it had
    // is freed, so the caller must not use or free either afterwards.
    int current(const std::string &shader_file, PropNode *tree, const char *name = "Wall") {
        if (materials_count() == 0)
            materials_add(1);
        material_select(0);
        material_set_shader_file(0, shader_file.c_str());
        material_set_name(0, name);
        // Passing material_tree(0) keeps the present tree. Without this test it would be freed and
        // then set again.
        if (material_tree(0) != tree) {
            proptree_free(material_tree(0));
            material_set_tree(0, tree);
        }
        return 0;
    }
    static ShaderDesc *desc() { return material_shader_ui(0); }
};

TEST_F(BlockMapTest, NoShaderNamesDropTheDescription) {
    for (const char *name : {"NOSHADE.SDR", "noshad", ":", "NoShader.sdr", ""}) {
        SCOPED_TRACE(name);
        current(name, leaf());
        // Put in by hand so that there is a description to drop; otherwise the null check below
        // would hold without any work done. The record exists only after current() has run.
        material_table.records[0].shader_desc = shader_desc_new();
        traite_block_map(1);
        EXPECT_EQ(desc(), nullptr);
        EXPECT_STREQ(material_shader_file(0), "");
    }
}

TEST_F(BlockMapTest, ANumberedShaderFallsBackToItsFamilyName) {
    // Brick.SDR is not in the library in this test, so the fallback has to find it in the current
    // folder.
    ASSERT_TRUE(dirs_chdir(0, at("own").c_str()));
    put(at("own/Brick.SDR"), header_of(true) + "!#\n" + leaf_line);
    // "Brick_2.SDR" does not exist anywhere; without its number it becomes "Brick.SDR", which
    // does.
    current("Brick_2.SDR", leaf());
    traite_block_map(1);
    EXPECT_STREQ(material_shader_file(0), "Brick.SDR");
    EXPECT_NE(desc(), nullptr);
    // Neither in the library nor in the current folder: no shader, the name stays.
    current("Tile_3.SDR", material_tree(0));
    traite_block_map(1);
    EXPECT_STREQ(material_shader_file(0), "Tile_3.SDR");
    EXPECT_EQ(desc(), nullptr);
}

TEST_F(BlockMapTest, BlockMapNamesGoToTheMapsBelowTheAddedOnes) {
    family_shader("Two.SDR", {"a.tga", "b.tga"});
    // Built from the bottom up, so the references are 0 for low, 1 for mid and 2 for top.
    PropMapping *low = referenced_map("old-low.tga", leaf());
    PropMapping *mid = referenced_map("old-mid.tga", low);
    PropMapping *top = referenced_map("top.tga", mid);
    current("Two.SDR", top);
    traite_block_map(1);
    ASSERT_NE(desc(), nullptr);
    // Three maps and two names leave 3 - 2 = 1 map at the top to skip. Then "a.tga" goes to mid
    // and "b.tga" to low, and top keeps its name, folder and flags.
    EXPECT_STREQ(texture_refs.refs[2].name, "top.tga");
    EXPECT_EQ(std::string(texture_refs.refs[2].path), at("own"));
    EXPECT_FALSE(top->map_flags & map_flag_own);
    EXPECT_STREQ(texture_refs.refs[1].name, "a.tga");
    EXPECT_STREQ(texture_refs.refs[0].name, "b.tga");
    for (int i : {0, 1}) {
        // The new names are looked for beside the shader, so folder and volume are those of the
        // family folder.
        EXPECT_EQ(std::string(texture_refs.refs[i].path), at("user/Fam")) << i;
        EXPECT_EQ(texture_refs.refs[i].volume, user_volume) << i;
    }
    EXPECT_TRUE(mid->map_flags & map_flag_own);
    EXPECT_TRUE(low->map_flags & map_flag_own);
    EXPECT_EQ(matfile_block_maps.count, 0); // the names are freed
}

TEST_F(BlockMapTest, ShadersThatDoNotFitTheTreeAreRefused) {
    family_shader("Two.SDR", {"a.tga", "b.tga"});
    struct Case {
        const char *what;
        bool misfit_shown; // error 158
        std::function<PropNode *(SearchTest &)> tree;
    } cases[] = {
        {"more names than maps", false,
         [](SearchTest &t) { return (PropNode *)t.referenced_map("m.tga", leaf()); }},
        {"the maps to skip lie in subtree B", true,
         [](SearchTest &t) {
             // Three maps against two names again leave one to skip, but here all of them hang in
             // the second branch of the solid.
             PropMapping *b =
                 t.referenced_map("b1.tga", t.referenced_map("b2.tga", t.referenced_map("b3.tga")));
             return (PropNode *)solid(leaf(), b);
         }},
        {"a map without a reference", true,
         [](SearchTest &t) {
             // Two maps for two names, so the count fits, but this one was made without
             // texture_ref_add and has no reference to rename.
             PropMapping *lower = map(leaf(), nullptr);
             return (PropNode *)t.referenced_map("top.tga", lower);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(error_log_path());
        // Must come before the tree is built, because building it enters the new references.
        texture_ref_reset();
        PropNode *tree = c.tree(*this);
        current("Two.SDR", tree);
        // Copied by value, since a refused shader must leave the names and folders of the
        // references as they were, even if only the last map is the misfit.
        std::vector<TextureRef> before(texture_refs.refs, texture_refs.refs + texture_refs.count);
        traite_block_map(1);
        EXPECT_EQ(desc(), nullptr);
        EXPECT_EQ(material_tree(0), tree);
        for (int i = 0; i < texture_refs.count; ++i) {
            EXPECT_STREQ(texture_refs.refs[i].name, before[i].name);
            EXPECT_STREQ(texture_refs.refs[i].path, before[i].path);
        }
        EXPECT_EQ(count_of(log_text(), "The shader Two.SDR does not fit the material Wall"),
                  c.misfit_shown ? 1 : 0)
            << log_text();
        EXPECT_EQ(matfile_block_maps.count, 0);
    }
}

TEST_F(BlockMapTest, ABindingFailureIsShownOnlyOnATransfer) {
    // No pictures, so no block map can be at fault and only the binding can fail.
    family_shader("Stiff.SDR", {}, false);
    for (int transfer : {1, 0}) {
        std::remove(error_log_path());
        // The first round brings a new leaf, the second keeps that tree and differs only in the
        // transfer argument.
        current("Stiff.SDR", transfer ? (PropNode *)leaf() : material_tree(0));
        traite_block_map(transfer);
        EXPECT_EQ(desc(), nullptr) << transfer;
        // The argument is also the expected number of messages: 1 on a transfer, 0 otherwise. The
        // description is dropped both times.
        EXPECT_EQ(count_of(log_text(), "does not fit the material"), transfer) << log_text();
    }
}

TEST_F(BlockMapTest, ApplyAllAppliesTheReadsMaterialsAndEndsWithTheSearch) {
    family_shader("Two.SDR", {});
    materials_add(3);
    for (int i = 0; i < 3; ++i) {
        material_set_shader_file(i, "Two.SDR");
        material_set_tree(i, leaf());
    }
    // Materials from index 1 on count as just read, so 1 and 2 get their shader and 0 must be left
    // alone.
    scene_root->read_material_start = 1;
    picture(at("own/found.tga"));
    PropMapping *m = referenced_map("found.tga");
    trees = {m};
    material_select(0);
    matfile_apply_all();
    // The materials are worked through one by one, yet the selection must be back where it was.
    EXPECT_EQ(material_current_index(), 0);
    EXPECT_EQ(material_shader_ui(0), nullptr); // before the read: untouched
    EXPECT_NE(material_shader_ui(1), nullptr);
    EXPECT_NE(material_shader_ui(2), nullptr);
    EXPECT_GE(m->texture, 0); // the search ran
    EXPECT_EQ(log_text(), "");

    // A library root that cannot be entered cannot be scanned: error 159, and the search still runs.
    DirsFolders saved_folders = dirs_folders;
    // The first call had a scanned library to use. It has to be emptied, or no new scan would be
    // needed and none could fail.
    shaderlib_clear();
    dirs_folders.user_known = false;
    texture_ref_reset();
    PropMapping *m2 = referenced_map("found.tga");
    // Added to trees at once, so the map is freed even if a check below fails.
    trees.push_back(m2);
    matfile_apply_all();
    EXPECT_NE(log_text().find("The shader library cannot be read."), std::string::npos);
    EXPECT_GE(m2->texture, 0);
    scene_root->read_material_start = 0;
    dirs_folders = saved_folders;
}

} // namespace

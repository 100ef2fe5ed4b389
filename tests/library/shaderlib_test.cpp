// The library in memory: scanning the root, keeping it in step, renaming folders after a
// language change, item order and lookups, and the first run's copy of the program's library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "app/winproc.h"
#include "library/shaderlib.h"
#include "materials/name_subst.h"
#include "platform/display.h"
#include "tests/library/library_fixture.h"

namespace {

using namespace libtest;

// Adds nothing to the fixture; the empty subclass only gives these tests a suite name of their
// own, as FirstRun and LibraryWriters do further down.
class Shaderlib : public LibraryTest {};

// Reads language 1 in index order, so comparing the result checks the positions of the families as
// well as their names.
std::vector<std::string> family_names() {
    std::vector<std::string> names;
    for (int f = 0; f < family_count(); ++f)
        names.push_back(family_name(f, 1));
    return names;
}

// Only items already loaded are counted, so a family needs a family_select or a registering lookup
// before this returns its files.
std::vector<std::string> item_files(int f) {
    std::vector<std::string> files;
    for (int i = 0; i < family_item_count(f); ++i)
        files.push_back(item_file(f, i));
    return files;
}

void write_family(const std::string &root, const std::string &folder, const std::string &name) {
    spit(root + "/" + folder + "/" + folder + ".fam", name_file("    1     \"" + name + "\"\n"));
}

// Takes the full path of the family's folder, unlike write_family. The base names both the list
// and its shader: base "C" gives C.TXT, which refers to C.SDR.
void write_item(const std::string &folder, const std::string &base, const std::string &name,
                std::uint32_t stamp) {
    std::string list = folder + "/" + base + ".TXT";
    spit(list, name_file("    1     \"" + name + "\"\n") + "\n#shader files\n\n>  \"" + base + ".SDR\"\n");
    spit(folder + "/" + base + ".SDR", "# shader\n");
    // The stamp goes on the list file, not on the shader, and is set after the list has been
    // written, since writing to a file can change its times.
    file_set_creation_time(stamp, list.c_str());
}

// The scan is more than a read: it also renames a folder whose name differs from its family's
// name, and takes the family file along under the new name.
TEST_F(Shaderlib, ScanLoadsTheDirectSubFoldersInByteOrder) {
    std::string root = use_root("basic");
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    // Alpha names language 0 only: its English name is the default, and its folder follows it.
    EXPECT_EQ(family_names(), (std::vector<std::string>{"New family", "Bravo", "Charlie"}));
    EXPECT_EQ(std::string(family_name(0, 0)), "Alpha");
    // Languages without a name get the same default as language 1, so the gap is filled for index
    // 7 too.
    EXPECT_EQ(std::string(family_name(0, 7)), "New family");
    EXPECT_EQ(std::string(family_name(1, 0)), "Bravo fr second");
    EXPECT_TRUE(fs::exists(root + "/New family/New family.fam"));
    EXPECT_FALSE(fs::exists(root + "/Alpha"));
    // The nested "Charlie" and the folder without a family file are no families.
    EXPECT_EQ(family_index_by_name("Loose"), -1);
    // The two checks differ on purpose: "charlie" finds no family, yet it is not free because
    // "Charlie" holds it. A failed lookup therefore does not prove that a name can be used.
    EXPECT_EQ(family_index_by_name("charlie"), -1); // exact
    EXPECT_EQ(family_name_is_free("charlie"), 0);   // ignoring case
    EXPECT_EQ(family_name_is_free("Delta"), 1);
    EXPECT_EQ(shaderlib_scan_folders(), 1); // once per clear
    EXPECT_EQ(family_count(), 3);
    // Three families have indices 0 to 2, so 3 is the first one past the end. Out of range indices
    // give null, and so does an item asked for before its family was selected.
    EXPECT_EQ(family_name(3, 1), nullptr);
    EXPECT_EQ(family_name(0, 20), nullptr);
    EXPECT_EQ(item_file(0, 0), nullptr);
}

// A shader file listed in two families belongs to whichever family is loaded first, so the order
// of the selections decides the results here.
TEST_F(Shaderlib, ItemsLoadOnceAcrossFamilies) {
    use_root("basic");
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    // Selecting a family loads its items. Going up from 0 lets family 0 claim the shared shader
    // before family 2 comes to it.
    for (int f = 0; f < family_count(); ++f)
        family_select(f);
    EXPECT_EQ(item_files(1), (std::vector<std::string>{"B1.SDR"}));
    EXPECT_EQ(std::string(item_name(1, 0, 1)), "One");
    EXPECT_EQ(std::string(item_name(1, 0, 0)), "Un");
    // The shared shader belongs to the first family; Charlie keeps its billboard.
    EXPECT_EQ(item_files(2), (std::vector<std::string>{"tree.bb"}));
    EXPECT_EQ(std::string(item_name(2, 0, 1)), "Tree");
    EXPECT_EQ(std::string(item_name(2, 0, 0)), "Arbre");
    EXPECT_EQ(std::string(item_name(2, 0, 3)), "Tree"); // the fill rule
    EXPECT_EQ(shaderlib_is_billboard(2, 0), 1);
    // Starting at -1 keeps a lookup that leaves the values alone from passing, as the family
    // expected is 0.
    int f = -1, i = -1;
    ASSERT_EQ(shaderlib_find_item_pos("shared.sdr", &f, &i), 1);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(log_text(), "");
    // With Control held the second registration is reported. The renamed folder now sorts last.
    shaderlib_clear();
    // The first scan read the folder as "Alpha" and kept its place after renaming it. This one
    // finds "New family" on disk, which comes after "Charlie" in byte order.
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    EXPECT_EQ(family_names(), (std::vector<std::string>{"Bravo", "Charlie", "New family"}));
    // Index 1 is Charlie now, so Charlie claims the shared shader this time, and the later
    // selection of New family at index 2 is the second registration.
    family_select(1);
    ASSERT_TRUE(plat_display_init());
    // An injected key counts only once its event has been handled, so the queue is pumped after
    // each change. The limit of 100 rounds ends the loop even if events keep coming.
    auto control = [](bool down) {
        plat_inject_key(SDLK_LCTRL, down ? PLAT_MOD_CTRL : 0, down);
        for (int k = 0; k < 100 && plat_wait_event(0); ++k)
            pump_message();
    };
    // Control must be down while family 2 is being selected, because the report is made during
    // that load and not when the log is read.
    control(true);
    EXPECT_EQ(key_control_down(), 1);
    family_select(2);
    control(false);
    plat_display_shutdown();
    std::string log = log_text();
    EXPECT_NE(log.find("SHARED.TXT"), std::string::npos) << log;
    EXPECT_NE(log.find("of the family New family"), std::string::npos) << log;
    EXPECT_NE(log.find("belongs to the family Charlie"), std::string::npos) << log;
}

// The names run from F000 to F100, and the zero padding makes byte order equal number order. Index
// 99 is therefore F099, and F100 is the one left out.
TEST_F(Shaderlib, AHundredFamiliesAtMost) {
    std::string root = use_root("");
    for (int k = 0; k < 101; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", k);
        write_family(root, name, name);
    }
    // The second round shows that a clear arms the message again. The log is deleted at the start
    // of each round, so a message found there is a new one.
    for (int round = 0; round < 2; ++round) {
        std::remove(error_log_path());
        shaderlib_clear();
        ASSERT_EQ(shaderlib_scan_folders(), 1);
        EXPECT_EQ(family_count(), 100);
        EXPECT_EQ(std::string(family_name(99, 1)), "F099");
        std::string log = log_text();
        EXPECT_NE(log.find("more than 100 families"), std::string::npos) << round;
        // The folder over the limit is still on disk at this point, so the sync meets it again but
        // must leave the log as it was.
        shaderlib_sync(); // shown once until the next clear
        EXPECT_EQ(log_text(), log);
    }
}

// The sync returns 1 when the list changed and 0 when it did not. It does not sort again: Delta
// goes to the end although it would come before "New family" in byte order.
TEST_F(Shaderlib, SyncAddsNewFoldersAndDropsRemovedOnes) {
    std::string root = use_root("basic");
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    EXPECT_EQ(shaderlib_sync(), 0);
    write_family(root, "Delta", "Delta");
    EXPECT_EQ(shaderlib_sync(), 1);
    EXPECT_EQ(family_names(), (std::vector<std::string>{"New family", "Bravo", "Charlie", "Delta"}));
    // Dropping a family moves the later ones down, Charlie from index 2 to 1, so an index held
    // across a sync may name another family.
    fs::remove_all(root + "/Bravo");
    EXPECT_EQ(shaderlib_sync(), 1);
    EXPECT_EQ(family_names(), (std::vector<std::string>{"New family", "Charlie", "Delta"}));
    EXPECT_EQ(shaderlib_sync(), 0);
}

// The three families differ in language 1 and share "Mur" in language 0, so their folders clash
// only once the language changes.
TEST_F(Shaderlib, RescanRenamesFoldersWithCountersOnAClash) {
    std::string root = use_root("");
    spit(root + "/One/One.fam", name_file("    0     \"Mur\"\n    1     \"One\"\n"));
    spit(root + "/Two/Two.fam", name_file("    0     \"Mur\"\n    1     \"Two\"\n"));
    spit(root + "/Three/Three.fam", name_file("    0     \"Mur\"\n    1     \"Three\"\n"));
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    // Set before the rescan, because the folders are named after the families' names in the
    // language in force.
    shaderlib_language_index = 0;
    shaderlib_rescan(1);
    EXPECT_TRUE(fs::exists(root + "/Mur/Mur.fam"));
    EXPECT_TRUE(fs::exists(root + "/Mur01/Mur01.fam"));
    EXPECT_TRUE(fs::exists(root + "/Mur02/Mur02.fam"));
    std::vector<std::string> names;
    // family_names() reads language 1, where the names still differ, so the language 0 names are
    // collected here.
    for (int f = 0; f < family_count(); ++f)
        names.push_back(family_name(f, 0));
    // Folders in byte order (One, Three, Two) and each moved to the last place in turn.
    EXPECT_EQ(names, (std::vector<std::string>{"Mur", "Mur01", "Mur02"}));
    // The counters follow the byte order of the old folders: One becomes Mur, Three becomes Mur01
    // and Two becomes Mur02. The language 1 name tells which family is which.
    EXPECT_EQ(std::string(family_name(1, 1)), "Three");
    // The new names are written back, so a new scan in language 0 finds the same folders.
    shaderlib_clear();
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    EXPECT_EQ(family_count(), 3);
    EXPECT_TRUE(fs::exists(root + "/Mur01"));
    EXPECT_FALSE(fs::exists(root + "/Mur03"));
}

// A family's name comes from its file and becomes a folder name, so it is cleaned first. If
// nothing usable remains, the folder keeps the name it had.
TEST_F(Shaderlib, UnsafeFamilyNamesNeverLeaveTheRoot) {
    std::string long_name;
    for (int i = 0; i < 150; ++i)
        long_name += "\xC3\xA9"; // 300 bytes
    // The folder expected is also the family name expected, since the cleaned name replaces the
    // one read.
    struct Case {
        const char *what;
        std::string name, folder; // the folder after the scan
    };
    // A file name holds at most 255 bytes on Linux. The long name is cut to 250, or 125 whole
    // two-byte characters, and ".fam" makes 254; one byte more would split a character. The
    // control character's literal is in two parts because a hex escape would take the "b" as a
    // further digit.
    const Case cases[] = {
        {"..", "..", "Fam"},
        {"empty after cleaning", "**", "Fam"},
        {"a control character",
         "a\x01"
         "b",
         "Fam"},
        {"a slash is removed", "a/b", "ab"},
        {"trailing dots and blanks", "Name. .", "Name"},
        {"300 bytes: cut so that its family file fits", long_name, long_name.substr(0, 250)},
    };
    for (const Case &c : cases) {
        // Each case starts with an empty library and a numbered root of its own, so folders left
        // by one case cannot show up in the next.
        shaderlib_clear();
        std::string root = temp + "/" + std::to_string(&c - cases);
        spit(root + "/Fam/Fam.fam", name_file("    1     \"" + c.name + "\"\n"));
        ASSERT_EQ(dirs_set_user_folder(0, root.c_str()), 1);
        ASSERT_EQ(shaderlib_scan_folders(), 1) << c.what;
        ASSERT_EQ(family_count(), 1) << c.what;
        // The root must hold exactly one entry: a rename leaves no old folder behind and makes no
        // second one.
        std::vector<std::string> entries;
        for (const auto &e : fs::directory_iterator(root))
            entries.push_back(e.path().filename().string());
        EXPECT_EQ(entries, (std::vector<std::string>{c.folder})) << c.what;
        EXPECT_TRUE(fs::exists(root + "/" + c.folder + "/" + c.folder + ".fam")) << c.what;
        EXPECT_EQ(std::string(family_name(0, 1)), c.folder) << c.what;
        // From the root, ".." leads to temp, so a Fam folder there would mean that the name had
        // been followed as a path.
        EXPECT_FALSE(fs::exists(temp + "/Fam")) << c.what;
    }
}

// Items are listed by rising stamp. The files are written in another order, so neither the order
// of creation nor the names alone would give C, B, D, A.
TEST_F(Shaderlib, ItemsFollowTheirStamps) {
    std::string root = use_root("");
    write_family(root, "Fam", "Fam");
    std::string folder = root + "/Fam";
    write_item(folder, "C", "Cee", 1000);
    write_item(folder, "A", "Ay", 3000);
    write_item(folder, "B", "Bee", 2000);
    write_item(folder, "D", "Dee", 2000); // equal stamps: by name
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    family_select(0);
    EXPECT_EQ(item_files(0), (std::vector<std::string>{"C.SDR", "B.SDR", "D.SDR", "A.SDR"}));
    // Stamping writes the order; a reload gives it back, also after a name was rewritten.
    family_stamp_order();
    // Item 1 is B, whose list is rewritten here after the stamping. It must keep its stamp: with a
    // current time it would move to the end at the next load.
    item_name_set("Renamed", 0, 1, 1, 3);
    // The stamps become consecutive, which parts B and D, tied at 2000 before. C at 2997 and B at
    // 2998 fit a count back from A's 3000.
    EXPECT_EQ(file_get_creation_time((folder + "/B.TXT").c_str()), 2998u);
    EXPECT_EQ(file_get_creation_time((folder + "/C.TXT").c_str()), 2997u);
    shaderlib_clear();
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    family_select(0);
    EXPECT_EQ(item_files(0), (std::vector<std::string>{"C.SDR", "B.SDR", "D.SDR", "A.SDR"}));
    EXPECT_EQ(std::string(item_name(0, 1, 1)), "Renamed");
    // A removed item goes at the next selection.
    fs::remove(folder + "/D.TXT");
    // Selecting a loaded family compares it with the disk again. Deleting the list is enough to
    // drop the item, even though D.SDR is still there.
    family_select(0);
    EXPECT_EQ(item_files(0), (std::vector<std::string>{"C.SDR", "B.SDR", "A.SDR"}));
}

TEST_F(Shaderlib, ItemFilesThatDoNotFitAreNotLoaded) {
    std::string root = use_root("");
    write_family(root, "Fam", "Fam");
    std::string base(28, 'L'); // 28 + ".SDR" = 32 bytes
    // The pair lies on either side of the limit: a shader file name of 32 bytes is refused, while
    // one of 31 bytes loads.
    write_item(root + "/Fam", base, "Long", 1000);
    write_item(root + "/Fam", base.substr(1), "Fits", 1000);
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    family_select(0);
    EXPECT_EQ(item_files(0), (std::vector<std::string>{base.substr(1) + ".SDR"}));
    std::string log = log_text();
    EXPECT_NE(log.find(base + ".TXT"), std::string::npos) << log;
    // One line break means one message: the refused item is reported once, and its neighbour that
    // fits adds nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// Mode 0 searches only the items in memory. Mode 1 goes on to the disk and registers what it
// finds, so a later call in mode 0 succeeds.
TEST_F(Shaderlib, LookupsIgnoreCaseAndModeOneRegisters) {
    use_root("basic");
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    char family[32] = "";
    EXPECT_EQ(shaderlib_find_item("b1.sdr", family, 0), 0); // not loaded yet
    EXPECT_EQ(shaderlib_find_item("b1.sdr", family, 1), 1); // found on disk, registered
    EXPECT_STREQ(family, "Bravo");
    EXPECT_EQ(family_item_count(1), 1);
    // Emptied so that the next comparison cannot pass on the "Bravo" left by the call before.
    family[0] = '\0';
    EXPECT_EQ(shaderlib_find_item("B1.SDR", family, 0), 1);
    EXPECT_STREQ(family, "Bravo");
    const ShaderLibraryEntry *e = shaderlib_find_item_by_file("B1.sdr", family);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(shaderlib_entry_name(e), "One");
    int f = -1, i = -1;
    EXPECT_EQ(shaderlib_find_item_pos("b1.SDR", &f, &i), 1);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(shaderlib_find_item("nothing.SDR", family, 1), 0);
    EXPECT_EQ(shaderlib_find_item_by_file("nothing.SDR", family), nullptr);
    family_select(1); // the registered item is known: no second copy
    EXPECT_EQ(family_item_count(1), 1);
}

class FirstRun : public LibraryTest {};

// The copy gets new stamps. Listed items follow library.txt, ZED before ALPHA, and the unlisted
// family Other goes by name. The source stamps say the opposite in both families, so stamps merely
// carried over would fail.
TEST_F(FirstRun, TheProgramsLibraryIsCopiedOnceInTheListsOrder) {
    std::string source = temp + "/shipped";
    spit(source + "/library.txt", "family Fam \"Fr\" \"Fam\"\n"
                                  "item ZED \"z\" \"Zed\" plain.SDR 1 2 3\n"
                                  "item ALPHA \"a\" \"Alpha\" plain.SDR\n");
    write_family(source, "Fam", "Fam");
    write_item(source + "/Fam", "ZED", "Zed", 5);
    write_item(source + "/Fam", "ALPHA", "Alpha", 1);
    write_family(source, "Other", "Other");
    write_item(source + "/Other", "B", "B", 9);
    write_item(source + "/Other", "A", "A", 10);
    std::string target = temp + "/data/Library";
    // Only the parent is made, as a target that already exists is refused.
    fs::create_directories(temp + "/data");
    ASSERT_EQ(shaderlib_seed_library(source.c_str(), target.c_str()), 1);
    auto stamp = [&](const std::string &f) { return file_get_creation_time((target + "/" + f).c_str()); };
    EXPECT_LT(stamp("Fam/ZED.TXT"), stamp("Fam/ALPHA.TXT"));
    EXPECT_LT(stamp("Other/A.TXT"), stamp("Other/B.TXT"));
    EXPECT_TRUE(fs::exists(target + "/Fam/ZED.SDR"));
    // The one entry is Library itself, so no working folder is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp + "/data"), fs::directory_iterator()), 1);
    // An existing folder is never seeded again nor written over.
    fs::remove(target + "/Fam/ZED.SDR");
    EXPECT_EQ(shaderlib_seed_library(source.c_str(), target.c_str()), 0);
    EXPECT_FALSE(fs::exists(target + "/Fam/ZED.SDR"));
    // A folder that cannot be written gets nothing, not even a temporary folder.
    spit(temp + "/file", "x");
    EXPECT_EQ(shaderlib_seed_library(source.c_str(), (temp + "/file/Library").c_str()), 0);
    std::string blocked = temp + "/blocked";
    fs::create_directories(blocked);
    // This folder is the single entry counted below, so a copy that fails half way must leave the
    // number of entries at one.
    fs::create_directories(blocked + "/.Library-AAAAAA");
    spit(source + "/Fam/unreadable", "x");
    fs::permissions(source + "/Fam/unreadable", fs::perms::none);
    // Root can read the file whatever its permissions are, and then the copy would not fail, so
    // the check is made only where reading is really denied.
    if (::access((source + "/Fam/unreadable").c_str(), R_OK) != 0) { // not when run as root
        EXPECT_EQ(shaderlib_seed_library(source.c_str(), (blocked + "/Library").c_str()), 0);
        EXPECT_EQ(std::distance(fs::directory_iterator(blocked), fs::directory_iterator()), 1);
    }
}

TEST_F(FirstRun, TheDefaultUserFolderIsTheSeededLibrary) {
    std::string data_home = temp + "/xdg";
    const char *saved = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may invalidate the pointer from getenv. After this, the
    // pointer serves only to tell whether the variable was set.
    std::string saved_value = saved ? saved : "";
    setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ASSERT_EQ(shaderlib_default_user_folder(), 1);
    std::string library = data_home + "/tessarine/Library";
    EXPECT_EQ(std::string(dirs_folders.user.path), library);
    EXPECT_TRUE(fs::exists(library + "/Colours/Colours.fam"));
    // Nowhere to write: no library, no user folder.
    dirs_set_user_folder(0, nullptr);
    spit(temp + "/plain-file", "x");
    setenv("XDG_DATA_HOME", (temp + "/plain-file/below").c_str(), 1);
    EXPECT_EQ(shaderlib_default_user_folder(), 0);
    EXPECT_EQ(dirs_user_folder_known(), 0);
    // A variable that was not set is removed again rather than set to an empty value, which is a
    // different state for later tests.
    if (saved)
        setenv("XDG_DATA_HOME", saved_value.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

} // namespace

namespace {

using namespace libtest;

class LibraryWriters : public LibraryTest {};

TEST_F(LibraryWriters, FamilyAndItemFilesMatchTheirGoldenFiles) {
    std::string root = use_root("basic");
    ASSERT_EQ(shaderlib_scan_folders(), 1);
    int f = family_index_by_name("Bravo");
    ASSERT_GE(f, 0);
    // Selecting the family loads its items and makes its folder the current one. fam_write is
    // given no path, so it must come after this.
    family_select(f);
    std::string folder = root + "/Bravo";
    ASSERT_EQ(fam_write("Bravo", f), 1); // in the current folder: the family's
    const std::string golden = std::string(TESSARINE_TEST_DATA) + "/library/golden/";
    EXPECT_EQ(slurp(folder + "/Bravo.fam"), slurp(golden + "Bravo.fam"));
    spit(folder + "/B1.PRW", "x");
    // The substitutions are shared state that item_list_write uses, so they are cleared before the
    // pair is added and again once the list is written.
    name_subst_clear();
    name_subst_add("bricks.tga", "B101.tga");
    // The lookup has overloads for a char and an int pointer; the cast picks one, as a bare
    // nullptr would be ambiguous.
    const ShaderLibraryEntry *e = shaderlib_find_item_by_file("B1.SDR", (int *)nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(item_list_write(e), 1);
    name_subst_clear();
    EXPECT_EQ(slurp(folder + "/B1.TXT"), slurp(golden + "B1.TXT"));
}

} // namespace

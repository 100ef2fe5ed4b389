// Folders and file utilities, in a temporary tree: the program folder is set by the test, and the
// process has its own user data folder (test_main.cpp). Failures are made with missing folders,
// names too long and files where folders belong, never with permissions: CI runs as root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "imagefiles/mif.h"
#include "platform/answers.h"
#include "platform/disk.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

// Runs the folder and file functions against a throwaway tree under HOME and checks their return
// codes, the working folder and the error log. The fixture resets what the tests share: the global
// dirs_folders, the chooser answers, the free-space override and the working folder of the
// process. Many tests call dirs_init first, then change dirs_folders or the tree and look at how
// the functions react. Log checks compare line counts before and after a call, because the fixture
// does not empty the log.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent folders on the way and replaces an existing file. The temporary stream closes
// at the end of its statement, so the bytes can be read back as soon as this returns.
void write_file(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string cwd() { return path_current_folder(); }

// Counts newline characters, so a message that spans two lines counts twice. A log that does not
// exist yet reads as empty and gives 0.
int log_lines() {
    std::string log = read_file(error_log_path());
    int n = 0;
    for (char c : log)
        n += c == '\n';
    return n;
}

// The error log ends with this line.
::testing::AssertionResult logged_last(const std::string &line) {
    std::string log = read_file(error_log_path());
    std::string tail = line + "\n";
    // The size is tested first because the subtraction is unsigned and would wrap round for a log
    // shorter than the line.
    if (log.size() >= tail.size() && log.compare(log.size() - tail.size(), tail.size(), tail) == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "log: " << log;
}

// Gathers the paths of files and folders at all depths. A set makes two listings comparable
// whatever order the file system returns; a change in a file's content does not show.
std::set<std::string> listing(const std::string &folder) {
    std::set<std::string> names;
    for (auto &entry : fs::recursive_directory_iterator(folder))
        names.insert(entry.path().string());
    return names;
}

// Gives each test a fresh tree with a program folder and its data folder, and undoes the
// process-wide settings afterwards.
class Dirs : public ::testing::Test {
  protected:
    void SetUp() override {
        // Symbolic links in HOME are resolved here, so that root can be compared as text with the
        // working folder. The weak form also accepts a path whose last part does not exist yet.
        root = fs::weakly_canonical(fs::path(std::getenv("HOME")) / "dirs").string();
        // A run that was cut short may have left its tree behind.
        fs::remove_all(root);
        fs::create_directories(root + "/prog/data");
        write_file(root + "/prog/data/1.mes", "catalogue");
        plat_set_program_folder(root + "/prog");
        dirs_folders = DirsFolders{};
        plat_answer_clear();
        // -1 lifts the override, so the real free space is reported again.
        plat_disk_free_override(-1);
        app = root + "/prog/data";
        // The message texts come from the catalogue in the source tree. The 1.mes written above
        // holds just one word and serves as a file to be found.
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
    }
    void TearDown() override {
        dirs_folders = DirsFolders{};
        // The working folder may lie inside the tree. Leaving it before the removal keeps the next
        // test from starting in a deleted folder.
        ASSERT_EQ(::chdir("/"), 0);
        plat_answer_clear();
        plat_disk_free_override(-1);
        fs::remove_all(root);
    }
    // root is the top of the tree; app is the application folder that dirs_init is expected to
    // derive from the program folder.
    std::string root, app;
};

TEST_F(Dirs, InitWritesNothingIntoTheApplicationFolder) {
    // Taken before dirs_init, so that a file or folder it created under the application folder
    // would show as a difference.
    auto before = listing(app);
    dirs_init();
    EXPECT_EQ(listing(app), before);
    std::string scripts = plat_user_data_folder() + "/Scripts";
    EXPECT_TRUE(fs::is_directory(scripts));
    EXPECT_STREQ(dirs_folders.app.path, app.c_str());
    EXPECT_STREQ(dirs_scripts_folder(nullptr), scripts.c_str());
    EXPECT_EQ(dirs_folders.scripts.volume, 0);
    EXPECT_TRUE(dirs_folders.document_set);
    EXPECT_STREQ(dirs_folders.document.path, app.c_str());
    EXPECT_STREQ(dirs_folders.default_output.path, std::getenv("HOME"));
    EXPECT_STREQ(dirs_folders.plugins.path, (root + "/prog/Plug").c_str());
    EXPECT_EQ(dirs_chdir_scripts(), 1);
    EXPECT_EQ(cwd(), scripts);
    dirs_init(); // a second start finds "Scripts" there
    EXPECT_EQ(dirs_chdir_scripts(), 1);
}

// The return codes differ by function: dirs_chdir gives 1 or 0, dirs_mkdir gives 0 for a new
// folder, 1 for one already there and a negative errno on failure, and dirs_rmdir gives 0 or a
// positive errno.
TEST_F(Dirs, ChdirAndMkdir) {
    fs::create_directories(root + "/Data");
    EXPECT_EQ(dirs_chdir(0, (root + "/Data").c_str()), 1);
    EXPECT_EQ(cwd(), root + "/Data");
    // Moves away first, so that the next check proves the form with a trailing slash really
    // changes the folder.
    ASSERT_EQ(::chdir("/"), 0);
    EXPECT_EQ(dirs_chdir(0, (root + "/Data/").c_str()), 1);
    EXPECT_EQ(cwd(), root + "/Data");
    EXPECT_EQ(dirs_chdir(0, ""), 0);
    EXPECT_EQ(dirs_chdir(0, nullptr), 0);
    EXPECT_EQ(dirs_chdir(0, (root + "/missing").c_str()), 0);

    EXPECT_EQ(dirs_mkdir("new", root.c_str()), 0);
    EXPECT_TRUE(fs::is_directory(root + "/new"));
    EXPECT_EQ(dirs_mkdir("new", (root + "/").c_str()), 1);
    EXPECT_EQ(dirs_mkdir("again", root.c_str(), 7), 0); // the form with a volume
    write_file(root + "/file", "x");
    // A plain file stands where the parent folder should be, which yields a different error from a
    // parent that is absent.
    EXPECT_EQ(dirs_mkdir("sub", (root + "/file").c_str()), -ENOTDIR);
    EXPECT_EQ(dirs_mkdir("sub", (root + "/missing").c_str()), -ENOENT);
    EXPECT_EQ(dirs_rmdir((root + "/new").c_str()), 0);
    EXPECT_EQ(dirs_rmdir((root + "/new").c_str()), ENOENT);
}

TEST_F(Dirs, VanishedDocumentFolderFallsBackToTheApplicationFolder) {
    dirs_init();
    fs::create_directories(root + "/doc");
    // The volume number shows up in the message below; the path alone is enough to enter the
    // folder.
    dirs_folders.document.volume = 3;
    std::strcpy(dirs_folders.document.path, (root + "/doc").c_str());
    EXPECT_EQ(dirs_chdir_document(), 1);
    EXPECT_EQ(cwd(), root + "/doc");
    fs::remove_all(root + "/doc");
    int lines = log_lines();
    // The result 0 does not mean that the working folder is unchanged: the call has moved to the
    // application folder.
    EXPECT_EQ(dirs_chdir_document(), 0);
    EXPECT_EQ(cwd(), app);
    EXPECT_EQ(log_lines(), lines + 1); // error text 0, logged while no window is up
    EXPECT_TRUE(logged_last("Cannot enter the folder of volume 3: '" + root + "/doc'."));
    // With no document folder set the call still gives 0 but reports nothing, so the line count
    // stays the same.
    dirs_folders.document_set = false;
    EXPECT_EQ(dirs_chdir_document(), 0);
    EXPECT_EQ(log_lines(), lines + 1);
    // Makes the application folder the document folder, after which entering it counts as success
    // again.
    dirs_document_is_app();
    EXPECT_EQ(dirs_chdir_document(), 1);
}

// Follows the user folder from asking to forgetting. dirs_ask_user_folder gives 0 for a folder
// that cannot be entered and 2 for a cancelled chooser.
TEST_F(Dirs, AskingForTheUserFolder) {
    dirs_init();
    fs::create_directories(root + "/user");
    int lines = log_lines();
    plat_answer_push(root + "/not-there");
    EXPECT_EQ(dirs_ask_user_folder(), 0); // reported, and the program goes on
    EXPECT_EQ(log_lines(), lines + 1);
    EXPECT_TRUE(logged_last("Cannot enter the folder of volume -1: '" + root + "/not-there'."));
    EXPECT_EQ(dirs_user_folder_known(), 0);
    plat_answer_push_cancel();
    EXPECT_EQ(dirs_ask_user_folder(), 2);
    EXPECT_EQ(dirs_ask_user_folder(), 2); // no answer queued: the chooser is cancelled

    // After the request, dirs_chdir_user itself opens the chooser and takes the queued answer;
    // there is no separate call to ask.
    dirs_request_user_folder();
    plat_answer_push(root + "/user");
    EXPECT_EQ(dirs_chdir_user(), 1);
    EXPECT_EQ(cwd(), root + "/user");
    EXPECT_EQ(dirs_folders.user.volume, -1);
    EXPECT_EQ(dirs_chdir_kind(3), 1);

    // A user folder that has gone: the application folder, error text 35, forgotten.
    fs::remove_all(root + "/user");
    EXPECT_EQ(dirs_chdir_user(), 0);
    EXPECT_EQ(cwd(), app);
    // Two lines since the start of the test: one for the folder that was not there and one for the
    // folder that vanished. The cancelled choosers logged nothing.
    EXPECT_EQ(log_lines(), lines + 2);
    EXPECT_TRUE(
        logged_last("Cannot enter the user folder '" + root + "/user' (volume -1); it is forgotten."));
    EXPECT_EQ(dirs_user_folder_known(), 0);
}

TEST_F(Dirs, PathsLongerThanAFolderHoldsAreRefused) {
    dirs_init();
    std::string deep = root;
    // Adds 11 characters at a time and so stops between 300 and 310. Short components keep each
    // name legal while the whole path outgrows a folder record.
    while (deep.size() < 300)
        deep += "/abcdefghij";
    fs::create_directories(deep);
    // The refusal leaves the record untouched: still unknown, with an empty path and not a
    // truncated one.
    EXPECT_EQ(dirs_set_user_folder(0, deep.c_str()), 0);
    EXPECT_EQ(dirs_user_folder_known(), 0);
    EXPECT_STREQ(dirs_folders.user.path, "");
    dirs_set_fallback_library(0, deep.c_str());
    EXPECT_FALSE(dirs_folders.external_library_set);
    EXPECT_EQ(dirs_chdir(0, deep.c_str()), 1); // the 1024-byte buffer of dirs_chdir takes it
    std::string very_deep = deep;
    while (very_deep.size() < 1100)
        very_deep += "/abcdefghij";
    EXPECT_EQ(dirs_chdir(0, very_deep.c_str()), 0);
    // Here a single name is too long, not the path as a whole; the failure comes back as a
    // negative number.
    EXPECT_LT(dirs_mkdir(std::string(600, 'n').c_str(), root.c_str()), 0);
    // The chosen folder exists, but its path does not fit the 256-byte buffer, so the chooser call
    // gives 0.
    plat_answer_push(deep);
    int volume = 0;
    char path[256];
    EXPECT_EQ(dirs_choose_folder(&volume, path, 260, 261), 0);
}

// One row of the search table: where copies of the file lie, the name asked for and the folder
// that must win.
struct FindCase {
    const char *what;
    std::set<std::string> placed; // folders (relative to root) holding the file
    const char *asked;
    const char *found_in; // null: not found
    bool user_known;
};

// Most rows place copies in the expected folder and in later ones, so a wrong order ends in the
// wrong folder. With copies in lib, prog/data and doc, for example, the search has to stop in lib.
TEST_F(Dirs, FindFileSearchesTheFoldersInOrder) {
    const FindCase cases[] = {
        {"current first", {"cur", "lib", "prog/data"}, "shader.txt", "cur", true},
        {"library before application", {"lib", "prog/data", "doc"}, "shader.txt", "lib", true},
        {"application before document", {"prog/data", "doc"}, "shader.txt", "prog/data", true},
        {"document", {"doc", "user"}, "shader.txt", "doc", true},
        {"user folder", {"user"}, "shader.txt", "user", true},
        {"the sub-folder of general text 433 before the walk",
         {"user/Textures", "user/a"},
         "shader.txt",
         "user/Textures",
         true},
        {"nested user sub-folder, depth first", {"user/a/b/c"}, "shader.txt", "user/a/b/c", true},
        {"without a user folder the search ends", {"user/a"}, "shader.txt", nullptr, false},
        {"nowhere", {}, "shader.txt", nullptr, true},
        {"another letter case", {"prog/data"}, "SHADER.TXT", "prog/data", true},
    };
    for (const FindCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the user folder and library of the row before; otherwise the row without a user
        // folder would still know one.
        dirs_folders = DirsFolders{};
        dirs_init();
        // These folders exist in each row even when they hold no copy, so a search passes through
        // empty folders too. The empty user/z gives the walk a second branch.
        for (const char *f : {"cur", "lib", "doc", "user/a/b/c", "user/z"})
            fs::create_directories(root + "/" + f);
        for (const std::string &f : c.placed)
            write_file(root + "/" + f + "/shader.txt", "s");
        dirs_set_fallback_library(0, (root + "/lib").c_str());
        ASSERT_EQ(dirs_chdir_library(), 1);
        std::strcpy(dirs_folders.document.path, (root + "/doc").c_str());
        if (c.user_known) {
            ASSERT_EQ(dirs_set_user_folder(0, (root + "/user").c_str()), 1);
        }
        // This has to be the last move, because dirs_chdir_library changed the working folder and
        // the search starts from the current one.
        ASSERT_EQ(dirs_chdir(0, (root + "/cur").c_str()), 1);

        std::string real;
        int found = dirs_find_file(c.asked, &real);
        EXPECT_EQ(found, c.found_in ? 1 : 0);
        if (c.found_in) {
            // The search reports the place by making it the working folder; the string receives
            // just the file's name.
            EXPECT_EQ(cwd(), root + "/" + c.found_in);
            EXPECT_EQ(real, "shader.txt");
        }
        // In the application folder just the file goes, since the folder itself is needed by the
        // dirs_init of the next row.
        for (const char *f : {"cur", "lib", "doc", "user", "prog/data/shader.txt"})
            fs::remove_all(root + "/" + f);
    }
}

TEST_F(Dirs, FindFileGivesTheRealName) {
    dirs_init();
    // Starts outside the tree, so that the file has to be found through the application folder and
    // not in the current one.
    ASSERT_EQ(::chdir("/"), 0);
    std::string real;
    EXPECT_EQ(dirs_find_file("1.MES", &real), 1);
    EXPECT_EQ(real, "1.mes");
    EXPECT_EQ(cwd(), app);
    // The bare name opens because the search left the process in the file's folder.
    EXPECT_EQ(read_file(real), "catalogue");

    // The exact name anywhere comes before another letter case in an earlier folder.
    write_file(root + "/cur/SHADER.TXT", "upper");
    write_file(app + "/shader.txt", "exact");
    ASSERT_EQ(dirs_chdir(0, (root + "/cur").c_str()), 1);
    EXPECT_EQ(dirs_find_file("shader.txt", &real), 1);
    EXPECT_EQ(cwd(), app);
    // The search before this one ended in the application folder, so the starting point has to be
    // set again.
    ASSERT_EQ(dirs_chdir(0, (root + "/cur").c_str()), 1);
    EXPECT_EQ(dirs_find_file("Shader.Txt", &real), 1); // no exact name: the first folder in order
    EXPECT_EQ(real, "SHADER.TXT");
    EXPECT_EQ(cwd(), root + "/cur");

    // A vanished document folder is reported once, though the name is searched for twice.
    std::strcpy(dirs_folders.document.path, (root + "/gone").c_str());
    int lines = log_lines();
    EXPECT_EQ(dirs_find_file("nowhere.txt", &real), 0);
    EXPECT_EQ(log_lines(), lines + 1);
}

// Copying replaces the destination, appending extends it, and moving refuses a destination that
// exists. All three give 1 on success and 0 on failure.
TEST_F(Dirs, CopyAppendMove) {
    dirs_init();
    std::string a = root + "/a", b = root + "/b";
    write_file(a + "/src.bin", "new bytes");
    // Longer than the source on purpose: an overwrite without truncation would leave a tail of the
    // old text.
    write_file(b + "/dst.bin", "an older and much longer content");
    EXPECT_EQ(file_copy("src.bin", 0, a.c_str(), "dst.bin", 0, b.c_str()), 1);
    EXPECT_EQ(read_file(b + "/dst.bin"), "new bytes");

    // A source that cannot be read, or a missing destination folder: 0, the old bytes stay.
    write_file(b + "/keep.bin", "old");
    // A folder under the name of the source stands in for an unreadable file, since permissions do
    // not stop root.
    fs::create_directories(a + "/folder.bin");
    EXPECT_EQ(file_copy("folder.bin", 0, a.c_str(), "keep.bin", 0, b.c_str()), 0);
    EXPECT_EQ(file_copy("missing.bin", 0, a.c_str(), "keep.bin", 0, b.c_str()), 0);
    EXPECT_EQ(file_copy("src.bin", 0, a.c_str(), "keep.bin", 0, (root + "/nowhere").c_str()), 0);
    EXPECT_EQ(read_file(b + "/keep.bin"), "old");
    // The failed copies must not leave temporary files beside the destination.
    for (auto &entry : fs::directory_iterator(b))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos);

    // The pattern i * 7 runs through all 256 byte values, zeros and line ends included, so text
    // handling would damage it. The length makes a lost block visible.
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    write_file(a + "/big.bin", big);
    EXPECT_EQ(file_copy("big.bin", 0, a.c_str(), "big.bin", 0, b.c_str()), 1);
    EXPECT_EQ(read_file(b + "/big.bin"), big);

    EXPECT_EQ(file_append_copy("src.bin", 0, a.c_str(), "keep.bin", 0, b.c_str()), 1);
    EXPECT_EQ(read_file(b + "/keep.bin"), "oldnew bytes");
    EXPECT_EQ(file_append_copy("folder.bin", 0, a.c_str(), "keep.bin", 0, b.c_str()), 0);

    EXPECT_EQ(file_move_between("src.bin", 0, (a + "/").c_str(), 0, b.c_str()), 1);
    EXPECT_FALSE(fs::exists(a + "/src.bin"));
    EXPECT_EQ(read_file(b + "/src.bin"), "new bytes");
    write_file(a + "/src.bin", "second");
    EXPECT_EQ(file_move_between("src.bin", 0, a.c_str(), 0, (b + "/").c_str()), 0); // the destination exists
    EXPECT_EQ(read_file(b + "/src.bin"), "new bytes");
}

// Works on absolute paths and on name plus folder. A missing file or folder gives 0 here, with no
// separate error code.
TEST_F(Dirs, ReadOnlyCreationTimeAndSizes) {
    std::string f = root + "/ro.txt";
    write_file(f, "abc");
    EXPECT_EQ(file_is_readonly("ro.txt", 0, root.c_str()), 0);
    // Root can write to a file of mode 0444, so the expected 1 has to come from the mode bits and
    // not from a trial of access.
    ASSERT_EQ(::chmod(f.c_str(), 0444), 0);
    EXPECT_EQ(file_is_readonly("ro.txt", 0, root.c_str()), 1);
    EXPECT_EQ(file_is_readonly("ro.txt", 0, (root + "/missing").c_str()), 0);
    // On POSIX systems removal depends on the folder's permissions, so the read-only mode does not
    // prevent it.
    EXPECT_EQ(file_delete(f.c_str()), 1);
    EXPECT_FALSE(fs::exists(f));
    EXPECT_EQ(file_delete(f.c_str()), 0);

    write_file(f, "abc");
    file_set_creation_time(0x12345678u, f.c_str());
    EXPECT_EQ(file_get_creation_time(f.c_str()), 0x12345678u);
    EXPECT_EQ(file_exists(f.c_str()), 1);
    EXPECT_EQ(file_exists((root + "/none").c_str()), 0);

    write_file(root + "/sized/one", "12345");
    write_file(root + "/sized/two", "123");
    write_file(root + "/sized/sub/three", "1234567");
    // Just the files directly inside count: 5 + 3 = 8, without the 7 bytes in sub.
    EXPECT_EQ(folder_total_size(0, (root + "/sized").c_str()), 8u);
    EXPECT_EQ(folder_total_size(0, (root + "/missing").c_str()), 0u);

    // A known starting point for the check below that folder_exists leaves the working folder
    // alone.
    ASSERT_EQ(::chdir(root.c_str()), 0);
    EXPECT_EQ(folder_exists((root + "/sized").c_str()), 1);
    EXPECT_EQ(folder_exists((root + "/ro.txt").c_str()), 0);
    EXPECT_EQ(cwd(), root);
    EXPECT_EQ(folder_move((root + "/sized").c_str(), (root + "/moved").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(root + "/moved/sub"));
    // An empty folder at the destination is enough for a refusal, although a plain POSIX rename
    // would replace it.
    fs::create_directories(root + "/taken");
    EXPECT_EQ(folder_move((root + "/moved").c_str(), (root + "/taken").c_str()), 0);
    EXPECT_EQ(folder_move((root + "/gone").c_str(), (root + "/x").c_str()), 0);
}

// Builds the extension list from the format table in dirs_init and then matches names against it,
// so the extra formats have to be registered first.
TEST_F(Dirs, ImageExtensionsAndFileTypes) {
    // The shipped records come first, in table order; a record without extension adds nothing,
    // and a record already in the table is not added twice.
    static MifFormat extra{"tst", "Test File", "tst-.tsx", 24, 1, {}, {}, {}, {}, {}, {}};
    static MifFormat none{"raw", "no extension", "", 24, 1, {}, {}, {}, {}, {}, {}};
    mif_register_format(&none);
    mif_register_format(&extra);
    mif_register_format(&extra);
    dirs_init();
    std::string list = dirs_folders.image_extensions;
    EXPECT_EQ(list.rfind(".tga-.bmp-", 0), 0u) << list;
    // The record's text "tst-.tsx" gains a dot in front and a dash behind, which makes the 10
    // characters compared here.
    EXPECT_EQ(list.substr(list.size() - 10), ".tst-.tsx-") << list;
    // find returns the first occurrence, so finding it in the last 10 characters shows that the
    // second registration added nothing.
    EXPECT_EQ(list.find(".tst-"), list.size() - 10) << list;
    EXPECT_EQ(list.find("--"), std::string::npos) << list;
    // The whole last extension of the file name counts, without regard to case: "a.ti" is too
    // short, "a.tga.bak" ends in another one, and a dot in a folder name is ignored.
    const struct {
        const char *name;
        int match;
    } cases[] = {{"picture.TGA", 1}, {"folder.d/name", 0}, {"a.tif", 1},     {"a.TIFF", 1},
                 {"a.ti", 0},        {"noext", 0},         {"a.tga.bak", 0}, {"dir.tga/x", 0}};
    for (auto &c : cases)
        EXPECT_EQ(filetypes_match(c.name), c.match) << c.name;
}

TEST_F(Dirs, DiskSpace) {
    dirs_init();
    int lines = log_lines();
    // 50000 is refused and 100000 accepted, so the limit lies above the first and no higher than
    // the second.
    plat_disk_free_override(50000);
    EXPECT_EQ(disk_space_check(), 0);
    EXPECT_EQ(log_lines(), lines + 1);
    EXPECT_TRUE(logged_last("The disk is almost full: free some space and try again."));
    plat_disk_free_override(100000);
    EXPECT_EQ(disk_space_check(), 1);
    // A larger amount is capped at 2147483647, the greatest 32-bit signed value, and does not
    // wrap.
    plat_disk_free_override(5000000000LL);
    EXPECT_EQ(disk_free_space(), 2147483647L);
    plat_disk_free_override(-1);
    EXPECT_GT(disk_free_space(), 0);
    EXPECT_EQ(log_lines(), lines + 1);
}

TEST_F(Dirs, Choosers) {
    dirs_init();
    int volume = 0;
    char folder[256] = "", name[256] = "";
    plat_answer_push("/pictures/oak.tga");
    EXPECT_EQ(dirs_choose_file(folder, 300, &volume, name), 1);
    EXPECT_STREQ(folder, "/pictures");
    EXPECT_STREQ(name, "oak.tga");
    EXPECT_EQ(volume, -1);
    // For a file at the top the folder stays "/" and does not become an empty string.
    plat_answer_push("/top.tga");
    EXPECT_EQ(dirs_choose_file(folder, 300, &volume, name), 1);
    EXPECT_STREQ(folder, "/");
    plat_answer_push_cancel();
    EXPECT_EQ(dirs_choose_file(folder, 300, &volume, name), 0);
    plat_answer_push("/docs/scene.qdl");
    EXPECT_EQ(dirs_choose_file_in("untitled.qdl", 301, &volume, name), 1);
    // Unlike dirs_choose_file, this form returns the full path in name and has no separate folder.
    EXPECT_STREQ(name, "/docs/scene.qdl");
    // The single answer was used up by the call before, and an empty queue counts as a cancelled
    // chooser.
    EXPECT_EQ(dirs_choose_file_in("untitled.qdl", 301, &volume, name), 0);
}

// Goes through the three ends of an atomic write: commit, commit after a failure, and destruction
// without commit. The target changes in the first case alone.
TEST_F(Dirs, AtomicWriteReplacesOnlyOnSuccess) {
    std::string target = root + "/kept.txt";
    write_file(target, "old");
    // An unusual mode, so that the check after the commit can tell a kept mode from a default one.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    {
        AtomicFile f;
        ASSERT_NE(file_atomic_begin(f, target.c_str()), nullptr);
        std::fputs("new", f.fp);
        // Readers see the old content until the commit, because the new bytes are written
        // elsewhere.
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(file_atomic_commit(f), 1);
    }
    EXPECT_EQ(read_file(target), "new");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    {
        AtomicFile f;
        ASSERT_NE(file_atomic_begin(f, target.c_str()), nullptr);
        std::fputs("half", f.fp);
        f.failed = true; // a short write seen by the writer
        EXPECT_EQ(file_atomic_commit(f), 0);
    }
    {
        AtomicFile f;
        ASSERT_NE(file_atomic_begin(f, target.c_str()), nullptr);
        std::fputs("dropped", f.fp);
    } // destroyed without commit
    EXPECT_EQ(read_file(target), "new");
    // Counts regular files directly in root: kept.txt is the one expected, so a temporary file
    // left by an abandoned write would raise the number.
    int files = 0;
    for (auto &entry : fs::directory_iterator(root))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
    AtomicFile f;
    EXPECT_EQ(file_atomic_begin(f, (root + "/missing/x").c_str()), nullptr);
}

} // namespace

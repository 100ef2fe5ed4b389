// The system dialogs on the chooser's scripted answers, the filter texts, the folder walks and
// printing to a Targa page read back by ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/sysdialogs.h"
#include "platform/answers.h"
#include "platform/message_box.h"
#include "tests/app/standard_windows_fixture.h"

namespace fs = std::filesystem;

namespace {

// Anything a previous run left under this name is deleted first, so a test begins with an empty
// folder. The returned path has no trailing slash; callers append "/..." to it themselves.
std::string temp_root(const char *name) {
    fs::path p = fs::path(std::getenv("HOME")) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

void touch(const fs::path &p) { std::ofstream(p) << "x"; }

// The length counts each text with its own NUL: 9 for "Pictures", 6 for "*.tga", 4 for "All" and 4
// for "*.*" make 23. The NUL that closes the list is the 24th byte and is left out of the length.
TEST(FilterTextBytes, PairsEndWithOneMoreNul) {
    FilterText f;
    filter_list_init(&f);
    EXPECT_EQ(f.length, 0u);
    // The explicit size is needed because a string built from the bare pointer would stop at the
    // first NUL and hide what follows it.
    EXPECT_EQ(std::string(filter_list_text(&f), 1), std::string("\0", 1));
    filter_list_add(&f, "Pictures", ".tga");
    filter_list_add(&f, "All", ".*");
    const char expected[] = "Pictures\0*.tga\0All\0*.*\0"; // the literal adds the final NUL
    EXPECT_EQ(f.length, 23u);
    EXPECT_EQ(std::string(filter_list_text(&f), 24), std::string(expected, 24));
    // Splitting the bytes again must give the two pairs back, without an empty third one for the
    // closing NUL.
    std::vector<ChooserFilter> pairs = filter_pairs(f);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].name, "All");
    EXPECT_EQ(pairs[1].pattern, "*.*");
    filter_list_free(&f);
}

// The tree holds seven files: four directly in the root and one each in a, a/deep and b. The
// counts expected by the tests depend on it.
class FolderWalk : public ::testing::Test {
  protected:
    void SetUp() override {
        root = temp_root("walk");
        fs::create_directories(root + "/a/deep");
        fs::create_directories(root + "/b");
        for (const char *f : {"1.txt", "2.txt", "3.txt", "4.txt", "a/5.txt", "a/deep/6.txt", "b/7.txt"})
            touch(root + "/" + f);
    }
    void TearDown() override {
        // The process steps out to the file system's root first, so that its working directory
        // cannot lie in the tree about to be deleted.
        if (::chdir("/") != 0)
            ADD_FAILURE();
        fs::remove_all(root);
    }
    std::string root;
};

struct Seen {
    std::vector<std::string> paths;
    // Zero means that the walk is never stopped.
    int stop_at = 0;
};
// Callback for both walks; the context must point to a Seen. The path is stored before the
// decision to stop, so a walk stopped at 3 leaves exactly 3 paths. Returning 0 ends the walk and 1
// continues it.
int record(const char *path, void *context) {
    Seen *seen = static_cast<Seen *>(context);
    seen->paths.push_back(path);
    return seen->stop_at && (int)seen->paths.size() == seen->stop_at ? 0 : 1;
}

TEST_F(FolderWalk, FilesWithDoubledSlashesDepthAndStop) {
    Seen all;
    std::string doubled = root;
    // Only the last slash of the root is doubled, as in "/home/u//walk"; the call below adds two
    // more at the end. The paths handed out must contain neither pair.
    doubled.replace(doubled.rfind('/'), 1, "//");
    EXPECT_EQ(dir_enumerate_files((doubled + "//").c_str(), record, &all, 5), 1);
    EXPECT_EQ(all.paths.size(), 7u);
    for (const std::string &p : all.paths)
        EXPECT_EQ(p.find("//"), std::string::npos) << p;

    Seen top;
    EXPECT_EQ(dir_enumerate_files(root.c_str(), record, &top, 0), 1);
    EXPECT_EQ(top.paths.size(), 4u); // depth 0 stays out of a and b

    Seen stopped;
    stopped.stop_at = 3;
    // The walk passes the callback's stop on as 0; a walk that ran to its end gave 1 above.
    EXPECT_EQ(dir_enumerate_files(root.c_str(), record, &stopped, 5), 0);
    EXPECT_EQ(stopped.paths.size(), 3u);
}

TEST_F(FolderWalk, FoldersComeBeforeTheirSubFolders) {
    Seen seen;
    // Depth 1 already reaches a/deep, so the four are the root, a, a/deep and b. Depth 0, tried
    // below, gives the starting folder alone.
    EXPECT_EQ(dir_enumerate_folders((root + "//").c_str(), record, &seen, 1), 1);
    ASSERT_EQ(seen.paths.size(), 4u);
    EXPECT_EQ(seen.paths[0], root);
    // Gives the position of a folder in the walk, or the number of paths when it is absent.
    auto at = [&](const std::string &p) {
        return std::find(seen.paths.begin(), seen.paths.end(), root + p) - seen.paths.begin();
    };
    EXPECT_LT(at("/a"), at("/a/deep"));
    // An absent a/deep would get the end position and still pass the order check above, so its
    // presence is checked separately.
    EXPECT_LT(at("/a/deep"), (long)seen.paths.size());
    Seen flat;
    EXPECT_EQ(dir_enumerate_folders(root.c_str(), record, &flat, 0), 1);
    EXPECT_EQ(flat.paths.size(), 1u);
}

// Scripted answers and questions outlive a single call, so both are cleared before and after each
// test; a leftover would otherwise be taken by the next dialog.
class Choosers : public ::testing::Test {
  protected:
    void SetUp() override {
        root = temp_root("choose");
        fs::create_directories(root + "/pics");
        touch(root + "/pics/x.tga");
        plat_answer_clear();
        plat_question_clear();
        dialog_folders_init();
    }
    void TearDown() override {
        plat_answer_clear();
        plat_question_clear();
        fs::remove_all(root);
    }
    std::string root;
};

TEST_F(Choosers, ScriptedFolderAndCancelAndBuffers) {
    // A copy is taken because an accepted dialog changes the remembered folder in place.
    std::string kept = dialog_choose_folder;
    char out[DIALOG_PATH_BYTES] = "unchanged";
    plat_answer_push_cancel();
    EXPECT_EQ(dlg_choose_folder("Folder", out), 0);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(dialog_choose_folder, kept);

    plat_answer_push(root + "/pics");
    EXPECT_EQ(dlg_choose_folder("Folder", out), 1);
    EXPECT_EQ(std::string(out), root + "/pics");
    EXPECT_EQ(std::string(dialog_choose_folder), root + "/pics");

    // A path too long for the buffers is refused, never cut: the chooser takes the next answer.
    plat_answer_push("/" + std::string(300, 'a'));
    // The refused path does not end the dialog, so a second answer must be waiting. The 0 comes
    // from this cancel, and the folder accepted earlier stays in the buffer.
    plat_answer_push_cancel();
    EXPECT_EQ(dlg_choose_folder("Folder", out), 0);
    EXPECT_EQ(std::string(out), root + "/pics");
}

TEST_F(Choosers, ImageDialogSplitsAtTheLastSlash) {
    // A dash separates the extensions; each gets a star and they are joined by semicolons.
    EXPECT_EQ(image_pattern_of(".tga-.bmp"), "*.tga;*.bmp");
    EXPECT_EQ(image_pattern_of(".tga"), "*.tga");
    char name[DIALOG_PATH_BYTES] = "", folder[DIALOG_PATH_BYTES] = "";
    plat_answer_push(root + "/pics/x.tga");
    EXPECT_EQ(dlg_open_image_preview("Picture", ".tga-.bmp", name, folder), 1);
    EXPECT_STREQ(name, "x.tga");
    EXPECT_EQ(std::string(folder), root + "/pics");
    EXPECT_EQ(std::string(dialog_open_folder), root + "/pics");
}

TEST_F(Choosers, TheRootKeepsItsSlashAndSaveAsksBeforeReplacing) {
    char name[DIALOG_PATH_BYTES] = "scene.qdl", folder[DIALOG_PATH_BYTES] = "";
    plat_answer_push("/x.tga");
    EXPECT_EQ(dlg_save_document("Save", name, folder), 1);
    // Cutting "/x.tga" at its last slash would leave an empty folder, so the root is the one
    // folder returned with its slash.
    EXPECT_STREQ(folder, "/");
    EXPECT_STREQ(name, "x.tga");

    std::string existing = root + "/pics/x.tga";
    plat_answer_push(existing);
    plat_question_push(PlatQuestionAnswer::cancel); // not replaced: the chooser stays
    plat_answer_push_cancel();
    EXPECT_EQ(dlg_save_document("Save", name, folder), 0);
    // The name would be "x.tga" either way, so the folder is what shows that the cancelled save
    // changed nothing.
    EXPECT_STREQ(folder, "/");
    plat_answer_push(existing);
    plat_question_push(PlatQuestionAnswer::accept);
    EXPECT_EQ(dlg_save_document("Save", name, folder), 1);
    EXPECT_EQ(std::string(folder), root + "/pics");
    EXPECT_EQ(std::string(dialog_save_folder), root + "/pics");
}

// A relative answer names a file of the chooser's folder, never one at the root.
TEST_F(Choosers, ARelativeAnswerIsTakenFromTheChoosersFolder) {
    // The extra byte copies the terminating NUL along with the path.
    std::memcpy(dialog_save_folder, root.c_str(), root.size() + 1);
    std::memcpy(dialog_open_folder, root.c_str(), root.size() + 1);
    struct Case {
        // The folder column is what follows the root in the result. "pics/new.qdl" moves its
        // subfolder into the folder, and the "./" of the last row disappears.
        const char *answer, *folder, *name;
    } cases[] = {{"new.qdl", "", "new.qdl"}, {"pics/new.qdl", "/pics", "new.qdl"}, {"./a.qdl", "", "a.qdl"}};
    for (const Case &c : cases) {
        char name[DIALOG_PATH_BYTES] = "", folder[DIALOG_PATH_BYTES] = "";
        plat_answer_push(c.answer);
        ASSERT_EQ(dlg_save_document("Save", name, folder), 1) << c.answer;
        EXPECT_EQ(std::string(folder), root + c.folder) << c.answer;
        EXPECT_STREQ(name, c.name) << c.answer;
        // An accepted save moves the remembered folder to that of the answer. Without this reset
        // the row after "pics/new.qdl" would start from the pics folder.
        std::memcpy(dialog_save_folder, root.c_str(), root.size() + 1);
    }
    char name[DIALOG_PATH_BYTES] = "", folder[DIALOG_PATH_BYTES] = "";
    plat_answer_push("pics/x.tga");
    EXPECT_EQ(dlg_open_image_preview("Picture", ".tga", name, folder), 1);
    EXPECT_EQ(std::string(folder), root + "/pics");
}

TEST(ScreenClasses, SmallestClassAtLeastTheDesktop) {
    struct Case {
        int width, height, width_class, height_class;
    } cases[] = {
        {640, 768, 640, 768}, {641, 770, 800, 864}, {1100, 870, 1152, 882}, {1700, 1100, 1600, 1200}};
    for (const Case &c : cases) {
        PlatDisplayConfig config;
        config.width = c.width;
        config.height = c.height;
        ASSERT_TRUE(plat_display_init(config));
        EXPECT_EQ(screen_width_class(), c.width_class) << c.width;
        EXPECT_EQ(screen_height_class(), c.height_class) << c.height;
        plat_display_shutdown();
    }
}

// The base fixture is set up first and torn down last, so the display and windows it provides
// surround everything done here.
class Printing : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        out = temp_root("print");
        plat_answer_clear();
        plat_question_clear();
        dialog_folders_init();
    }
    void TearDown() override {
        plat_answer_clear();
        fs::remove_all(out);
        StandardWindows::TearDown();
    }
    // A 400 × 100 window: its left half red, its right half blue, one green pixel in the centre.
    static void draw_halves(WindowRecord *r) {
        plat_set_pen(r->handle, 0xFF0000);
        plat_fill_rect(r->handle, 0, 0, 200, 100);
        plat_set_pen(r->handle, 0x0000FF);
        plat_fill_rect(r->handle, 200, 0, 200, 100);
        plat_set_pen(r->handle, 0x00FF00);
        // This must come after the blue fill, which covers the same spot and would paint over it.
        plat_fill_rect(r->handle, 200, 50, 1, 1);
    }
    std::string out;
};

// The arguments go through the shell as they are, so callers must quote what it would interpret.
// Error output is dropped, and a command that cannot run gives an empty or partial text, which
// makes the comparison fail.
std::string identify(const std::string &args) {
    std::string command = "identify " + args + " 2>/dev/null";
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    if (p)
        ::pclose(p);
    return text;
}

TEST_F(Printing, TheWindowIsScaledAndCentredOnThePage) {
    WindowRecord *r = win_open(40, 100, 100, 400, 100, 0, "print me", 0, 1, draw_halves, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_TRUE(r);
    win_activate(r);
    drain();
    ASSERT_EQ(print_target_window(), r);
    struct Case {
        // By width alone the pages would hold factors of 3 and 6, yet 2 and 4 are expected, which
        // leaves a margin on every side.
        int page_w, page_h, scale;
    } cases[] = {{1200, 600, 2}, {2400, 800, 4}};
    for (const Case &c : cases) {
        std::string path = out + "/page.tga";
        ASSERT_EQ(print_window_to_file(r, path.c_str(), c.page_w, c.page_h), 1);
        std::string size = identify("-format %wx%h " + path);
        EXPECT_EQ(size, std::to_string(c.page_w) + "x" + std::to_string(c.page_h));
        // For the first page this gives left = (1200 - 800) / 2 = 200 and top = (600 - 200) / 2 =
        // 200.
        int left = (c.page_w - 400 * c.scale) / 2, top = (c.page_h - 100 * c.scale) / 2;
        // ImageMagick 6 keeps a Targa's bottom-left origin as its orientation and gives the rows in
        // the order they are stored.
        bool bottom_left = identify("-format %[orientation] " + path) == "BottomLeft";
        auto pixel = [&](int x, int y) {
            // Callers count rows from the top. In a file stored bottom row first, row 200 of 600
            // is therefore read as row 399.
            if (bottom_left)
                y = c.page_h - 1 - y;
            std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
            // The channels come as fractions from 0 to 1 and are brought to 0 to 255. The quotes
            // keep the shell from interpreting the parentheses.
            return identify("-format \"%[fx:int(255*" + p + ".r)],%[fx:int(255*" + p + ".g)],%[fx:int(255*" +
                            p + ".b)]\" " + path);
        };
        // Window pixel (200, 50) at scale 2 starts at 200 + 400 = 600 across and 200 + 100 = 300
        // down, exactly half the page each way.
        EXPECT_EQ(pixel(c.page_w / 2, c.page_h / 2), "0,255,0") << c.scale;    // the centre pixel
        EXPECT_EQ(pixel(left, top), "255,0,0") << c.scale;                     // the window's corner
        EXPECT_EQ(pixel(left - 1, top), "255,255,255") << c.scale;             // the page around it
        // At scale 2 the picture covers columns 200 to 999: 999 is still blue and 1000 is page
        // again.
        EXPECT_EQ(pixel(left + 400 * c.scale - 1, top), "0,0,255") << c.scale; // its right edge
        EXPECT_EQ(pixel(left + 400 * c.scale, top), "255,255,255") << c.scale;
    }
    win_close(r);
}

TEST_F(Printing, CancelBeepsAndWritesNothing) {
    WindowRecord *r = win_open(40, 100, 100, 400, 100, 0, "print me", 0, 1, draw_halves, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_TRUE(r);
    win_activate(r);
    drain();
    // With the save folder set to the test's own, a file written in spite of the cancel would turn
    // up where the emptiness check looks.
    std::memcpy(dialog_save_folder, out.c_str(), out.size() + 1);
    // The counter runs on across calls, so only the difference from this value counts.
    long beeps = plat_beep_count();
    plat_answer_push_cancel();
    print_window();
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_TRUE(fs::is_empty(out));
    win_close(r);
}

} // namespace

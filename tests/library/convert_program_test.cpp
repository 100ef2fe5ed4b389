// An old library converted in the running program: by command 105 answered with a copy of the
// hand-written old library, and by the offer of the first scan when the user folder is one. The
// missing texture's chooser is cancelled and the messages closed with Return. On disk afterwards
// the folder holds the family folders, every new shader passes sdrtool, the report lists the
// failing items and the old list is gone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string program = TESSARINE_BUILD_DIR "/tessarine";

std::string run_capture(const std::string &command, int *status) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (p && std::fgets(buffer, sizeof buffer, p))
        text += buffer;
    int raw = p ? ::pclose(p) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ConvertProgram, Command105ConvertsTheChosenOldLibrary) {
    fs::path root = fs::path(std::getenv("HOME")) / "convert_program";
    fs::remove_all(root);
    fs::create_directories(root);
    fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    fs::path old = root / "old";
    fs::copy(TESSARINE_TEST_DATA "/library/old", old, fs::copy_options::recursive);
    // A failed run (or any run with TESSARINE_KEEP_SHOTS set) keeps its folder in the build
    // folder to look at.
    struct Keep {
        fs::path root;
        ~Keep() {
            fs::path kept = TESSARINE_BUILD_DIR "/convert_program_kept";
            std::error_code ec;
            fs::remove_all(kept, ec);
            if (::testing::Test::HasFailure() || std::getenv("TESSARINE_KEEP_SHOTS"))
                fs::copy(root, kept, fs::copy_options::recursive, ec);
            fs::remove_all(root, ec);
        }
    } keep{root};
    // The folder chooser takes the old library; the missing texture's message is closed and its
    // chooser cancelled; the closing message (four failures) is shot and closed.
    std::ofstream(root / "steps.txt")
        << "wait 2000\nsettle 120000\nanswer " << old.string()
        << "\nanswer cancel\ncommand 105\nwait 3000\nshot " << (root / "missing.tga").string()
        << "\nkey Return\nwait 3000\nshot " << (root / "end.tga").string()
        << "\nkey Return\nwait 1500\nquit\nwait 2000\nquit\n";
    int status = -1;
    std::string log = run_capture(
        "cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
            " XDG_CONFIG_HOME=" + (root / "config").string() + " XDG_DATA_HOME=" + (root / "data").string() +
            " timeout 240 " + program + " " + (root / "room.qdl").string() + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << log;

    EXPECT_TRUE(fs::exists(old / "Stones" / "Stones.fam"));
    EXPECT_TRUE(fs::exists(old / "Woods" / "Woods.fam"));
    EXPECT_FALSE(fs::exists(old / "-shaders.lst"));
    EXPECT_FALSE(fs::exists(old / "-shaders.tmp"));
    int shaders = 0;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(old)) {
        if (e.path().extension() != ".SDR")
            continue;
        ++shaders;
        std::string check =
            run_capture(TESSARINE_BUILD_DIR "/tools/sdrtool check " + e.path().string() + " 2>&1", &status);
        EXPECT_EQ(status, 0) << e.path() << "\n" << check;
    }
    EXPECT_EQ(shaders, 2) << "granite and slate convert";
    std::string report;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(old))
        if (e.path().filename() == "-Conversion report.txt")
            report = slurp(e.path());
    for (const char *item : {"marble.prw", "oak.sdr", "knot.tga", "../outside.tga"})
        EXPECT_NE(report.find(item), std::string::npos) << item << " in the report:\n" << report;
}

// A user library folder that is an old library: the first scan asks (message 434) and Return
// answers yes; the missing texture's message is closed and its chooser cancelled, the closing
// message closed. The library folder then holds the family folders.
TEST(ConvertProgram, TheFirstScanOffersTheConversion) {
    fs::path root = fs::path(std::getenv("HOME")) / "convert_offer";
    fs::remove_all(root);
    fs::create_directories(root / "data" / "tessarine");
    fs::copy_file(TESSARINE_SOURCE_DIR "/data/samples/room.qdl", root / "room.qdl");
    fs::path library = root / "data" / "tessarine" / "Library"; // the first run's user folder
    fs::copy(TESSARINE_TEST_DATA "/library/old", library, fs::copy_options::recursive);
    struct Remove {
        fs::path root;
        ~Remove() {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    } remove{root};
    std::ofstream(root / "steps.txt")
        << "answer cancel\nwait 4000\nkey Return\nwait 3000\nkey Return\nwait 3000\n"
           "key Return\nwait 1500\nsettle 60000\nquit\nwait 2000\nquit\n";
    int status = -1;
    std::string log = run_capture(
        "cd " + root.string() + " && TESSARINE_SCRIPT=steps.txt SDL_VIDEODRIVER=dummy" +
            " XDG_CONFIG_HOME=" + (root / "config").string() + " XDG_DATA_HOME=" + (root / "data").string() +
            " timeout 240 " + program + " " + (root / "room.qdl").string() + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_TRUE(fs::exists(library / "Stones" / "GRAN.SDR"));
    EXPECT_TRUE(fs::exists(library / "Woods" / "Woods.fam"));
    EXPECT_FALSE(fs::exists(library / "-shaders.lst"));
    EXPECT_TRUE(fs::exists(library / "-Items not converted" / "-Conversion report.txt"));
}

} // namespace

// The shipped interface description and its tools: itfcheck finds nothing to report in
// data/0.itf, whose pictures all load, whose widget looks with pictures measure a positive size
// and whose error window holds its items; make_ui_pictures reproduces the committed pictures
// byte for byte and ImageMagick reads every one; itfcheck survives damaged descriptions.
#include <sys/wait.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/app/itf_fixture.h"

namespace {

using namespace itf_test;

const std::string tools = TESSARINE_BUILD_DIR "/tools/";
const std::string data = TESSARINE_SOURCE_DIR "/data/";

// Runs a command; its standard output and error, and its wait status.
std::pair<int, std::string> run(const std::string &command) {
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {-1, ""};
    std::string out;
    char chunk[512];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, n);
    return {pclose(pipe), out};
}

std::vector<std::string> listed_pictures() {
    std::vector<std::string> names;
    std::istringstream list(read_file(data + "pictures/pictures.txt"));
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line.substr(0, line.find('#')));
        std::string name;
        if (fields >> name)
            names.push_back(name);
    }
    return names;
}

class ShippedDescription : public ItfTest {
  protected:
    void SetUp() override {
        ItfTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_folders = DirsFolders{};
        dirs_init();
    }
};

TEST_F(ShippedDescription, ItfcheckReportsNothing) {
    auto [status, out] = run(tools + "itfcheck --mes " + data + "1.mes " + data + "0.itf");
    EXPECT_EQ(out, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ShippedDescription, PicturesLoadLooksMeasureAndTheErrorWindowIsWhole) {
    ASSERT_EQ(itf_load(0), 1);
    simage_preload_kept();
    EXPECT_EQ(read_log(), "");
    int pictures = 0;
    for (const std::string &name : listed_pictures()) {
        SubImage *p = simage_find(("pictures/" + name).c_str());
        ASSERT_NE(p, nullptr) << name << " has no pict entry";
        int w = 0, h = 0;
        EXPECT_NE(simage_get_pixels(p, &w, &h), nullptr) << name;
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        ++pictures;
    }
    EXPECT_EQ(pictures, 84); // with the two billboard hook pictures, the 18 plan view icons, the six of the colour
                             // picker, the ten of the animation plan view's tool buttons, the
                             // ten of the material panels, the four of the library browser and
                             // the nine of the texture placement dialog
    for (int i = 0; i < itf_widget_count(); ++i) {
        ItfWidgetLook *look = itf_widget_get(i);
        if (!look->picture_a && !look->picture_b)
            continue; // field and list draw without pictures
        int w = 0, h = 0;
        for (SubImage *p : {look->picture_a, look->picture_b}) {
            int pw = 0, ph = 0;
            if (p && simage_get_size(p, &pw, &ph))
                w = std::max(w, pw), h = std::max(h, ph);
        }
        EXPECT_GT(w, 0) << look->name;
        EXPECT_GT(h, 0) << look->name;
    }
    int w = 0, h = 0;
    simage_get_size(itf_widget_get(itf_widget_find("button80"))->picture_a, &w, &h);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 22);

    ItfWindow *error = itf_window_find(50);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->type, 2);
    EXPECT_EQ(error->x, -1);
    EXPECT_EQ(error->y, -1);
    EXPECT_NE(error->modale, 0);
    EXPECT_EQ(error->background.tes_color_to_int(), 0xDDDDDDu);
    for (int id = 0; id < 6; ++id) {
        ItfItem *line = itf_item_find(error, id);
        ASSERT_NE(line, nullptr) << id;
        EXPECT_EQ(line->style, itf_style_find("label")) << id;
    }
    ItfItem *ok = itf_item_find(error, 10);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->widget, itf_widget_find("button80"));
    EXPECT_STREQ(msg_text(ok->message), "OK");
    EXPECT_NE(itf_font_find("title"), nullptr);
    EXPECT_NE(itf_font_find("text"), nullptr);
}

TEST(UiPictures, ToolReproducesTheCommittedFilesAndImageMagickReadsThem) {
    std::string out = std::string(std::getenv("HOME")) + "/pictures";
    fs::remove_all(out);
    fs::create_directories(out);
    auto [status, text] = run(tools + "make_ui_pictures " + out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    std::vector<std::string> names = listed_pictures();
    ASSERT_FALSE(names.empty());
    for (const std::string &name : names) {
        std::string made = read_file(out + "/" + name), committed = read_file(data + "pictures/" + name);
        EXPECT_FALSE(committed.empty()) << name;
        EXPECT_TRUE(made == committed)
            << name << " differs from data/pictures; run make_ui_pictures data/pictures";
        auto [identified, said] = run("identify " + data + "pictures/" + name);
        EXPECT_TRUE(WIFEXITED(identified) && WEXITSTATUS(identified) == 0) << name << ": " << said;
    }
    fs::remove_all(out);
}

// ---- Damaged descriptions -----------------------------------------------------------------------

std::string mutate(std::string text, std::mt19937 &random) {
    auto pick = [&](std::size_t n) {
        return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(random) : 0;
    };
    int changes = 1 + (int)pick(4);
    for (int k = 0; k < changes && !text.empty(); ++k) {
        switch (pick(4)) {
        case 0: // bytes flipped
            for (int i = 0; i < 1 + (int)pick(8); ++i)
                text[pick(text.size())] = (char)pick(256);
            break;
        case 1: // cut at a line's end or in its middle
            text.resize(pick(text.size()));
            break;
        case 2: { // a line dropped
            std::size_t start = text.rfind('\n', pick(text.size()));
            start = start == std::string::npos ? 0 : start + 1;
            std::size_t end = text.find('\n', start);
            text.erase(start, end == std::string::npos ? std::string::npos : end - start + 1);
            break;
        }
        default: { // a number enlarged
            std::size_t at = text.find_first_of("0123456789", pick(text.size()));
            if (at == std::string::npos)
                break;
            static const char *big[] = {"99999999999", "40000", "-2147483649", "4294967296", "-32769", "255"};
            text.insert(at, big[pick(6)]);
            break;
        }
        }
    }
    return text;
}

TEST(ItfcheckFuzz, DamagedDescriptionsEndWithAReportNeverASignal) {
    std::vector<std::string> sources;
    for (const auto &entry : fs::directory_iterator(TESSARINE_TEST_DATA "/itf"))
        if (entry.path().extension() == ".itf")
            sources.push_back(read_file(entry.path().string()));
    sources.push_back(read_file(data + "0.itf"));
    std::sort(sources.begin(), sources.end());
    std::string folder = std::string(std::getenv("HOME")) + "/fuzz";
    fs::create_directories(folder);
    std::string file = folder + "/damaged.itf";
    std::mt19937 random(20240611);
    for (int run_number = 0; run_number < 300; ++run_number) {
        std::string text = mutate(sources[run_number % sources.size()], random);
        write_file(file, text);
        // A sanitizer's report must end the run by a signal, not by an exit code of 1; a run
        // that loops is stopped and fails with the exit code of timeout.
        auto [status, out] = run("timeout -k 10 60 env ASAN_OPTIONS=\"$ASAN_OPTIONS:abort_on_error=1\" "
                                 "UBSAN_OPTIONS=\"$UBSAN_OPTIONS:abort_on_error=1\" " +
                                 tools + "itfcheck --mes " + data + "1.mes " + file);
        ASSERT_TRUE(WIFEXITED(status)) << "run " << run_number << " ended by a signal\n" << text;
        int code = WEXITSTATUS(status);
        ASSERT_TRUE(code == 0 || code == 1) << "run " << run_number << " exit " << code << "\n"
                                            << out << "\n"
                                            << text;
        ASSERT_EQ(out.find("Sanitizer"), std::string::npos) << out;
        ASSERT_EQ(out.find("runtime error"), std::string::npos) << out;
    }
    fs::remove_all(folder);
}

} // namespace

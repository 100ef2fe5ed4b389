// The QuickTime movie and VR object writer: frames movies read by ffprobe, the failure codes
// and what they leave (nothing under the final name, no temporary movie), the VR object movie's
// tracks and references, the 'obji' table and the codec window's test picture.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imagefiles/qt_movie.h"
#include "imagefiles/qtvr_writer.h"
#include "platform/qtfile.h"
#include "tests/imagefiles/qtvr_atom_reader.h"

namespace {

namespace fs = std::filesystem;

// Builds movies in a folder of their own and inspects them from outside, with ffprobe and the
// project's movietool, and from inside, with the atom reader. The fixture feeds the global
// qtvr_writer through callbacks whose behaviour a test steers by setting bad_frame and stop_after
// before it builds. The shell helper returns only text, so commands whose exit code matters echo
// it into their output. The last two tests need no fixture: they check the bytes of the 'obji'
// table and the row order of the preview picture.
std::string run(const std::string &command) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    if (!p)
        return text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        text.append(buffer, n);
    ::pclose(p);
    return text;
}

// Sorted, because a directory iterator gives entries in no fixed order.
std::vector<std::string> names(const fs::path &folder) {
    std::vector<std::string> n;
    for (const auto &e : fs::directory_iterator(folder))
        n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

// Gives each test a fresh folder named after it, and sets the writer's global callbacks before the
// test and clears them afterwards.
class QtvrWriterTest : public ::testing::Test {
  protected:
    fs::path dir;
    std::vector<std::uint32_t> frame;
    // -1 switches either fault off. A test may change them at any time before a build, since the
    // callbacks read them on each call.
    int bad_frame = -1, stop_after = -1;
    void SetUp() override {
        qt_start();
        qt_movie_abort();
        dir = fs::temp_directory_path() /
              (std::string("qtvrw_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The returned pointer leads into the member frame, which the next call overwrites. Frame
        // i is one flat colour, i * 0x101010, so frame 3 is 0x303030; the bad frame differs only
        // in the width it reports.
        qtvr_writer.frame_source = [this](int i, int *w, int *h) -> const std::uint32_t * {
            *w = i == bad_frame ? 16 : 32, *h = 24;
            frame.assign(32 * 24, (std::uint32_t)(i * 0x101010));
            return frame.data();
        };
        // Returns 0 to stop: with stop_after = 3 the counts 1 and 2 continue and 3 ends the build.
        qtvr_writer.progress = [this](int done, int) { return stop_after < 0 || done < stop_after ? 1 : 0; };
    }
    void TearDown() override {
        // The callbacks hold this, and the fixture object is destroyed after the test, so they
        // must not stay in the global writer.
        qtvr_writer.frame_source = nullptr;
        qtvr_writer.progress = nullptr;
        qtvr_writer.row_source = nullptr;
        qt_codec_preview_free();
        fs::remove_all(dir);
    }
};

TEST_F(QtvrWriterTest, TenFramesAtTimeScaleTenLastOneSecond) {
    // Ten frames at time scale 10 last one second, which ffprobe shows below as 1.000000.
    ASSERT_EQ(qtvr_writer_frames_movie("sun.mov", dir.string().c_str(), 32, 24, 10, 10, QtvrObjectCodec{0, 0, 0}), 0);
    fs::path m = dir / "sun.mov";
    // At this log level ffprobe prints only errors, so empty output means that it accepted the
    // file.
    EXPECT_EQ(run("ffprobe -v error " + m.string() + " 2>&1"), "");
    // -count_frames makes ffprobe read the frames instead of trusting the header. The fields come
    // out in ffprobe's own order, so the duration stands before the count although it is asked for
    // last.
    EXPECT_EQ(run("ffprobe -v error -count_frames -show_entries stream=codec_tag_string,width,height,nb_read_frames,"
                  "duration -of csv=p=0 " + m.string() + " 2>&1"),
              "raw ,32,24,1.000000,10\n");
    EXPECT_EQ(names(dir), std::vector<std::string>{"sun.mov"});
    // The exit code is echoed because run drops what pclose returns.
    std::string dump = run(std::string("ASAN_OPTIONS=detect_leaks=0 ") + TESSARINE_MOVIETOOL + " dump " +
                           m.string() + " 2>&1; echo status=$?");
    EXPECT_NE(dump.find("'stsz' "), std::string::npos) << dump;
    EXPECT_NE(dump.find("status=0"), std::string::npos);
}

TEST_F(QtvrWriterTest, FailuresGiveTheirCodesAndLeaveNothing) {
    // Padding to the length of dir makes the folder path 251 characters wherever the temporary
    // folder is; the five of m.mov bring that to 256 before a separator is counted.
    std::string long_folder = dir.string() + "/" + std::string(250 - dir.string().size(), 'f');
    fs::create_directories(long_folder);
    struct Case {
        const char *name;
        std::string folder, file;
        int bad, stop, code;
    };
    const Case cases[] = {
        {"a frame of another size", dir.string(), "m.mov", 4, -1, qtvr_bad_frame},
        {"stopped after the third frame", dir.string(), "m.mov", -1, 3, qtvr_stopped},
        {"an empty folder", "", "m.mov", -1, -1, qtvr_bad_name},
        {"an empty name", dir.string(), "", -1, -1, qtvr_bad_name},
        {"a path of 256 characters", long_folder, "m.mov", -1, -1, qtvr_bad_name},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An older movie already has the final name, so a failed build must neither replace nor
        // remove it. The temporary stream closes at the end of the statement, so the text is on
        // disk before the build.
        std::ofstream(dir / "m.mov") << "kept";
        bad_frame = c.bad, stop_after = c.stop;
        EXPECT_EQ(qtvr_writer_frames_movie(c.file.c_str(), c.folder.c_str(), 32, 24, 10, 10, QtvrObjectCodec{}), c.code);
        // The same faults go through the object movie as well, which must answer with the same
        // code.
        EXPECT_EQ(qtvr_object_movie_build(c.file.c_str(), c.folder.c_str(), 32, 24, 10, QtvrObjectCodec{},
                                          qtvr_writer.frame_source, qtvr_writer.progress, nullptr),
                  c.code);
        std::vector<std::string> left = names(dir);
        // The long folder lies inside dir and is expected there, so it leaves the list before the
        // comparison.
        left.erase(std::remove(left.begin(), left.end(), fs::path(long_folder).filename().string()), left.end());
        EXPECT_EQ(left, std::vector<std::string>{"m.mov"});
        std::ifstream in(dir / "m.mov");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "kept");
        EXPECT_TRUE(fs::is_empty(long_folder));
    }
}

TEST_F(QtvrWriterTest, TheObjectMovieOfAnOrbit) {
    QtvrNodeCallback node = [](QtvrObjectNode *n) {
        std::snprintf(n->name, sizeof n->name, "Orbit");
        // 4 columns by 3 rows make the 12 frames passed to the build below.
        n->columns = 4, n->rows = 3;
        n->start_pan = 0, n->end_pan = 360, n->top_tilt = 30, n->bottom_tilt = -30;
        n->field_of_view = 40, n->wrap = 1;
    };
    ASSERT_EQ(qtvr_object_movie_build("obj.mov", dir.string().c_str(), 32, 24, 12, QtvrObjectCodec{},
                                      qtvr_writer.frame_source, qtvr_writer.progress, node),
              0);
    EXPECT_EQ(names(dir), std::vector<std::string>{"obj.mov"});
    fs::path m = dir / "obj.mov";
    EXPECT_EQ(run("ffprobe -v error " + m.string() + " 2>&1"), "");
    EXPECT_EQ(run("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_tag_string,nb_read_frames "
                  "-of csv=p=0 " + m.string() + " 2>&1"),
              "data,qtvr,N/A\ndata,obje,N/A\nvideo,raw ,12\n");
    qtvrtest::MovieFile f(m);
    // Fatal, as is the track count, because the lines below index the tracks without looking.
    ASSERT_EQ(f.error, "");
    ASSERT_EQ(f.tracks.size(), 3u);
    EXPECT_EQ(f.tracks[0].media_type, "qtvr");
    EXPECT_EQ(f.tracks[1].media_type, "obje");
    // The number is a track id, counted from 1 here: the 'qtvr' track points to id 2, which is
    // tracks[1], and that one points to id 3, the picture track tracks[2].
    EXPECT_EQ(f.tracks[0].references, std::vector<std::string>{"obje:2"});
    EXPECT_EQ(f.tracks[1].references, std::vector<std::string>{"imgt:3"});
    EXPECT_EQ(f.tracks[2].enabled, 1);
    EXPECT_EQ(f.tracks[0].time_scale, 600);
    EXPECT_EQ(f.controller, "qtvr");
    qtvrtest::Atom obji;
    ASSERT_EQ(qtvrtest::container_parse(f.tracks[1].samples.at(0), 0, &obji), "");
    ASSERT_NE(obji.child("obji"), nullptr);
    // Byte 16 of the table holds the number of columns set by the callback.
    EXPECT_EQ(qtvrtest::be32(obji.child("obji")->data.data() + 16), 4u);
    qtvrtest::Atom node1 = f.node(1);
    ASSERT_NE(node1.child("ndhd"), nullptr);
    EXPECT_EQ(qtvrtest::code(qtvrtest::be32(node1.child("ndhd")->data.data() + 4)), "obje");
}

// movietool dump decodes the VR atoms of an object movie, and on damaged containers names the
// offset and the reason and exits 2.
TEST_F(QtvrWriterTest, TheDumpReadsTheVrAtomsAndRefusesDamagedContainers) {
    QtvrNodeCallback node = [](QtvrObjectNode *n) {
        std::snprintf(n->name, sizeof n->name, "Orbit");
        n->columns = 4, n->rows = 3, n->end_pan = 90, n->top_tilt = 30, n->bottom_tilt = -30;
    };
    fs::path m = dir / "obj.mov";
    ASSERT_EQ(qtvr_object_movie_build("obj.mov", dir.string().c_str(), 32, 24, 12, QtvrObjectCodec{},
                                      qtvr_writer.frame_source, nullptr, node),
              0);
    auto dump = [](const fs::path &f) {
        return run(std::string("ASAN_OPTIONS=detect_leaks=0 ") + TESSARINE_MOVIETOOL + " dump " + f.string() +
                   " 2>&1; echo status=$?");
    };
    std::string text = dump(m);
    // The motion scale of 90 comes with a pan range of 0 to 90 and no wrap, the case that the
    // 'obji' test below checks as a float.
    EXPECT_NE(text.find("'obji' id=1 children=0 view_duration=1 columns=4 rows=3 motion_scale=90"), std::string::npos)
        << text;
    EXPECT_NE(text.find("'vrsg' id=1 children=0 usage=1 text=\"Orbit\""), std::string::npos);
    EXPECT_NE(text.find("'ndhd' id=1 children=0 type='obje' node=1"), std::string::npos);
    EXPECT_NE(text.find("status=0"), std::string::npos);

    std::ifstream in(m, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Damage {
        const char *atom;
        // For 'vrsg' 22 is the 20-byte atom header plus 2, where the 16-bit string length stands;
        // for the root 14 is its child count.
        std::size_t field; // from the atom's size field
        std::uint32_t value;
        int width;
        const char *reason;
    };
    const Damage damages[] = {
        {"sean", 14, 2, 2, "a child count larger than the children"},
        {"obji", 0, 0xFFFF, 4, "an atom larger than its parent"},
        {"vrsg", 22, 200, 2, "string length past its atom"},
    };
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.reason);
        // Each case starts from the intact bytes, so exactly one field is wrong in the file it
        // writes.
        std::string b = bytes;
        std::size_t at = b.find(std::string("obji") == d.atom ? "obji" : d.atom);
        // The name 'sean' occurs in each container, so the search starts shortly before 'obji'.
        // The root's type lies 20 bytes before that of its first child, well within the 40.
        if (std::string(d.atom) == "sean")
            at = b.find("sean", b.find("obji") - 40); // the 'obje' sample's root
        ASSERT_NE(at, std::string::npos);
        // The search finds the type, which follows the 4-byte size, so this steps back to the
        // start of the atom. It must come after the check for npos.
        at -= 4;
        for (int k = 0; k < d.width; ++k)
            b[at + d.field + k] = (char)(d.value >> (8 * (d.width - 1 - k)));
        fs::path broken = dir / "broken.mov";
        std::ofstream(broken, std::ios::binary) << b;
        std::string out = dump(broken);
        EXPECT_NE(out.find(d.reason), std::string::npos) << out.substr(out.size() > 400 ? out.size() - 400 : 0);
        EXPECT_NE(out.find("offset "), std::string::npos);
        EXPECT_NE(out.find("status=2"), std::string::npos);
    }
}

TEST(QtvrObji, MotionScaleAndControls) {
    QtvrObjectNode wrap = {};
    wrap.start_pan = 0, wrap.end_pan = 360, wrap.wrap = 1, wrap.columns = 36, wrap.rows = 1;
    QtvrObjectNode quarter = {};
    quarter.start_pan = 0, quarter.end_pan = 90, quarter.top_tilt = 30, quarter.bottom_tilt = -30;
    struct Case {
        QtvrObjectNode node;
        float scale;
        std::uint32_t control;
    };
    // A full turn with wrap gives 180 and not 360, while a quarter turn gives its own 90. The two
    // control words differ only in the lowest bit, set for the wrapping node.
    for (const Case &c : {Case{wrap, 180.0f, 0x45}, Case{quarter, 90.0f, 0x44}}) {
        std::vector<unsigned char> b = qtvr_obji_data(1, c.node);
        ASSERT_EQ(b.size(), 88u);
        EXPECT_EQ(qtvrtest::be32(b.data()), 0x00020000u);
        EXPECT_EQ(qtvrtest::be16(b.data() + 4), 1u);
        EXPECT_EQ(qtvrtest::bef(b.data() + 24), c.scale);
        EXPECT_EQ(qtvrtest::bef(b.data() + 52), 8.0f);
        EXPECT_EQ(qtvrtest::bef(b.data() + 72), 1.0f);
        EXPECT_EQ(qtvrtest::be32(b.data() + 84), c.control);
    }
}

TEST(QtvrPreview, LineZeroGoesToTheLastRow) {
    qt_start();
    const std::uint32_t lines[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    // Refers to the local array lines, so the callback is cleared before the test ends.
    qtvr_writer.row_source = [&](int i) { return lines[i]; };
    qt_codec_preview_make(2, 3);
    QtPixMap *m = qtvr_writer.test_picture;
    ASSERT_NE(m, nullptr);
    // Two pixels of 4 bytes make 8; the top bit is the QuickDraw mark of a PixMap and has to be
    // masked off to get the row length.
    EXPECT_EQ(m->row_bytes, (std::uint16_t)(8 | 0x8000));
    EXPECT_EQ(m->pixel_format, qt_pixel_format_bgra);
    const std::uint32_t *rows = reinterpret_cast<const std::uint32_t *>(m->base);
    EXPECT_EQ(rows[4], 1u);
    EXPECT_EQ(rows[5], 2u);
    EXPECT_EQ(rows[0], 5u);
    qt_codec_preview_free();
    // A second call with nothing left to free must do no harm; TearDown in the fixture relies on
    // this too.
    qt_codec_preview_free();
    EXPECT_EQ(qtvr_writer.test_picture, nullptr);
    qtvr_writer.row_source = nullptr;
}

} // namespace

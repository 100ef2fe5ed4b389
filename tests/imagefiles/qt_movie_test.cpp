// The QuickTime movie writer: movies checked by ffprobe and ffmpeg in every codec, blocks and
// edits checked by the order in which ffmpeg decodes frames numbered in their pixels, the second
// track of 8-bit frames, the writer's rules and failures (no file left, an existing movie kept),
// the 64-bit forms, the flags and the test picture.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

#include "imagefiles/qt_movie.h"
#include "movie_test_util.h"
#include "platform/qtfile.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"

using namespace movtest;
using imgtest::tool_ffmpeg;
using imgtest::tool_ffprobe;

namespace {

// The tests drive the movie writer through its call order: codec, create, an optional second
// track, begin, frames, end, close. They then judge the result by ffprobe, ffmpeg, the movie
// tool's dump and the writer's own state. That state is shared by the whole process, so the
// fixture aborts any open movie and restores the defaults around each test. Frames are generated
// so that decoded bytes can be matched to their source or their number. The last tests leave the
// writer for the preview frame buffer and for the dump of hand-made damaged files.
constexpr std::uint32_t code(const char (&s)[5]) { return qtf_code(s); }

class QtMovieTest : public MovieTest {
  protected:
    void SetUp() override {
        MovieTest::SetUp();
        qt_start();
        // A movie left open elsewhere in the process would otherwise still be open when the test
        // makes its first create.
        qt_movie_abort();
        qtf_large_threshold = qtf_large_threshold_default;
    }
    void TearDown() override {
        // This also runs after a failed assertion, which may leave a movie open, a frame buffer
        // held, the 64-bit threshold lowered or the flags cleared. The writer is put back before
        // the base class tears down.
        qt_movie_abort();
        qt_frame_buffer_release();
        qtf_large_threshold = qtf_large_threshold_default;
        qt_flags_set(1, 0);
        MovieTest::TearDown();
    }
    // A movie of the pictures in the writer's calling order; the result of each step and'ed.
    int movie(const std::string &path, const std::vector<Picture> &frames, std::uint32_t codec, int depth,
              int quality, int ts = 15) {
        // The first frame sets the size for all, so the list must not be empty.
        int w = frames[0].width, h = frames[0].height;
        qt_movie_set_codec(codec, depth, quality);
        // Sizes are passed to create as 16.16 fixed point, so 64 becomes 64 << 16 = 4194304, while
        // the begin call takes plain pixels. A failed step returns at once without an abort, as a
        // failing call leaves the writer idle.
        if (!qt_movie_create(path.c_str(), 0, "", ts, w << 16, h << 16) || !qt_movie_frames_begin(w, h))
            return 0;
        for (const Picture &p : frames)
            if (!qt_movie_frame_add(p.pixels.data(), w))
                return 0;
        return qt_movie_frames_end(0, 0, 1) && qt_movie_close();
    }
    std::string dump(const std::string &path, int *status = nullptr) {
        int s = -1;
        // Error messages are joined to the normal output, so a caller can search one text for
        // either; the damaged-file test depends on this.
        std::string out = tool_run(TESSARINE_MOVIETOOL, "dump " + imgtest::shell_quoted(path) + " 2>&1", &s);
        if (status)
            *status = s;
        return out;
    }
    std::vector<std::string> names(const std::string &folder) const {
        std::vector<std::string> n;
        for (const auto &e : std::filesystem::directory_iterator(folder))
            n.push_back(e.path().filename().string());
        // Directory order is unspecified, so the names are sorted before they are compared with a
        // list. Folders are listed too, but not what they hold.
        std::sort(n.begin(), n.end());
        return n;
    }
};

std::vector<Picture> distinct_frames(int count, int w, int h) {
    std::vector<Picture> v;
    for (int i = 0; i < count; ++i) {
        Picture p = frame_picture(w, h, i);
        // The top byte is cleared, leaving 0x00RRGGBB; the comparisons with decoded movies are
        // made on red, green and blue alone.
        for (auto &px : p.pixels)
            px &= 0xFFFFFF;
        v.push_back(p);
    }
    return v;
}

// Frame n is filled with one colour that carries n, so decoded frames tell their number.
Picture numbered(int n, int w, int h) {
    Picture p;
    p.width = w;
    p.height = h;
    // Frame 10 has red 50, green 205 and blue 128, or 0x32CD80. Numbers up to 51 fit, since 51 * 5
    // is 255; the tests stop at 47.
    p.pixels.assign((std::size_t)w * h, (uint32_t)(n * 5) << 16 | 0x0080u | (uint32_t)(255 - n * 5) << 8);
    return p;
}

std::vector<int> decoded_numbers(const Bytes &rgb, int w, int h) {
    std::vector<int> n;
    std::size_t frame = (std::size_t)w * h * 3;
    for (std::size_t at = 0; at + frame <= rgb.size(); at += frame)
        n.push_back((rgb[at] + 2) / 5);
    return n;
}

Bytes all_rgb(const std::vector<Picture> &frames) {
    Bytes b;
    // The frames are joined without gaps, the same layout as a decoder's raw RGB output, so whole
    // movies compare in one step.
    for (const Picture &p : frames) {
        Bytes one = picture_rgb(p);
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

TEST_F(QtMovieTest, EachCodecMakesAMovieThatFfmpegReads) {
    IMGTEST_REQUIRE(tool_ffprobe);
    IMGTEST_REQUIRE(tool_ffmpeg);
    // The name is what ffprobe must report, not the code asked for: 0 gives raw video, and cvid is
    // written as JPEG although the settings keep cvid. A null pix_fmt is not checked, and exact is
    // set only for the lossless codecs.
    struct Case {
        std::uint32_t codec;
        int depth, quality, width;
        const char *name, *pix_fmt;
        bool exact;
    } cases[] = {
        {0, 0, 0, 64, "rawvideo", "rgb24", true},
        {code("raw "), 32, 1023, 64, "rawvideo", "argb", true},
        {code("raw "), 24, 1023, 101, "rawvideo", "rgb24", true},
        {code("rle "), 24, 1023, 64, "qtrle", "rgb24", true},
        {code("rle "), 32, 1023, 64, "qtrle", "argb", true},
        {code("jpeg"), 24, 922, 64, "mjpeg", nullptr, false},
        {code("cvid"), 24, 512, 64, "mjpeg", nullptr, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.codec) + " depth " + std::to_string(c.depth) + " width " +
                     std::to_string(c.width));
        // 30 frames at the default time scale of 15 last the 2.000000 seconds expected below.
        std::vector<Picture> frames = distinct_frames(30, c.width, 48);
        std::string path = dir.path("q" + std::to_string(n++) + ".mov");
        ASSERT_EQ(movie(path, frames, c.codec, c.depth, c.quality), 1);
        EXPECT_EQ(qt_writer_state().codec, c.codec ? c.codec : code("raw "))
            << "the settings keep the code given";
        auto f = probe(path);
        EXPECT_EQ(f["codec_name"], c.name);
        if (c.pix_fmt) {
            EXPECT_EQ(f["pix_fmt"], c.pix_fmt);
        }
        EXPECT_EQ(f["nb_read_frames"], "30");
        EXPECT_EQ(f["r_frame_rate"], "15/1");
        EXPECT_EQ(f["duration"], "2.000000");
        std::string said;
        // The exit status alone is not enough, since ffmpeg can complain about a stream and still
        // succeed; its messages must be empty too.
        EXPECT_EQ(ffmpeg_null(path, &said), 0) << said;
        EXPECT_EQ(said, "");
        if (c.exact) {
            EXPECT_TRUE(decode_rgb(path) == all_rgb(frames)) << "decoded frames equal the sources";
        }
        // A row of 101 pixels takes 303 bytes and is padded to an even 304, so a sample must be
        // 304 * 48 = 14592 bytes. At width 64 a row is 192 bytes and the padding would not show.
        if (c.width == 101) {
            std::string d = dump(path);
            EXPECT_NE(d.find("sample 0 size=" + std::to_string(304 * 48) + "\n"), std::string::npos) << d;
        }
    }
}

TEST_F(QtMovieTest, JpegFramesStayCloseToARenderAndAGradient) {
    IMGTEST_REQUIRE(tool_ffmpeg);
    std::string room = dir.path("room.tga");
    int status = -1;
    tool_run(TESSARINE_RENDER, "scene:room --size 320x240 --quiet --out " + imgtest::shell_quoted(room),
             &status);
    ASSERT_EQ(status, 0);
    Picture rendered;
    ASSERT_TRUE(imgtest::picture_read(room, &rendered));
    // The top byte is cleared so that the render has the same form as the generated gradient.
    for (auto &v : rendered.pixels)
        v &= 0xFFFFFF;
    Picture gradient = distinct_frames(1, 320, 240)[0];
    for (const Picture *p : {&rendered, &gradient}) {
        std::string path = dir.path(p == &rendered ? "r.mov" : "g.mov");
        // One frame per movie is enough here, as each JPEG frame is compressed by itself.
        ASSERT_EQ(movie(path, {*p}, code("jpeg"), 24, 922), 1);
        EXPECT_GE(psnr(decode_rgb(path), picture_rgb(*p)), 38.0) << path;
    }
}

TEST_F(QtMovieTest, BlocksBecomeTheEditsThatFfmpegPlays) {
    IMGTEST_REQUIRE(tool_ffmpeg);
    struct Block {
        // These are the arguments of the end call: the direction, the frames in a block, and the
        // block's number counted from 1. With 24 frames a block, block 2 is frames 24 to 47.
        int frames, reverse, block_frames, block;
    };
    struct Case {
        const char *what;
        std::vector<Block> blocks;
        std::vector<int> order;
        int edits;
    };
    std::vector<int> up24, down, all48;
    for (int i = 24; i < 48; ++i)
        up24.push_back(i);
    for (int i = 47; i >= 24; --i)
        down.push_back(i);
    for (int i = 0; i < 48; ++i)
        all48.push_back(i);
    // Backward play needs an edit for each frame, hence 24 edits, while a forward block needs one
    // however long it is. The second case also shows that frames outside the chosen block stay
    // unplayed: 0 to 23 are written but absent from the order.
    std::vector<Case> cases = {
        {"N frames, (0, 0, 1)", {{10, 0, 0, 1}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
        {"48 frames, (1, 24, 2)", {{48, 1, 24, 2}}, down, 24},
        {"48 frames, (0, 24, 2)", {{48, 0, 24, 2}}, up24, 1},
        {"two blocks of 24", {{24, 0, 24, 1}, {24, 0, 24, 2}}, all48, 2},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path("b" + std::to_string(n++) + ".mov");
        // Raw video keeps the colours exact, so the numbers survive decoding.
        qt_movie_set_codec(code("raw "), 24, 1023);
        ASSERT_EQ(qt_movie_create(path.c_str(), 0, "", 15, 16 << 16, 8 << 16), 1);
        // The count runs on across blocks, so the second block of the last case holds frames 24 to
        // 47, which is what its end call asks for.
        int frame = 0;
        for (const Block &b : c.blocks) {
            ASSERT_EQ(qt_movie_frames_begin(16, 8), 1);
            for (int i = 0; i < b.frames; ++i)
                ASSERT_EQ(qt_movie_frame_add(numbered(frame++, 16, 8).pixels.data(), 16), 1);
            ASSERT_EQ(qt_movie_frames_end(b.reverse, b.block_frames, b.block), 1);
        }
        ASSERT_EQ(qt_movie_close(), 1);
        EXPECT_NE(dump(path).find("'elst' offset="), std::string::npos);
        EXPECT_NE(dump(path).find("entries=" + std::to_string(c.edits) + "\n"), std::string::npos)
            << dump(path);
        // Passthrough keeps ffmpeg from repeating or dropping frames to even out the timing, which
        // would change the order being checked.
        EXPECT_EQ(decoded_numbers(decode_rgb(path, "-vsync passthrough"), 16, 8), c.order);
    }
}

TEST_F(QtMovieTest, BlockArithmeticWithoutAnAnswerFails) {
    struct Case {
        int reverse, block_frames, block;
    } cases[] = {{0, 24, 0}, {1, 0, 1}, {1, 24, 0}, {0, 24, 3}};
    // With 48 frames added, blocks of 24 are numbered 1 and 2: block 0 does not exist, and block 3
    // would begin at frame 48, past the last one. Reverse play with a block length of 0 has no
    // frames to turn round.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.reverse) + "," + std::to_string(c.block_frames) + "," +
                     std::to_string(c.block));
        std::string path = dir.path("bad.mov");
        qt_movie_set_codec(0, 0, 0);
        ASSERT_EQ(qt_movie_create(path.c_str(), 0, "", 15, 8 << 16, 8 << 16), 1);
        ASSERT_EQ(qt_movie_frames_begin(8, 8), 1);
        for (int i = 0; i < 48; ++i)
            ASSERT_EQ(qt_movie_frame_add(numbered(i, 8, 8).pixels.data(), 8), 1);
        EXPECT_EQ(qt_movie_frames_end(c.reverse, c.block_frames, c.block), 0);
        EXPECT_EQ(qt_writer_state().movie_open, 0) << "the writer is idle";
        // The failed end has already dropped the movie, so there is nothing left to close. The
        // folder must be empty, which rules out a leftover temporary file as well.
        EXPECT_EQ(qt_movie_close(), 0);
        EXPECT_TRUE(names(dir.path("")).empty()) << "no file";
    }
}

TEST_F(QtMovieTest, TheSecondTrackHoldsTheIndexesWritten) {
    IMGTEST_REQUIRE(tool_ffmpeg);
    IMGTEST_REQUIRE(tool_ffprobe);
    // 384 is a multiple of four and 30 is not; the 8-bit animation codec packs pixels in fours, so
    // the narrow width exercises the end of a row.
    for (int w : {384, 30}) {
        SCOPED_TRACE(w);
        const int h = 12;
        std::string path = dir.path("hot" + std::to_string(w) + ".mov");
        qt_movie_set_codec(code("jpeg"), 24, 768);
        ASSERT_EQ(qt_movie_create(path.c_str(), 0, "", 24, w << 16, h << 16), 1);
        // The second track is added after the create and before the first begin. The main track's
        // bracket is then closed before the 8-bit one opens.
        ASSERT_EQ(qt_movie_track_add(24, w << 16, h << 16), 1);
        ASSERT_EQ(qt_movie_frames_begin(w, h), 1);
        for (int i = 0; i < 24; ++i)
            ASSERT_EQ(qt_movie_frame_add(numbered(i, w, h).pixels.data(), w), 1);
        ASSERT_EQ(qt_movie_frames_end(0, 24, 1), 1);
        QtPixMap *map = qt_movie_frames_begin_8bit(w, h);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(map->pixel_size, 8);
        // The top bit of row_bytes is a flag, not part of the length, and is masked off.
        EXPECT_EQ(map->row_bytes & 0x7FFF, w);
        Bytes want;
        for (int i = 0; i < 24; ++i) {
            // The indexes are 0 or 1 in a pattern that shifts with the row and the frame, so a
            // misplaced row or a repeated frame shows. The same map is refilled for each frame,
            // and the frame must be drawn before the add call.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    map->base[(std::size_t)y * map->stride + x] = (unsigned char)((x / 3 + y + i) % 5 == 0);
            // The copy takes the rows as one unbroken piece, which needs a stride equal to w.
            want.insert(want.end(), map->base, map->base + (std::size_t)w * h);
            ASSERT_EQ(qt_movie_frame_add_8bit(), 1);
        }
        ASSERT_EQ(qt_movie_frames_end_8bit(0, 24, 1), 1);
        ASSERT_EQ(qt_movie_close(), 1);
        EXPECT_EQ(probe(path, "v:1")["codec_name"], "qtrle");
        EXPECT_EQ(probe(path, "v:1")["nb_read_frames"], "24");
        std::string out =
            imgtest::command_run(imgtest::shell_quoted(tool_ffmpeg) + " -v error -i " +
                                 imgtest::shell_quoted(path) + " -map 0:1 -pix_fmt pal8 -f rawvideo -");
        // Raw pal8 output follows the indexes of each frame with a palette of 256 four-byte
        // entries. At width 384 that is 4608 + 1024 = 5632 bytes; the palette is skipped when the
        // indexes are gathered.
        std::size_t frame = (std::size_t)w * h + 1024;
        ASSERT_EQ(out.size(), frame * 24);
        Bytes got;
        for (int i = 0; i < 24; ++i)
            got.insert(got.end(), out.begin() + (std::ptrdiff_t)(frame * i),
                       out.begin() + (std::ptrdiff_t)(frame * i + (std::size_t)w * h));
        EXPECT_TRUE(got == want);
        EXPECT_EQ(ffmpeg_null(path), 0);
    }
}

TEST_F(QtMovieTest, TheWritersRules) {
    // With codec 0 the depth and quality passed along are ignored in favour of the defaults.
    qt_movie_set_codec(0, 16, 512);
    EXPECT_EQ(qt_writer_state().codec, code("raw "));
    EXPECT_EQ(qt_writer_state().depth, 0);
    EXPECT_EQ(qt_writer_state().quality, 1023);

    std::string t = dir.path("t");
    std::filesystem::create_directories(t);
    std::vector<Picture> frames = distinct_frames(3, 16, 8);
    // The slash must be dropped from the name, not taken for a folder to create the movie in.
    ASSERT_EQ(movie(t + "/a.mov/", frames, 0, 0, 0), 1) << "a full name with a trailing slash";
    EXPECT_EQ(names(t), std::vector<std::string>{"a.mov"});
    std::filesystem::remove(t + "/a.mov");
    qt_movie_set_codec(0, 0, 0);
    ASSERT_EQ(qt_movie_create("a.mov", 0, t.c_str(), 15, 16 << 16, 8 << 16), 1);
    ASSERT_EQ(qt_movie_frames_begin(16, 8), 1);
    ASSERT_EQ(qt_movie_frame_add(frames[0].pixels.data(), 16), 1);
    ASSERT_EQ(qt_movie_frames_end(0, 0, 1), 1);
    ASSERT_EQ(qt_movie_close(), 1);
    EXPECT_EQ(names(t), std::vector<std::string>{"a.mov"}) << "a name joined to the folder";

    // 40000 << 16 is 2621440000, more than a signed 32-bit number holds, so it is computed in 64
    // bits and arrives as the negative -1673527296. The writer has to refuse it like a width of 0.
    struct Bad {
        const char *what;
        std::int32_t width, height, scale;
    } bad[] = {{"width 0", 0, 8 << 16, 15},
               {"width 40000", (std::int32_t)((std::int64_t)40000 << 16), 8 << 16, 15},
               {"time scale 0", 16 << 16, 8 << 16, 0}};
    for (const Bad &b : bad) {
        EXPECT_EQ(qt_movie_create((t + "/b.mov").c_str(), 0, "", b.scale, b.width, b.height), 0) << b.what;
        EXPECT_EQ(qt_writer_state().movie_open, 0);
    }
    // Here the create succeeds and the second track fails. The folder must still hold only the
    // earlier movie.
    ASSERT_EQ(qt_movie_create((t + "/b.mov").c_str(), 0, "", 15, 16 << 16, 8 << 16), 1);
    EXPECT_EQ(qt_movie_track_add(0, 16 << 16, 8 << 16), 0) << "a second track of time scale 0";
    EXPECT_EQ(names(t), std::vector<std::string>{"a.mov"});
}

TEST_F(QtMovieTest, FramesOutsideTheirBracketFail) {
    std::string path = dir.path("f.mov");
    Picture p = distinct_frames(1, 16, 8)[0];
    struct Case {
        const char *what;
        int begin;
        const std::uint32_t *pixels;
        int row;
    } cases[] = {{"before begin", 0, p.pixels.data(), 16},
                 {"null pixels", 1, nullptr, 16},
                 {"row length below width", 1, p.pixels.data(), 15}};
    // The cases share one path and one process; each create succeeds only because the failure
    // before it left the writer idle.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        qt_movie_set_codec(0, 0, 0);
        ASSERT_EQ(qt_movie_create(path.c_str(), 0, "", 15, 16 << 16, 8 << 16), 1);
        if (c.begin) {
            ASSERT_EQ(qt_movie_frames_begin(16, 8), 1);
        }
        EXPECT_EQ(qt_movie_frame_add(c.pixels, c.row), 0);
        // A bad frame ends the whole movie, not just that frame: both the movie and its bracket
        // are closed and no file appears.
        EXPECT_EQ(qt_writer_state().movie_open, 0);
        EXPECT_EQ(qt_writer_state().frames_open, 0);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    qt_movie_set_codec(0, 0, 0);
    ASSERT_EQ(qt_movie_create(path.c_str(), 0, "", 15, 16 << 16, 8 << 16), 1);
    EXPECT_EQ(qt_movie_frame_add_8bit(), 0) << "an 8-bit frame without its begin";
    EXPECT_EQ(qt_movie_frames_begin_8bit(16, 8), nullptr) << "no second track";
    EXPECT_EQ(qt_writer_state().movie_open, 0);
}

TEST_F(QtMovieTest, AFailedMovieLeavesNoFileAndKeepsTheOldOne) {
    std::string t = dir.path("t");
    std::filesystem::create_directories(t);
    std::string a = t + "/a.mov";
    imgtest::bytes_write(a, {1, 2, 3});
    std::vector<Picture> frames = distinct_frames(4, 64, 64); // 12 KB a raw frame
    // A write past the size limit raises SIGXFSZ, which would end the process. Ignored, it lets
    // the write fail with an error that the writer can handle.
    void (*old)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // One raw frame is 64 * 64 * 3 = 12288 bytes, so the second takes the file past 20000. Only
    // the soft limit is lowered, because a lowered hard limit could not be raised again without
    // privileges.
    small.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &small);
    int r = movie(a, frames, code("raw "), 24, 1023);
    // The limit holds for every file the process writes, so it is lifted before the checks and
    // before the movie that has to succeed.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(qt_writer_state().movie_open, 0);
    EXPECT_EQ(imgtest::bytes_read(a), (Bytes{1, 2, 3})) << "the old movie byte for byte";
    EXPECT_EQ(names(t), std::vector<std::string>{"a.mov"});
    EXPECT_EQ(movie(a, frames, code("raw "), 24, 1023), 1) << "the next movie works";

    // The close fails at the rename: a folder of the movie's name appears after the create.
    std::string c = t + "/c.mov";
    qt_movie_set_codec(0, 0, 0);
    ASSERT_EQ(qt_movie_create(c.c_str(), 0, "", 15, 64 << 16, 64 << 16), 1);
    ASSERT_EQ(qt_movie_frames_begin(64, 64), 1);
    ASSERT_EQ(qt_movie_frame_add(frames[0].pixels.data(), 64), 1);
    ASSERT_EQ(qt_movie_frames_end(0, 0, 1), 1);
    // A file cannot be renamed over a folder, and the inner folder makes sure that this one is not
    // empty either.
    std::filesystem::create_directories(c + "/inside");
    EXPECT_EQ(qt_movie_close(), 0);
    EXPECT_EQ(names(t), (std::vector<std::string>{"a.mov", "c.mov"})) << "the temporary file removed";
    EXPECT_TRUE(std::filesystem::is_directory(c));
}

TEST_F(QtMovieTest, LargeFilesTakeThe64BitForms) {
    IMGTEST_REQUIRE(tool_ffprobe);
    // 30 raw frames of 320 * 240 * 3 = 230400 bytes make 6912000, well past this 1 MB threshold,
    // so the large forms are tested without a file of several gigabytes. TearDown puts the default
    // back.
    qtf_large_threshold = 1 << 20;
    std::string path = dir.path("large.mov");
    ASSERT_EQ(movie(path, distinct_frames(30, 320, 240), code("raw "), 24, 1023), 1);
    std::string d = dump(path);
    // The movie data follows a file type atom of 20 bytes. The 64-bit offset table must take the
    // place of the 32-bit one, not stand beside it.
    EXPECT_NE(d.find("'mdat' offset=20 size="), std::string::npos) << d.substr(0, 300);
    EXPECT_NE(d.find(" large"), std::string::npos);
    EXPECT_NE(d.find("'co64'"), std::string::npos);
    EXPECT_EQ(d.find("'stco'"), std::string::npos);
    EXPECT_EQ(probe(path)["nb_read_frames"], "30");
    EXPECT_EQ(ffmpeg_null(path), 0);
}

TEST_F(QtMovieTest, FlagsAndTheTestPicture) {
    EXPECT_EQ(qt_available(), 1);
    EXPECT_EQ(qt_vr_available(), 1) << "the VR writers exist";
    // The window and the flag are each missing in turn, and the buffer must stay null both times;
    // only with both present is a picture made.
    preview_window_close();
    qt_frame_buffer_from_image(0);
    EXPECT_EQ(qt_frame_buffer_get(), nullptr) << "no preview window, no picture";
    preview_window_open(320, 240, 0);
    qt_flags_set(0, 0);
    qt_frame_buffer_from_image(0);
    EXPECT_EQ(qt_frame_buffer_get(), nullptr) << "not without QuickTime";
    qt_flags_set(1, 0);
    qt_frame_buffer_from_image(55);
    QtPixMap *map = qt_frame_buffer_get();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->right - map->left, preview_width);
    EXPECT_EQ(map->bottom - map->top, preview_height);
    // Four bytes a pixel with the flag bit set: a width of 320 would give 1280, stored as 0x8500.
    EXPECT_EQ(map->row_bytes, (std::uint16_t)(preview_width * 4 | 0x8000));
    EXPECT_EQ(map->pixel_format, 0x42475241u);
    EXPECT_EQ(map->pixel_size, 32);
    // Without a "Shade" store the rows are zeros.
    EXPECT_EQ(map->base[0], 0);
    // First and last byte are read, so the buffer must span the full height without row padding.
    EXPECT_EQ(map->base[(std::size_t)preview_width * preview_height * 4 - 1], 0);
    qt_frame_buffer_release();
    EXPECT_EQ(qt_frame_buffer_get(), nullptr);
    preview_window_close();
}

TEST_F(QtMovieTest, TheDumpOfDamagedFiles) {
    // Only the 8-byte header is written, size first with the high byte leading: 20 becomes 0, 0,
    // 0, 20. The size is whatever the caller claims, which is how the damaged files are made.
    auto atom = [](Bytes &b, std::uint32_t size, const char *type) {
        for (int i = 3; i >= 0; --i)
            b.push_back((uint8_t)(size >> (8 * i)));
        b.insert(b.end(), type, type + 4);
    };
    Bytes ftyp;
    atom(ftyp, 20, "ftyp");
    // These 12 bytes complete the atom to the 20 it claims, so the faults that follow it begin at
    // offset 20.
    ftyp.insert(ftyp.end(), {'q', 't', ' ', ' ', 0, 0, 2, 0, 'q', 't', ' ', ' '});
    Bytes cut = ftyp;
    atom(cut, 16, "moov");
    // Five of the eight header bytes remain.
    cut.erase(cut.end() - 3, cut.end());
    Bytes zero = ftyp;
    atom(zero, 0, "moov");
    Bytes big = ftyp;
    atom(big, 1, "mdat");
    // A size of 1 announces a 64-bit size after the type; these bytes claim 4294967296, far past
    // the end of the file.
    big.insert(big.end(), {0, 0, 0, 1, 0, 0, 0, 0});
    Bytes child = ftyp;
    atom(child, 16, "moov");
    // The parent starts at 20 and has room for just this header at 28, while the child claims 64
    // bytes.
    atom(child, 64, "trak");
    Bytes nested = ftyp;
    for (int i = 0; i < 40; ++i)
        atom(nested, (std::uint32_t)(8 * (40 - i)), "moov");
    struct Case {
        const char *what;
        Bytes bytes;
        const char *said;
    } cases[] = {
        {"cut inside an atom header", cut, "offset 20: cut inside an atom header"},
        {"an atom of size 0", zero, "offset 20: atom of size 0"},
        {"size 1 with a 64-bit size past the file", big, "offset 20: atom size past its parent"},
        {"a child larger than its parent", child, "offset 28: atom size past its parent"},
        {"40 nested atoms", nested, "nesting deeper than 32"},
        {"an empty file", {}, "offset 0: too short"},
        {"a text file", Bytes{'j', 'u', 's', 't', ' ', 's', 'o', 'm', 'e', ' ', 't', 'e', 'x', 't'},
         "offset 0: not a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path("bad.mov");
        imgtest::bytes_write(path, c.bytes);
        int status = -1;
        std::string out = dump(path, &status);
        // Damage must be reported with status 2 and a message, which also tells it from a crash of
        // the tool.
        EXPECT_EQ(status, 2) << out;
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
    }
}

} // namespace

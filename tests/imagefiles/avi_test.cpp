// The AVI writer: movies of frame files checked by ffprobe, ffmpeg and movietool dump; the codec
// choice and the options kept as given; unique names and rates; failures that must fail the
// folder road (unreadable, short or mis-sized frames, write failures, the file limit).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>

#include "imagefiles/avi.h"
#include "movie_test_util.h"
#include "platform/answers.h"
#include "platform/avifile.h"

using namespace movtest;
using imgtest::tool_ffmpeg;
using imgtest::tool_ffprobe;

namespace {

// Drives the AVI writer from end to end and judges the movies with outside tools, the return codes
// and the error log. The writer works on global state: one open movie, the codec options, the
// frame size and rate, the folder of frames and a file size limit. The fixture closes any open
// movie and restores the options and the limit around each test. Most tests write numbered
// pictures, then either let movie() run the whole folder or create a movie, add frames by hand and
// close it. The last test stands outside the fixture and ends a movie through the program's
// shutdown.
class AviTest : public MovieTest {
  protected:
    void SetUp() override {
        MovieTest::SetUp();
        avi_close();
        avi_options = avi_options_default;
        avif_file_limit = avif_file_limit_default;
        frames = dir.path("frames");
        std::filesystem::create_directories(frames);
        std::snprintf(avi_frames_folder, sizeof avi_frames_folder, "%s", frames.c_str());
    }
    void TearDown() override {
        avi_close();
        avif_file_limit = avif_file_limit_default;
        avi_options = avi_options_default;
        MovieTest::TearDown();
    }
    // The callers' order: close, rate, size, create without the window, then the folder.
    int movie(const std::string &path, int width, int height, double fps = 15, std::string *used = nullptr) {
        // A writable copy, because avi_create_batch puts the name it really used back into the
        // buffer.
        char p[avi_path_bytes];
        std::snprintf(p, sizeof p, "%s", path.c_str());
        avi_close();
        avi_set_rate(fps);
        avi_set_frame_size(width, height);
        // A failed create gives -1, which keeps it apart from the folder's own results, 0 for
        // success and 1 for failure.
        if (!avi_create_batch(p))
            return -1;
        if (used)
            *used = p;
        return avi_from_image_folder();
    }
    std::string frames;
};

// The reference to an array of five admits only literals of four characters plus the terminator,
// so a code with a missing space does not compile.
std::uint32_t code(const char (&s)[5]) { return avi_code(s); }

TEST_F(AviTest, EachCodecMakesAMovieThatFfmpegDecodes) {
    IMGTEST_REQUIRE(tool_ffprobe);
    IMGTEST_REQUIRE(tool_ffmpeg);
    // The odd width matters for raw frames: 97 * 3 = 291 bytes, and a DIB row is padded to a
    // multiple of four, here 292. A row written without its padding byte would skew the picture.
    std::vector<Picture> pictures = frames_write(frames, 10, 97, 61);
    // Three handlers lead to raw video, 0 among them, and "cvid" is written as Motion JPEG. A null
    // pix_fmt means that the pixel format is not checked.
    struct Case {
        std::uint32_t handler;
        const char *codec, *pix_fmt;
    } cases[] = {
        {code("DIB "), "rawvideo", "bgr24"},
        {code("RGB "), "rawvideo", "bgr24"},
        {0, "rawvideo", "bgr24"},
        {code("mrle"), "msrle", "pal8"},
        {code("MJPG"), "mjpeg", nullptr},
        {code("cvid"), "mjpeg", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codec + std::string(" ") + std::to_string(c.handler));
        avi_options.handler = c.handler;
        std::string path = dir.path("m" + std::to_string(c.handler) + ".avi");
        ASSERT_EQ(movie(path, 97, 61), 0);
        // The codec is substituted only inside the movie; the global options must not change to
        // the codec really used.
        EXPECT_EQ(avi_options.handler, c.handler) << "the options keep the handler as given";
        auto f = probe(path);
        EXPECT_EQ(f["codec_name"], c.codec);
        if (c.pix_fmt) {
            EXPECT_EQ(f["pix_fmt"], c.pix_fmt);
        }
        EXPECT_EQ(f["nb_read_frames"], "10");
        EXPECT_EQ(f["r_frame_rate"], "15/1");
        EXPECT_EQ(ffmpeg_null(path), 0);
        // Only raw video can be compared byte for byte; a 256-colour palette or JPEG changes the
        // pixels, so those movies are checked for decoding alone.
        if (std::string(c.codec) == "rawvideo") {
            Bytes want;
            for (const Picture &p : pictures) {
                Bytes b = picture_rgb(p);
                want.insert(want.end(), b.begin(), b.end());
            }
            EXPECT_TRUE(decode_rgb(path) == want) << "decoded frames equal the sources, top row on top";
        }
    }
}

TEST_F(AviTest, TheDefaultsAndACancelledWindowWriteMotionJpeg) {
    IMGTEST_REQUIRE(tool_ffprobe);
    frames_write(frames, 3, 64, 48);
    avi_options.handler = code("mrle"); // avi_create resets the options before the window
    // The answer has to be queued before avi_begin, which opens the codec window and takes it from
    // there.
    plat_codec_answer_push_cancel();
    ASSERT_EQ(avi_begin(dir.path("").c_str(), "d.avi", 64, 48, 15), 1);
    EXPECT_EQ(avi_options.handler, code("msvc"));
    EXPECT_EQ(avi_options.quality, 9500u);
    EXPECT_EQ(avi_options.stream_type, code("vids"));
    EXPECT_EQ(avi_options.flags, 8u);
    EXPECT_EQ(avi_from_image_folder(), 0);
    EXPECT_EQ(probe(dir.path("d.avi"))["codec_name"], "mjpeg");
    EXPECT_EQ(avi_options.handler, code("msvc")) << "the options persist";
    // The table explains the difference seen above: the row found for "msvc" carries the code
    // "MJPG", so the options say one and the file holds the other. A code that is not in the table
    // gets the default row.
    EXPECT_EQ(avi_codec_table[avi_codec_row_of(code("msvc"))].code, code("MJPG"));
    EXPECT_EQ(avi_codec_row_of(code("zzzz")), avi_codec_default_row);
}

TEST_F(AviTest, TheDumpShowsTheIndexAndCountsThatAgreeWithTheChunks) {
    frames_write(frames, 10, 33, 17);
    for (const char *h : {"DIB ", "mrle", "MJPG"}) {
        SCOPED_TRACE(h);
        char c[5];
        std::memcpy(c, h, 5);
        avi_options.handler = avi_code(c);
        // "DIB " ends in a space, so a plain letter stands for it in the file name.
        std::string path = dir.path(std::string("x") + (h[0] == 'D' ? "d" : h) + ".avi");
        ASSERT_EQ(movie(path, 33, 17), 0);
        int status = -1;
        std::string out = tool_run(TESSARINE_MOVIETOOL, "dump " + imgtest::shell_quoted(path), &status);
        ASSERT_EQ(status, 0) << out;
        // The space after the number is part of the search, or 100 would match as well.
        EXPECT_NE(out.find("total_frames=10 "), std::string::npos) << out;
        EXPECT_NE(out.find("length=10 "), std::string::npos);
        EXPECT_NE(out.find("'idx1'"), std::string::npos);
        EXPECT_NE(out.find("entries=10\n"), std::string::npos);
        std::size_t keys = 0, chunks = 0;
        // Each hit is counted and the search resumes one character later; without the ++at it
        // would find the same hit for ever.
        for (std::size_t at = 0; (at = out.find("flags=0x10 offset=", at)) != std::string::npos; ++at)
            ++keys;
        // AVI marks uncompressed frames with the chunk suffix "db" and compressed ones with "dc",
        // so the name to count depends on the handler.
        const char *id = h[0] == 'D' ? "'00db' offset=" : "'00dc' offset=";
        for (std::size_t at = 0; (at = out.find(id, at)) != std::string::npos; ++at)
            ++chunks;
        EXPECT_EQ(keys, 10u) << "every index entry is a key frame";
        EXPECT_EQ(chunks, 10u);
        EXPECT_NE(out.find(std::string("handler='") + (h[0] == 'D' ? "DIB " : h) + "'"), std::string::npos);
    }
}

TEST_F(AviTest, NamesAreMadeUniqueAndGetTheExtension) {
    imgtest::bytes_write(dir.path("film.avi"), {1});
    imgtest::bytes_write(dir.path("film1.avi"), {1});
    // Set once for all the creates below, as closing a movie does not clear the frame size.
    avi_set_frame_size(8, 8);
    // The extension is replaced before the name is tested: film.tga becomes film.avi, which
    // exists, as does film1.avi, so film2.avi is the first free name.
    struct Case {
        std::string given, used;
    } cases[] = {
        {dir.path("film.tga"), dir.path("film2.avi")},
        {dir.path("clip"), dir.path("clip.avi")},
        {dir.path("a.b/clip"), dir.path("a.b/clip.avi")}, // a dot in a folder is not the extension
    };
    std::filesystem::create_directories(dir.path("a.b"));
    for (const Case &c : cases) {
        char p[avi_path_bytes];
        std::snprintf(p, sizeof p, "%s", c.given.c_str());
        ASSERT_EQ(avi_create_batch(p), 1) << c.given;
        EXPECT_EQ(std::string(p), c.used);
        // The file takes its final name at the close, so the check for its existence has to come
        // after it, even for a movie without frames.
        EXPECT_EQ(avi_close(), 1);
        EXPECT_TRUE(std::filesystem::exists(c.used));
    }
    EXPECT_EQ(imgtest::bytes_read(dir.path("film.avi")), Bytes{1}) << "existing movies untouched";

    // The numbers end at 9999: past them the create fails as a file that cannot be opened.
    std::string many = dir.path("many");
    std::filesystem::create_directories(many);
    std::ofstream(many + "/clip.avi").put('x');
    // Together with clip.avi this takes every name the search can try.
    for (int n = 1; n <= avi_unique_max; ++n)
        std::ofstream(many + "/clip" + std::to_string(n) + ".avi").put('x');
    char p[avi_path_bytes];
    std::snprintf(p, sizeof p, "%s/clip.tga", many.c_str());
    // Removes older messages, so that the text found below must come from this create.
    std::filesystem::remove(error_log_path());
    EXPECT_EQ(avi_create_batch(p), 0);
    EXPECT_NE(error_log().find("Cannot open the movie file"), std::string::npos) << error_log();
}

TEST_F(AviTest, RatesOutsideTheRangeBecomeFifteen) {
    // Zero, negative values, NaN and anything from 100 up are refused with result 0 and leave the
    // rate at 15. Accepted rates lose their fraction, 29.97 giving 29, but do not fall below 1:
    // 0.5 would otherwise become 0.
    struct Case {
        double fps;
        int result, rate;
    } cases[] = {{0, 0, 15},   {-5, 0, 15},   {100, 0, 15},   {250, 0, 15},
                 {NAN, 0, 15}, {99.9, 1, 99}, {29.97, 1, 29}, {0.5, 1, 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(avi_set_rate(c.fps), c.result) << c.fps;
        EXPECT_EQ(avi_rate(), c.rate) << c.fps;
    }
}

TEST_F(AviTest, AnEmptyFolderMakesAMovieOfNoFramesWithoutProgress) {
    IMGTEST_REQUIRE(tool_ffprobe);
    std::string path = dir.path("empty.avi");
    ASSERT_EQ(movie(path, 40, 30), 0);
    // With no frames to work through, the progress display must not even be opened.
    EXPECT_EQ(progress_state().opens, 0);
    auto f = probe(path);
    EXPECT_EQ(f["codec_name"], "mjpeg");
    EXPECT_EQ(f["width"], "40");
}

TEST_F(AviTest, AFrameThatCannotBeReadFailsTheFolderAndKeepsTheFramesBefore) {
    IMGTEST_REQUIRE(tool_ffprobe);
    // Each case spoils the third of five frames in its own way: no picture at all, a good picture
    // of 20 x 10 in a movie of 24 x 16, and a file whose header is intact but whose pixels run
    // out.
    struct Case {
        const char *what;
        void (*spoil)(const std::string &bad);
    } cases[] = {
        {"a text file",
         [](const std::string &bad) {
             imgtest::bytes_write(bad, {'h', 'e', 'l', 'l', 'o'});
         }},
        {"another size",
         [](const std::string &bad) { imgtest::picture_write("utga24", bad, frame_picture(20, 10, 0)); }},
        {"a truncated frame",
         [](const std::string &bad) {
             Bytes b = imgtest::bytes_read(bad);
             b.resize(b.size() / 2);
             imgtest::bytes_write(bad, b);
         }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = dir.path("case" + std::to_string(n));
        frames_write(folder, 5, 24, 16);
        std::string bad = folder + "/f0003.tga";
        c.spoil(bad);
        std::snprintf(avi_frames_folder, sizeof avi_frames_folder, "%s", folder.c_str());
        std::filesystem::remove(error_log_path());
        avi_options.handler = code("DIB ");
        std::string path = dir.path("bad" + std::to_string(n++) + ".avi");
        // The create succeeds here, so the failure is the folder's 1 and not the -1 of movie().
        EXPECT_EQ(movie(path, 24, 16), 1);
        EXPECT_NE(error_log().find("cannot be read as a picture"), std::string::npos) << error_log();
        EXPECT_NE(error_log().find("f0003.tga"), std::string::npos);
        EXPECT_EQ(probe(path)["nb_read_frames"], "2") << "the frames before it are in the movie";
        // The folder run closes the movie on failure too; the two good frames could not be probed
        // otherwise.
        EXPECT_FALSE(avi_is_open());
    }
}

TEST_F(AviTest, FramesAreTakenInNumberOrder) {
    IMGTEST_REQUIRE(tool_ffmpeg);
    std::vector<Picture> pictures = frames_write(frames, 4, 16, 12, 9998);
    // f10000.tga sorts before f9998.tga as text; as numbers it comes after.
    imgtest::bytes_write(frames + "/.hidden", {1, 2, 3});
    avi_options.handler = code("DIB ");
    std::string path = dir.path("order.avi");
    // The result 0 also shows that the hidden file was passed over, since its three bytes are no
    // picture and would have failed the folder.
    ASSERT_EQ(movie(path, 16, 12), 0);
    Bytes want;
    for (const Picture &p : pictures) {
        Bytes b = picture_rgb(p);
        want.insert(want.end(), b.begin(), b.end());
    }
    // Raw video keeps the pixels exactly, so equal bytes prove the order as well as the content.
    EXPECT_TRUE(decode_rgb(path) == want) << "decoded in the order 9998, 9999, 10000, 10001";
}

TEST_F(AviTest, ABatchCreateFinishesTheOpenMovieFirst) {
    IMGTEST_REQUIRE(tool_ffprobe);
    std::vector<Picture> pictures = frames_write(frames, 3, 16, 16);
    char first[avi_path_bytes];
    std::snprintf(first, sizeof first, "%s", dir.path("first.avi").c_str());
    avi_set_frame_size(16, 16);
    ASSERT_EQ(avi_create_batch(first), 1);
    for (const Picture &p : pictures)
        ASSERT_EQ(avi_add_frame(p.pixels.data()), 1);
    char second[avi_path_bytes];
    std::snprintf(second, sizeof second, "%s", dir.path("second.avi").c_str());
    ASSERT_EQ(avi_create_batch(second), 1);
    // No avi_close has been called for the first movie, so its complete file shows that the second
    // create finished it.
    EXPECT_EQ(probe(first)["nb_read_frames"], "3");
    EXPECT_FALSE(std::filesystem::exists(second)) << "the second movie is not there before its close";
    EXPECT_EQ(avi_close(), 1);
    EXPECT_TRUE(std::filesystem::exists(second));
}

TEST_F(AviTest, AMovieLeftOpenIsFinishedByTheClose) {
    IMGTEST_REQUIRE(tool_ffmpeg);
    std::vector<Picture> pictures = frames_write(frames, 3, 16, 16);
    std::string path = dir.path("open.avi");
    char p[avi_path_bytes];
    std::snprintf(p, sizeof p, "%s", path.c_str());
    avi_set_frame_size(16, 16);
    ASSERT_EQ(avi_create_batch(p), 1);
    for (const Picture &pic : pictures)
        ASSERT_EQ(avi_add_frame(pic.pixels.data()), 1);
    EXPECT_TRUE(avi_is_open());
    EXPECT_EQ(avi_close(), 1); // what the shutdown list calls
    EXPECT_EQ(probe(path)["nb_read_frames"], "3");
    EXPECT_EQ(ffmpeg_null(path), 0);
}

TEST_F(AviTest, WriteFailuresAndTheFileLimitFailTheMovie) {
    frames_write(frames, 6, 64, 64);
    // Raw frames make the sizes predictable: 64 * 64 * 3 = 12288 bytes and 8 for the chunk header,
    // with no row padding as 192 divides by four.
    avi_options.handler = code("DIB ");
    // 64 x 64 DIB frames take 12296 bytes with their chunk header: three fit, the fourth does not.
    avif_file_limit = 8192 + 3 * (12296 + 16);
    std::string limited = dir.path("limited.avi");
    // The limit comes to 8192 + 3 * 12312 = 45128 bytes, while four frames with their 16-byte
    // index entries need 49248 before any file header.
    EXPECT_EQ(movie(limited, 64, 64), 1);
    EXPECT_EQ(avi_frame_count(), 3);
    // Unlike an unreadable frame, which leaves a shorter movie, a frame that cannot be stored
    // leaves no movie at all.
    EXPECT_FALSE(std::filesystem::exists(limited)) << "no file without all its frames";
    avif_file_limit = avif_file_limit_default;

    imgtest::bytes_write(dir.path("kept.avi"), {7, 7});
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; when it is
    // ignored, the write fails with an error the writer can handle.
    void (*old)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Room for two frames of 12296 bytes but not for a third. Only the soft limit is lowered, so
    // that an ordinary process may raise it again.
    small.rlim_cur = 30000;
    setrlimit(RLIMIT_FSIZE, &small);
    int r = movie(dir.path("kept.avi"), 64, 64);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(imgtest::bytes_read(dir.path("kept.avi")), (Bytes{7, 7}));
    // As kept.avi exists, the movie would have been named kept1.avi; neither that nor a temporary
    // file may stay behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path("kept1.avi")));
    for (const auto &e : std::filesystem::directory_iterator(dir.path("")))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(AviTest, AFolderThatDoesNotExistShowsTheMovieError) {
    std::string path = dir.path("") + "/missing/film.avi";
    char p[avi_path_bytes];
    std::snprintf(p, sizeof p, "%s", path.c_str());
    avi_set_frame_size(8, 8);
    EXPECT_EQ(avi_create_batch(p), 0);
    EXPECT_NE(error_log().find("Cannot open the movie file '" + path + "'."), std::string::npos)
        << error_log();
    // With no movie open the folder run must report failure and not go through the frames in vain.
    EXPECT_EQ(avi_from_image_folder(), 1) << "no movie open";
    avi_set_frame_size(0, 8);
    std::snprintf(p, sizeof p, "%s", dir.path("zero.avi").c_str());
    EXPECT_EQ(avi_create_batch(p), 0) << "a frame size below 1 x 1";
}

} // namespace

namespace {

// The shutdown list finishes a movie that the render left open.
TEST(AviShutdown, AMovieOpenAtExitIsFinished) {
    // There is no fixture here, so the library, the message texts and the swapper are set up by
    // hand before the writer is used.
    IMGTEST_REQUIRE(tool_ffprobe);
    imgtest::library_setup();
    msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr);
    swapper_create(app_memory_alert);
    imgtest::TempDir dir;
    std::string path = dir.path("exit.avi");
    char p[avi_path_bytes];
    std::snprintf(p, sizeof p, "%s", path.c_str());
    avi_options = avi_options_default;
    avi_set_frame_size(24, 16);
    ASSERT_EQ(avi_create_batch(p), 1);
    // The temporary picture lives until the end of the whole expression, so its pixels remain
    // valid throughout the call.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(avi_add_frame(frame_picture(24, 16, i).pixels.data()), 1);
    // Stands in place of avi_close: the shutdown has to write the index and give the file its
    // name, or the probe would find no three frames.
    app_shutdown();
    EXPECT_FALSE(avi_is_open());
    EXPECT_EQ(probe(path)["nb_read_frames"], "3");
    EXPECT_EQ(ffmpeg_null(path), 0);
}

} // namespace

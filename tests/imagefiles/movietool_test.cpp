// movietool: a movie built from a folder through the writer's calling order, and the dump of
// damaged files, which reports the offset and the reason with exit status 2 and never reads
// outside the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "movie_test_util.h"

using namespace movtest;
using imgtest::Bytes;
using imgtest::tool_ffprobe;

namespace {

// Runs the movie tool as a separate program and judges it by its exit status, its output and what
// ffprobe and ffmpeg make of the movies. One test writes ten frames and packs them once for each
// codec choice. The other feeds the dump small broken files, where the hand-built RIFF cases keep
// their remaining sizes consistent so that only the intended damage can be reported.
class MovietoolTest : public ::testing::Test {
  protected:
    imgtest::TempDir dir;
};

void put4(Bytes &b, const char *id) { b.insert(b.end(), id, id + 4); }

TEST_F(MovietoolTest, AviFromAFolderInEachCodec) {
    IMGTEST_REQUIRE(tool_ffprobe);
    imgtest::library_setup();
    frames_write(dir.path("frames"), 10, 48, 32);
    struct Case {
        // A null codec leaves the option out, which shows that the tool's default is MJPG.
        const char *codec, *name;
    } cases[] = {{"DIB ", "rawvideo"}, {"mrle", "msrle"}, {"MJPG", "mjpeg"}, {nullptr, "mjpeg"}};
    int n = 0;
    for (const Case &c : cases) {
        std::string out = dir.path("m" + std::to_string(n++) + ".avi");
        // Quoting keeps the trailing space of "DIB ", which is part of the four-character code.
        std::string args = "avi " + imgtest::shell_quoted(out) + " " +
                           imgtest::shell_quoted(dir.path("frames")) + " --fps 12" +
                           (c.codec ? std::string(" --codec ") + imgtest::shell_quoted(c.codec) : "");
        int status = -1;
        std::string said = tool_run(TESSARINE_MOVIETOOL, args, &status);
        EXPECT_EQ(status, 0) << said;
        auto f = probe(out);
        EXPECT_EQ(f["codec_name"], c.name);
        EXPECT_EQ(f["nb_read_frames"], "10");
        EXPECT_EQ(f["r_frame_rate"], "12/1");
        EXPECT_EQ(ffmpeg_null(out), 0);
    }
}

TEST_F(MovietoolTest, DamagedFilesAreReportedWithoutReadingOutside) {
    Bytes nested;
    for (int i = 0; i < 40; ++i) {
        put4(nested, "LIST");
        // Each size counts the list's own type and the 12-byte lists inside it: 4 + 39 * 12 = 472
        // for the outermost, 4 for the innermost. Only the depth is wrong.
        imgtest::put32(nested, (uint32_t)(4 + (39 - i) * 12));
        put4(nested, "xxxx");
    }
    Bytes riff = {'R', 'I', 'F', 'F'};
    imgtest::put32(riff, (uint32_t)(4 + nested.size()));
    put4(riff, "AVI ");
    riff.insert(riff.end(), nested.begin(), nested.end());

    Bytes cut = {'R', 'I', 'F', 'F', 16, 0, 0, 0, 'A', 'V', 'I', ' ', 'a', 'v', 'i', 'h', 8, 0};
    // The file has 18 bytes, so the RIFF size becomes 10 and the cut falls after two of the four
    // size bytes of 'avih'.
    cut[4] = (uint8_t)(cut.size() - 8);
    Bytes past = {'R', 'I', 'F', 'F', 20,  0, 0, 0, 'A', 'V', 'I', ' ',
                  'a', 'v', 'i', 'h', 200, 0, 0, 0, 1,   2,   3,   4};
    // The RIFF size becomes 16, matching the 24 bytes, while the child claims 200 and has 4.
    past[4] = (uint8_t)(past.size() - 8);
    Bytes big_riff = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'A', 'V', 'I', ' '};
    struct Case {
        const char *what;
        Bytes bytes;
        const char *reason;
    } cases[] = {
        {"cut inside a chunk header", cut, "offset 12: cut inside a chunk header"},
        {"a child larger than its parent", past, "offset 12: chunk size past its parent"},
        {"a file larger than its size says", big_riff, "offset 0: chunk size past its parent"},
        {"40 nested lists", riff, "nesting deeper than 32"},
        {"an empty file", {}, "offset 0: too short"},
        {"a text file", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'},
         "offset 0: not a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path("bad.avi");
        imgtest::bytes_write(path, c.bytes);
        int status = -1;
        // Standard error is merged in, so the reason is found on either stream.
        std::string said =
            tool_run(TESSARINE_MOVIETOOL, "dump " + imgtest::shell_quoted(path) + " 2>&1", &status);
        EXPECT_EQ(status, 2) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
}

} // namespace

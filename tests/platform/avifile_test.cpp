// The AVI file layer: the open's error classes, the temporary file beside the target, an
// abandoned movie leaving nothing, an existing file untouched until the close, the header fields
// patched at the close, and the size limit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/avifile.h"

namespace {

// Gives each test an empty folder of its own under /tmp and helpers to list it, read a file back
// and pick out little-endian fields.
class AvifileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/avifile-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override {
        // The limit is a global that one test lowers. Restoring it here covers a test that stopped
        // early on a failed assert.
        avif_file_limit = avif_file_limit_default;
        // Comes before the removal, since a folder without write permission could not be emptied.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(root);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto &e : std::filesystem::directory_iterator(root))
            n.push_back(e.path().filename().string());
        // The directory iterator gives no fixed order, so sorting makes the list comparable.
        std::sort(n.begin(), n.end());
        return n;
    }
    static std::vector<unsigned char> read(const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    static std::uint32_t le32(const std::vector<unsigned char> &b, std::size_t at) {
        // The top byte is cast first because, shifted by 24 as a plain int, a value of 128 or more
        // would reach the sign bit.
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (std::uint32_t)b[at + 3] << 24;
    }
    std::string root;
};

const unsigned char format[40] = {40};

TEST_F(AvifileTest, OpenFailuresAreClassified) {
    std::filesystem::create_directories(root + "/dir");
    // A plain file that the second case uses as if it were a folder.
    std::ofstream(root + "/file") << "x";
    struct Case {
        std::string path;
        AvifOpenError want;
    } cases[] = {
        {root + "/missing/a.avi", avif_error_cannot_open},
        {root + "/file/a.avi", avif_error_cannot_open}, // ENOTDIR
        {"", avif_error_cannot_open},
        {root + "/" + std::string(300, 'n') + ".avi", avif_error_cannot_open}, // ENAMETOOLONG
    };
    for (const Case &c : cases) {
        // Set afresh for every case, so a value left by the one before cannot pass the check.
        AvifOpenError why = avif_error_none;
        EXPECT_EQ(avif_open(c.path.c_str(), &why), nullptr) << c.path;
        EXPECT_EQ(why, c.want) << c.path;
    }
}

TEST_F(AvifileTest, TheTargetAppearsOnlyWhenTheMovieIsComplete) {
    std::string target = root + "/m.avi";
    // The unnamed stream is destroyed at the end of the statement, so "old" is written and closed
    // before the movie is opened.
    std::ofstream(target) << "old";
    AvifOpenError why;
    AviFile *f = avif_open(target.c_str(), &why);
    ASSERT_NE(f, nullptr);
    // 25 frames a second, which the header must later give as 1000000 / 25 = 40000 microseconds a
    // frame.
    ASSERT_EQ(avif_add_video_stream(f, avif_fourcc("DIB "), 25, 4, 2, format, sizeof format, 0), 1);
    unsigned char frame[3] = {1, 2, 3}; // odd: padded
    ASSERT_EQ(avif_write_frame(f, frame, 3, 1), 1);
    ASSERT_EQ(avif_write_frame(f, frame, 2, 0), 1);
    EXPECT_EQ(names().size(), 2u) << "the temporary file lies beside the target";
    EXPECT_EQ(read(target), (std::vector<unsigned char>{'o', 'l', 'd'}));
    ASSERT_EQ(avif_close(f), 1);
    EXPECT_EQ(names(), std::vector<std::string>{"m.avi"});
    std::vector<unsigned char> b = read(target);
    ASSERT_GE(b.size(), 12u);
    // The RIFF size does not count the eight bytes of the tag and the size field itself.
    EXPECT_EQ(le32(b, 4), b.size() - 8) << "RIFF size";
    EXPECT_EQ(b.size() % 2, 0u);
    // The avih chunk starts at 24, after 12 bytes of RIFF header and 12 of the hdrl list header.
    // Its data begins 8 bytes later, and the frame total lies 16 bytes into that.
    EXPECT_EQ(le32(b, 24 + 8 + 16), 2u) << "avih total frames";
    EXPECT_EQ(le32(b, 24 + 8), 40000u) << "microseconds a frame";
    EXPECT_EQ(le32(b, 24 + 8 + 28), 3u) << "suggested buffer: the largest frame";
    // The index: two entries, the first a key frame at offset 4 from 'movi'.
    std::size_t idx = b.size() - 8 - 32;
    EXPECT_EQ(std::memcmp(&b[idx], "idx1", 4), 0);
    // An entry holds the chunk id, flags, offset and size, four bytes apiece. 0x10 marks a key
    // frame, and the second entry has 0 there.
    EXPECT_EQ(le32(b, idx + 8 + 4), 0x10u);
    EXPECT_EQ(le32(b, idx + 8 + 8), 4u);
    EXPECT_EQ(le32(b, idx + 8 + 12), 3u);
    EXPECT_EQ(le32(b, idx + 24 + 4), 0u);
    // The first frame takes 8 bytes of chunk header, 3 of data and 1 of padding, so the second
    // starts 12 bytes further on. The index still gives the first one's size as 3.
    EXPECT_EQ(le32(b, idx + 24 + 8), 4u + 12u) << "after the padded first frame";
}

TEST_F(AvifileTest, AnAbandonedMovieLeavesNothing) {
    std::string target = root + "/m.avi";
    std::ofstream(target) << "old";
    AvifOpenError why;
    AviFile *f = avif_open(target.c_str(), &why);
    ASSERT_NE(f, nullptr);
    avif_add_video_stream(f, avif_fourcc("MJPG"), 15, 4, 2, format, sizeof format, 1);
    avif_abandon(f);
    EXPECT_EQ(names(), std::vector<std::string>{"m.avi"});
    EXPECT_EQ(read(target), (std::vector<unsigned char>{'o', 'l', 'd'}));
}

TEST_F(AvifileTest, AFramePastTheLimitFailsAndTheRestStaysValid) {
    // Two frames fit and a third does not: three chunks of 308 bytes and an index of 8 + 3 x 16
    // make 980, which leaves too little for the headers.
    avif_file_limit = 1000;
    AvifOpenError why;
    AviFile *f = avif_open((root + "/m.avi").c_str(), &why);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(avif_add_video_stream(f, avif_fourcc("DIB "), 15, 4, 2, format, sizeof format, 0), 1);
    std::vector<unsigned char> frame(300, 9);
    EXPECT_EQ(avif_write_frame(f, frame.data(), frame.size(), 1), 1);
    EXPECT_EQ(avif_write_frame(f, frame.data(), frame.size(), 1), 1);
    EXPECT_EQ(avif_write_frame(f, frame.data(), frame.size(), 1), 0);
    EXPECT_EQ(avif_frame_count(f), 2);
    // A refused frame does not spoil the movie. It closes normally with the two frames it has, and
    // the finished file, index included, keeps to the limit.
    EXPECT_EQ(avif_close(f), 1);
    EXPECT_LE(std::filesystem::file_size(root + "/m.avi"), 1000u);
}

TEST_F(AvifileTest, ARelativeNameKeepsTheFolderItWasOpenedIn) {
    char kept[4096];
    ASSERT_NE(getcwd(kept, sizeof kept), nullptr);
    // The current folder belongs to the whole process, so it is saved above and put back before
    // the test ends.
    ASSERT_EQ(chdir(root.c_str()), 0);
    AvifOpenError why;
    AviFile *f = avif_open("rel.avi", &why);
    ASSERT_EQ(chdir("/"), 0); // the message turns of a long movie may move the current folder
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(avif_add_video_stream(f, avif_fourcc("DIB "), 15, 4, 2, format, sizeof format, 0), 1);
    // The close must put the file where the open was called and not in "/", the current folder by
    // now.
    EXPECT_EQ(avif_close(f), 1);
    ASSERT_EQ(chdir(kept), 0);
    EXPECT_EQ(names(), std::vector<std::string>{"rel.avi"});
}

} // namespace

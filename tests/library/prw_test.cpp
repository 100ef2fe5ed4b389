// The preview files: the written bytes, the encoder's run rules as a preview sees them, the
// atomic rewrite, both read forms, the thumbnail's scaling, and damaged files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <vector>

#include "core/memory.h"
#include "library/prw.h"
#include "library/rle.h"
#include "tests/library/library_fixture.h"

namespace {

using namespace libtest;

class Prw : public LibraryTest {};

std::string bytes_of(std::initializer_list<int> b) {
    std::string s;
    for (int v : b)
        s += (char)v;
    return s;
}

TEST_F(Prw, OneColourWrites206BytesAndReadsBack) {
    std::vector<std::uint32_t> px(prw_pixels, 0x336699);
    std::string item = temp + "/ITEM.SDR";
    ASSERT_EQ(prw_write(item.c_str(), px.data()), 1);
    std::string file = slurp(temp + "/ITEM.PRW");
    // 6400 pixels are 50 runs of 127 and one of 50, so 51 x 4 = 204 bytes (0xCC) follow the two
    // length bytes.
    ASSERT_EQ(file.size(), 206u);
    EXPECT_EQ((unsigned char)file[0], 0x00);
    EXPECT_EQ((unsigned char)file[1], 0xCC);
    EXPECT_EQ((unsigned char)file[2], 128 + 127);
    int w = 0, h = 0;
    std::uint32_t *back = prw_read((temp + "/ITEM.PRW").c_str(), &w, &h);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 80);
    EXPECT_EQ(std::vector<std::uint32_t>(back, back + prw_pixels), px);
    mem_free(back);
}

TEST_F(Prw, RunsFollowTheToleranceAndAverage) {
    struct Case {
        const char *what;
        std::vector<std::uint32_t> pixels;
        std::string stream;
    };
    // A difference of 8 in a channel prevents a run and 7 does not: 0x10 and 0x17 average to 19.5,
    // stored as 19 (0x13).
    const Case cases[] = {
        {"8 apart: literals", {0x100000, 0x180000}, bytes_of({2, 0x10, 0, 0, 0x18, 0, 0})},
        {"7 apart: a run of the truncated average", {0x100000, 0x170000}, bytes_of({130, 0x13, 0, 0})},
        {"a single last pixel is a literal of 1",
         {0x050505, 0x050505, 0x909090},
         bytes_of({130, 5, 5, 5, 1, 0x90, 0x90, 0x90})},
    };
    for (const Case &c : cases) {
        int length = 0;
        unsigned char *s = rle_encode_rgba(c.pixels.data(), (int)c.pixels.size(), 0, &length, prw_tolerance);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string((char *)s, (std::size_t)length), c.stream) << c.what;
    }
    // A count byte of 128 gives no pixel but consumes its colour.
    std::string stream = bytes_of({128, 1, 2, 3, 129, 4, 5, 6});
    std::uint32_t *px = rle_decode_shared(0, (const unsigned char *)stream.data(), (int)stream.size(), 1);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0x040506u);
}

TEST_F(Prw, RewritesAreWholeOrNotAtAll) {
    std::string path = temp + "/ITEM.PRW";
    // Longer than the 206 bytes that replace it, so leftovers of the old file would show as a size
    // mismatch.
    spit(path, std::string(5000, 'x'));
    std::vector<std::uint32_t> px(prw_pixels, 0x102030);
    ASSERT_EQ(prw_write((temp + "/ITEM.SDR").c_str(), px.data()), 1);
    std::string file = slurp(path);
    ASSERT_GE(file.size(), 2u);
    std::size_t length = (unsigned char)file[0] << 8 | (unsigned char)file[1];
    EXPECT_EQ(file.size(), length + 2); // no old tail

    // A write the file system refuses part way keeps the old file.
    std::vector<std::uint32_t> noisy(prw_pixels);
    // Neighbouring pixels differ too much to form runs, so the stream is near 6400 x 3 bytes and
    // runs into the limit of 1000.
    for (int i = 0; i < prw_pixels; ++i)
        noisy[i] = (std::uint32_t)(i * 2654435761u) & 0xFFFFFF;
    std::string before = slurp(path);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ would end the process by default; ignored, it lets the write fail with an error
    // instead. Only the soft limit is lowered, so it can be raised again.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int written = prw_write((temp + "/ITEM.SDR").c_str(), noisy.data());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(slurp(path), before);
    // ITEM.PRW alone may remain: the failed write must not leave a temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 1);
}

std::string sized_form(int w, int h, const std::string &stream) {
    // The size is stored high byte first: 5000 gives 0x13, 0x88.
    return bytes_of({0xDD, 0xDD, w >> 8, w & 255, h >> 8, h & 255}) + stream;
}

// A run stream of count pixels of one colour.
std::string runs(int count, int r, int g, int b) {
    std::string s;
    while (count > 0) {
        // A count byte holds at most 127 pixels: 300 become 127, 127 and 46, with count bytes 255,
        // 255 and 174.
        int n = count > 127 ? 127 : count;
        s += bytes_of({128 + n, r, g, b});
        count -= n;
    }
    return s;
}

TEST_F(Prw, DamagedPreviewsGiveNull) {
    // The third entry announces 256 bytes with 204 present, and the fourth holds 254 pixels where
    // 6400 are due. The 5000 x 5 stream is complete, so it is the size itself that is refused.
    const std::pair<const char *, std::string> cases[] = {
        {"empty", ""},
        {"one byte", bytes_of({0})},
        {"L larger than the file", bytes_of({0x01, 0x00}) + runs(6400, 1, 2, 3)},
        {"a stream that ends early", bytes_of({0, 8}) + runs(254, 1, 2, 3)},
        {"0 x 5", sized_form(0, 5, runs(5, 1, 1, 1))},
        {"5000 x 5", sized_form(5000, 5, runs(25000, 1, 1, 1))},
        {"more pixels than the data", sized_form(100, 100, runs(500, 1, 1, 1))},
    };
    unsigned char *buffer = nullptr;
    int capacity = 0;
    for (const auto &[what, bytes] : cases) {
        std::string path = temp + "/BAD.PRW";
        spit(path, bytes);
        int w = -1, h = -1;
        std::uint32_t *px = prw_read(path.c_str(), &w, &h);
        EXPECT_EQ(px, nullptr) << what;
        mem_free(px);
        EXPECT_EQ(prw_read_thumbnail((temp + "/BAD.SDR").c_str(), &capacity, &buffer), nullptr) << what;
    }
    EXPECT_EQ(prw_read_thumbnail((temp + "/NONE.SDR").c_str(), &capacity, &buffer), nullptr);
    mem_free(buffer);
}

TEST_F(Prw, ThumbnailsScaleDownCentredOrStretch) {
    unsigned char *buffer = nullptr;
    int capacity = 1; // too small: the reader grows it
    buffer = (unsigned char *)mem_alloc(1);
    spit(temp + "/BIG.PRW", sized_form(160, 120, runs(160 * 120, 200, 0, 0)));
    std::uint32_t *px = prw_read_thumbnail((temp + "/BIG.SDR").c_str(), &capacity, &buffer);
    ASSERT_NE(px, nullptr);
    EXPECT_GT(capacity, 1);
    // 80 x 60 in the middle: rows 10 to 69.
    for (int y : {0, 9, 70, 79})
        EXPECT_EQ(px[y * 80 + 40] & 0xFFFFFF, prw_background) << y;
    for (int y : {10, 40, 69})
        EXPECT_EQ(px[y * 80 + 40] & 0xFFFFFF, 0xC80000u) << y;
    spit(temp + "/SMALL.PRW", sized_form(40, 40, runs(40 * 40, 0, 0, 90)));
    px = prw_read_thumbnail((temp + "/SMALL.SDR").c_str(), &capacity, &buffer);
    ASSERT_NE(px, nullptr);
    // A 40 x 40 picture is stretched to the full square, so corners and middle have its colour (90
    // is 0x5A) and no background.
    for (int at : {0, 79, 40 * 80 + 40, 6399})
        EXPECT_EQ(px[at] & 0xFFFFFF, 0x00005Au) << at;
    mem_free(buffer);
}

} // namespace

// The QuickTime file layer: refused edits, sizes and time scales; shared sample descriptions;
// track references, disabled tracks and user data as the atoms hold them; the temporary file
// beside the target and its removal by a dispose.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/qtfile.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives each test a directory of its own and reads the written movie back as raw bytes. Atoms are
// found by their type bytes, so the checks do not rest on the layer under test to interpret its
// own output.
class QtfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/qtfile-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // The error code lives outside the fixture; clearing it keeps a code left by an earlier
        // test from satisfying a check here.
        qtf_clear_error();
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto &e : std::filesystem::directory_iterator(root))
            n.push_back(e.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted to compare with a
        // literal list.
        std::sort(n.begin(), n.end());
        return n;
    }
    static Bytes read(const std::string &p) {
        std::ifstream in(p, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The body of the first atom of that type anywhere in the file (found by its type bytes).
    static Bytes atom(const Bytes &file, const char *type) {
        // Starts at 4 because an atom's four size bytes stand before its type.
        for (std::size_t i = 4; i + 4 <= file.size(); ++i)
            if (std::memcmp(&file[i], type, 4) == 0) {
                std::uint32_t size = file[i - 4] << 24 | file[i - 3] << 16 | file[i - 2] << 8 | file[i - 1];
                // The size counts the 8 header bytes, so a smaller one, or one running past the
                // end of the file, marks a chance match and the search goes on. A size of 16 gives
                // a body of 8 bytes.
                if (size >= 8 && i - 4 + size <= file.size())
                    return Bytes(file.begin() + (std::ptrdiff_t)i + 4,
                                 file.begin() + (std::ptrdiff_t)(i - 4 + size));
            }
        return {};
    }
    // Atom numbers are big-endian: the bytes 0, 0, 2, 0x58 read as 600.
    static std::uint32_t be32(const Bytes &b, std::size_t at) {
        return (std::uint32_t)b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
    }
    std::string root;
};

// Builds a minimal sample description of 86 bytes. Its big-endian size fits in the lowest byte,
// d[3]; the format code follows, and d[15] is the low byte of the data reference index, 1.
Bytes description(const char *format) {
    Bytes d(86, 0);
    d[3] = 86;
    std::memcpy(&d[4], format, 4);
    d[15] = 1;
    return d;
}

TEST_F(QtfileTest, BadArgumentsAreRefused) {
    EXPECT_EQ(qtf_movie_create((root + "/m.mov").c_str(), 0), nullptr);
    EXPECT_EQ(qtf_last_error(), qtf_error_param);
    QtfMovie *m = qtf_movie_create((root + "/m.mov").c_str(), 600);
    ASSERT_NE(m, nullptr);
    // Track dimensions are 16.16 fixed point, so 1 << 16 is one pixel and 40000 << 16 no longer
    // fits a signed 32-bit value.
    EXPECT_EQ(qtf_track_new(m, 0, 1 << 16, 0), nullptr);
    EXPECT_EQ(qtf_track_new(m, 1 << 16, (std::int32_t)((std::int64_t)40000 << 16), 0),
              nullptr); // wraps below 0
    QtfTrack *t = qtf_track_new(m, 10 << 16, 10 << 16, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(qtf_media_new(t, qtf_code("vide"), 0), nullptr);
    QtfMedia *media = qtf_media_new(t, qtf_code("vide"), 30);
    ASSERT_NE(media, nullptr);
    Bytes d = description("raw ");
    int index = qtf_media_add_description(media, d.data(), d.size());
    EXPECT_EQ(index, 1);
    EXPECT_EQ(qtf_media_add_description(media, d.data(), d.size()), 1)
        << "equal descriptions share one entry";
    unsigned char sample[4] = {1, 2, 3, 4};
    std::int64_t start = -1;
    EXPECT_EQ(qtf_media_add_sample(media, sample, 4, 0, index, &start), 0) << "duration 0";
    EXPECT_EQ(qtf_media_add_sample(media, sample, 4, 2, 7, &start), 0) << "no such description";
    ASSERT_EQ(qtf_media_add_sample(media, sample, 4, 2, index, &start), 1);
    ASSERT_EQ(qtf_media_add_sample(media, sample, 4, 3, index, &start), 1);
    // The second sample starts where the first, of duration 2, ends. Had the refused sample naming
    // description 7 been kept, the start would be 4 and the media's duration 7.
    EXPECT_EQ(start, 2);
    EXPECT_EQ(qtf_media_duration(media), 5);
    // Checked against a media of duration 5: 0+6 and 4+2 both end at 6 and are refused, while 1+4
    // ends exactly at 5 and is accepted.
    struct Edit {
        std::int64_t time, duration;
        int ok;
    } edits[] = {{0, 0, 0}, {0, 6, 0}, {4, 2, 0}, {-1, 2, 0}, {1, 4, 1}};
    for (const Edit &e : edits)
        EXPECT_EQ(qtf_track_insert_media(t, -1, e.time, e.duration, 0x10000), e.ok)
            << e.time << "+" << e.duration;
    qtf_movie_dispose(m);
    EXPECT_TRUE(names().empty()) << "an unwritten movie leaves no file";
}

TEST_F(QtfileTest, ReferencesDisabledTracksAndUserData) {
    std::string target = root + "/m.mov";
    // An existing target lets the test tell creating and editing a movie from writing it.
    std::ofstream(target) << "old";
    QtfMovie *m = qtf_movie_create(target.c_str(), 600);
    ASSERT_NE(m, nullptr);
    QtfTrack *tracks[3];
    for (QtfTrack *&t : tracks) {
        t = qtf_track_new(m, 8 << 16, 8 << 16, 0);
        QtfMedia *media = qtf_media_new(t, qtf_code("vide"), 600);
        Bytes d = description("raw ");
        int index = qtf_media_add_description(media, d.data(), d.size());
        // One 8 by 8 frame at three bytes a pixel, 192 bytes; its duration of 600 at time scale
        // 600 lasts one second.
        unsigned char px[8 * 8 * 3] = {};
        ASSERT_EQ(qtf_media_add_sample(media, px, sizeof px, 600, index, nullptr), 1);
        ASSERT_EQ(qtf_track_insert_media(t, -1, 0, 600, 0x10000), 1);
    }
    int index = 0;
    // The third track is referenced before the second, so the order added differs from the order
    // of the track ids.
    ASSERT_EQ(qtf_track_add_reference(tracks[0], qtf_code("imgt"), tracks[2], &index), 1);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(qtf_track_add_reference(tracks[0], qtf_code("imgt"), tracks[1], &index), 1);
    EXPECT_EQ(index, 2);
    qtf_track_set_enabled(tracks[1], 0);
    ASSERT_EQ(qtf_movie_set_user_data(m, qtf_code("ctyp"), "stna", 4), 1);
    EXPECT_EQ(read(target), (Bytes{'o', 'l', 'd'})) << "untouched until the write";
    ASSERT_EQ(qtf_movie_write(m), 1);
    qtf_movie_dispose(m);
    EXPECT_EQ(names(), std::vector<std::string>{"m.mov"});
    Bytes file = read(target);
    Bytes imgt = atom(file, "imgt");
    // Two references of four bytes each; the assertion also keeps the be32 reads below inside the
    // body.
    ASSERT_EQ(imgt.size(), 8u);
    EXPECT_EQ(be32(imgt, 0), 3u) << "the references in the order added";
    EXPECT_EQ(be32(imgt, 4), 2u);
    Bytes ctyp = atom(file, "ctyp");
    EXPECT_EQ(ctyp, (Bytes{'s', 't', 'n', 'a'}));
    // The tkhd flags of the three tracks: enabled, disabled, enabled.
    std::vector<std::uint32_t> flags;
    // atom() stops at the first match, so this loop visits each tkhd itself. The mask drops the
    // version byte that shares the word with the 24 flag bits.
    for (std::size_t i = 0; i + 8 <= file.size(); ++i)
        if (std::memcmp(&file[i], "tkhd", 4) == 0)
            flags.push_back(be32(file, i + 4) & 0xFFFFFF);
    EXPECT_EQ(flags, (std::vector<std::uint32_t>{0xF, 0xE, 0xF}));
    Bytes mvhd = atom(file, "mvhd");
    EXPECT_EQ(be32(mvhd, 12), 600u);
    // The three one-second tracks all start at 0 and run side by side, so the movie lasts 600
    // units, not 1800.
    EXPECT_EQ(be32(mvhd, 16), 600u) << "duration in the movie's time scale";
    EXPECT_EQ(be32(mvhd, 96), 4u) << "the next track id";
}

} // namespace

// The VUri writer: the row records, the material records, the three chained directories with
// their tags and types, the camera block, the failures of set-up, row and close, pictures wider
// than the 16-bit fields hold, and the files as outside TIFF readers see them.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "core/fastmath.h"
#include "core/rand15.h"
#include "editors/camera_table.h"
#include "image_test_util.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "scene/geometry.h"

using namespace imgtest;

namespace {

// Low byte first, as the "II" header promises. The checked at() throws on a truncated file, so a
// short picture fails its test instead of reading past the buffer.
uint16_t get16(const Bytes &b, std::size_t at) { return (uint16_t)(b.at(at) | (b.at(at + 1) << 8)); }

// Joins two little-endian words, low word first, into the 64 bits of the double. The memcpy
// reinterprets those bits without needing the file offset to be aligned for a double.
double get_double(const Bytes &b, std::size_t at) {
    uint64_t bits = (uint64_t)get32(b, at) | ((uint64_t)get32(b, at + 4) << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// One 12-byte directory entry without its tag. The value stays the raw 32-bit field: it holds the
// data itself when that fits in four bytes, and otherwise the file offset of the data, so each
// check must know which case applies.
struct Entry {
    uint16_t type;
    uint32_t count, value;
};

// The map finds an entry by its tag but sorts the tags and merges duplicates, so order keeps the
// tags as they stand in the file.
struct Directory {
    uint32_t offset;
    std::map<uint16_t, Entry> entries;
    std::vector<uint16_t> order;
    uint32_t next;
};

// Follows the chain from the offset at byte 4 of the header. A directory is a 16-bit count, 12
// bytes for each entry, then the offset of the next one; with 14 entries that link lies at 2 + 12
// * 14 = 170 bytes from the start.
std::vector<Directory> directories_of(const Bytes &b) {
    std::vector<Directory> dirs;
    uint32_t at = get32(b, 4);
    // A link of 0 ends the chain. The limit of eight ends the walk when a faulty file links back
    // to an earlier directory; callers then see a size other than 3.
    while (at && dirs.size() < 8) {
        Directory d;
        d.offset = at;
        int n = get16(b, at);
        for (int i = 0; i < n; ++i) {
            std::size_t e = at + 2 + 12 * (std::size_t)i;
            uint16_t tag = get16(b, e);
            d.entries[tag] = {get16(b, e + 2), get32(b, e + 4), get32(b, e + 8)};
            d.order.push_back(tag);
        }
        d.next = get32(b, at + 2 + 12 * (std::size_t)n);
        dirs.push_back(d);
        at = d.next;
    }
    return dirs;
}

// One extended pixel: colour 0xAARRGGBB, depth word, material number.
struct Ext {
    uint32_t colour, depth;
    int32_t material;
};

// Runs the writer against a known camera and scene. The globals are pointed at this object's own
// record for the length of a test, so they have to be put back before the object goes away.
class VUri : public ::testing::Test {
  protected:
    void SetUp() override {
        library_setup();
        rsqrt_table_init();
        camera_reset_defaults();
        record_ = camera_record_default();
        record_.eye[0] = 0, record_.eye[1] = 100, record_.eye[2] = 400;
        record_.target[0] = record_.target[1] = record_.target[2] = 0;
        // The direction is derived from eye and target, so this has to follow their assignment.
        // The camera test later compares the file with record_.direction.
        camera_update_direction(&record_);
        // Keeps the old pointer for TearDown, because current_camera is about to point into this
        // fixture object, which lives for one test only.
        saved_camera_ = current_camera;
        current_camera = &record_;
        saved_current_ = camera_table.current;
        camera_table.current = nullptr;
        camera_apply_to_view(&record_);
        scene_bounds = {-100, 100, 0, 200, -100, 100};
        final_render_active = 1; // the writer works inside a final render only
    }
    void TearDown() override {
        final_render_active = 0;
        camera_table.current = saved_current_;
        current_camera = saved_camera_;
    }

    // Writes a picture of width x height whose pixel (x, y) is given by make.
    template <class F> bool write(const std::string &path, int width, int height, F make, int fd = -1) {
        // The aspect is set from the picture's own size before the slot is created, so the camera
        // block agrees with the rows written after it.
        camera_set_aspect(width, height);
        MifImage *slot = mif_create("vuri", path.c_str(), fd, width, height, 0, nullptr);
        if (!slot)
            return false;
        std::vector<Ext> line((std::size_t)width);
        bool ok = true;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                line[(std::size_t)x] = make(x, y);
            // A row counts as written when the call returns the full width. After the first
            // failure the short circuit stops further writes, but the loop runs on to the close.
            ok = ok && mif_write_line(slot, reinterpret_cast<const uint32_t *>(line.data()), width) == width;
        }
        // The close stands first in the condition so that it runs even when a row has failed. With
        // the operands swapped, a failed row would leave the slot taken.
        return mif_close(slot) == 1 && ok;
    }

    // Depends on nothing but x and y, so the checks can compute the expected pixel again. Pixel
    // (2, 1) has red 2 * 37 + 1 = 75, green 53 + 7 = 60, blue 2 * 11 + 3 = 25, depth 2001 and
    // material 3 % 3 = 0.
    static Ext pattern(int x, int y) {
        uint32_t c = 0xFF000000u | ((uint32_t)(x * 37 + y) & 255) << 16 |
                     ((uint32_t)(y * 53 + 7) & 255) << 8 | ((uint32_t)(x * y * 11 + 3) & 255);
        return {c, (uint32_t)(x * 1000 + y), (x + y) % 3};
    }

    TempDir dir_;
    CameraRecord record_{};
    CameraRecord *saved_camera_ = nullptr;
    CameraRecord *saved_current_ = nullptr;
};

// The lines are handed to the writer as an array of 32-bit words, three to a pixel. Padding in the
// struct would shift each pixel after the first.
static_assert(sizeof(Ext) == 12);

// Reads one file from front to back: header, rows, material records, then the three directories
// with the arrays and private data they point to.
TEST_F(VUri, RowRecordsMaterialRecordsAndDirectoryChain) {
    struct Case {
        int width, height;
        uint32_t row_bytes;
    };
    // A pixel takes 9 bytes and a row is padded to a multiple of four: 27 becomes 28, 36 stays 36
    // and 45 becomes 48. The heights 2, 3 and 1 also decide whether the strip arrays fit inside
    // their entries.
    for (Case c : {Case{3, 2, 28}, Case{4, 3, 36}, Case{5, 1, 48}}) {
        SCOPED_TRACE(c.width);
        std::string path = dir_.path("rows.epx");
        // The cases share one path, so the old file is removed first and the bytes read back
        // belong to this case alone.
        std::remove(path.c_str());
        ASSERT_TRUE(write(path, c.width, c.height, pattern));
        Bytes b = bytes_read(path);
        ASSERT_GT(b.size(), 8u);
        EXPECT_EQ(b[0], 'I');
        EXPECT_EQ(b[1], 'I');
        EXPECT_EQ(get16(b, 2), 42);
        int w = c.width;
        for (int y = 0; y < c.height; ++y) {
            // Rows start after the 8-byte header. Within a row of width 3 the depths begin at 0,
            // the materials at 12 and the colours at 18; the colours end at 27, which leaves one
            // byte of padding.
            std::size_t row = 8 + (std::size_t)y * c.row_bytes;
            for (int x = 0; x < w; ++x) {
                Ext e = pattern(x, y);
                EXPECT_EQ(get32(b, row + 4 * (std::size_t)x), e.depth);
                EXPECT_EQ(get16(b, row + 4 * (std::size_t)w + 2 * (std::size_t)x), (uint16_t)e.material);
                std::size_t colour = row + 6 * (std::size_t)w + 3 * (std::size_t)x;
                EXPECT_EQ(b[colour], (e.colour >> 16) & 255);
                EXPECT_EQ(b[colour + 1], (e.colour >> 8) & 255);
                EXPECT_EQ(b[colour + 2], e.colour & 255);
            }
            // The padding has to be zero, so that the same picture gives the same bytes each time.
            for (std::size_t p = row + 9 * (std::size_t)w; p < row + c.row_bytes; ++p)
                EXPECT_EQ(b[p], 0);
        }
        // The material records follow the rows: the largest number met is 2.
        std::size_t first_material = 8 + (std::size_t)c.height * c.row_bytes;
        if (c.width == 3) {
            EXPECT_EQ(first_material, 64u);
        }
        // Each material record begins with the offset of the record before it. The first has none
        // and holds 0, followed by its number, 1.
        EXPECT_EQ(get32(b, first_material), 0u);
        EXPECT_EQ(get16(b, first_material + 4), 1);

        std::vector<Directory> dirs = directories_of(b);
        ASSERT_EQ(dirs.size(), 3u);
        EXPECT_EQ(dirs[2].next, 0u);
        // TIFF wants the tags of a directory in ascending order. The lists are compared with the
        // order vector because the map would hide a misplaced tag.
        const std::vector<uint16_t> colour_tags = {256, 257, 258, 259, 262, 273, 277,
                                                   278, 279, 282, 283, 296, 305, 34953};
        const std::vector<uint16_t> layer_tags = {256, 257, 258, 259, 273, 277, 278, 279, 34953};
        EXPECT_EQ(dirs[0].order, colour_tags);
        EXPECT_EQ(dirs[1].order, layer_tags);
        EXPECT_EQ(dirs[2].order, layer_tags);
        // (tag, type, count, value) of the single values in each directory.
        struct Single {
            int dir;
            uint16_t tag, type;
            uint32_t count, value;
        };
        uint32_t h = (uint32_t)c.height;
        // Type 3 is a 16-bit value, yet the whole 32-bit field is compared, so the unused upper
        // half has to be zero as well.
        for (Single s : {Single{0, 256, 3, 1, (uint32_t)w}, Single{0, 257, 3, 1, h}, Single{0, 259, 3, 1, 1},
                         Single{0, 262, 3, 1, 2}, Single{0, 277, 3, 1, 3}, Single{0, 278, 3, 1, 1},
                         Single{0, 296, 3, 1, 2}, Single{1, 258, 3, 1, 32}, Single{1, 277, 3, 1, 1},
                         Single{2, 258, 3, 1, 16}, Single{2, 277, 3, 1, 1}, Single{1, 256, 3, 1, (uint32_t)w},
                         Single{2, 257, 3, 1, h}}) {
            const Entry &e = dirs[(std::size_t)s.dir].entries.at(s.tag);
            EXPECT_EQ(e.type, s.type) << s.dir << " " << s.tag;
            EXPECT_EQ(e.count, s.count) << s.dir << " " << s.tag;
            EXPECT_EQ(e.value, s.value) << s.dir << " " << s.tag;
        }
        // Three 16-bit values need six bytes, so the field holds an offset here and just the count
        // is compared.
        EXPECT_EQ(dirs[0].entries.at(258).count, 3u);
        EXPECT_EQ(dirs[0].entries.at(305).type, 2);
        EXPECT_EQ(dirs[0].entries.at(305).count, 16u);
        // Sixteen characters do not fit in the entry, so its value is an offset. Building the
        // string from a bare pointer relies on a zero byte after the text.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(&b[dirs[0].entries.at(305).value])),
                  "Tessarine Render");
        EXPECT_EQ(dirs[0].entries.at(282).type, 5);
        // Strip offsets (type 4) and byte counts (type 3) of each layer: depth at the row start,
        // materials at 4w, colours at 6w. Arrays of up to four bytes sit in their entries.
        struct Layer {
            int dir;
            uint32_t part, bytes;
        };
        for (Layer l : {Layer{0, 6u * w, 3u * w}, Layer{1, 0, 4u * w}, Layer{2, 4u * w, 2u * w}}) {
            const Entry &off = dirs[(std::size_t)l.dir].entries.at(273);
            const Entry &cnt = dirs[(std::size_t)l.dir].entries.at(279);
            EXPECT_EQ(off.type, 4);
            EXPECT_EQ(cnt.type, 3);
            EXPECT_EQ(off.count, h);
            EXPECT_EQ(cnt.count, h);
            for (uint32_t y = 0; y < h; ++y) {
                // A single offset sits in the entry itself; two or more take at least eight bytes
                // and are read from the array the entry points to.
                uint32_t o = h == 1 ? off.value : get32(b, off.value + 4 * y);
                // Two 16-bit counts still fit in the entry, the first row in the low half and the
                // second in the high half. Three rows need six bytes and move out to an array.
                uint32_t n =
                    h <= 2 ? (uint32_t)((cnt.value >> (16 * y)) & 0xFFFF) : get16(b, cnt.value + 2 * y);
                EXPECT_EQ(o, 8 + y * c.row_bytes + l.part);
                EXPECT_EQ(n, l.bytes);
            }
        }
        // The material directory's private data: 2, 1, 0, the record count, the last record.
        uint32_t p = dirs[2].entries.at(34953).value;
        EXPECT_EQ(get32(b, p), 2u);
        EXPECT_EQ(get16(b, p + 4), 1);
        EXPECT_EQ(get32(b, p + 8), 2u);
        // The directory gives the last record, and the links lead backwards from it. With two
        // records, number 2 has to point at first_material.
        uint32_t last = get32(b, p + 12);
        EXPECT_EQ(get16(b, last + 4), 2);
        EXPECT_EQ(get32(b, last), first_material);
        EXPECT_EQ(get32(b, dirs[1].entries.at(34953).value), 1u);
        // The camera block starts at 16 and holds 24 doubles, so 16 + 24 * 8 = 208 is the first
        // word after it.
        EXPECT_EQ(get32(b, dirs[1].entries.at(34953).value + 208), 3u);
    }
}

// Numbers 1 to 4 appear in no pixel, but the writer still gives each a record, because the records
// run up to the largest number met.
TEST_F(VUri, MaterialRecordsWithColoursFromTheGenerator) {
    std::string path = dir_.path("materials.epx");
    // Only the background (0) and material index 4 (number 5) appear.
    rand15_seed(1234);
    ASSERT_TRUE(write(path, 4, 2, [](int x, int) {
        return Ext{0xFF102030u, x == 1 ? 5u : 0xFFFFFFFFu, x == 1 ? 5 : 0};
    }));
    // Seeding again replays the sequence the writer drew from. The comparison holds only while the
    // writer takes no other numbers between the seed and its colours.
    rand15_seed(1234);
    Bytes b = bytes_read(path);
    std::vector<Directory> dirs = directories_of(b);
    ASSERT_EQ(dirs.size(), 3u);
    uint32_t p = dirs[2].entries.at(34953).value;
    EXPECT_EQ(get32(b, p + 8), 5u);
    // Two rows of width 4 take 36 bytes each, so the records start at 8 + 72 = 80.
    std::size_t at = 8 + 2 * 36;
    uint32_t previous = 0;
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        // The draws come in the order blue, green, red, while the record stores red first.
        // Separate declarators are evaluated from left to right, which the replay depends on. The
        // remainder keeps a colour within 0 to 254.
        int blue = rand15() % 255, green = rand15() % 255, red = rand15() % 255;
        EXPECT_EQ(get32(b, at), previous);
        EXPECT_EQ(get16(b, at + 4), i);
        EXPECT_EQ(b[at + 6], red);
        EXPECT_EQ(b[at + 7], green);
        EXPECT_EQ(b[at + 8], blue);
        // The name follows the 9 fixed bytes and ends with a zero, and the next record starts on
        // an even offset. A three-letter name in the record at 80 ends at 93, so the next one
        // starts at 94.
        std::size_t name = std::strlen(reinterpret_cast<const char *>(&b[at + 9]));
        previous = (uint32_t)at;
        at += 9 + name + 1;
        at += at % 2;
    }
    EXPECT_EQ(get32(b, p + 12), previous);
    // The material words are the pixels' numbers, the background's depth all bits set.
    EXPECT_EQ(get16(b, 8 + 16 + 2), 5);
    EXPECT_EQ(get32(b, 8), 0xFFFFFFFFu);
}

TEST_F(VUri, CameraBlockAndFrustumCorners) {
    struct Case {
        int width, height;
        double tx, ty;
    };
    // Half of 90 degrees has a tangent of 1, so the longer side of the picture reaches 1 and the
    // shorter one the ratio of the sides: 300 / 400 gives 0.75.
    record_.fov = 90;
    for (Case c : {Case{300, 400, 0.75, 1.0}, Case{400, 300, 1.0, 0.75}, Case{200, 200, 1.0, 1.0}}) {
        SCOPED_TRACE(c.width);
        std::string path = dir_.path("camera.epx");
        std::remove(path.c_str());
        ASSERT_TRUE(write(path, c.width, c.height, pattern));
        Bytes b = bytes_read(path);
        std::vector<Directory> dirs = directories_of(b);
        ASSERT_EQ(dirs.size(), 3u);
        std::size_t cam = dirs[1].entries.at(34953).value + 16;
        double v[24];
        for (int i = 0; i < 24; ++i)
            v[i] = get_double(b, cam + 8 * (std::size_t)i);
        // The eye in z-up axes: (x, z, y).
        EXPECT_DOUBLE_EQ(v[0], 0);
        // The eye was set to (0, 100, 400); the block swaps the last two axes and holds (0, 400,
        // 100).
        EXPECT_DOUBLE_EQ(v[1], 400);
        EXPECT_DOUBLE_EQ(v[2], 100);
        // D is the unit view direction, swapped; the right vector is unit and at right angles.
        double d[3] = {record_.direction[0], record_.direction[2], record_.direction[1]};
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[9 + i], d[i], 1e-12);
        // The length of the right vector may be off by a thousandth, while its right angle to the
        // view direction is held far more tightly.
        EXPECT_NEAR(v[3] * v[3] + v[4] * v[4] + v[5] * v[5], 1.0, 1e-3);
        EXPECT_NEAR(v[3] * d[0] + v[4] * d[1] + v[5] * d[2], 0.0, 1e-9);
        EXPECT_NEAR(v[6] * d[0] + v[7] * d[1] + v[8] * d[2], 0.0, 1e-6);
        EXPECT_NEAR(v[6] * v[3] + v[7] * v[4] + v[8] * v[5], 0.0, 1e-6);
        // Doubles 12 to 21 include two opposite corners of the view at depth 1, (-tx, ty, 1) and
        // (tx, -ty, 1). For 300 x 400 these are (-0.75, 1, 1) and (0.75, -1, 1).
        const double tail[] = {0, 0, 1, -c.tx, c.ty, 1, c.tx, -c.ty, 1, 0};
        for (int i = 0; i < 10; ++i)
            EXPECT_NEAR(v[12 + i], tail[i], 1e-9) << i;
        EXPECT_DOUBLE_EQ(v[22], vuri_depth_range.far);
        EXPECT_DOUBLE_EQ(v[23], 1);
        EXPECT_GT(vuri_depth_range.far, 0.001);
        // A depth at the far limit maps to 4294967294, one below the word with all bits set, which
        // the material test uses for the background.
        EXPECT_DOUBLE_EQ(vuri_depth_range.scale, 4294967294.0 / vuri_depth_range.far);
    }
}

// The record's roll turns the up vector about the view direction: a quarter turn turns the
// right and up vectors of the block by a quarter turn.
TEST_F(VUri, RollTurnsTheFrame) {
    std::vector<double> right[2], up[2];
    for (int i = 0; i < 2; ++i) {
        record_.roll = i ? M_PI / 2 : 0;
        std::string path = dir_.path("roll" + std::to_string(i) + ".epx");
        ASSERT_TRUE(write(path, 4, 4, pattern));
        Bytes b = bytes_read(path);
        std::vector<Directory> dirs = directories_of(b);
        ASSERT_EQ(dirs.size(), 3u);
        std::size_t cam = dirs[1].entries.at(34953).value + 16;
        for (int k = 0; k < 3; ++k) {
            right[i].push_back(get_double(b, cam + 8 * (std::size_t)(3 + k)));
            up[i].push_back(get_double(b, cam + 8 * (std::size_t)(6 + k)));
        }
    }
    double rr = 0, ru = 0, uu = 0;
    for (int k = 0; k < 3; ++k) {
        rr += right[0][(std::size_t)k] * right[1][(std::size_t)k];
        // Absolute values let the turn go either way: a quarter turn carries up onto right or onto
        // its opposite.
        ru += std::fabs(right[0][(std::size_t)k]) - std::fabs(up[1][(std::size_t)k]);
        uu += up[0][(std::size_t)k] * up[1][(std::size_t)k];
    }
    // Vectors a quarter turn apart are at right angles, so the products of old with new right and
    // of old with new up vanish.
    EXPECT_NEAR(rr, 0.0, 1e-3);
    EXPECT_NEAR(uu, 0.0, 1e-3);
    EXPECT_NEAR(ru, 0.0, 1e-3);
}

TEST_F(VUri, DepthWordsScaleAndClamp) {
    // The range is set by hand so the words can be worked out. A depth of 25 gives 25 * 2 *
    // 4294967294 / 100 = 2147483647; the sign is dropped, and large depths stop at 4294967294.
    vuri_depth_range = {2.0, 100.0, 4294967294.0 / 100.0};
    EXPECT_EQ(vuri_depth_word(0), 0u);
    EXPECT_EQ(vuri_depth_word(25), 2147483647u);
    EXPECT_EQ(vuri_depth_word(-25), 2147483647u);
    EXPECT_EQ(vuri_depth_word(1e9), 4294967294u);
    EXPECT_LT(vuri_depth_word(10), vuri_depth_word(11));
}

TEST_F(VUri, FailuresOfReadSetUpAndClose) {
    // Reading: the record takes the file but cannot read it.
    std::string path = dir_.path("read.epx");
    ASSERT_TRUE(write(path, 3, 2, pattern));
    EXPECT_EQ(mif_open_read(nullptr, path.c_str(), -1, 0, nullptr), nullptr);
    EXPECT_EQ(mif_open_read("vuri", path.c_str(), -1, 0, nullptr), nullptr);

    // The header cannot be written: open_write answers 0 and the slot is given back.
    int full = ::open("/dev/full", O_WRONLY);
    // Writing to /dev/full fails for lack of space, which makes even the header fail without
    // filling a disk.
    ASSERT_GE(full, 0);
    EXPECT_EQ(mif_create("vuri", "/dev/full", full, 3, 2, 0, nullptr), nullptr);
    ::close(full);
    // Takes all MAX_MIFS slots at once. Had the failed creation above kept its slot, the last of
    // these would come back null.
    std::vector<MifImage *> slots;
    for (int i = 0; i < MAX_MIFS; ++i) {
        slots.push_back(
            mif_create("vuri", dir_.path("slot" + std::to_string(i) + ".epx").c_str(), -1, 2, 2, 0, nullptr));
        EXPECT_NE(slots.back(), nullptr) << i;
    }
    for (MifImage *s : slots)
        mif_close(s);

    // The rows fit under the file-size limit, the directories do not: the close fails.
    std::string limited = dir_.path("limited.epx");
    // Going over the file-size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with an error the writer can report.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // The header and two rows of 28 bytes take 64 bytes. The four left over are too few for a
    // material record, so the failure comes at the close.
    small.rlim_cur = 8 + 2 * 28 + 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    camera_set_aspect(3, 2);
    MifImage *slot = mif_create("vuri", limited.c_str(), -1, 3, 2, 0, nullptr);
    // Results are stored and checked later. A failed ASSERT here would return with the limit still
    // lowered and the signal still ignored.
    bool created = slot != nullptr;
    std::vector<Ext> line(3, Ext{0xFF000000u, 1, 1});
    int rows = 0;
    if (slot)
        for (int y = 0; y < 2; ++y)
            rows += mif_write_line(slot, reinterpret_cast<const uint32_t *>(line.data()), 3) == 3;
    // The -1 tells a slot that was never created from a close that failed with 0.
    int closed = slot ? mif_close(slot) : -1;
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(created);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(closed, 0);

    // A row that cannot be written answers 0.
    small.rlim_cur = 8 + 28;
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is now 36 bytes, exactly the header and one row, so the first row goes through and
    // the second fails.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::remove(limited.c_str());
    slot = mif_create("vuri", limited.c_str(), -1, 3, 2, 0, nullptr);
    int first = slot ? mif_write_line(slot, reinterpret_cast<const uint32_t *>(line.data()), 3) : -1;
    int second = slot ? mif_write_line(slot, reinterpret_cast<const uint32_t *>(line.data()), 3) : -1;
    if (slot)
        mif_close(slot);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 0);
}

constexpr const char *policy_text = "<policymap>\n"
                                    "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
                                    "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
                                    "</policymap>\n";

TEST_F(VUri, OutsideReadersSeeThreeDirectoriesAndTheColours) {
    IMGTEST_REQUIRE(tool_tiffinfo);
    IMGTEST_REQUIRE(tool_convert);
    struct Case {
        int width, height;
    };
    // At width 16384 a row of depths takes 4 * 16384 = 65536 bytes, one more than a 16-bit byte
    // count can hold. It is the smallest width at which this happens.
    for (Case c : {Case{7, 5}, Case{16384, 2}}) {
        SCOPED_TRACE(c.width);
        std::string path = dir_.path("outside" + std::to_string(c.width) + ".epx");
        ASSERT_TRUE(write(path, c.width, c.height, pattern));
        int status = -1;
        // The error stream is joined to the output so that the search for "Error" below also sees
        // what the tool prints there.
        std::string info =
            command_run(std::string(tool_tiffinfo) + " " + shell_quoted(path) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << info;
        EXPECT_EQ(info.find("Error"), std::string::npos) << info;
        std::string size =
            "Image Width: " + std::to_string(c.width) + " Image Length: " + std::to_string(c.height);
        std::size_t n = 0;
        // The size line has to appear once for each directory. Moving on by one character after a
        // match is enough, as the text cannot overlap itself.
        for (std::size_t at = info.find(size); at != std::string::npos; at = info.find(size, at + 1))
            ++n;
        EXPECT_EQ(n, 3u) << info;
        EXPECT_NE(info.find("Photometric Interpretation: RGB color"), std::string::npos);
        EXPECT_NE(info.find("Bits/Sample: 32"), std::string::npos);
        EXPECT_NE(info.find("Bits/Sample: 16"), std::string::npos);
        // ImageMagick decodes the colour directory to the colour bytes of the row records.
        // The system policy stops ImageMagick at 16,000 pixels; a policy of the test's own lets
        // it read the wide picture.
        std::string policy = dir_.path("policy/policy.xml");
        bytes_write(policy, Bytes(policy_text, policy_text + std::strlen(policy_text)));
        std::string out = command_run("MAGICK_CONFIGURE_PATH=" + shell_quoted(dir_.path("policy")) + " " +
                                      shell_quoted(tool_convert) + " " +
                                      shell_quoted("TIFF:" + path + "[0]") + " -depth 8 rgba:- 2>/dev/null");
        Bytes rgba(out.begin(), out.end());
        // The loop below indexes rgba without checks, so a short answer from the tool has to stop
        // the case here.
        ASSERT_EQ(rgba.size(), (std::size_t)c.width * c.height * 4);
        Bytes b = bytes_read(path);
        // Rounds 9 bytes a pixel up to a multiple of four: width 7 gives 63 + 3 = 66, cut down to
        // 64.
        uint32_t row_bytes = (9u * (uint32_t)c.width + 3u) & ~3u;
        // Differences are counted and checked once, since the wide picture has 32768 pixels and
        // could otherwise print a message for each.
        std::size_t wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                std::size_t colour =
                    8 + (std::size_t)y * row_bytes + 6 * (std::size_t)c.width + 3 * (std::size_t)x;
                std::size_t px = ((std::size_t)y * c.width + x) * 4;
                Ext e = pattern(x, y);
                wrong += rgba[px] != b[colour] || rgba[px + 1] != b[colour + 1] ||
                         rgba[px + 2] != b[colour + 2] || b[colour] != ((e.colour >> 16) & 255);
            }
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace

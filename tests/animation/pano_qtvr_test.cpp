// The QuickTime VR panorama movie from synthetic pictures: the tracks, references and VR atoms
// read back by a small atom reader, the tile and mask tracks decoded by ffmpeg and held against
// the pictures' lines and the hot-spot numbers, ffprobe's view of every movie, the temporary
// tile movie's name and its disposal, and the failures that leave no movie.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "animation/pano_hotspots.h"
#include "animation/pano_qtvr.h"
#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "app/progress.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "imagefiles/mif.h"
#include "imagefiles/qt_movie.h"
#include "imagefiles/qtvr_pano.h"
#include "platform/clock.h"
#include "platform/qtfile.h"
#include "tests/app/shipped_interface.h"
#include "tests/imagefiles/qtvr_atom_reader.h"

namespace {

namespace fs = std::filesystem;
using qtvrtest::Atom;
using qtvrtest::MovieFile;

constexpr double deg = M_PI / 180;

// Returns what the shell command writes to standard output; callers add 2>&1 where its complaints
// must take part in a comparison. If the pipe can't be opened the text is empty and *status keeps
// the caller's value, which is why callers start it at -1.
std::string run(const std::string &command, int *status = nullptr) {
    FILE *p = ::popen(command.c_str(), "r");
    std::string text;
    if (!p)
        return text;
    // The reads are binary and appended by length, so zero bytes in decoded frames survive; a line
    // or string read would cut them short.
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        text.append(buffer, n);
    int s = ::pclose(p);
    // A child ended by a signal has no exit code and gives -1, which no expected status equals.
    if (status)
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return text;
}

// A file that can't be opened gives an empty string, so a log that was never written reads as no
// messages.
std::string file_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Lists the whole folder so that a test can compare it exactly and notice a leftover file. Paths
// are relative and folders end in a slash.
std::vector<std::string> tree(const fs::path &folder) {
    std::vector<std::string> out;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
    // Directory iteration has no fixed order. After sorting, "Panorama.mov" stands before
    // "Panorama/" because '.' precedes '/', and lower-case names follow the capitals; expected
    // lists must use this order.
    std::sort(out.begin(), out.end());
    return out;
}

// Line i's colour.
std::uint32_t line_colour(int i) { return (std::uint32_t)((i * 37 & 0xFF) << 16 | (i * 11 & 0xFF) << 8 | (i & 0xFF)); }

// A 24-bit Targa of P x L whose line i is line_colour(i), stored top-down or bottom-up.
void write_picture(const fs::path &path, int P, int L, bool bottom_up, int lines_written = -1) {
    unsigned char header[18] = {};
    // Type 2 is uncompressed true colour. The fields left at zero mean no identification text and
    // no colour map, so the pixels follow directly after these 18 bytes.
    header[2] = 2;
    // Sizes are stored low byte first: 192 becomes 0xC0, 0x00.
    header[12] = (unsigned char)P, header[13] = (unsigned char)(P >> 8);
    header[14] = (unsigned char)L, header[15] = (unsigned char)(L >> 8);
    header[16] = 24;
    // Bit 0x20 of the descriptor puts the first stored line at the top; without it the first
    // stored line is the bottom one.
    header[17] = bottom_up ? 0 : 0x20;
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)header, sizeof header);
    // A count below L gives a truncated file: the header still promises L lines, but the data
    // stops early.
    int count = lines_written < 0 ? L : lines_written;
    for (int k = 0; k < count; ++k) {
        int i = bottom_up ? L - 1 - k : k;
        std::uint32_t c = line_colour(i);
        for (int x = 0; x < P; ++x) {
            const unsigned char bgr[3] = {(unsigned char)c, (unsigned char)(c >> 8), (unsigned char)(c >> 16)};
            out.write((const char *)bgr, 3);
        }
    }
}

// A test fills the panorama tables with node and link, writes the matching pictures, describes the
// job with inputs and then calls pano_qtvr_build. The tables, the movie writer and the clock live
// outside the fixture, so SetUp and TearDown put them back between tests.
class PanoQtvrTest : public ::testing::Test {
  protected:
    ShippedInterface screen; // the progress window
    fs::path out, pictures;
    // Pixels in a line and lines in a picture. The movie cuts the lines into 24 tiles, so 96 lines
    // give tiles 32 wide and 4 high. A test that changes these must do so before it writes
    // pictures or calls inputs.
    int P = 32, L = 96;
    void SetUp() override {
        // The failure test looks its messages up by number, so the catalogue has to be loaded
        // first.
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        pano_reset();
        pano_driver_state_reset();
        qt_start();
        qt_movie_abort();
        // HOME must be set. The test's own name in the path keeps tests from sharing a folder.
        out = fs::path(std::getenv("HOME")) /
              (std::string("qtvr_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(out);
        pictures = out / "Panorama";
        fs::create_directories(pictures);
        // With the old log gone, log_text holds only what this test caused.
        fs::remove(error_log_path());
    }
    void TearDown() override {
        qt_movie_abort();
        plat_clock_set_manual(false);
        // The read-only case takes write permission from this folder; unless it is given back
        // first, the entries can't be removed.
        fs::permissions(out, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(out);
        pano_reset();
    }
    // Adds a node at height 60 that looks along angle degrees in the x-z plane: 0 faces +x, 180
    // faces -x. Returns its zero-based index, which is what link expects.
    static int node(double x, double z, double angle, std::int32_t flags) {
        PanoramaNode n = pano_node_default();
        n.position[0] = x, n.position[1] = 60, n.position[2] = z;
        n.direction[0] = std::cos(angle * deg), n.direction[2] = std::sin(angle * deg);
        pano_node_init_defaults(&n);
        n.flags = flags;
        // pano_node_add gives the number of nodes after the addition, so the new one is at count -
        // 1. The name uses that index and is therefore written into the table entry afterwards; it
        // comes back later as a hot-spot name.
        int count = pano_node_add(&n);
        std::snprintf(pano_nodes_get(nullptr)[count - 1].name, 28, "N%d", count - 1);
        return count - 1;
    }
    // Joins two nodes already in the table. Each end targets the other node's x and z, and both
    // ends get the same region and zoom.
    static void link(int a, int b, double w = 0.1, double zoom = 1) {
        PanoramaNode *nodes = pano_nodes_get(nullptr);
        PanoramaLink l = pano_link_default();
        l.node_a = a, l.node_b = b;
        l.target_a[0] = nodes[b].position[0], l.target_a[1] = nodes[b].position[2];
        l.target_b[0] = nodes[a].position[0], l.target_b[1] = nodes[a].position[2];
        // The corners run round the rectangle, w to either side and 0.2 up and down; another order
        // would make the outline cross itself.
        const double region[4][2] = {{-w, -0.2}, {w, -0.2}, {w, 0.2}, {-w, 0.2}};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 2; ++k)
                l.region_a[i][k] = l.region_b[i][k] = region[i][k];
        l.zoom_a = l.zoom_b = zoom;
        pano_link_add(&l);
        // The counts belong to the nodes and are raised here at both ends, so they agree with the
        // link table.
        ++nodes[a].link_count, ++nodes[b].link_count;
    }
    std::string folder() const { return out.string(); }
    std::string picture_folder() const { return pictures.string(); }
    PanoQtvrInputs inputs(int count, int single, int codec = 0) {
        PanoQtvrInputs in{};
        in.entry_node = 0, in.node_index = 0, in.node_count = count;
        in.base_name = "Panorama";
        // The result holds bare character pointers, so the strings must outlive this call. A later
        // call rewrites them; use one result before asking for the next.
        static std::string pf, of;
        pf = picture_folder(), of = folder();
        in.picture_folder = pf.c_str();
        in.movie_name = "Panorama.mov";
        in.output_folder = of.c_str();
        in.window_width = 320, in.window_height = 240;
        in.pixels = P, in.lines = L;
        // Codec 0 goes with depth 0 and comes out as 'raw ' tiles; a named codec asks for 24 bits.
        in.codec = codec, in.quality = 768, in.depth = codec ? 24 : 0;
        in.single = single;
        return in;
    }
    // Picture numbers start at 1 and node indexes at 0, so Panorama_01.tga belongs to node 0.
    // These names go with single = 0; with single = 1 the one picture is Panorama.tga.
    void pictures_write(int count, bool bottom_up) {
        for (int k = 1; k <= count; ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "Panorama_%.2d.tga", k);
            write_picture(pictures / name, P, L, bottom_up);
        }
    }
    fs::path movie() const { return out / "Panorama.mov"; }
    std::string log_text() const { return file_bytes(error_log_path()); }
    // ffprobe's streams: one line a stream of codec_type,codec_tag_string,width,height,nb_read_frames.
    std::string streams(const fs::path &m) const {
        return run("ffprobe -v error -count_frames -show_entries "
                   "stream=codec_type,codec_tag_string,width,height,nb_read_frames -of csv=p=0 " +
                   m.string() + " 2>&1");
    }
    // Frames of stream s decoded to raw bytes in a pixel format.
    std::string decode(const fs::path &m, int s, const char *pix_fmt) const {
        // Error text is dropped here, since anything mixed into the raw bytes would shift the
        // pixels. A failed decode shows as a wrong size instead.
        return run("ffmpeg -v error -i " + m.string() + " -map 0:" + std::to_string(s) +
                   " -f rawvideo -pix_fmt " + pix_fmt + " - 2>/dev/null");
    }
};

TEST_F(PanoQtvrTest, ASingleNodeMovieHasItsTracksAndNoTemporaryFile) {
    node(0, 0, 0, 0x23);
    write_picture(pictures / "Panorama.tga", P, L, true);
    ASSERT_EQ(pano_qtvr_build(inputs(1, 1)), 1) << log_text();
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama.mov", "Panorama/", "Panorama/Panorama.tga"}));
    int status = -1;
    EXPECT_EQ(run("ffprobe -v error " + movie().string() + " 2>&1", &status), "");
    EXPECT_EQ(status, 0);
    // One node gives 24 tiles of 96 / 24 = 4 lines. The tag 'raw ' keeps its trailing space
    // because codes have four characters.
    EXPECT_EQ(streams(movie()), "data,qtvr,N/A\ndata,pano,N/A\nvideo,raw ,32,4,24\n");

    MovieFile m(movie());
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.tracks.size(), 3u);
    EXPECT_EQ(m.tracks[0].media_type, "qtvr");
    EXPECT_EQ(m.tracks[1].media_type, "pano");
    EXPECT_EQ(m.tracks[2].media_type, "vide");
    EXPECT_EQ(m.tracks[0].time_scale, 7200);
    EXPECT_EQ(m.tracks[2].enabled, 0);
    // One node takes 7200 time units; the two-node test expects twice that.
    EXPECT_EQ(m.tracks[2].duration, 7200);
    // References name tracks by number from 1, so imgt:3 is the track at index 2 here. The picture
    // track is disabled and is reached through this reference.
    EXPECT_EQ(m.tracks[1].references, (std::vector<std::string>{"imgt:3"}));
    EXPECT_EQ(m.tracks[0].references, (std::vector<std::string>{"pano:2"}));
    EXPECT_EQ(m.controller, "qtvr");
    EXPECT_EQ(m.node_count(), 1);
    EXPECT_EQ(m.hotspot_count(1), 0);
}


// The 'hsin' and 'link' data of hot spot h of node n.
struct Hotspot {
    int top, left, bottom, right;
    float best_pan, best_tilt, best_fov;
    std::uint32_t target;
    float pan, tilt, fov;
    std::string name;
};
Hotspot hotspot(const MovieFile &m, int n, int h) {
    // A missing atom returns this zeroed record. Target numbers start at 1, so a check of the
    // target then fails and no absent data is read.
    Hotspot r{};
    Atom node = m.node(n);
    const Atom *parent = node.child("hspa");
    // Hot spots count from 1 and children from 0. The atom's id is the hot-spot number, the same
    // value the mask stores for its pixels.
    const Atom *hots = parent ? parent->child("hots", h - 1) : nullptr;
    if (!hots || !hots->child("hsin") || !hots->child("link") || !hots->child("vrsg"))
        return r;
    EXPECT_EQ(hots->id, (std::uint32_t)h);
    const unsigned char *i = hots->child("hsin")->data.data(), *l = hots->child("link")->data.data();
    // The edges are signed 16-bit values; without the cast 0xFFFF would read as 65535 and not as
    // -1.
    r.top = (std::int16_t)qtvrtest::be16(i + 48), r.left = (std::int16_t)qtvrtest::be16(i + 50);
    r.bottom = (std::int16_t)qtvrtest::be16(i + 52), r.right = (std::int16_t)qtvrtest::be16(i + 54);
    r.best_pan = qtvrtest::bef(i + 28), r.best_tilt = qtvrtest::bef(i + 32), r.best_fov = qtvrtest::bef(i + 36);
    r.target = qtvrtest::be32(l + 4);
    r.pan = qtvrtest::bef(l + 36), r.tilt = qtvrtest::bef(l + 40), r.fov = qtvrtest::bef(l + 44);
    const qtvrtest::Bytes &s = hots->child("vrsg")->data;
    // The name has no terminator: its length is the 16-bit value at offset 2 and the text starts
    // at offset 4.
    r.name.assign((const char *)s.data() + 4, qtvrtest::be16(s.data() + 2));
    return r;
}

// The mask track's frames, in track order, as one index a pixel (ffmpeg appends the palette to
// every 8-bit frame).
std::vector<unsigned char> mask_pixels(const std::string &raw, int P, int rows, int frames) {
    std::vector<unsigned char> px;
    // The stride comes from the real output size, so the palette after each frame is stepped over.
    // For a 32 x 4 tile the indexes are 128 bytes and a palette of 256 four-byte entries adds
    // 1024, a stride of 1152. Empty output gives stride 0 and no pixels, which the caller's size
    // check catches.
    std::size_t frame = (std::size_t)P * rows, stride = raw.size() / (frames ? frames : 1);
    for (int f = 0; f < frames && stride >= frame; ++f)
        px.insert(px.end(), raw.begin() + (std::ptrdiff_t)(f * stride), raw.begin() + (std::ptrdiff_t)(f * stride + frame));
    return px;
}

TEST_F(PanoQtvrTest, TwoLinkedNodesGiveTilesMasksAndOneHotspotEach) {
    for (bool bottom_up : {true, false}) {
        SCOPED_TRACE(bottom_up ? "bottom-up" : "top-down");
        // The tables would otherwise keep the first round's nodes, and its movie could satisfy the
        // checks of the second.
        pano_reset();
        fs::remove(movie());
        node(0, 0, 0, 0x23);
        node(300, 0, 180, 0x02); // ahead of the first node, facing it
        link(0, 1);
        pictures_write(2, bottom_up);
        ASSERT_EQ(pano_qtvr_build(inputs(2, 0)), 1) << log_text();
        EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama.mov", "Panorama/", "Panorama/Panorama_01.tga",
                                                       "Panorama/Panorama_02.tga"}));
        EXPECT_EQ(run("ffprobe -v error " + movie().string() + " 2>&1"), "");
        EXPECT_EQ(streams(movie()),
                  "data,qtvr,N/A\ndata,pano,N/A\nvideo,raw ,32,4,48\nvideo,rle ,32,4,48\n");
        MovieFile m(movie());
        ASSERT_EQ(m.error, "");
        ASSERT_EQ(m.tracks.size(), 4u);
        // Each of the two nodes has its own entry for pictures and for masks, though they all
        // point at the same two tracks.
        EXPECT_EQ(m.tracks[1].references, (std::vector<std::string>{"imgt:3", "imgt:3", "hott:4", "hott:4"}));
        EXPECT_EQ(m.tracks[2].duration, 2 * 7200);
        EXPECT_EQ(m.tracks[3].duration, 2 * 7200);
        EXPECT_EQ(m.tracks[3].enabled, 0);
        EXPECT_EQ(m.node_count(), 2);
        EXPECT_EQ(m.hotspot_count(1), 1);
        EXPECT_EQ(m.hotspot_count(2), 1);
        EXPECT_EQ(hotspot(m, 1, 1).name, "N1");
        // Targets are node numbers from 1, so the first node's link leads to 2 and the second's
        // back to 1.
        EXPECT_EQ(hotspot(m, 1, 1).target, 2u);
        EXPECT_EQ(hotspot(m, 2, 1).target, 1u);

        // The tiles in track order: both pictures' lines, line by line from the top.
        std::string rgb = decode(movie(), 2, "rgb24");
        // The 48 tiles of 4 lines follow each other without a gap, so the decoded stream reads as
        // two pictures of 96 lines stacked.
        ASSERT_EQ(rgb.size(), (std::size_t)2 * P * L * 3);
        // Mismatches are counted and checked once, so a shifted picture gives one failure and not
        // one for every pixel.
        int wrong = 0;
        for (int picture = 0; picture < 2; ++picture)
            for (int i = 0; i < L; ++i) {
                const unsigned char *px = (const unsigned char *)rgb.data() + ((std::size_t)picture * L + i) * P * 3;
                std::uint32_t c = line_colour(i);
                wrong += px[0] != (c >> 16 & 0xFF) || px[1] != (c >> 8 & 0xFF) || px[2] != (c & 0xFF);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// A node with three links (ahead, to the left, behind across the seam) and zooms 0.6 and 1 at
// the far ends: hot spots 1, 2, 3 in link-table order as records and as mask bytes, the seam
// region at both ends of the picture with its left above its right, and the destination views.
TEST_F(PanoQtvrTest, ANodeWithThreeLinksNumbersItsHotspotsInTableOrder) {
    node(0, 0, 0, 0x23);
    struct Far {
        double angle; // degrees from the first node's direction
        double zoom;
        double arrival; // degrees of the arrival direction at the far node
    };
    const Far far[3] = {{0, 0.6, 0}, {90, 1, 90}, {180, 0.6, 180}};
    // These become nodes 1 to 3, each 300 away from node 0 and all facing +x; entry j of far
    // belongs to node j + 1.
    for (const Far &f : far)
        node(300 * std::cos(f.angle * deg), 300 * std::sin(f.angle * deg), 0, 0x02);
    for (int j = 0; j < 3; ++j) {
        link(0, j + 1, 0.15, far[j].zoom);
        PanoramaLink &l = pano_links_get(nullptr)[j];
        // The direction is written into the table entry after link has added it. Arrivals of 0, 90
        // and 180 degrees are expected back as pans of -180, -90 and 0.
        l.arrival_b[0] = std::cos(far[j].arrival * deg), l.arrival_b[1] = 0, l.arrival_b[2] = std::sin(far[j].arrival * deg);
        l.offset_b = 0;
    }
    pictures_write(4, true);
    ASSERT_EQ(pano_qtvr_build(inputs(4, 0)), 1) << log_text();
    EXPECT_EQ(run("ffprobe -v error " + movie().string() + " 2>&1"), "");
    MovieFile m(movie());
    ASSERT_EQ(m.error, "");
    ASSERT_EQ(m.hotspot_count(1), 3);

    // The mask of node 1 in track order: lines from the top, each P indexes.
    std::string raw = decode(movie(), 3, "pal8");
    // The stream holds 24 mask tiles for each of four nodes. Node 1 comes first, so its mask is
    // the first P * L bytes.
    std::vector<unsigned char> mask = mask_pixels(raw, P, L / 24, 4 * 24);
    ASSERT_EQ(mask.size(), (std::size_t)4 * P * L);
    // Gives the picture lines on which an index occurs at least once, in rising order, so front
    // and back are the outermost lines.
    auto lines_of = [&](int id) {
        std::vector<int> lines;
        for (int i = 0; i < L; ++i)
            for (int x = 0; x < P; ++x)
                if (mask[(std::size_t)i * P + x] == id) {
                    lines.push_back(i);
                    break;
                }
        return lines;
    };
    for (int i = 0; i < P * L; ++i)
        ASSERT_LE(mask[(std::size_t)i], 3) << i;
    // Half of the 87 degree view that zoom 1 stands for. Zoom scales the tangent and not the
    // angle: 0.6 gives 2 * atan(0.949 * 0.6), about 59.3 degrees.
    const double t = std::tan(43.5 * deg);
    for (int j = 1; j <= 3; ++j) {
        SCOPED_TRACE(j);
        std::vector<int> lines = lines_of(j);
        ASSERT_FALSE(lines.empty());
        Hotspot h = hotspot(m, 1, j);
        EXPECT_EQ(h.target, (std::uint32_t)j + 1);
        PanoHotspotBounds b;
        ASSERT_EQ(pano_hotspot_bounds(&pano_links_get(nullptr)[j - 1], &pano_nodes_get(nullptr)[0], 0, P, L, &b), 1);
        // The mask's lines lie within the bounds, and the record is the bounds as displayed.
        for (int line : lines)
            if (b.seam)
                EXPECT_TRUE(line >= std::floor(b.u_min) || line <= std::ceil(b.u_max)) << line;
            else
                EXPECT_TRUE(line >= std::floor(b.u_min) && line <= std::ceil(b.u_max)) << line;
        // The record runs opposite to the line numbers: bounds of 10 to 20 become 76 to 86 when L
        // is 96. For a region across the seam u_min is the larger, so 90 and 6 give left 90 and
        // right 6.
        EXPECT_EQ(h.left, std::lround(L - b.u_max));
        EXPECT_EQ(h.right, std::lround(L - b.u_min));
        EXPECT_EQ(h.top, std::lround(b.w_min));
        EXPECT_EQ(h.bottom, std::lround(b.w_max));
        // The far node faces +x (its angle pi by the record's rule): pan = arrival - 180.
        EXPECT_NEAR(h.pan, far[j - 1].arrival - 180, 1e-3);
        EXPECT_NEAR(h.tilt, 0, 1e-4);
        EXPECT_NEAR(h.fov, 2 * std::atan(t * far[j - 1].zoom) / deg, 1e-3);
        EXPECT_NEAR(h.best_pan, 180, 1e-6);
        // The best view is the same for all three hot spots, even the second, whose own link has
        // zoom 1.
        EXPECT_NEAR(h.best_fov, 2 * std::atan(t * 0.6) / deg, 1e-3);
    }
    // Ahead is the middle of the picture, behind wraps: both ends of it.
    std::vector<int> ahead = lines_of(1), behind = lines_of(3);
    EXPECT_LT(ahead.front(), L / 2);
    EXPECT_GT(ahead.back(), L / 2 - 2);
    // The region behind the node touches the first and the last line, as the picture closes on
    // itself there.
    EXPECT_EQ(behind.front(), 0);
    EXPECT_EQ(behind.back(), L - 1);
    Hotspot seam = hotspot(m, 1, 3);
    EXPECT_GT(seam.left, seam.right);
    Hotspot mid = hotspot(m, 1, 1);
    EXPECT_LT(mid.left, mid.right);
}

// Every failure shows its message, returns 0 and leaves the pictures, no temporary movie and an
// existing file under the final name as it was.
TEST_F(PanoQtvrTest, FailuresLeaveNoMovieAndKeepAnExistingFile) {
    struct Case {
        const char *name;
        int message;
    };
    const Case cases[] = {{"flags cleared", 125},  {"picture folder gone", 122}, {"picture missing", 14},
                          {"not an image", 9},     {"another size", 9},          {"truncated", 123},
                          {"output read-only", 21}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pano_reset();
        // Each case starts from a fresh folder, tables and log. Permissions come first because the
        // removal needs them.
        fs::permissions(out, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(out);
        fs::create_directories(pictures);
        fs::remove(error_log_path());
        node(0, 0, 0, 0x23);
        node(300, 0, 180, 0x02);
        link(0, 1);
        pictures_write(2, true);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the build starts.
        std::ofstream(movie()) << "the user's movie";
        std::string name = c.name;
        if (name == "output read-only" && ::geteuid() == 0)
            continue; // the permissions do not bind root
        // The cases that damage a picture touch only the second, so the first node's picture is
        // still good when the build fails. The truncated one has a full header but 48 of its 96
        // lines.
        if (name == "flags cleared")
            qt_flags_set(0, 0);
        else if (name == "picture folder gone")
            fs::remove_all(pictures);
        else if (name == "picture missing")
            fs::remove(pictures / "Panorama_02.tga");
        else if (name == "not an image")
            std::ofstream(pictures / "Panorama_02.tga") << "no picture at all";
        else if (name == "another size")
            write_picture(pictures / "Panorama_02.tga", 2 * P, 2 * L, true);
        else if (name == "truncated")
            write_picture(pictures / "Panorama_02.tga", P, L, true, L / 2);
        else if (name == "output read-only")
            fs::permissions(out, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        // Taken after the damage, so the comparison covers just what the build itself did.
        std::vector<std::string> before = tree(out);
        EXPECT_EQ(pano_qtvr_build(inputs(2, 0)), 0);
        // One case clears the flags; starting again gives the next case the state that SetUp gave
        // the first.
        qt_start();
        std::string text = msg_text_error(c.message);
        // The log has the values filled in, so only the text before the first '%' is sought.
        // Without a '%' find gives npos and the whole message is used.
        EXPECT_NE(log_text().find(text.substr(0, text.find('%'))), std::string::npos)
            << log_text();
        EXPECT_EQ(tree(out), before);
        // A plain truth check keeps a mismatch from printing a whole binary movie.
        EXPECT_TRUE(file_bytes(movie()) == "the user's movie");
        EXPECT_FALSE(qt_writer_state().movie_open);
    }
}

// The tile movie takes a free number: a file of the user's under the clock's name stays as it
// was, and no temporary movie is left.
TEST_F(PanoQtvrTest, TheTileMovieNeverTakesAUsersFile) {
    // A clock held at 5000 makes the name predictable: tmp_5000.mov is taken, so the next number,
    // 5001, is used.
    plat_clock_set_manual(true);
    plat_clock_set(5000);
    std::ofstream(out / "tmp_5000.mov") << "mine";
    EXPECT_EQ(pano_qtvr_tile_name(folder().c_str()), "tmp_5001.mov");
    node(0, 0, 0, 0x23);
    write_picture(pictures / "Panorama.tga", P, L, false);
    ASSERT_EQ(pano_qtvr_build(inputs(1, 1)), 1) << log_text();
    EXPECT_EQ(file_bytes(out / "tmp_5000.mov"), "mine");
    EXPECT_EQ(tree(out), (std::vector<std::string>{"Panorama.mov", "Panorama/", "Panorama/Panorama.tga",
                                                   "tmp_5000.mov"}));
}

// With 'jpeg' the tiles are the pictures' lines within the codec's tolerance.
TEST_F(PanoQtvrTest, JpegTilesHoldThePicturesLines) {
    // 192 lines make tiles of 8 lines, and with 64 pixels across, every tile is made of whole 8 x
    // 8 JPEG blocks.
    P = 64, L = 192;
    node(0, 0, 0, 0x23);
    write_picture(pictures / "Panorama.tga", P, L, true);
    ASSERT_EQ(pano_qtvr_build(inputs(1, 1, (int)qtf_code("jpeg"))), 1) << log_text();
    EXPECT_EQ(run("ffprobe -v error " + movie().string() + " 2>&1"), "");
    EXPECT_EQ(streams(movie()), "data,qtvr,N/A\ndata,pano,N/A\nvideo,jpeg,64,8,24\n");
    std::string rgb = decode(movie(), 2, "rgb24");
    ASSERT_EQ(rgb.size(), (std::size_t)P * L * 3);
    double error = 0;
    for (int i = 0; i < L; ++i)
        for (int x = 0; x < P; ++x) {
            const unsigned char *px = (const unsigned char *)rgb.data() + ((std::size_t)i * P + x) * 3;
            std::uint32_t c = line_colour(i);
            // The casts to int keep the differences signed; in unsigned arithmetic a darker pixel
            // would wrap to a huge value.
            error += std::abs(px[0] - (int)(c >> 16 & 0xFF)) + std::abs(px[1] - (int)(c >> 8 & 0xFF)) +
                     std::abs(px[2] - (int)(c & 0xFF));
        }
    // The limit is on the mean difference over all 64 * 192 * 3 channel values, so single pixels
    // may be further off. Lines in the wrong order would raise the mean.
    EXPECT_LT(error / (P * L * 3), 12.0);
}

} // namespace

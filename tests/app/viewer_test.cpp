// The run-length encoder, the pack builder and unpacker, the picture viewers, the slide show and
// the batch conversion, on pictures made here, with scripted folder answers and keys queued
// before the commands run. An external library folder in a temporary folder takes the writes.
#include <SDL2/SDL.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "app/batch_convert.h"
#include "app/sysdialogs.h"
#include "app/viewer.h"
#include "core/memory.h"
#include "imagefiles/mif.h"
#include "library/rle.h"
#include "materials/texture.h"
#include "platform/answers.h"
#include "platform/display_internal.h"
#include "tests/app/itf_fixture.h"

namespace {

using namespace itf_test;

using Pixel = std::uint32_t (*)(int x, int y);

// Red follows the column and green the row, so a shifted, mirrored or flipped picture differs from
// its source. At x = 3, y = 2 the pixel is 0x00150A40: red 21, green 10 and the fixed blue 0x40.
std::uint32_t gradient(int x, int y) {
    return (std::uint32_t)((x * 7) & 255) << 16 | ((y * 5) & 255) << 8 | 0x40;
}
// Two colours in blocks 3 wide and 2 high, placed like a chessboard.
std::uint32_t stripes(int x, int y) { return ((x / 3 + y / 2) & 1) ? 0x00F0E0D0u : 0x00102030u; }

// Writes a picture with our own writers (the format from the name).
bool write_picture(const std::string &path, int w, int h, Pixel pixel, const char *format = nullptr) {
    fs::create_directories(fs::path(path).parent_path());
    MifImage *image = mif_create(format, path.c_str(), -1, w, h, 0, nullptr);
    if (!image)
        return false;
    std::vector<std::uint32_t> row((std::size_t)w);
    bool ok = true;
    for (int i = 0; i < h; ++i) {
        // A writer that stores the bottom row first must be given it first: with h = 10 the first
        // line written is then y = 9. The pixel function can keep y = 0 as the top in either case.
        int y = image->bottom_up ? h - 1 - i : i;
        for (int x = 0; x < w; ++x)
            row[(std::size_t)x] = pixel(x, y);
        // After a failed line no further one is written, but the loop still runs out so that the
        // image is closed below.
        ok = ok && mif_write_line(image, row.data(), w) != 0;
    }
    // mif_close stands first so that it runs even when a line failed.
    return mif_close(image) && ok;
}

// Top row first.
std::vector<std::uint32_t> read_picture(const std::string &path, int *w, int *h) {
    std::vector<std::uint32_t> pixels;
    MifImage *image = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    // A picture that cannot be opened gives an empty vector and leaves *w and *h as they were.
    if (!image)
        return pixels;
    *w = image->width, *h = image->height;
    pixels.resize((std::size_t)*w * (std::size_t)*h);
    // A single call reads the whole picture, as it is asked for width times height pixels.
    mif_read_line(image, pixels.data(), *w * *h);
    if (image->bottom_up)
        image_flip_rows(pixels.data(), *w, *h);
    mif_close(image);
    return pixels;
}

// What ImageMagick's identify says of a file: "WxH", or "" when it refuses it.
std::string identify(const std::string &path) {
    // The error text is thrown away, so a refusal shows as empty output. The path is put between
    // single quotes and must not contain one itself.
    std::string command = "identify -format '%wx%h' '" + path + "' 2>/dev/null";
    FILE *p = ::popen(command.c_str(), "r");
    if (!p)
        return "";
    char out[128] = "";
    // At most 127 bytes are read, which leaves room for the terminator set next.
    std::size_t n = std::fread(out, 1, sizeof out - 1, p);
    out[n] = '\0';
    ::pclose(p);
    return out;
}

// The red values ffmpeg decodes in the first and the last pixel of a picture (top left and
// bottom right); {-1, -1} when it cannot. ffmpeg, not ImageMagick: the ImageMagick here stores and
// reads Targa rows the other way up from the Targa origin bit, which ffmpeg and our reader follow.
std::pair<int, int> ffmpeg_corners(const std::string &path) {
    std::string raw = path + ".rgb";
    std::string command =
        "ffmpeg -loglevel error -y -i '" + path + "' -f rawvideo -pix_fmt rgb24 '" + raw + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {-1, -1};
    std::string bytes = read_file(raw);
    // The raw file lies beside the picture, so it has to go before a test lists the folder.
    std::remove(raw.c_str());
    if (bytes.size() < 3)
        return {-1, -1};
    // Three bytes a pixel, red first: byte 0 is the first pixel's red, and the third byte from the
    // end is the last pixel's. Without the unsigned cast a red of 255 could come out as -1, the
    // value that means failure.
    return {(unsigned char)bytes[0], (unsigned char)bytes[bytes.size() - 3]};
}

// The upper half of a picture 16 high, so a vertical flip swaps white and black in the corners.
std::uint32_t white_top(int, int y) { return y < 8 ? 0x00FFFFFFu : 0x00000000u; }

// Compares channel by channel, and a difference equal to the tolerance still passes. Without alpha
// the loop starts at red and ignores the top byte.
bool near(std::uint32_t a, std::uint32_t b, int tolerance, bool alpha) {
    for (int shift = alpha ? 24 : 16; shift >= 0; shift -= 8) {
        int d = (int)(a >> shift & 255) - (int)(b >> shift & 255);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

// Directory iteration has no fixed order, so the names are sorted to compare with a literal list.
// Subfolders would be listed too, by name.
std::vector<std::string> files_of(const std::string &folder) {
    std::vector<std::string> names;
    for (auto &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RleEncode, RoundTripsWithinTheToleranceInBothForms) {
    struct Case {
        int four_byte, tolerance, count;
        std::uint32_t (*pixel)(int);
    };
    // From one flat colour, through small steps in some channels and a single pixel, to values
    // with no run in them: in the last case each channel jumps by 3 * 0x11 = 51 from pixel to
    // pixel, far above its tolerance of 8.
    const Case cases[] = {
        {0, 5, 6400, [](int) -> std::uint32_t { return 0x00336699; }},
        {0, 5, 1000, [](int i) -> std::uint32_t { return (std::uint32_t)(i * 37 % 256) << 8 | (i & 3); }},
        {1, 5, 300,
         [](int i) -> std::uint32_t { return (std::uint32_t)(i % 7 * 30) << 24 | 0x00808080u | (i & 1); }},
        {1, 5, 1, [](int) -> std::uint32_t { return 0x12345678; }},
        {1, 8, 4, [](int i) -> std::uint32_t { return 0x11111111u * (std::uint32_t)(i * 3); }}, // all literal
    };
    for (const Case &c : cases) {
        std::vector<std::uint32_t> pixels((std::size_t)c.count);
        for (int i = 0; i < c.count; ++i)
            pixels[(std::size_t)i] = c.pixel(i);
        int length = 0;
        // The encoded bytes are not freed here: they belong to the encoder's own buffer, which
        // rle_buffer_free releases at the end. The decoded pixels are a separate block that each
        // round frees.
        unsigned char *coded = rle_encode_rgba(pixels.data(), c.count, c.four_byte, &length, c.tolerance);
        ASSERT_NE(coded, nullptr);
        std::uint32_t *back = rle_decode_new(c.four_byte, coded, length, c.count);
        ASSERT_NE(back, nullptr) << c.count;
        // The loss has to stay below the tolerance given to the encoder: with 5, a channel may be
        // off by 4 at most.
        for (int i = 0; i < c.count; ++i)
            ASSERT_TRUE(near(back[i], pixels[(std::size_t)i], c.tolerance - 1, c.four_byte))
                << c.count << " at " << i << std::hex << " " << back[i] << " " << pixels[(std::size_t)i];
        mem_free(back);
    }
    // One colour over 6400 pixels: 50 runs of 127 and one of 50, four bytes each.
    std::vector<std::uint32_t> one(6400, 0x00112233);
    int length = 0;
    rle_encode_rgba(one.data(), 6400, 0, &length, 8);
    EXPECT_EQ(length, 204);
    rle_buffer_free();
}

// Puts the library folder and a picture folder under the temporary root and resets what would
// carry over from one test to the next: the folder settings, queued chooser answers, the slide
// delay and the caption mode.
class ViewerTest : public ItfTest {
  protected:
    void SetUp() override {
        ItfTest::SetUp();
        lib = root + "/lib";
        pics = root + "/pics";
        fs::create_directories(lib);
        fs::create_directories(pics);
        dirs_folders.external_library = FolderRef{0, {}};
        std::snprintf(dirs_folders.external_library.path, 256, "%s", lib.c_str());
        dirs_folders.external_library_set = true;
        // Cleared together with the new path, so that no library folder found earlier stays in
        // use.
        dirs_folders.library_known = false;
        plat_answer_clear();
        slideshow_set_delay(5);
        slideshow_set_caption_mode(0);
    }
    void TearDown() override {
        // Viewers left open by a test are closed here, so the next one starts with free slots.
        for (PictureViewer &v : picture_viewers) {
            if (v.window)
                viewer_close(v.window);
        }
        slideshow_free();
        plat_answer_clear();
        ItfTest::TearDown();
    }
    // Keys reach the window that is active when they are pumped; a pointer move first takes the
    // one pump a chooser makes before it answers.
    static void queue_keys(const std::vector<int> &keys) {
        plat_inject_pointer(1, 1);
        for (int k : keys) {
            // A negative entry stands for typed text: -'v' arrives as the text "v". Other entries
            // are key codes and give a press and a release.
            if (k < 0) {
                char text[2] = {(char)-k, 0};
                plat_inject_text(text);
            } else {
                plat_inject_key(k, 0, true);
                plat_inject_key(k, 0, false);
            }
        }
    }
    std::string lib, pics;
};

TEST_F(ViewerTest, FilesAreListedInNameOrderToTheAskedDepth) {
    for (const char *f : {"b.tga", "a.txt", "sub/c.tga", "sub/deeper/d.tga"})
        write_file(pics + "/" + f, "x");
    // A link to a folder is neither listed nor entered: otherwise c.tga would turn up a second
    // time under link/.
    fs::create_symlink(pics + "/sub", pics + "/link");
    // Depth 0 is the folder itself and each further level adds one layer of subfolders; 5 goes
    // deeper than the tree and just lists it completely. Files other than pictures are listed too.
    struct Case {
        int depth;
        std::vector<std::string> files;
    } cases[] = {
        {0, {"a.txt", "b.tga"}},
        {1, {"a.txt", "b.tga", "sub/c.tga"}},
        {5, {"a.txt", "b.tga", "sub/c.tga", "sub/deeper/d.tga"}},
    };
    for (const Case &c : cases) {
        std::vector<std::string> seen;
        auto collect = [](const char *path, void *context) {
            ((std::vector<std::string> *)context)->push_back(path);
            return 1;
        };
        EXPECT_EQ(dir_enumerate_files((pics + "/").c_str(), collect, &seen, c.depth), 1);
        std::vector<std::string> expected;
        for (const std::string &f : c.files)
            expected.push_back(pics + "/" + f);
        EXPECT_EQ(seen, expected) << c.depth;
    }
    int calls = 0;
    // Returns 0 on the second call. The listing has to stop there and pass the 0 on, although the
    // tree holds four files.
    auto stop = [](const char *, void *context) { return ++*(int *)context < 2 ? 1 : 0; };
    EXPECT_EQ(dir_enumerate_files(pics.c_str(), stop, &calls, 5), 0);
    EXPECT_EQ(calls, 2);
    // The screen size the viewer tests work with; the fitted size of the wide picture below
    // follows from it.
    EXPECT_EQ(screen_width_class(), 1280);
    EXPECT_EQ(screen_height_class(), 1024);
}

// ---- Packs --------------------------------------------------------------------------------------

class PackTest : public ViewerTest {
  protected:
    // Lays out a small library: three pictures, two texts and the two lists that the build reads.
    // In a list the first line names the pack, and the following lines name the files that go into
    // it.
    void SetUp() override {
        ViewerTest::SetUp();
        ASSERT_TRUE(write_picture(lib + "/a.tga", 20, 10, gradient));
        ASSERT_TRUE(write_picture(lib + "/b.tga", 7, 5, stripes));
        ASSERT_TRUE(write_picture(lib + "/" + long_name, 3, 4, gradient));
        // 26 bytes with a carriage return, a # and control characters, so a text that was
        // converted, cut or read as a comment would no longer match.
        write_file(lib + "/one.txt", "first text\r\n#with bytes \x01\x02");
        write_file(lib + "/two.txt", std::string(3000, 'z'));
        // Only the first word of a line is the file name; the words after a.tga are there to be
        // skipped.
        write_file(lib + "/IMG.TMP", "images.pak\na.tga ignored words\nb.tga\n" + long_name + "\n");
        write_file(lib + "/TXT.TMP", "texts.pak\none.txt\ntwo.txt\n");
    }
    const std::string long_name = std::string(36, 'n') + ".tga";
};

TEST_F(PackTest, BuildsPacksAndIndexesThatTheReaderTakes) {
    respack_build();
    std::string lst = read_file(lib + "/IMG.LST");
    EXPECT_EQ(lst.substr(0, lst.find('\n') + 1), "\"images.pak\"\n");
    // Names are padded to 32 columns: 5 characters and 27 blanks here. The offset is 0 because
    // a.tga is the first entry. The name of 40 characters is wider than the column and is written
    // in full, with no padding.
    EXPECT_NE(lst.find("a.tga" + std::string(27, ' ') + "    20   10       0 "), std::string::npos) << lst;
    EXPECT_NE(lst.find("\n" + long_name + "     3    4 "), std::string::npos)
        << "no blanks after 40 characters";
    std::string txt = read_file(lib + "/TXT.LST");
    // The second text starts at offset 26, right behind the 26 bytes of the first, and its size of
    // 3000 appears before and after the offset.
    EXPECT_EQ(txt, "\"texts.pak\"\n" + std::string("one.txt") + std::string(25, ' ') +
                       "    26       0     26\n" + "two.txt" + std::string(25, ' ') +
                       "  3000      26   3000\n");

    // The build only writes files; loading reads the indexes that the following reads depend on.
    respack_load();
    ASSERT_EQ(respack.image_count, 3);
    ASSERT_EQ(respack.text_count, 2);
    for (const char *name : {"a.tga", "b.tga"}) {
        int w = 0, h = 0, sw = 0, sh = 0;
        std::uint32_t *packed = respack_read_image(name, &w, &h);
        ASSERT_NE(packed, nullptr) << name;
        // The packed pixels are compared with the source as the reader returns it, so a change
        // made by the picture writer does not count against the pack.
        std::vector<std::uint32_t> source = read_picture(lib + "/" + name, &sw, &sh);
        ASSERT_EQ(w, sw);
        ASSERT_EQ(h, sh);
        for (int i = 0; i < w * h; ++i)
            ASSERT_TRUE(near(packed[i], source[(std::size_t)i], 5, false)) << name << " " << i;
        mem_free(packed);
    }
    int size = 0;
    char *text = respack_read_text("one.txt", &size);
    ASSERT_NE(text, nullptr);
    // Compared by the returned size and byte for byte, since the text holds control characters.
    EXPECT_EQ(std::string(text, (std::size_t)size), read_file(lib + "/one.txt"));
    mem_free(text);
    EXPECT_EQ(win_table[0].kind, WIN_KIND_FREE) << "the progress window closed";
    EXPECT_EQ(ui_cursor_index(), 0);
}

TEST_F(PackTest, FourBytePicturesKeepTheirAlpha) {
    // Alpha runs from 10 in the first column to 210 in the last, so it is never 0 and differs from
    // column to column.
    ASSERT_TRUE(write_picture(
        lib + "/iconOSX.tga", 6, 6,
        [](int x, int y) -> std::uint32_t {
            return (std::uint32_t)(x * 40 + 10) << 24 | (std::uint32_t)(y * 30) << 8 | 0x10;
        },
        "tga32"));
    write_file(lib + "/IMG.TMP", "images.pak\niconOSX.tga\n");
    respack_build();
    respack_load();
    int w = 0, h = 0, sw = 0, sh = 0;
    std::uint32_t *packed = respack_read_image("iconOSX.tga", &w, &h);
    ASSERT_NE(packed, nullptr);
    std::vector<std::uint32_t> source = read_picture(lib + "/iconOSX.tga", &sw, &sh);
    ASSERT_EQ(w * h, 36);
    // Checked on the source first, at x = 5 where alpha is 210. Had the writer dropped it, packed
    // and source could agree on 0 and the loop below would prove nothing.
    EXPECT_NE(source[5] >> 24, 0u) << "the Targa writer kept alpha";
    for (int i = 0; i < 36; ++i)
        EXPECT_TRUE(near(packed[i], source[(std::size_t)i], 5, true)) << i;
    mem_free(packed);
}

TEST_F(PackTest, RebuildKeepsTheOldPacksAndPacksEditedLooseFiles) {
    respack_build();
    respack_load(); // the picture module now finds a.tga in the pack first
    std::string first_images = read_file(lib + "/images.pak"), first_texts = read_file(lib + "/texts.pak");
    // Changes the loose file while the loaded pack still holds the old picture; the rebuild has to
    // take the loose one.
    ASSERT_TRUE(write_picture(lib + "/a.tga", 20, 10, [](int, int) -> std::uint32_t { return 0x00FF0000; }));
    respack_build();
    // The packs from before the rebuild stay beside the new ones, byte for byte.
    EXPECT_EQ(read_file(lib + "/imgold.ext"), first_images);
    EXPECT_EQ(read_file(lib + "/txtold.ext"), first_texts);
    // Loads the new index, as the entries in memory still describe the first pack.
    respack_load();
    int w = 0, h = 0;
    std::uint32_t *packed = respack_read_image("a.tga", &w, &h);
    ASSERT_NE(packed, nullptr);
    EXPECT_TRUE(near(packed[0], 0x00FF0000, 5, false)) << std::hex << packed[0];
    mem_free(packed);
}

TEST_F(PackTest, AMissingFileIsShownBeepedAndLeftOut) {
    // The missing name comes last and the text list is removed, so no later file replaces the name
    // and message that the progress display is asked for below.
    write_file(lib + "/IMG.TMP", "images.pak\na.tga\nb.tga\ngone.tga\n");
    fs::remove(lib + "/TXT.TMP");
    long beeps = plat_beep_count();
    respack_build();
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_STREQ(respack_progress_name(), "gone.tga");
    EXPECT_STREQ(respack_progress_text(), "Cannot find ");
    respack_load();
    // Three files were listed and two packed: the missing one takes no entry, so b.tga stays at
    // index 1.
    ASSERT_EQ(respack.image_count, 2);
    EXPECT_STREQ(respack.images[1].name, "b.tga");
    EXPECT_EQ(read_file(lib + "/IMG.LST").find("gone"), std::string::npos);
    EXPECT_FALSE(fs::exists(lib + "/TXT.LST")) << "no text list, no text pack";
}

TEST_F(PackTest, EscapeAfterTheFirstFileStopsTheBuild) {
    // Queued before the build, because respack_build does not return until it is finished or
    // stopped.
    plat_inject_key(SDLK_ESCAPE, 0, true);
    plat_inject_key(SDLK_ESCAPE, 0, false);
    respack_build();
    respack_load();
    // What was packed before the stop forms a pack that can be loaded: one picture, and no texts,
    // as they were not reached.
    EXPECT_EQ(respack.image_count, 1);
    EXPECT_EQ(respack.text_count, 0);
    for (WindowRecord &r : win_table)
        EXPECT_EQ(r.kind, WIN_KIND_FREE);
}

TEST_F(PackTest, UnpackWritesReadableFilesAndOnlyPlainNames) {
    respack_build();
    respack_load();
    fs::path keep = fs::path(root) / "keep";
    fs::create_directories(keep);
    // The whole library is moved away and only packs and indexes are copied back, so the pictures
    // and texts checked below can have come from nowhere but the packs.
    fs::rename(lib, keep / "lib");
    fs::create_directories(lib);
    fs::copy(keep / "lib" / "images.pak", lib + "/images.pak");
    fs::copy(keep / "lib" / "texts.pak", lib + "/texts.pak");
    fs::copy(keep / "lib" / "IMG.LST", lib + "/IMG.LST");
    fs::copy(keep / "lib" / "TXT.LST", lib + "/TXT.LST");
    // 500 bytes against the entry's 26: if unpacking wrote into the existing file without
    // shortening it, the old tail would remain.
    write_file(lib + "/one.txt", std::string(500, 'L')); // longer than the entry
    respack_load();
    respack_unpack();
    EXPECT_EQ(identify(lib + "/a.tga"), "20x10");
    EXPECT_EQ(identify(lib + "/b.tga"), "7x5");
    EXPECT_EQ(identify(lib + "/" + long_name), "3x4");
    EXPECT_EQ(read_file(lib + "/one.txt"), read_file((keep / "lib" / "one.txt").string()));
    EXPECT_EQ(read_file(lib + "/two.txt").size(), 3000u);
    // No name may begin with -out: working files under such names must be gone once unpacking is
    // finished.
    for (const std::string &n : files_of(lib))
        EXPECT_EQ(n.rfind("-out", 0), std::string::npos) << n;

    // Building again from the unpacked files gives entries of the same names and sizes.
    std::vector<RespackImageEntry> before(respack.images, respack.images + respack.image_count);
    write_file(lib + "/IMG.TMP", read_file((keep / "lib" / "IMG.TMP").string()));
    write_file(lib + "/TXT.TMP", read_file((keep / "lib" / "TXT.TMP").string()));
    respack_build();
    respack_load();
    ASSERT_EQ(respack.image_count, (int)before.size());
    for (int i = 0; i < respack.image_count; ++i) {
        EXPECT_STREQ(respack.images[i].name, before[(std::size_t)i].name);
        EXPECT_EQ(respack.images[i].width, before[(std::size_t)i].width);
        EXPECT_EQ(respack.images[i].height, before[(std::size_t)i].height);
    }

    // A hand-made index naming files outside the folder: skipped with a log line each.
    std::remove(error_log_path());
    // Size and offset come from the real first entry, so these lines are valid in everything but
    // the name. One climbs out of the folder, one is an absolute path, and the text list adds a
    // third.
    write_file(lib + "/IMG.LST",
               "\"images.pak\"\n../x.tga 20 10 0 " + std::to_string(respack.images[0].coded_size) +
                   "\n/tmp/x/abs.tga 20 10 0 " + std::to_string(respack.images[0].coded_size) + "\n");
    write_file(lib + "/TXT.LST", "\"texts.pak\"\n../y.txt 24 0 24\n");
    respack_load();
    // Loading accepts both entries; the names are refused only when unpacking is about to write
    // them.
    ASSERT_EQ(respack.image_count, 2);
    respack_unpack();
    EXPECT_FALSE(fs::exists(root + "/x.tga"));
    EXPECT_FALSE(fs::exists("/tmp/x/abs.tga"));
    EXPECT_FALSE(fs::exists(root + "/y.txt"));
    EXPECT_EQ(count_of(read_log(), "is not a plain file name"), 3) << read_log();
}

TEST_F(PackTest, UnpackedJpegKeepsItsTopRowOnTop) {
    ASSERT_TRUE(write_picture(lib + "/top.tga", 16, 16,
                              [](int, int y) -> std::uint32_t { return y < 8 ? 0x00FFFFFFu : 0x00000000u; }));
    write_file(lib + "/IMG.TMP", "images.pak\ntop.tga\n");
    respack_build();
    // The same pixels under a JPEG name.
    std::string lst = read_file(lib + "/IMG.LST");
    // Both names have seven characters, so the columns of the index stay where they are. The pack
    // itself is unchanged, and the new ending makes the unpacker write a JPEG.
    lst.replace(lst.find("top.tga"), 7, "top.jpg");
    write_file(lib + "/IMG.LST", lst);
    respack_load();
    respack_unpack();
    int w = 0, h = 0;
    std::vector<std::uint32_t> back = read_picture(lib + "/top.jpg", &w, &h);
    ASSERT_EQ(back.size(), 256u);
    // JPEG does not keep values exactly, so white and black are tested with limits. Index 0 is the
    // top left and 255 the bottom right of the 16 by 16 picture.
    EXPECT_GT(back[0] & 0xFF, 200u) << "white on top";
    EXPECT_LT(back[255] & 0xFF, 50u);
    // Our own reader alone would not notice a writer that is upside down in the same way; a second
    // decoder does.
    auto corners = ffmpeg_corners(lib + "/top.jpg");
    EXPECT_GT(corners.first, 200) << "as another reader sees it";
    EXPECT_LT(corners.second, 50);
}

TEST_F(PackTest, TheApplicationFolderIsNeverWritten) {
    dirs_folders.external_library_set = false;
    dirs_folders.library_known = false;
    // Gives the build a list to find in the application folder, so that it is the folder that
    // stops it and not a lack of work.
    write_file(app + "/IMG.TMP", "images.pak\n");
    std::vector<std::string> before = files_of(app);
    long beeps = plat_beep_count();
    respack_build();
    respack_unpack();
    // One beep and one log line for each of the two commands, with nothing created, renamed or
    // removed.
    EXPECT_EQ(plat_beep_count(), beeps + 2);
    EXPECT_EQ(files_of(app), before);
    EXPECT_EQ(count_of(read_log(), "external library folder"), 2);
}

// ---- Viewers ------------------------------------------------------------------------------------

TEST_F(ViewerTest, AWidePictureFitsTheScreenAndDrawsResampled) {
    ASSERT_TRUE(write_picture(pics + "/wide.tga", 4000, 1000, gradient));
    WindowRecord *w = viewer_open(0, "wide.tga", pics.c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->id, 200);
    // 50 less than the screen width of 1280. The height keeps the proportion and drops the
    // fraction: 1000 * 1230 / 4000 = 307.5 gives 307.
    EXPECT_EQ(w->width, 1230);
    EXPECT_EQ(w->height, 307);
    std::string title;
    // The title is read from the platform's own window list, matched by handle, so it is the one
    // really set on the window.
    for (auto &d : display.windows) {
        if (d->id == w->handle)
            title = d->title;
    }
    EXPECT_EQ(title, "wide.tga : 4000 x 1000");
    drain();
    int sw = 0, sh = 0;
    std::vector<std::uint32_t> source = read_picture(pics + "/wide.tga", &sw, &sh);
    int rw = 1230, rh = 307;
    // The size is passed by address, and the buffers below use the values that come back. The
    // picture on screen must equal this result in each pixel, apart from the top byte.
    std::uint32_t *expected = image_resample(source.data(), sw, sh, &rw, &rh);
    ASSERT_NE(expected, nullptr);
    std::vector<std::uint32_t> shown((std::size_t)rw * (std::size_t)rh);
    ASSERT_TRUE(plat_read_surface(w->handle, {0, 0, rw, rh}, shown.data()));
    int differing = 0;
    for (std::size_t i = 0; i < shown.size(); ++i)
        differing += (shown[i] & 0xFFFFFF) != (expected[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
}

TEST_F(ViewerTest, TenViewersAtMostAndEscapeOrTheCloseBoxClosesOne) {
    ASSERT_TRUE(write_picture(pics + "/p.tga", 30, 20, stripes));
    for (int i = 0; i < viewer_slots; ++i)
        ASSERT_NE(viewer_open(0, "p.tga", pics.c_str()), nullptr) << i;
    EXPECT_EQ(viewer_open(0, "p.tga", pics.c_str()), nullptr) << "an eleventh";
    plat_answer_push(pics + "/p.tga");
    viewer_open_dialog();
    std::string left;
    // Taking the answer succeeds because viewer_open_dialog left it in the queue: with the slots
    // full it returns before asking.
    EXPECT_EQ(plat_answer_take(left), 1) << "the chooser is not asked with ten open";
    plat_answer_clear();
    // Three slots are freed in three ways: 3 by a direct call, 9 by Escape and 8 by the close box.
    viewer_close(picture_viewers[3].window);
    EXPECT_EQ(picture_viewers[3].window, nullptr);
    WindowRecord *w = picture_viewers[9].window;
    win_activate(w);
    key(SDLK_ESCAPE);
    EXPECT_EQ(picture_viewers[9].window, nullptr);
    // The record is part of the window table and can still be read after closing; it must have
    // become free.
    EXPECT_EQ(w->kind, WIN_KIND_FREE);
    w = picture_viewers[8].window;
    // Another viewer could lie over the close box, so this one is raised before the click.
    win_bring_to_top(w);
    win_activate(w);
    drain();
    click_at(find_part(w, PlatPart::close_box));
    EXPECT_EQ(picture_viewers[8].window, nullptr) << "the close box";
    // A freed slot takes the next viewer, opened through the chooser.
    plat_answer_push(pics + "/p.tga");
    viewer_open_dialog();
    EXPECT_NE(picture_viewers[3].window, nullptr);
    // Slots 3, 8 and 9 are free and the lowest is taken. A viewer's id is 200 plus its slot.
    EXPECT_EQ(picture_viewers[3].window->id, 203);
}

TEST_F(ViewerTest, TheDispatcherReachesTheCommands) {
    for (int c : {109, 110, 120, 121, 130, 131, 132, 133, 134, 135})
        menu_enable(c, 1);
    ASSERT_TRUE(write_picture(pics + "/p.jpeg", 12, 8, stripes));
    plat_answer_push(pics + "/p.jpeg");
    EXPECT_EQ(cmd_dispatch(121), 1);
    ASSERT_NE(picture_viewers[0].window, nullptr);
    EXPECT_EQ(picture_viewers[0].width, 12);
    plat_answer_push(pics);
    cmd_dispatch(131); // lists, converts nothing
    plat_answer_push(pics);
    cmd_dispatch(130);
    // Command 131 left p.jpeg as it was, and 130 then turned it into p.tga; the original is gone.
    EXPECT_EQ(files_of(pics), std::vector<std::string>{"p.tga"});
    // The root has pictures only in subfolders, and these do not count for the show: it reports 75
    // and does not start.
    plat_answer_push(root); // no picture there
    cmd_dispatch(120);
    EXPECT_EQ(reported(75), 1);
    write_file(lib + "/IMG.TMP", "images.pak\np.tga\n");
    fs::copy(pics + "/p.tga", lib + "/p.tga");
    cmd_dispatch(110);
    EXPECT_TRUE(fs::exists(lib + "/IMG.LST"));
    // Removed after the build, so the p.tga that command 109 leaves behind must have come out of
    // the pack.
    fs::remove(lib + "/p.tga");
    respack_load();
    cmd_dispatch(109);
    EXPECT_EQ(identify(lib + "/p.tga"), "12x8");
}

TEST_F(ViewerTest, PaintingAViewerLeavesTheSlideListAlone) {
    ASSERT_TRUE(write_picture(pics + "/p.tga", 30, 20, stripes));
    ASSERT_TRUE(write_picture(pics + "/q.tga", 10, 10, gradient));
    // The show is prepared step by step without being started: the folder, then the names, then
    // the sizes. The buffer is noted after the sizes have been scanned.
    viewer_set_folder(0, pics.c_str());
    ASSERT_EQ(slideshow_collect(), 1);
    ASSERT_EQ(slideshow_scan_sizes(), 1);
    std::uint32_t *buffer = slideshow.buffer;
    WindowRecord *w = viewer_open(0, "p.tga", pics.c_str());
    ASSERT_NE(w, nullptr);
    // Asks for the whole viewer to be repainted, and drain() carries it out; without the two lines
    // the test could pass with no painting done.
    plat_invalidate(w->handle, {0, 0, w->width, w->height});
    drain();
    ASSERT_EQ(slideshow.count, 2);
    EXPECT_STREQ(slideshow.names[1], "q.tga");
    // The same address as before: painting must not replace the show's buffer. The load that
    // follows shows that entry 1 can still be used.
    EXPECT_EQ(slideshow.buffer, buffer);
    int width = 0, height = 0;
    EXPECT_NE(image_load_pixels(1, &width, &height), nullptr);
    EXPECT_EQ(width, 10);
}

// ---- The slide show -----------------------------------------------------------------------------

// What the show looked like at each event turn of a slide's wait.
struct Turn {
    std::int64_t ms;
    // Copies, because the show changes these values as it runs and frees its list when it ends.
    int current, paused, delay, mode;
};

// slideshow_start returns only when the show is over, so these tests act from inside it: an
// observer is called at each turn, records the state and then lets the test's steer function
// inject keys.
class SlideTest : public ViewerTest {
  protected:
    void SetUp() override {
        ViewerTest::SetUp();
        ASSERT_TRUE(write_picture(pics + "/1.tga", 40, 30, gradient));
        ASSERT_TRUE(write_picture(pics + "/2.tga", 50, 20, stripes));
        ASSERT_TRUE(write_picture(pics + "/3.tga", 10, 60, gradient));
        turns().clear();
        steer() = nullptr;
        slideshow_turn_observer = observe;
    }
    void TearDown() override {
        // Removed before the base class closes things, so no later show calls into a finished
        // test.
        slideshow_turn_observer = nullptr;
        ViewerTest::TearDown();
    }
    static std::vector<Turn> &turns() {
        static std::vector<Turn> t;
        return t;
    }
    // Called at each turn with its number; a show that runs away is ended after 5000 turns.
    static void (*&steer())(int turn) {
        // A plain function pointer, so the lambdas given to it cannot capture; what they share
        // with their test is static.
        static void (*s)(int) = nullptr;
        return s;
    }
    static void observe() {
        // Recorded before steering: in steer(n) the newest entry is turns()[n - 1], and the effect
        // of a key injected there shows in turns()[n] at the earliest.
        turns().push_back(
            {plat_clock_ms(), slideshow.current, slideshow.paused, slideshow.delay, slideshow.caption_mode});
        int n = (int)turns().size();
        if (steer())
            steer()(n);
        if (n > 5000)
            slideshow_key(slideshow.window, 27);
    }
    // The slide shown at each change, in order.
    static std::vector<int> slides() {
        // Neighbouring turns on the same slide are merged, but a slide that comes back counts
        // again: 0 0 1 1 0 gives {0, 1, 0}.
        std::vector<int> s;
        for (const Turn &t : turns()) {
            if (s.empty() || s.back() != t.current)
                s.push_back(t.current);
        }
        return s;
    }
    // Keys such as arrows and Escape come as key events; signs and letters go through type() as
    // text.
    static void press(int sdl_key) {
        plat_inject_key(sdl_key, 0, true);
        plat_inject_key(sdl_key, 0, false);
    }
    static void type(char c) {
        char text[2] = {c, 0};
        plat_inject_text(text);
    }
};

TEST_F(SlideTest, KeysMoveWrapAndEndTheShow) {
    struct Case {
        std::vector<int> keys; // one key a turn, from the first turn on
        std::vector<int> slides;
    };
    // Three slides, numbered 0 to 2. Right from 2 wraps to 0 and Left from 0 wraps to 2. In the
    // last case Down and Page Down step forward to 2, Up goes back to 1, Return forward to 2 and
    // Page Up back to 1.
    static const Case cases[] = {
        {{SDLK_RIGHT, SDLK_RIGHT, SDLK_RIGHT, SDLK_ESCAPE}, {0, 1, 2, 0}},
        {{SDLK_LEFT, SDLK_ESCAPE}, {0, 2}},
        {{SDLK_DOWN, SDLK_PAGEDOWN, SDLK_UP, SDLK_RETURN, SDLK_PAGEUP, SDLK_ESCAPE}, {0, 1, 2, 1, 2, 1}},
    };
    static const Case *now = nullptr;
    for (const Case &c : cases) {
        now = &c;
        turns().clear();
        steer() = [](int) {
            // The next key once the slide before has taken its own.
            static std::size_t given = 0;
            // The counter is static and survives from case to case; the first turn of each show
            // sets it back.
            if (turns().size() == 1)
                given = 0;
            if (given < now->keys.size())
                press(now->keys[given++]);
        };
        plat_answer_push(pics);
        slideshow_start();
        EXPECT_EQ(slides(), c.slides);
        // Escape ends the show and returns its state to empty, so the next case starts from
        // nothing.
        EXPECT_EQ(slideshow.running, 0);
        EXPECT_EQ(slideshow.count, 0) << "the list is freed";
        EXPECT_EQ(slideshow.buffer, nullptr);
        EXPECT_EQ(slideshow.window, nullptr);
    }
}

TEST_F(SlideTest, DelayPauseAndCaptionKeys) {
    slideshow_set_delay(1);
    // The delay goes 1, 2, 3 and back to 2 in the first three turns, then the show is paused on
    // slide 0. Each key shows one turn later: the second + is given in turn 2 and seen in
    // turns()[2], the third entry.
    steer() = [](int n) {
        switch (n) {
        case 1:
            type('+');
            break;
        case 2:
            type('+');
            break;
        case 3:
            type('-');
            break; // delay 2
        case 4:
            type('p');
            break; // paused on slide 0
        case 20:
            type(' ');
            break; // long past the delay: resume and advance
        case 21:
            // Four steps down from a delay of 2: two reach 0 and the other two must not go below
            // it.
            type('-');
            type('-');
            type('-');
            type('-');
            break;
        case 22:
            press(SDLK_ESCAPE);
            break;
        }
    };
    plat_answer_push(pics);
    slideshow_start();
    ASSERT_GE(turns().size(), 22u);
    EXPECT_EQ(turns()[2].delay, 3);
    EXPECT_EQ(turns()[3].delay, 2);
    EXPECT_EQ(turns()[4].paused, 1);
    // The fifteen turns in between cover more than 5 seconds, while the delay is 2.
    EXPECT_GT(turns()[19].ms - turns()[4].ms, 5000) << "the pause held the slide past its delay";
    EXPECT_EQ(turns()[19].current, 0);
    EXPECT_EQ(turns()[20].paused, 0) << "space resumed";
    EXPECT_EQ(turns()[21].current, 1) << "and advanced at once";
    EXPECT_EQ(slideshow.delay, 0) << "never below 0";
}

TEST_F(SlideTest, TheCaptionAndThePauseMarkAreDrawnOnTheRealScreen) {
    // The caption needs font 0, which comes with this interface file.
    ASSERT_EQ(load("builders.itf"), 1);
    ASSERT_NE(itf_font_get(0), nullptr);
    // Indexed by caption mode. Both statics are shared with the steer function, which cannot
    // capture.
    static std::vector<int> white_rows[3];
    static bool p_mark = false;
    for (auto &r : white_rows)
        r.clear();
    steer() = [](int n) {
        // Rows that hold white pixels, for each caption mode.
        if (n <= 3) {
            PlatScreen screen = plat_screen();
            std::vector<std::uint32_t> row((std::size_t)screen.width);
            for (int y = 0; y < screen.height; ++y) {
                plat_read_surface(slideshow.window->handle, {0, y, screen.width, 1}, row.data());
                for (std::uint32_t p : row) {
                    // Neither test picture holds full white: the gradient's blue is fixed at 0x40
                    // and the stripes use two other colours. White therefore comes from text drawn
                    // over the slide.
                    if ((p & 0xFFFFFF) == 0xFFFFFF) {
                        // Each row is noted once and from top to bottom, so front() and back() are
                        // the first and last rows of the caption.
                        white_rows[slideshow.caption_mode].push_back(y);
                        break;
                    }
                }
            }
            // Turns 1 and 2 move the caption from mode 0 to 1 and 2; turn 3 pauses, so that turn 4
            // can look for the mark in the top left corner.
            type(n < 3 ? 'v' : 'p');
        } else if (n == 4) {
            std::uint32_t block[20 * 20];
            plat_read_surface(slideshow.window->handle, {0, 0, 20, 20}, block);
            for (std::uint32_t p : block)
                p_mark = p_mark || (p & 0xFFFFFF) == 0xFFFFFF;
            press(SDLK_ESCAPE);
        }
    };
    plat_answer_push(pics);
    slideshow_start();
    PlatScreen screen = plat_screen();
    int font_height = itf_font_get(0)->height;
    EXPECT_TRUE(white_rows[0].empty()) << "no caption in mode 0";
    ASSERT_FALSE(white_rows[1].empty());
    // Mode 1 draws in the band that starts at row 20, and mode 2 within the last font_height + 5
    // rows of the screen.
    EXPECT_GE(white_rows[1].front(), 20);
    EXPECT_LT(white_rows[1].back(), 20 + font_height);
    ASSERT_FALSE(white_rows[2].empty());
    EXPECT_GE(white_rows[2].front(), screen.height - font_height - 5);
    EXPECT_LT(white_rows[2].back(), screen.height) << "on the screen";
    EXPECT_TRUE(p_mark);
}

TEST_F(SlideTest, SlidesChangeWithTheSecondAndWaitWithoutSpinning) {
    slideshow_set_delay(2);
    steer() = [](int) {
        if (slides().size() > 4)
            press(SDLK_ESCAPE);
    };
    plat_answer_push(pics);
    slideshow_start();
    std::vector<int> shown = slides();
    ASSERT_GT(shown.size(), 4u);
    EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 5), (std::vector<int>{0, 1, 2, 0, 1}));
    // Each slide began at a whole second (the manual clock starts at one) and lasted three.
    std::vector<std::int64_t> starts;
    for (std::size_t i = 0; i < turns().size(); ++i) {
        if (i == 0 || turns()[i].current != turns()[i - 1].current)
            starts.push_back(turns()[i].ms / 1000);
    }
    // The last slide is left out, because Escape cut it short.
    for (std::size_t i = 1; i + 1 < starts.size(); ++i)
        EXPECT_EQ(starts[i] - starts[i - 1], 3) << i;
    // Turns for each second of clock time: fewer than 50 means that a turn waits more than 20 ms
    // on average.
    double seconds = (double)(turns().back().ms - turns().front().ms) / 1000.0;
    EXPECT_LT((double)turns().size() / seconds, 50.0) << turns().size() << " turns in " << seconds << " s";
}

TEST_F(SlideTest, WithDelayZeroOnTheRealClockEachSlideStaysUntilTheSecondChanges) {
    plat_clock_set_manual(false);
    slideshow_set_delay(0);
    steer() = [](int) {
        if (slides().size() > 2)
            press(SDLK_ESCAPE);
    };
    plat_answer_push(pics);
    slideshow_start();
    // Restored before the first assertion, since a failing ASSERT leaves the test at once and
    // would keep the real clock running.
    plat_clock_set_manual(true);
    ASSERT_GT(slides().size(), 2u);
    // The first turn of each slide falls in a later second than the first turn of the one before.
    std::int64_t last_second = -1;
    for (std::size_t i = 0; i < turns().size(); ++i) {
        // Only the first turn of a slide counts; the later ones on the same slide may fall in the
        // same second.
        if (i > 0 && turns()[i].current == turns()[i - 1].current)
            continue;
        std::int64_t second = turns()[i].ms / 1000;
        EXPECT_GT(second, last_second) << i;
        last_second = second;
    }
    // With a slide change at each new second the show is short, so this many turns would mean that
    // it polls without sleeping.
    EXPECT_LT(turns().size(), 150u) << "slept between turns";
}

TEST_F(SlideTest, WhileAShowRunsViewersPaintAndConversionsWait) {
    static std::string folder;
    static long beeps_before = 0, beeps_after = 0;
    static std::uint32_t *buffer = nullptr;
    static int count = 0;
    folder = pics;
    steer() = [](int n) {
        // A viewer is opened in the middle of the show and marked for painting, which the show's
        // own event turns then have to do. It stays open until TearDown closes it.
        if (n == 1) {
            buffer = slideshow.buffer;
            count = slideshow.count;
            WindowRecord *w = viewer_open(0, "2.tga", folder.c_str());
            ASSERT_NE(w, nullptr);
            plat_invalidate(w->handle, {0, 0, w->width, w->height});
        } else if (n == 3) {
            beeps_before = plat_beep_count();
            // The folder is offered so that a conversion that did not hold back would have
            // something to convert; clearing the queue afterwards removes the answer if it was not
            // taken.
            plat_answer_push(folder);
            batch_convert_images(1);
            beeps_after = plat_beep_count();
            plat_answer_clear();
        } else if (n == 4) {
            // Four turns on slide 1 follow before Escape, enough to show that the show still
            // reacts after the painting and the refused conversion.
            press(SDLK_RIGHT);
        } else if (n == 8) {
            press(SDLK_ESCAPE);
        }
    };
    plat_answer_push(pics);
    slideshow_start();
    EXPECT_EQ(beeps_after, beeps_before + 1) << "the conversion beeps while the show runs";
    ASSERT_GE(turns().size(), 8u);
    EXPECT_EQ(count, 3);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(slides(), (std::vector<int>{0, 1})) << "the show went on over the painted viewer";
    // No picture was added, renamed or removed.
    EXPECT_EQ(files_of(pics), (std::vector<std::string>{"1.tga", "2.tga", "3.tga"}));
}

TEST_F(SlideTest, EmptyOrUnreadableFoldersStartNoShow) {
    fs::path empty = fs::path(root) / "empty";
    fs::create_directories(empty);
    write_file((empty / "notes.txt").string(), "no picture");
    plat_answer_push(empty.string());
    slideshow_start();
    EXPECT_EQ(reported(75), 1) << read_log();
    // An empty file with a picture's name is found by the listing but cannot be read. The show
    // then has nothing to display and frees its list.
    fs::path bad = fs::path(root) / "bad";
    write_file((bad / "broken.tga").string(), "");
    plat_answer_push(bad.string());
    slideshow_start();
    EXPECT_TRUE(turns().empty()) << "no slide was shown";
    EXPECT_EQ(slideshow.count, 0);
}

// ---- Batch conversion ---------------------------------------------------------------------------

class BatchTest : public ViewerTest {
  protected:
    // Maps menu commands to modes: 130 becomes 1 and 135 becomes 6. The answer has to be queued
    // first, as the conversion asks for its folder at once.
    void convert(const std::string &folder, int command) {
        plat_answer_push(folder);
        batch_convert_images(command - 129);
    }
};

TEST_F(BatchTest, ConversionsReplaceOnlyWithCompleteFiles) {
    struct Case {
        const char *name;
        std::vector<std::string> sources;    // made as 24 x 16 pictures
        std::vector<std::string> user_files; // the user's own pictures, which must keep their bytes
        int command;
        std::vector<std::string> expected; // the folder afterwards
        std::vector<std::string> readable; // expected pictures identify reads at 24 x 16
        int log_lines;
    };
    // The cases with user files differ in what is in the way. An existing photo.bmp stops the
    // conversion, keeps the source and logs one line; an existing -out.bmp is left alone and the
    // conversion succeeds.
    const Case cases[] = {
        {"targa in place",
         {"a.tga", "b.tga", "c.tga"},
         {},
         130,
         {"a.tga", "b.tga", "c.tga"},
         {"a.tga", "b.tga", "c.tga"},
         0},
        {"jpeg to bmp", {"photo.jpeg"}, {}, 132, {"photo.bmp"}, {"photo.bmp"}, 0},
        {"list only", {"photo.jpeg"}, {}, 131, {"photo.jpeg"}, {"photo.jpeg"}, 0},
        {"target exists", {"photo.jpeg"}, {"photo.bmp"}, 132, {"photo.bmp", "photo.jpeg"}, {}, 1},
        {"user's -out file", {"photo.jpeg"}, {"-out.bmp"}, 132, {"-out.bmp", "photo.bmp"}, {"photo.bmp"}, 0},
        {"aro", {"photo.tga"}, {}, 134, {"photo.aro"}, {}, 0},
        {"prw", {"photo.tga"}, {}, 135, {"photo.prw"}, {}, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string folder = root + "/batch" + std::to_string(n++);
        fs::create_directories(folder);
        for (const std::string &s : c.sources)
            ASSERT_TRUE(write_picture(folder + "/" + s, 24, 16, gradient)) << s;
        std::vector<std::string> user_bytes;
        for (const std::string &u : c.user_files) {
            ASSERT_TRUE(write_picture(folder + "/" + u, 9, 9, stripes));
            user_bytes.push_back(read_file(folder + "/" + u));
        }
        // Empties the log so that log_lines() counts this case alone.
        std::remove(error_log_path());
        convert(folder, c.command);
        EXPECT_EQ(files_of(folder), c.expected) << c.name;
        for (const std::string &r : c.readable)
            EXPECT_EQ(identify(folder + "/" + r), "24x16") << c.name << " " << r;
        for (std::size_t u = 0; u < c.user_files.size(); ++u)
            EXPECT_EQ(read_file(folder + "/" + c.user_files[u]), user_bytes[u]) << c.name;
        EXPECT_EQ(log_lines(), c.log_lines) << c.name << ": " << read_log();
        // The aro and prw results are checked with our own reader. Width and height go into one
        // number: 24 * 100 + 16 = 2416.
        if (c.command >= 134) {
            std::int32_t w = 0, h = 0;
            EXPECT_EQ(mif_get_size(nullptr, (folder + "/" + c.expected[0]).c_str(), -1, 0, nullptr, &w, &h),
                      1);
            EXPECT_EQ(w * 100 + h, 2416) << c.name;
        }
    }
}

TEST_F(BatchTest, ConvertedPicturesKeepTheirTopRowOnTop) {
    for (int command : {130, 132, 133}) {
        std::string folder = root + "/up" + std::to_string(command);
        ASSERT_TRUE(write_picture(folder + "/top.tga", 16, 16, white_top));
        // Makes sure of the source first, so a flipped result can be blamed on the conversion.
        EXPECT_EQ(ffmpeg_corners(folder + "/top.tga"), std::make_pair(255, 0)) << "the source";
        convert(folder, command);
        // The conversion replaces its source, so the folder holds one file, whatever its new
        // ending.
        std::string out = folder + "/" + files_of(folder).at(0);
        auto corners = ffmpeg_corners(out);
        // Limits rather than exactly 255 and 0 leave room for a format that does not keep values
        // exactly.
        EXPECT_GT(corners.first, 200) << out;
        EXPECT_LT(corners.second, 50) << out;
    }
}

TEST_F(BatchTest, EscapeDuringTheFirstFileLeavesTheOthers) {
    for (const char *s : {"a.jpeg", "b.jpeg", "c.jpeg"})
        ASSERT_TRUE(write_picture(pics + "/" + s, 24, 16, gradient));
    plat_answer_push(pics);
    // The pointer move queued ahead of Escape is used up by the chooser, so the key is still
    // waiting when the first file is converted.
    queue_keys({SDLK_ESCAPE});
    batch_convert_images(3);
    // The file in progress is finished, not abandoned: a.bmp is there in place of a.jpeg, and the
    // two others are untouched.
    EXPECT_EQ(files_of(pics), (std::vector<std::string>{"a.bmp", "b.jpeg", "c.jpeg"}));
}

TEST_F(BatchTest, AWriteThatFailsKeepsTheSource) {
    ASSERT_TRUE(write_picture(pics + "/big.tga", 200, 200, gradient));
    std::string before = read_file(pics + "/big.tga");
    ::fflush(nullptr);
    // The size limit set below applies to a whole process, so it is confined to a child; the
    // parent goes on to check the folder.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going past the file size limit normally kills the process with this signal. When it is
        // ignored, the write fails with an error instead, and that is the path to be tested.
        std::signal(SIGXFSZ, SIG_IGN);
        // 4096 bytes are far too few for 200 by 200 pixels, so the output breaks off partway.
        struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        plat_answer_push(pics);
        // Mode 1 writes a Targa from a Targa, so source and result share a name and a half-written
        // file could take the place of the original.
        batch_convert_images(1);
        // Ends the child without running the test framework's own shutdown or writing buffered
        // output a second time.
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child has to finish by itself; a crash or a signal would leave the folder check without
    // meaning.
    EXPECT_TRUE(WIFEXITED(status));
    // Neither a partial result nor a working file may remain beside the source.
    EXPECT_EQ(files_of(pics), std::vector<std::string>{"big.tga"});
    EXPECT_EQ(read_file(pics + "/big.tga"), before);
}

} // namespace

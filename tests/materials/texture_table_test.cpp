// The texture table: finding and sharing records, slot growth and reuse, loading into tiles
// (layouts, palettes, line order, short and missing files, case-blind names, a store that cannot
// take the tiles), the preview cache, the whole-picture operations and the shutdown order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/errors.h"
#include "texture_fixture.h"

using imgtest::Picture;

// Names that differ in letter case alone share one record. The second acquire raises refs to 2 and
// leaves folder and volume as the first one set them, so its "/second" and 2 have no effect.
TEST_F(TextureTest, AcquireSharesByNameAndGrowsAndReusesSlots) {
    int a = texture_acquire("WOOD.TGA", 1, "/first");
    int b = texture_acquire("Wood.tga", 2, "/second");
    EXPECT_EQ(a, b);
    EXPECT_EQ(texture_record(a)->refs, 2);
    EXPECT_STREQ(texture_record(a)->folder_path, "/first");
    EXPECT_EQ(texture_record(a)->folder_volume, 1);
    texture_free_all();

    // The table was emptied just before, so these records fill slots 0 to 20. Twenty-one live
    // records go with 40 slots, which makes 40 the first index outside the table; the loop further
    // down uses it.
    for (int i = 0; i < 21; ++i)
        texture_new(std::string("t").append(std::to_string(i)).c_str(), 0, "/p");
    EXPECT_EQ(texture_table.slots, 40);
    // Each new record holds a single reference, so one release frees slot 3. The next new texture
    // must take that hole rather than slot 21, which brings the live count back to 21.
    texture_release(3, nullptr);
    EXPECT_EQ(texture_record(3), nullptr);
    EXPECT_EQ(texture_new("again", 0, "/p"), 3);
    EXPECT_EQ(texture_table.live, 21);
    // Indexes outside the table are ignored like -1 and free slots.
    for (int index : {-1, 40, 1000}) {
        texture_release(index, nullptr);
        EXPECT_EQ(texture_ensure_loaded(index), 0);
        EXPECT_EQ(texture_record(index), nullptr);
    }
    // Releasing a bad index must not lower the live count either. A count that drifted would no
    // longer match the slots in use.
    EXPECT_EQ(texture_table.live, 21);
}

// One picture and the tile grid expected for it. The last two numbers are the size of the bottom
// right tile, which holds what the full tiles leave over: 300 = 2 x 128 + 44 and 200 = 3 x 64 + 8
// for the first case, 600 = 2 x 256 + 88 and 300 = 2 x 128 + 44 for the second.
struct LayoutCase {
    const char *what;
    int width, height;
    bool mapped;
    int across, down, tile_w, tile_h, last_w, last_h;
};

TEST_F(TextureTest, TileLayoutsAndTexelsOfTrueColourAndPalettePictures) {
    const LayoutCase cases[] = {
        {"true colour", 300, 200, false, 3, 4, 128, 64, 44, 8},
        {"colour-mapped Targa", 600, 300, true, 3, 3, 256, 128, 88, 44},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = std::string(c.mapped ? "mapped" : "rgb") + ".tga";
        Picture p = noise(c.width, c.height);
        // Filled by the writer in the mapped case alone. It then gives the expected colours below,
        // while the true colour case compares with the picture p.
        std::vector<uint32_t> palette;
        if (c.mapped)
            write_mapped_tga(name, c.width, c.height, &palette);
        else
            write_tga(name, p);
        int index = load(name);
        const Texture *t = texture_record(index);
        // An assert rather than an expect, because the lines below follow the tile pointers, and
        // those are null after a failed load.
        ASSERT_EQ(t->state, texture_state_loaded);
        EXPECT_EQ(t->palette != nullptr, c.mapped);
        EXPECT_EQ(t->tiles_across, c.across);
        EXPECT_EQ(t->tiles_down, c.down);
        EXPECT_EQ(t->tile_count, c.across * c.down);
        EXPECT_EQ(t->tile_width, c.tile_w);
        EXPECT_EQ(t->tile_height, c.tile_h);
        // The store and the table describe the same tiles, so their counts must agree.
        EXPECT_EQ(t->tile_store->count, t->tile_count);
        const TextureTile &last = t->tile_table[t->tile_count - 1];
        EXPECT_EQ(last.width, c.last_w);
        EXPECT_EQ(last.height, c.last_h);
        // x1 and y1 are inclusive: for a width of 300 the last tile ends at column 299.
        EXPECT_EQ(last.x1, c.width - 1);
        EXPECT_EQ(last.y1, c.height - 1);
        // An edge tile counts its cut size and not the full tile: 44 x 8 = 352 texels instead of
        // 128 x 64.
        EXPECT_EQ(last.texel_count, c.last_w * c.last_h);
        for (int k = 0; k < t->tile_count; ++k)
            EXPECT_EQ(t->tile_table[k].record, k);
        // Steps of 7 and 5 share no factor with the tile sizes, which are powers of two, so the
        // samples fall on different places within the tiles and on both sides of their borders.
        for (int y = 0; y < c.height; y += 7)
            for (int x = 0; x < c.width; x += 5) {
                // The mapped picture's colour index at a pixel is the sum of its coordinates,
                // wrapped to 256 entries. At x = 200, y = 98 that is 298 & 255 = 42, so the texel
                // must equal palette[42].
                uint32_t want = c.mapped ? palette[(x + y) & 255] : p.at(x, y);
                ASSERT_EQ(texel(t, x, y), want) << x << "," << y;
            }
        // The stepped loops miss the last pixel: for 300 x 200 they stop at x = 295 and y = 196.
        // It is checked on its own because it is the far corner of the cut tile.
        EXPECT_EQ(texel(t, c.width - 1, c.height - 1),
                  c.mapped ? palette[(c.width - 1 + c.height - 1) & 255] : p.at(c.width - 1, c.height - 1));
    }
}

// The same picture is written once from the bottom line up and once by ffmpeg. Both must give
// identical texels, with picture row 0 at y = 0. The sides 37 and 23 differ and are odd, so
// swapped axes or a line padded to four bytes (37 x 3 = 111) would show up as wrong texels.
TEST_F(TextureTest, TopLineLandsInRowZeroWhateverTheFileOrder) {
    IMGTEST_REQUIRE(imgtest::tool_ffmpeg);
    Picture p = noise(37, 23);
    write_bottom_up_tga("bottom_up.tga", p);
    // Raw RGBA has no header, so the command below must state the pixel format and the 37x23 size
    // itself.
    std::string raw = path("p.rgba");
    imgtest::bytes_write(raw, imgtest::picture_rgba(p));
    // Starts as a failure, so the assert below passes only if the command ran and reported 0.
    int status = -1;
    imgtest::command_run(
        imgtest::shell_quoted(imgtest::tool_ffmpeg) + " -v error -y -f rawvideo -pix_fmt rgba -s 37x23 -i " +
            imgtest::shell_quoted(raw) + " -pix_fmt bgr24 " + imgtest::shell_quoted(path("top_down.tga")),
        &status);
    ASSERT_EQ(status, 0);
    for (const char *name : {"bottom_up.tga", "top_down.tga"}) {
        SCOPED_TRACE(name);
        const Texture *t = texture_record(load(name));
        ASSERT_EQ(t->state, texture_state_loaded);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(texel(t, x, y), p.at(x, y)) << x << "," << y;
    }
}

TEST_F(TextureTest, FailedLoadsReportOnceAndCloseTheirFiles) {
    // The beep counter runs on across the program, so the test compares with its value before the
    // load.
    long beeps = plat_beep_count();
    int missing = load("nothere.tga");
    EXPECT_EQ(texture_record(missing)->state, texture_state_failed);
    EXPECT_EQ(status_line().error_shows, 1);
    EXPECT_NE(std::string(status_line().text).find("nothere.tga"), std::string::npos);
    // Wrapping both sides in std::string compares the characters; two bare char pointers would be
    // compared by address.
    EXPECT_EQ(std::string(status_line().text), std::string(msg_format_error(14, "nothere.tga")));
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    // The failed state stays in the record. Asking again returns 0 without another try, so the
    // count of shown errors stays at 1.
    EXPECT_EQ(texture_ensure_loaded(missing), 0);
    EXPECT_EQ(status_line().error_shows, 1) << "a second attempt is silent";

    // A file the library refuses: error 9, and its descriptor is closed.
    imgtest::bytes_write(path("junk.tga"), imgtest::Bytes(100, 0x55));
    // fcntl with F_GETFD returns -1 for a number that is not open, so counting the others gives
    // the open descriptors below 256. The two counts must match, or the refused file was left
    // open.
    int fds_before = 0, fds_after = 0;
    for (int fd = 0; fd < 256; ++fd)
        fds_before += fcntl(fd, F_GETFD) != -1;
    int junk = load("junk.tga");
    for (int fd = 0; fd < 256; ++fd)
        fds_after += fcntl(fd, F_GETFD) != -1;
    EXPECT_EQ(texture_record(junk)->state, texture_state_failed);
    EXPECT_EQ(std::string(status_line().text), std::string(msg_format_error(9, "junk.tga")));
    EXPECT_EQ(fds_after, fds_before);

    // A FIFO under a picture's name fails like a missing file, without blocking.
    ASSERT_EQ(mkfifo(path("pipe.tga").c_str(), 0600), 0);
    // Opening a FIFO to read normally waits for a writer, and there is none here. A loader that
    // opened it that way would hang the test instead of failing it.
    int pipe = load("pipe.tga");
    EXPECT_EQ(texture_record(pipe)->state, texture_state_failed);
    EXPECT_EQ(std::string(status_line().text), std::string(msg_format_error(14, "pipe.tga")));
}

// Two properties of loading: a file cut short still counts as loaded, with black where its data
// ends, and a name finds its file whatever the letter case.
TEST_F(TextureTest, ShortPicturesLoadBlackAndNamesIgnoreCase) {
    Picture p = noise(40, 30);
    write_bottom_up_tga("Wood.tga", p);
    // Cut the file after the header and ten lines: the file stores the bottom line first.
    imgtest::Bytes bytes = imgtest::bytes_read(path("Wood.tga"));
    bytes.resize(18 + 10 * 40 * 3);
    imgtest::bytes_write(path("Short.tga"), bytes);

    // The file on disk is "Wood.tga", so on a file system that tells case apart the loader has to
    // find it by a search that ignores case.
    const Texture *t = texture_record(load("wood.TGA"));
    ASSERT_EQ(t->state, texture_state_loaded);
    EXPECT_EQ(texel(t, 3, 4), p.at(3, 4));

    const Texture *s = texture_record(load("Short.tga"));
    ASSERT_EQ(s->state, texture_state_loaded);
    // Rows 20 to 29 were in the file and must match the picture. Rows 0 to 19 were cut off and
    // must read as 0.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; x += 3)
            ASSERT_EQ(texel(s, x, y), y >= 20 ? p.at(x, y) : 0u) << x << "," << y;
}

TEST_F(TextureTest, StoreThatCannotTakeTheTilesFailsCleanly) {
    write_tga("big.tga", noise(300, 200));
    // The picture needs 3 x 4 = 12 tiles, so the store refuses while some are already in it. This
    // exercises the undoing of a half-built texture and not just a refusal at the start.
    texture_tile_append_limit = 5; // of 12 tiles
    int index = load("big.tga");
    const Texture *t = texture_record(index);
    EXPECT_EQ(t->state, texture_state_failed);
    EXPECT_EQ(std::string(status_line().text), std::string(msg_format_error(9, "big.tga")));
    // A failed load must leave no pointer behind, because the pages these pointed into have gone
    // back to the provider.
    EXPECT_EQ(t->tile_store, nullptr);
    EXPECT_EQ(t->tile_table, nullptr);
    EXPECT_EQ(t->mip_chain, nullptr);
    // Every page went back to the provider (the leak checker of the sanitizer build sees the rest).
    EXPECT_EQ(scene_root->stable_pool->pages.first, nullptr);
    // Lifts the limit before the next request. That request could now succeed, so its 0 shows that
    // the failed state answers and no new load is tried.
    texture_tile_append_limit = -1;
    EXPECT_EQ(texture_ensure_loaded(index), 0) << "the failure is remembered";

    // No memory for a page: the provider reports the shortage and the load fails the same way.
    write_tga("huge.tga", noise(300, 200));
    // From here the heap refuses requests above 60000 bytes. The limit is global, so it is reset
    // straight after the load and before the checks.
    plat_heap_refuse_above(60000);
    int huge = load("huge.tga");
    plat_heap_reset();
    EXPECT_EQ(texture_record(huge)->state, texture_state_failed);
    EXPECT_EQ(std::string(status_line().text), std::string(msg_format_error(9, "huge.tga")));
    EXPECT_EQ(mem_fail_fatal, 1) << "restored after the load";
    EXPECT_EQ(scene_root->stable_pool->pages.first, nullptr);
}

// ---- Previews and whole pictures ------------------------------------------------------------------

static uint32_t at(const TexturePreviewEntry &e, int x, int y) { return e.pixels[(size_t)y * e.width + x]; }

// A preview keeps the picture's proportions, is centred in its 80 x 80 box and is not enlarged.
// 512 x 256 shrinks to 80 x 40 and starts at row (80 - 40) / 2 = 20; 40 x 40 stays as it is, with
// 20 on both sides; 1 x 50 starts at column 79 / 2 = 39, rounded down.
TEST_F(TextureTest, PreviewsFitCentreAndKeepGreyMargins) {
    write_tga("wide.tga", filled(512, 256, 0x204080));
    write_tga("small.tga", filled(40, 40, 0x112233));
    write_tga("thin.tga", filled(1, 50, 0x445566));
    struct Case {
        const char *name;
        int fit_w, fit_h, left, top;
    } cases[] = {{"wide.tga", 80, 40, 0, 20}, {"small.tga", 40, 40, 20, 20}, {"thin.tga", 1, 50, 39, 15}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Texture *t = texture_record(load(c.name));
        int k = texture_preview_get(t, 80, 80);
        ASSERT_GE(k, 0);
        const TexturePreviewEntry &e = texture_preview_cache[k];
        EXPECT_EQ(e.fit_width, c.fit_w);
        EXPECT_EQ(e.fit_height, c.fit_h);
        EXPECT_EQ(e.left, c.left);
        EXPECT_EQ(e.top, c.top);
        // The pictures have a single colour, so one texel gives the value expected for every pixel
        // inside the fitted area.
        uint32_t inside = texel(t, 0, 0);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) {
                // The fitted area includes its left and top edges and leaves out the right and
                // bottom ones. All pixels outside it must be the grey margin value.
                bool in = x >= c.left && x < c.left + c.fit_w && y >= c.top && y < c.top + c.fit_h;
                ASSERT_EQ(at(e, x, y), in ? inside : 0x7F7F7F7Fu) << x << "," << y;
            }
    }
}

TEST_F(TextureTest, PreviewCacheReplacesTheLeastRecentlyUsed) {
    write_tga("a.tga", noise(16, 16));
    write_tga("b.tga", noise(16, 16, 9));
    const Texture *a = texture_record(load("a.tga"));
    // This entry and the nine sizes from 11 to 19 make ten, which fills the cache, so a further
    // size has to push one out.
    int first = texture_preview_get(a, 10, 10);
    for (int size = 11; size < 20; ++size)
        texture_preview_get(a, size, size);
    EXPECT_EQ(texture_preview_get(a, 10, 10), first) << "a repeated request returns the same entry";
    // A hit counts as use. Sizes 10 and 11 were both asked for again, which leaves 12 as the
    // oldest entry.
    int second = texture_preview_get(a, 11, 11);
    int eleventh = texture_preview_get(a, 30, 30); // replaces 12 x 12, now the oldest
    EXPECT_NE(eleventh, first);
    EXPECT_NE(eleventh, second);
    for (const TexturePreviewEntry &e : texture_preview_cache)
        EXPECT_FALSE(e.width == 12) << "the least recently used entry went";

    const Texture *b = texture_record(load("b.tga"));
    int kept = texture_preview_get(b, 10, 10);
    // Dropping the previews of one texture must not disturb another's: b stays in the slot it was
    // given and keeps its pixels.
    texture_preview_forget(a);
    for (int i = 0; i < texture_preview_entries; ++i)
        EXPECT_EQ(texture_preview_cache[i].texture == b, i == kept);
    EXPECT_NE(texture_preview_cache[kept].pixels, nullptr);
}

TEST_F(TextureTest, LargePreviewsComeFromTheMipChain) {
    Picture p = noise(256, 128);
    write_tga("mip.tga", p);
    const Texture *t = texture_record(load("mip.tga"));
    ASSERT_NE(t->mip_chain, nullptr);
    const TexturePreviewEntry &e = texture_preview_cache[texture_preview_get(t, 64, 64)];
    EXPECT_EQ(e.fit_width, 64);
    EXPECT_EQ(e.fit_height, 32);
    int u, v;
    // The call takes no texture, so it reports the footprint left by the latest preview. It must
    // come right after the request it checks.
    texture_get_footprint(&u, &v);
    EXPECT_EQ(u, 128);
    EXPECT_EQ(v, 64);
    // Pixel (j, i) is the nearest texel of the 128 x 64 level at (j x step, i x step).
    for (int i = 0; i < 32; i += 5)
        for (int j = 0; j < 64; j += 3) {
            int rgb[3];
            // The cast cuts off the fraction, so the sample is the texel at or before the scaled
            // position and no rounding to the next one takes place.
            int x = (int)(j * e.step_x), y = (int)(i * e.step_y);
            texture_sample_point(t->mip_chain, x, y, rgb);
            ASSERT_EQ(at(e, e.left + j, e.top + i), (uint32_t)(rgb[0] << 16 | rgb[1] << 8 | rgb[2]));
        }
}

TEST_F(TextureTest, ResampleFlipAndBlend) {
    Picture p = noise(400, 200);
    // w and h go in as the wanted box and come out as the size made. Shrinking keeps the
    // proportions: 400 x 200 in a box of 100 x 100 becomes 100 x 50.
    int w = 100, h = 100;
    uint32_t *small = image_resample(p.pixels.data(), 400, 200, &w, &h);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    // Pixel (0, 0) averages the texels that map to it: columns 0..3, rows 0..3.
    int sum[3] = {0, 0, 0}, n = 0;
    // Gathers the source texels that map to target pixel (0, 0). x * 99 / 399 stays 0 up to x = 4
    // (396 / 399) and y * 49 / 199 up to y = 4 (196 / 199), so n ends at 25.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            if (x * 99 / 399 == 0 && y * 49 / 199 == 0) {
                for (int c = 0; c < 3; ++c)
                    sum[c] += p.at(x, y) >> (16 - 8 * c) & 0xFF;
                n++;
            }
    // The mean is taken for each channel with whole-number division, so it rounds down, and the
    // top byte of the result is 0.
    EXPECT_EQ(small[0], (uint32_t)(sum[0] / n << 16 | sum[1] / n << 8 | sum[2] / n));

    // When enlarging, the box is filled as asked and the proportions may change: 400 x 200 becomes
    // 800 x 300.
    w = 800, h = 300;
    uint32_t *big = image_resample(p.pixels.data(), 400, 200, &w, &h);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 300);
    // Enlarging copies the nearest source texel without averaging. The mapping joins both ends:
    // column 799 gives 799 * 399 / 799 = 399.
    for (int i = 0; i < 300; i += 7)
        for (int j = 0; j < 800; j += 11)
            ASSERT_EQ(big[i * 800 + j], p.at(j * 399 / 799, i * 199 / 299) & 0xFFFFFF);

    // One-pixel sizes map to column or row 0 instead of dividing by zero.
    Picture thin = noise(1, 50);
    w = 1, h = 20;
    uint32_t *column = image_resample(thin.pixels.data(), 1, 50, &w, &h);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column[0], thin.at(0, 0));
    // A source one pixel wide maps every target column to column 0, and a target height of 1 picks
    // row 0, so all five pixels are equal.
    w = 5, h = 1;
    uint32_t *row = image_resample(thin.pixels.data(), 1, 50, &w, &h);
    ASSERT_NE(row, nullptr);
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(row[j], thin.at(0, 0));
    EXPECT_EQ(image_resample(nullptr, 4, 4, &w, &h), nullptr);

    // With five rows, row 0 swaps with row 4 while row 2 is its own partner and stays. Flipping a
    // second time must restore the picture exactly.
    Picture odd = noise(7, 5), flipped = odd;
    image_flip_rows(flipped.pixels.data(), 7, 5);
    EXPECT_EQ(flipped.at(3, 0), odd.at(3, 4));
    EXPECT_EQ(flipped.at(3, 2), odd.at(3, 2));
    image_flip_rows(flipped.pixels.data(), 7, 5);
    EXPECT_EQ(flipped.pixels, odd.pixels);

    // Half of 255 plus half of 127 is 191, and half of 0 plus half of 127 is 63.5, cut to 63. The
    // -1 values show that all three channels are written.
    std::int32_t red[3] = {255, 0, 0}, out[3] = {-1, -1, -1};
    colour_blend_to_grey(red, 0.5, out);
    EXPECT_EQ(out[0], 191);
    EXPECT_EQ(out[1], 63);
    EXPECT_EQ(out[2], 63);
    // A null colour leaves the output as it was, so the 191 from the call before is still there.
    colour_blend_to_grey(nullptr, 0.5, out);
    EXPECT_EQ(out[0], 191);
}

// ---- Shutdown ---------------------------------------------------------------------------------------

static int log_mentions(const std::string &what) {
    // A log that does not exist yet reads as empty text, so the count is then 0.
    std::ifstream in(error_log_path());
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    int n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(TextureTest, ShutdownFreesTexturesBeforeTheSceneRoot) {
    write_tga("kept.tga", noise(300, 200));
    auto *map = keyed_map(load("kept.tga"), map_flag_key_colour);
    texture_user_add(map->texture, map);
    // The flag is set around the mipmap build alone and put back at once, so the shutdown below
    // runs with it at 0.
    final_render_active = 1;
    texture_build_mipmaps(0);
    final_render_active = 0;
    ASSERT_NE(map->mip_chain, nullptr);
    // The log may already hold such lines, so the test compares the count before and after the
    // shutdown instead of expecting 0.
    int logged = log_mentions("CFicSwap");
    app_shutdown();
    EXPECT_EQ(texture_table.live, 0);
    // The map outlives the texture table and the pools. Its mip pointer must be cleared at
    // shutdown, or it would point into freed pages when the map itself is freed below.
    EXPECT_EQ(map->mip_chain, nullptr);
    EXPECT_EQ(scene_root, nullptr);
    EXPECT_EQ(app_swapper, nullptr);
    EXPECT_EQ(mip_pool(), nullptr);
    EXPECT_EQ(log_mentions("CFicSwap"), logged) << "nothing logged about a pool with pages";
    map->texture = -1; // its texture went with the table
    proptree_free(map);
    swapper_create(app_memory_alert); // for the fixture's tear-down
    scene_recreate();
}

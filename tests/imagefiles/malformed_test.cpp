// Malformed Targa and BMP files: each gets a null open or a zero-filled short read, never a
// crash or a sanitizer report. Malformed files of the other formats: formats_malformed_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "image_test_util.h"
#include "imagefiles/mif.h"

using namespace imgtest;

namespace {

// Builds damaged Targa and BMP files in memory, opens each one by path and again by bare
// descriptor, and checks how the library copes. A refused file must not be taken by the Targa or
// BMP records; a short read opens but runs out of data and sets a flag; a whole one delivers all
// its pixels despite an odd header. The small byte helpers take and return their buffer by value,
// so that a table row can nest them around a header.
enum class Outcome { refused, short_read, whole };

// Nesting gives different bytes in turn: one byte 0xFF as a packet head, then three of the default
// fill as its colour.
Bytes with(Bytes b, std::size_t extra, uint8_t fill = 0x33) {
    b.insert(b.end(), extra, fill);
    return b;
}

// Meant for shortening, as from 18 bytes to 17; a size above the present one would append zeros.
Bytes cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// The position is not checked and must lie inside the buffer. Byte 0 of a Targa header is the ID
// length: 200 there with 10 bytes following points past the end.
Bytes set(Bytes b, std::size_t at, uint8_t v) {
    b[at] = v;
    return b;
}

} // namespace

TEST(Malformed, NullOpenOrZeroFilledShortRead) {
    library_setup();
    TempDir dir;
    // Some sizes worked out: packet 0xFF is a run of 128 for a picture of 4 pixels, and the excess
    // does no harm. Packet 0x7F promises 128 literal pixels, but 9 bytes hold two of 4 bytes and a
    // fragment. The 1032 bytes after a BMP header are a 1024-byte table and two rows padded to 4
    // bytes.
    struct Case {
        const char *what;
        const char *name;
        Bytes file;
        Outcome outcome;
    } cases[] = {
        {"Targa header of 17 bytes", "a.tga", cut(tga_header(2, 24, 1, 1), 17), Outcome::refused},
        {"colour map with 16-bit entries", "a.tga", with(tga_header(1, 8, 2, 2, 0, 1, 0, 4, 16), 40),
         Outcome::refused},
        {"16-bit map on a true-colour file", "a.tga", with(tga_header(2, 24, 2, 2, 0, 1, 0, 4, 16), 40),
         Outcome::refused},
        {"width 0", "a.tga", with(tga_header(2, 24, 0, 2), 40), Outcome::refused},
        {"negative height", "a.tga", with(tga_header(2, 24, 2, 0xFFFF), 40), Outcome::refused},
        {"width 32768 (negative in 16 bits)", "a.tga", with(tga_header(2, 24, 0x8000, 1), 40),
         Outcome::refused},
        {"ID text past the end", "a.tga", with(set(tga_header(2, 24, 2, 2), 0, 200), 10), Outcome::refused},
        {"colour map past the end", "a.tga", with(tga_header(1, 8, 2, 2, 0, 1, 0, 256, 24), 30),
         Outcome::refused},
        {"run longer than the picture", "a.tga", with(with(tga_header(10, 24, 2, 2), 1, 0xFF), 3),
         Outcome::whole},
        {"literal packet past the end", "a.tga", with(with(tga_header(10, 32, 2, 2), 1, 0x7F), 9),
         Outcome::short_read},
        {"run value cut short", "a.tga", with(with(tga_header(10, 24, 2, 2), 1, 0x81), 2),
         Outcome::short_read},
        {"pixels cut short", "a.tga", with(tga_header(2, 24, 3, 3), 10), Outcome::short_read},
        {"BMP of 53 bytes", "a.bmp", cut(bmp_header(2, 2, 24, 54), 53), Outcome::refused},
        {"BMP offset beyond the end", "a.bmp", with(bmp_header(2, 2, 24, 5000), 16), Outcome::short_read},
        {"BMP offset 2^32 - 1", "a.bmp", with(bmp_header(2, 2, 24, 0xFFFFFFFF), 16), Outcome::short_read},
        {"BMP 16 bits", "a.bmp", with(bmp_header(2, 2, 16, 54), 16), Outcome::refused},
        {"BMP compression 1", "a.bmp", with(bmp_header(2, 2, 8, 1078, 0, 1), 1100), Outcome::refused},
        {"BMP colours used 2^31", "a.bmp", with(bmp_header(2, 2, 8, 1078, 0x80000000u), 1032),
         Outcome::whole},
        {"BMP table past the end", "a.bmp", with(bmp_header(2, 2, 8, 1078, 256), 100), Outcome::refused},
        {"BMP information header 2^32 - 1", "a.bmp", with(bmp_header(2, 2, 8, 1078, 0, 0, 0xFFFFFFFF), 1032),
         Outcome::refused},
        {"BMP rows cut short", "a.bmp", with(bmp_header(5, 5, 24, 54), 20), Outcome::short_read},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir.path(c.name);
        // Cases share the names a.tga and a.bmp, so each write replaces the previous file.
        bytes_write(path, c.file);
        // The cast gives both list elements one type, which the loop's initializer list needs.
        for (const char *probe_name : {path.c_str(), (const char *)nullptr}) {
            // By path (extension pass), and on an anonymous descriptor (content probe).
            int fd = probe_name ? -1 : open(path.c_str(), O_RDONLY);
            MifImage *slot = mif_open_read(nullptr, probe_name, fd, 0, nullptr);
            if (c.outcome == Outcome::refused) {
                // The content probe ends at the PRW record, which takes any file without its
                // mark; the Targa and BMP records must not.
                if (slot) {
                    // By path the extension pass must end in a null slot.
                    EXPECT_FALSE(probe_name);
                    EXPECT_STREQ(slot->format->name, "prw");
                    mif_close(slot);
                } else if (fd != -1) {
                    // After a failed open the descriptor still belongs to the test; after a
                    // successful one it is left to mif_close.
                    close(fd);
                }
                continue;
            }
            ASSERT_NE(slot, nullptr);
            std::vector<uint32_t> line((std::size_t)slot->width);
            bool zero_tail = true;
            for (int y = 0; y < slot->height; ++y) {
                // The marker exposes any word that a read leaves untouched, including those past
                // the end of the data.
                std::fill(line.begin(), line.end(), 0xDEADBEEFu);
                // The full width is returned even when data is missing, so the count cannot reveal
                // a short read.
                EXPECT_EQ(mif_read_line(slot, line.data(), slot->width), slot->width);
                for (uint32_t p : line)
                    zero_tail = zero_tail && p != 0xDEADBEEFu;
            }
            EXPECT_TRUE(zero_tail);
            // Tested after the last line, since data may run out late: with 10 bytes for a 3 x 3
            // picture of 24 bits, the first row of 9 bytes is still complete. The slot must not be
            // closed before this.
            EXPECT_EQ((slot->flags & mif_short_read) != 0, c.outcome == Outcome::short_read);
            mif_close(slot);
        }
    }
}

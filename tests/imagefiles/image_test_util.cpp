// Shared helpers of the image-file tests (see image_test_util.h).
#include "image_test_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/fastmath.h"
#include "core/rand15.h"
#include "imagefiles/fmt_vuri.h"

namespace imgtest {

// These paths come from macros set outside the source. The decode helpers below pass them through
// shell_quoted, so a path with spaces still reaches the shell as one word.
const char *const tool_convert = TESSARINE_CONVERT;
const char *const tool_identify = TESSARINE_IDENTIFY;
const char *const tool_ffmpeg = TESSARINE_FFMPEG;
const char *const tool_ffprobe = TESSARINE_FFPROBE;
const char *const tool_tiffinfo = TESSARINE_TIFFINFO;

// Shared by the whole process: record_error appends to it whenever the library reports, and
// library_setup empties it. A test that counts the reports of one call clears it just before that
// call.
std::vector<Reported> reported;

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessarine-img-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so from here on tmpl holds the real folder name.
    if (!mkdtemp(tmpl.data()))
        std::abort();
    root_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string TempDir::path(const std::string &name) const {
    std::filesystem::path p = root_ / name;
    // A name may hold subfolders: "a/b.tga" makes folder a first, so the caller can open the file
    // for writing at once.
    std::filesystem::create_directories(p.parent_path());
    return p.string();
}

void bytes_write(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

Bytes bytes_read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Low byte first, so 0x1234 is stored as 34 12; bits above the sixteenth are dropped.
void put16(Bytes &b, unsigned v) {
    b.push_back((uint8_t)(v & 0xFF));
    b.push_back((uint8_t)(v >> 8 & 0xFF));
}

void put32(Bytes &b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Reads what put32 writes. There is no bounds check, so at + 3 must lie inside b.
uint32_t get32(const Bytes &b, std::size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

static void record_error(const char *text, int fatal) { reported.push_back({text ? text : "", fatal}); }
static void record_warning(const char *) {}
static int record_memory(std::size_t) { return 0; }

void library_setup() {
    rsqrt_table_init(); // the VUri writer's set-up uses the core's fast math, as at start-up
    mif_init();
    mif_set_error_handler(record_error);
    mif_set_warning_handler(record_warning);
    mif_set_memory_handler(record_memory);
    mif_register_format(&vuri_format);
    // Emptied last, so a report made during the set-up does not count towards the test.
    reported.clear();
}

Picture picture_test(int width, int height, bool alpha_ramp) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize((std::size_t)width * height);
    // Seeding on every call makes the blue noise repeat, so equal arguments give equal pictures.
    // It also restarts the rand15 sequence for any other user.
    rand15_seed(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red climbs from 0 to exactly 255 across the row; width 5 gives 0, 63, 127, 191, 255.
            // A width of 1 would divide by zero, hence the divisor 1 there.
            uint32_t r = (uint32_t)(x * 255 / (width > 1 ? width - 1 : 1));
            uint32_t g = (uint32_t)(y * 255 / (height > 1 ? height - 1 : 1));
            uint32_t b = (uint32_t)(rand15() & 0xFF);
            // The last pixel has x + y = width + height - 2 and so alpha 255; max covers the 1 x 1
            // picture, where that sum is 0.
            uint32_t a = alpha_ramp ? (uint32_t)((x + y) * 255 / std::max(1, width + height - 2)) : 0;
            p.pixels[(std::size_t)y * width + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return p;
}

bool picture_write(const char *format, const std::string &path, const Picture &picture) {
    MifImage *slot = mif_create(format, path.c_str(), -1, picture.width, picture.height, 0, nullptr);
    if (!slot)
        return false;
    bool ok = true;
    for (int i = 0; i < picture.height; ++i) {
        // Pictures in memory are top row first. For a bottom-up file of height 3 the rows go out
        // as 2, 1, 0.
        int row = slot->bottom_up ? picture.height - 1 - i : i;
        // After the first short write, ok stays false and no further line is written.
        ok = ok && mif_write_line(slot, &picture.pixels[(std::size_t)row * picture.width], picture.width) ==
                       picture.width;
    }
    // mif_close stands first so that it runs even when a line failed.
    return mif_close(slot) && ok;
}

// True means that the file opened, not that every line arrived: a truncated file also gives true,
// and pixels the reader never stores stay 0.
bool picture_read(const std::string &path, Picture *picture, const char *format) {
    MifImage *slot = mif_open_read(format, path.c_str(), -1, 0, nullptr);
    if (!slot)
        return false;
    picture->width = slot->width;
    picture->height = slot->height;
    picture->pixels.assign((std::size_t)slot->width * slot->height, 0);
    for (int i = 0; i < slot->height; ++i) {
        int row = slot->bottom_up ? slot->height - 1 - i : i;
        mif_read_line(slot, &picture->pixels[(std::size_t)row * slot->width], slot->width);
    }
    mif_close(slot);
    return true;
}

// Builds the 18 bytes of a Targa header. The ID length is 0, so the caller appends the colour map
// or the pixels directly.
Bytes tga_header(int type, int depth, int width, int height, int descriptor, int map_type, int map_first,
                 int map_length, int map_bits) {
    Bytes h;
    h.push_back(0);
    h.push_back((uint8_t)map_type);
    h.push_back((uint8_t)type);
    put16(h, (unsigned)map_first);
    put16(h, (unsigned)map_length);
    h.push_back((uint8_t)map_bits);
    put16(h, 0);
    put16(h, 0);
    put16(h, (unsigned)width & 0xFFFF);
    put16(h, (unsigned)height & 0xFFFF);
    h.push_back((uint8_t)depth);
    h.push_back((uint8_t)descriptor);
    return h;
}

// Writes 54 bytes, 14 of file header and 40 of info header, whatever info_bytes says; that
// argument only fills the size field.
Bytes bmp_header(int32_t width, int32_t height, int bits, uint32_t data_offset, uint32_t colours_used,
                 uint32_t compression, uint32_t info_bytes) {
    Bytes h = {'B', 'M'};
    put32(h, 0); // file size: ignored by readers
    put32(h, 0);
    put32(h, data_offset);
    put32(h, info_bytes);
    put32(h, (uint32_t)width);
    // A negative height keeps its two's complement bits, -2 becoming 0xFFFFFFFE, which is how BMP
    // marks rows stored top first.
    put32(h, (uint32_t)height);
    put16(h, 1);
    put16(h, (unsigned)bits);
    put32(h, compression);
    put32(h, 0);
    put32(h, 0);
    put32(h, 0);
    put32(h, colours_used);
    put32(h, 0);
    return h;
}

std::string shell_quoted(const std::string &text) {
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string command_run(const std::string &command, int *status) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    char chunk[65536];
    std::size_t got;
    // The pipe is read to its end before pclose, since a child blocked on a full pipe would never
    // exit.
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        out.append(chunk, got);
    int rc = pclose(pipe);
    // A command that did not exit normally gives -1, as does a failed popen.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The result is bare RGBA without dimensions, and the exit status is dropped, so the caller has to
// check the byte count.
Bytes decode_convert(const std::string &spec) {
    std::string out =
        command_run(shell_quoted(tool_convert) + " " + shell_quoted(spec) + " -auto-orient -depth 8 rgba:-");
    return Bytes(out.begin(), out.end());
}

Bytes decode_ffmpeg(const std::string &path) {
    std::string out = command_run(shell_quoted(tool_ffmpeg) + " -v error -i " + shell_quoted(path) +
                                  " -f rawvideo -pix_fmt rgba -");
    return Bytes(out.begin(), out.end());
}

// Pixels are 0xAARRGGBB, so 0x80FF4020 becomes the bytes FF 40 20 80, the order both decode
// helpers return.
Bytes picture_rgba(const Picture &picture) {
    Bytes rgba;
    rgba.reserve(picture.pixels.size() * 4);
    for (uint32_t p : picture.pixels) {
        rgba.push_back((uint8_t)(p >> 16));
        rgba.push_back((uint8_t)(p >> 8));
        rgba.push_back((uint8_t)p);
        rgba.push_back((uint8_t)(p >> 24));
    }
    return rgba;
}

// The inverse of picture_rgba. Only complete groups of four bytes count: 7 bytes fill one pixel
// and the rest stay 0, while surplus bytes are ignored.
Picture picture_from_rgba(const Bytes &rgba, int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize((std::size_t)width * height);
    for (std::size_t i = 0; i < p.pixels.size() && i * 4 + 3 < rgba.size(); ++i)
        p.pixels[i] = (uint32_t)rgba[i * 4 + 3] << 24 | (uint32_t)rgba[i * 4] << 16 |
                      (uint32_t)rgba[i * 4 + 1] << 8 | rgba[i * 4 + 2];
    return p;
}

} // namespace imgtest

// Shared helpers of the image-file tests: temporary folders, byte files, the library set up with
// recording handlers, whole pictures written and read through the library, hand-made Targa and
// BMP headers, and outside programs (ImageMagick, ffmpeg) run and read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefiles/mif.h"

namespace imgtest {

using Bytes = std::vector<uint8_t>;

// A folder under the test process's temporary root, removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    std::string path(const std::string &name) const; // creates the parent folders
  private:
    std::filesystem::path root_;
};

void bytes_write(const std::string &path, const Bytes &bytes);
Bytes bytes_read(const std::string &path);
void put16(Bytes &b, unsigned v);
void put32(Bytes &b, uint32_t v);
uint32_t get32(const Bytes &b, std::size_t at);

// What the library told its error handler.
struct Reported {
    std::string text;
    int fatal;
};
extern std::vector<Reported> reported;

// mif_init, the recording handlers, and the VUri record appended as the application does.
void library_setup();

// A picture held top-down, row 0 first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[(std::size_t)y * width + x]; }
};

// Gradients in red and green, noise in blue, and an alpha ramp (or alpha 0).
Picture picture_test(int width, int height, bool alpha_ramp);

// Writes or reads a whole picture through the library in the order the slot's bottom_up asks.
bool picture_write(const char *format, const std::string &path, const Picture &picture);
bool picture_read(const std::string &path, Picture *picture, const char *format = nullptr);

// Targa header of 18 bytes (no ID text) and a BMP header of 54 bytes.
Bytes tga_header(int type, int depth, int width, int height, int descriptor = 0, int map_type = 0,
                 int map_first = 0, int map_length = 0, int map_bits = 0);
Bytes bmp_header(int32_t width, int32_t height, int bits, uint32_t data_offset, uint32_t colours_used = 0,
                 uint32_t compression = 0, uint32_t info_bytes = 40);

// Outside programs found at configure time; empty when missing.
extern const char *const tool_convert;
extern const char *const tool_identify;
extern const char *const tool_ffmpeg;
extern const char *const tool_ffprobe;
extern const char *const tool_tiffinfo;

// Runs a shell command; its standard output, and its exit status in *status.
std::string command_run(const std::string &command, int *status = nullptr);
std::string shell_quoted(const std::string &text);

// Decodes a file into RGBA bytes top-down with ImageMagick (orientation applied) or ffmpeg.
Bytes decode_convert(const std::string &spec);
Bytes decode_ffmpeg(const std::string &path);

// The RGBA bytes of a picture, and a picture made from RGBA bytes.
Bytes picture_rgba(const Picture &picture);
Picture picture_from_rgba(const Bytes &rgba, int width, int height);

} // namespace imgtest

// Skips a test that needs an outside program, or fails it in CI where every reader must exist.
#define IMGTEST_REQUIRE(tool)                                                                                \
    do {                                                                                                     \
        if (!(tool)[0]) {                                                                                    \
            const char *ci = std::getenv("CI");                                                              \
            if (ci && std::string(ci) == "true")                                                             \
                FAIL() << #tool " is missing";                                                               \
            GTEST_SKIP() << #tool " is not installed";                                                       \
        }                                                                                                    \
    } while (0)

// The AVI writer: assembles one AVI movie at a time from frames of 32-bit pixels or from picture
// files (a whole frames folder, or file by file), compressed by the frame encoders and written
// through the AVI file layer (platform/avifile). State (avi.cpp): the one AviMovieWriter, the
// compression options that persist from one movie to the next, and the frames folder.
// Callers: the animation and sun-study movie builders, the render queue (the options), the
// codec window (the codec table), the shutdown list (avi_close), the movietool developer tool.
#pragma once

#include <cstdint>

// Four-character codes as the program holds them: the first character in the highest byte, the
// value of the literal 'msvc'.
constexpr std::uint32_t avi_code(const char (&s)[5]) {
    return (std::uint32_t)(unsigned char)s[0] << 24 | (std::uint32_t)(unsigned char)s[1] << 16 |
           (std::uint32_t)(unsigned char)s[2] << 8 | (std::uint32_t)(unsigned char)s[3];
}

// The compression options, the eleven 32-bit members of the platform's record; render jobs carry
// the first six. The handler is kept as given, whatever codec really writes the frames.
struct AviCompressOptions {
    std::uint32_t stream_type;
    std::uint32_t handler;
    std::uint32_t key_frame_interval; // no effect: every frame is a key frame
    std::uint32_t quality;            // 0..10000
    std::uint32_t bytes_per_second;
    std::uint32_t flags;
    void *format;
    std::uint32_t format_size;
    void *parameters;
    std::uint32_t parameters_size;
    std::uint32_t interleave;
};
constexpr std::uint32_t avi_options_valid = 8;
constexpr AviCompressOptions avi_options_default = {
    avi_code("vids"), avi_code("msvc"), 0, 9500, 0, avi_options_valid, nullptr, 0, nullptr, 0, 0};
extern AviCompressOptions avi_options;

// The codecs really written.
enum AviCodec { avi_codec_dib = 0, avi_codec_rle8 = 1, avi_codec_mjpg = 2 };

// One row a codec for the codec window. 'MJPG' is the default row, which an unknown code selects.
struct AviCodecRow {
    std::uint32_t code;
    int name_message; // block 0
    int uses_quality;
    int depths[2]; // best first, 0 ends
    int across_frames;
};
constexpr int avi_codec_rows = 3;
extern const AviCodecRow avi_codec_table[avi_codec_rows];
constexpr int avi_codec_default_row = 2;
// The row of a handler: 'DIB ', 'RGB ', 'raw ' and 0 write DIB, 'mrle' RLE8, anything else JPEG.
int avi_codec_row_of(std::uint32_t handler);

constexpr int avi_rate_default = 15;
constexpr int avi_unique_max = 9999; // "%d.avi" suffixes tried before a create gives up
constexpr int avi_path_bytes = 4096;

// The frames folder of a whole-folder movie, set by the callers.
extern char avi_frames_folder[avi_path_bytes];

void avi_set_frame_size(int width, int height);
// 1 and the rate truncated when 0 < fps < 100; else 15 and 0.
int avi_set_rate(double fps);
// path (avi_path_bytes) gets the name really used. 1 when the movie file exists with its stream.
int avi_create(char *path);
int avi_create_batch(char *path);
int avi_begin(const char *folder, const char *name, int width, int height, double fps);
// Frames of width x height pixels 0x00RRGGBB, top line first; null releases the frame state.
int avi_add_frame(const std::uint32_t *pixels);
int avi_add_image_file(const char *path);
// 0 when every picture of the frames folder was added and the movie written whole; 1 otherwise.
int avi_from_image_folder();
// Finishes an open movie (a valid file of the frames added so far). 1 when it was written, or when
// none was open; 0 when the file could not be finished.
int avi_close();
int avi_is_open();

// What the writer holds, for the callers' tests.
int avi_frame_count();
int avi_rate();
int avi_codec_written();

// The QuickTime movie writer: the availability flags that the movie and panorama dialogs test,
// one global writer through which a caller creates a movie with one video track (and a second
// track of 8-bit frames for panorama hot spots), adds 32-bit frames each compressed as one image,
// fixes blocks of frames into the tracks and closes the file; the abort that releases everything
// after a failure; and the test picture of the codec settings (a copy of the preview). Files are
// written through the QuickTime file layer (platform/qtfile). State (qt_movie.cpp): the flags,
// the one QtMovieWriter, the test picture. Callers: the application start and shutdown, the
// animation and panorama movie builders, the render dialogs, the movietool developer tool.
#pragma once

#include <cstdint>

// A pixel map of ours: the frame wrapper, the test picture and the 8-bit frames. Its memory never
// moves, so it needs no locking.
struct QtPixMap {
    unsigned char *base;
    std::uint16_t row_bytes; // bytes a row with the pixel-map flag 0x8000
    std::int32_t stride;     // bytes a row, whole (the 16-bit field cannot hold every width)
    std::int16_t top, left, bottom, right;
    std::int16_t pixel_type; // 16 direct colour, 0 indexed
    std::int16_t pixel_size; // 32 or 8
    std::int16_t cmp_count, cmp_size;
    std::uint32_t pixel_format; // 'BGRA' (0x42475241), or 8
};
constexpr std::uint16_t qt_pixmap_flag = 0x8000;
// Fills map as a 32-bit 'BGRA' map of width x height over base, row_length pixels a row.
void qt_pixmap_fill_32(QtPixMap *map, unsigned char *base, int width, int height, int row_length);
constexpr std::uint32_t qt_pixel_format_bgra = 0x42475241;

// One row a codec for the codec window: code, name (block 0), uses quality, depths (best first),
// compresses across frames (never). 'jpeg' is the default row, which an unknown code selects.
struct QtCodecRow {
    std::uint32_t code;
    int name_message;
    int uses_quality;
    int depths[3];
    int across_frames;
};
constexpr int qt_codec_rows = 3;
extern const QtCodecRow qt_codec_table[qt_codec_rows];
constexpr int qt_codec_default_row = 1;

void qt_start();
void qt_stop();
int qt_available();
int qt_vr_available();
// Test control: sets both flags, to reach the callers' paths without QuickTime.
void qt_flags_set(int available, int vr_available);

// The test picture: a 32-bit copy of the preview, top row first. mode is the caller's panel id.
void qt_frame_buffer_from_image(int mode);
QtPixMap *qt_frame_buffer_get();
void qt_frame_buffer_release();

// The codec of the next movie: 0 gives 'raw ', depth 0, quality 1023. Temporal quality and key
// frame rate have no effect: every frame is an independent image.
void qt_movie_set_codec(std::uint32_t codec, int depth, int spatial_quality, int temporal_quality = 0,
                        int key_frame_rate = 0);
// Every operation below returns 1, or 0 after it has called qt_movie_abort.
// name: a full path when it begins with "/" (one trailing "/" removed), else joined to folder.
int qt_movie_create(const char *name, int volume, const char *folder, std::int32_t time_scale,
                    std::int32_t width, std::int32_t height);
int qt_movie_track_add(std::int32_t time_scale, std::int32_t width, std::int32_t height);
// The duration of every frame added from now on, in units of the media's time scale (values below
// 1 count as 1); qt_movie_create sets it back to 1, one frame per unit.
void qt_movie_set_frame_duration(std::int32_t units);
int qt_movie_frames_begin(int width, int height);
// 0x00RRGGBB words (the program's picture lines), top row first, row_length pixels a row.
int qt_movie_frame_add(const std::uint32_t *pixels, int row_length);
int qt_movie_frames_end(int reverse, int block_frames, int block);
// The 8-bit pixel map the caller draws each frame into (rows `stride` bytes apart); null on failure.
QtPixMap *qt_movie_frames_begin_8bit(int width, int height);
int qt_movie_frame_add_8bit();
int qt_movie_frames_end_8bit(int reverse, int block_frames, int block);
// 1 only when the movie was written, synced and renamed into place; 0 with no file left.
int qt_movie_close();
void qt_movie_abort();
// The movie's tracks for the VR writers, which copy them into the VR movie (n 1 or 2; null when
// none), and the end of a movie whose tracks were copied: disposed without being written, so its
// temporary file goes and no file is left under its name.
struct QtfTrack;
QtfTrack *qt_movie_track(int n);
void qt_movie_discard();

// What the writer holds, for the callers' tests.
struct QtWriterState {
    std::uint32_t codec; // as stored by qt_movie_set_codec
    int depth, quality;
    int movie_open;
    int frames_open; // 0, 32 or 8
};
QtWriterState qt_writer_state();

// The QuickTime compression settings for still images, in the codec window's image mode over the
// writer's table with the test picture: 1 and the three values replaced when confirmed, else 0.
int qt_codec_settings_dialog(int *type, int *quality, int *depth);

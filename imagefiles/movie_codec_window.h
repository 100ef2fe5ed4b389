// The movie codec settings window (interface window 63): the user picks the codec of a QuickTime
// or AVI movie from the writer's codec table, its quality and depth, and for a QuickTime sequence
// the temporal quality, frame rate and key-frame interval; a preview box shows the test picture.
// A scripted codec answer (platform/answers) is taken first, without showing the window. The
// window is modal. State (movie_codec_window.cpp): the request being answered, the values shown,
// the controls and the result. Callers: the animation and panorama render dialogs, the job render
// dialogs (ui_render_codec_choose) and the AVI writer (avi_create).
#pragma once

#include <cstdint>

struct AviCompressOptions;

// Image: a QuickTime still codec; sequence: a QuickTime movie codec with rate and key frames;
// AVI: the AVI writer's options.
enum MovieCodecMode { movie_codec_avi = 0, movie_codec_quicktime = 1, movie_codec_sequence = 2 };
constexpr MovieCodecMode movie_codec_image = movie_codec_quicktime;

// One codec of a writer's table.
struct MovieCodecEntry {
    std::uint32_t code;
    int name_message; // block 0
    int uses_quality;
    int depths[4]; // best first, 0 ends
    int across_frames;
};

// The QuickTime settings in and out (image and sequence modes).
struct MovieCodecSettings {
    std::uint32_t code;
    int quality; // 0..1023
    int depth;
    int temporal_quality; // sequence mode
    double fps;           // sequence mode, at least 1.0 when confirmed
    int key_frame_interval; // sequence and AVI modes, 0 or more
};

struct MovieCodecRequest {
    MovieCodecMode mode;
    const MovieCodecEntry *codecs;
    int codec_count;
    int default_entry; // the entry an unknown code selects
    const std::uint32_t *pixels; // the test picture (0x00RRGGBB, top row first), may be null
    int width, height;
    MovieCodecSettings *settings; // image and sequence modes
    AviCompressOptions *avi;      // AVI mode: handler, quality and key-frame interval
};

// The QuickTime writer's and the AVI writer's tables as entries.
int movie_codec_qt_entries(MovieCodecEntry *out, int capacity);
int movie_codec_avi_entries(MovieCodecEntry *out, int capacity);

// 1 when the user confirmed, with the settings written back; 0 when the window was cancelled or
// could not open, the settings unchanged.
int movie_codec_window_run(const MovieCodecRequest &request);

// The QuickTime forms: image or sequence mode over the QuickTime writer's table with the test
// picture of qt_frame_buffer_get; and the AVI form over the AVI writer's table without one.
int movie_codec_window_run_qt(MovieCodecMode mode, MovieCodecSettings *settings);
int movie_codec_window_run_avi(AviCompressOptions *options);

// For tests and scripted runs: the window is up, the entry selected, the quality shown, and the
// screen point of a row of the codec list.
int movie_codec_window_is_open();
int movie_codec_window_selected();
int movie_codec_window_row_point(int row, int *x, int *y);

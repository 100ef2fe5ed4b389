// The picture viewer and the slide show (commands 121 and 120): up to 10 plain windows that each
// show one picture file, and a full-screen show of every picture of a folder, with pause, speed,
// caption and direction keys. Both read the files through the image-file library. The slide list
// of the viewer's folder, its shared pixel buffer and image_load_pixels are also used by the batch
// conversion and by the movie builders, which keep and swap the viewer's folder. State: the 10
// viewer slots and the slide-show record, in viewer.cpp. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/dirs.h"

struct WindowRecord;

constexpr int viewer_slots = 10;
constexpr int viewer_window_base = 200; // window ids 200 to 209
constexpr int slideshow_window_id = 108;

struct PictureViewer {
    WindowRecord *window;       // null when the slot is free
    char file[256];             // the picture's file name
    char folder[256];           // its folder, made current before reading
    std::int32_t format;        // the chooser's format code
    std::int32_t width, height; // the window's picture area
};

struct SlideShowState {
    char **names; // the picture files of the folder (mem_alloc each), growing by 50
    int count, capacity;
    FolderRef folder;          // the viewer's folder
    std::uint32_t *buffer;     // the shared pixel buffer
    std::size_t buffer_pixels; // its capacity in pixels
    std::uint32_t *pixels;     // the current picture (in the buffer), null when none
    int width, height;         // its size
    int largest_width, largest_height;
    WindowRecord *window; // the full-screen window
    int running, paused, next_now, backwards;
    int delay;        // seconds, 5 at start
    int caption_mode; // 0 none, 1 at the top, 2 at the bottom
    char caption[320];
    int current; // index of the slide shown
};

// Read-only outside this module.
extern PictureViewer picture_viewers[viewer_slots];
extern SlideShowState slideshow;

// Command 121: the picture chooser (titled by message 217), then a viewer on the choice; nothing
// when 10 viewers are open.
void viewer_open_dialog();
// A viewer on folder/file in the first free slot, scaled to fit the screen; nothing when no slot
// is free or the size cannot be read. The window record, or null.
WindowRecord *viewer_open(int format, const char *file, const char *folder);
void viewer_close(WindowRecord *window);

// The viewer's folder: the slide list works on it; later callers keep it and put it back.
void viewer_set_folder(int volume, const char *path);
const FolderRef &viewer_folder();

// The picture's 32-bit pixels (top row first) in the shared buffer, read from the viewer's
// folder, with its size; null when it cannot be read or held. Valid until the next load.
std::uint32_t *image_load_pixels(const char *file, int *width, int *height);
// The same for picture index of the slide list.
std::uint32_t *image_load_pixels(int index, int *width, int *height);

// Command 120: unless a show or a conversion runs, asks for a folder (messages 337 and 338),
// lists its pictures and runs the show until Escape.
void slideshow_start();
// Lists the picture files of the viewer's folder; with none, error 75 and 0.
int slideshow_collect();
// Drops the files whose size cannot be read, sorts the rest by name (ascending bytes) and sizes
// the shared buffer for the largest; 1 when any remain.
int slideshow_scan_sizes();
void slideshow_free();
// Deletes every listed file from the viewer's folder.
void slideshow_delete_files();
void slideshow_set_delay(int seconds);     // ignored when negative
void slideshow_set_caption_mode(int mode); // ignored when negative
// The show's key callback (also reached through the window's key road).
int slideshow_key(WindowRecord *window, int key);
// Called after every event turn of a slide's wait when set: the tests watch and steer the show
// through it. Null in the program.
extern void (*slideshow_turn_observer)();

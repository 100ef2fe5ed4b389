// The interface description reader: loads the interface file "%d.itf" that describes the
// application's dialogs, panels and palettes, and keeps what it declares: named colours, fonts,
// text styles, frame styles ("cadres"), widget looks (with the named pictures of subimage.h) and
// one record per described window with its decorations and items. State: those tables, the
// window and item pools, the window list (newest first), the 255-entry table from window number
// to record, and the interface number, file path and description name, all in itf_reader.cpp.
// Callers: the application start (itf_load), the interface windows (itf_window.h) and the control
// builders, which look records up by number, index or name. A load replaces everything: records
// handed out before it are invalid afterwards.
#pragma once

#include <cstdint>

#include "app/window_table.h"
#include "core/color.h"

struct FontEntry;
struct SubImage;

constexpr int itf_name_bytes = 32;     // names of at most 31 characters
constexpr int itf_table_size = 255;    // windows 0 to 254 are found through the number table
constexpr int itf_max_frames = 15;     // 14 are counted; later ones overwrite the last slot
constexpr int itf_max_pictures = 10;   // 9 are counted
constexpr int itf_max_texts = 20;      // 19 are counted
constexpr int itf_max_remembered = 50; // open windows remembered across a load

struct ItfColour {
    char name[itf_name_bytes];
    tes_color colour;
};

struct ItfFont {
    char name[itf_name_bytes];
    FontEntry *font;
};

struct ItfStyle {
    char name[itf_name_bytes];
    // 1 text, 2 text background of static texts; all six go to controls.
    tes_color colours[6];
    std::int32_t alignment; // 1 centred, 2 left, 3 right, 0 after an error
    FontEntry *font;        // null after an error
};

struct ItfCadre {
    char name[itf_name_bytes];
    tes_color bevel[6];
    tes_color frame;
};

struct ItfWidgetLook {
    char name[itf_name_bytes];
    std::int32_t width, height; // -1: taken from the pictures
    std::int32_t unused[2];     // -1
    SubImage *picture_a;        // control image 2: the track or background
    SubImage *picture_b;        // control image 1: the fill
    SubImage *picture_c;        // control image 3: the thumb
    std::int32_t value;         // the look's integer
    std::int32_t measured;      // set once the sizes were taken from the pictures
    char second_name[itf_name_bytes];
};

struct ItfFrame {
    std::int32_t x, y, w, h, cadre;
};

struct ItfPicture {
    std::int32_t x, y;
    SubImage *picture;
};

struct ItfText {
    std::int32_t message, x, y, w, h;
    ItfStyle *style;
};

struct ItfItem {
    std::int16_t id;
    std::int16_t widget; // widget look index, -1 none
    std::int16_t x, y, w, h;
    std::int16_t message; // -1 none
    std::int16_t x0, y0, w0, h0;
    std::int16_t style; // -1 none
    std::int16_t cadre; // -1 none
    char name[itf_name_bytes];
    ItfItem *next;
};

using ItfReopenCallback = void (*)(int number);

// The bit of ItfWindow::flags that marks a window the user moved.
constexpr std::int32_t itf_flag_moved = 2;

struct ItfWindow {
    std::int32_t number = 0;
    std::int32_t type = 0; // the window table's kind, 0 to 3
    std::int32_t x = 0, y = 0, w = 0, h = 0;
    std::int32_t x0 = 0, y0 = 0, w0 = 0, h0 = 0;
    std::int32_t title = -1; // message number, -1 none
    std::int32_t frame_count = 0, picture_count = 0, text_count = 0;
    std::int32_t flags = 0;
    std::int32_t resizeable = 0, closeable = 0, zoomable = 0, modale = 0;
    tes_color background{0}; // opaque black unless the description gives one
    ItfFrame frames[itf_max_frames] = {};
    ItfPicture pictures[itf_max_pictures] = {};
    ItfText texts[itf_max_texts] = {};
    WindowRecord *live = nullptr; // null while the window is closed
    ItfItem *items = nullptr;
    char name[itf_name_bytes] = {};
    WinCallback draw = nullptr;
    WinCallback close_for_reload = nullptr;
    WinCallback close_box = nullptr;
    WinCallback grow = nullptr;
    WinCallback zoom = nullptr;
    WinMovedCallback moved = nullptr;
    ItfReopenCallback reopen = nullptr;
    ItfWindow *next = nullptr;
};

// ---- Loading ------------------------------------------------------------------------------------

// Loads interface file n from the library folder (or the packed texts): error 10 and nothing
// changed when it cannot be opened, else the open windows are closed for the reload, the file
// read and the windows reopened. 1 when the file was read.
int itf_load(int n);
// The same road on a given file, remembered under interface number n.
int itf_load_file(int n, const char *path);

// The last load's interface number, file path and description name ("" before any load).
int itf_interface_number();
const char *itf_file_path();
const char *itf_description_name();

// ---- Lookups ------------------------------------------------------------------------------------

// Index of the first record of that name (without regard to case); -1 for an undefined name or
// a null word.
int itf_colour_find(const char *name);
int itf_style_find(const char *name);
int itf_cadre_find(const char *name);
int itf_widget_find(const char *name);

// The record of index i; null when i is negative or not below the count.
ItfColour *itf_colour_get(int i);
ItfStyle *itf_style_get(int i);
ItfCadre *itf_cadre_get(int i);
ItfWidgetLook *itf_widget_get(int i);
FontEntry *itf_font_get(int i);
FontEntry *itf_font_find(const char *name);

int itf_colour_count();
int itf_widget_count();

// Clears the measured flag of every widget look, after their pictures were released.
void itf_widget_looks_reset();

// The described window of number n: null for a negative number; below 255 the number table first
// (its entry must carry the number), then the window list in order.
ItfWindow *itf_window_find(int n);
// The head of the window list (newest first).
ItfWindow *itf_window_first();
// Makes window the head of the list; the interface windows move an opened window there.
void itf_window_set_first(ItfWindow *window);
// A fresh item (no look, style, cadre or message) at the head of the window's items; null for null.
ItfItem *itf_item_new(ItfWindow *window);
// The item of that id in the window (the first in the list, which is the latest read), or null.
ItfItem *itf_item_find(ItfWindow *window, int id);

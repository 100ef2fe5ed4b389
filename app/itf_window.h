// Interface windows: the runtime of the described windows of the interface description. Opens,
// draws and closes them by number, answers questions about their items (resolved place and size,
// style colours, font, alignment, frame style, message), edits them at run time, measures widget
// looks, and keeps the saved window states (place, size, moved, open) applied once after the
// first load. State: the 255 saved states and their applied flag, in itf_window.cpp; the window
// records themselves belong to the reader (itf_reader.h). Callers: every dialog, panel and
// palette, the control builders, the message catalogue (language change) and the preferences.
#pragma once

#include <cstdint>

#include "app/itf_reader.h"

struct WindowRecord;
struct FontEntry;

// ---- Resolving ----------------------------------------------------------------------------------

// A position against the window side W for an object of size w: -1 centres, below -1 counts from
// the far edge (-2 flush), 0 and more stay.
int itf_resolve_position(int v, int size, int side);
// A size below -2 counts from the window side (-3 one pixel short); -1 and -2 stay.
int itf_resolve_size(int v, int side);

// ---- Windows ------------------------------------------------------------------------------------

int itf_window_open(int n, WinCallback draw, WinCallback close_for_reload, WinCallback close_box,
                    WinCallback grow, WinCallback zoom, WinMovedCallback moved, ItfReopenCallback reopen);
int itf_window_close(int n);
// The live window record of interface window n, or null while it is closed or undescribed.
WindowRecord *itf_window_handle(int n);
int itf_window_set_callback(int n, WinKeyCallback key);

void itf_window_draw(ItfWindow *window, int with_background);
void itf_window_redraw(int n);
// The draw callback most windows pass: background, decorations, then the window's controls.
void itf_window_draw_callback(WindowRecord *record);
// The moved callback most windows pass: stores the place and sets the moved mark.
void itf_window_moved_callback(WindowRecord *record, int x, int y);
void itf_window_clear_frame(int n, int cadre);
// Draws the frames of that cadre of open window n in the cadre's colours.
void itf_window_draw_frame(int n, int cadre);

// Closes every open interface window, oldest first, and lets it reopen with the new texts.
void itf_windows_close_all();

tes_color itf_window_colour(int n);
int itf_window_described_size(int n, int *w, int *h);
int itf_window_resize(int n, int w, int h);
int itf_window_size(int n, int *w0, int *h0);
int itf_window_set_size_wh(int n, int w0, int h0);
int itf_window_described_pos(int n, int *x, int *y);
int itf_window_set_pos(int n, int x, int y);

int itf_window_add_frame(int n, int cadre, int x, int y, int w, int h);
int itf_window_remove_frame(int n, int cadre);
int itf_window_add_text(int n, int message, int x, int y, int w, int h, int style);
int itf_window_add_picture(int n, const char *name, int size_to_pictures);

int itf_window_has_flag(int n, std::int32_t bits);
int itf_window_change_flag(int n, std::int32_t bits, int on);

// ---- Items --------------------------------------------------------------------------------------
// Every operation gives 0 for an undescribed window or item; output pointers may be null.

// Updates item id of window n, or creates it at the head of the window's items; the names are
// looked up (undefined names and null words give -1), current and initial values both set.
int itf_item_define(int n, int id, const char *look, int x, int y, int w, int h, int message,
                    const char *style, const char *cadre, const char *name);
int itf_item_widget_look(int n, int id, int *look);
int itf_item_position(int n, int id, int *x, int *y);
int itf_item_size(int n, int id, int *w, int *h);
int itf_item_set_position(int n, int id, int x, int y);
int itf_item_colours(int n, int id, tes_color *c1, tes_color *c2, tes_color *c3, tes_color *c4, tes_color *c5,
                     tes_color *c6);
int itf_item_font(int n, int id, FontEntry **font);
int itf_item_font_size(int n, int id); // the style font's line height, 0 without one
int itf_item_alignment(int n, int id, int *alignment);
int itf_item_frame_colour(int n, int id, tes_color *colour);
int itf_item_cadre(int n, int id, int *cadre);
int itf_item_style(int n, int id, int *style);
int itf_item_value(int n, int id, int *message);
int itf_item_set_value(int n, int id, int message);

// ---- Widget looks -------------------------------------------------------------------------------

int itf_widget_look_size(int a, int *w, int *h);
int itf_widget_look_value(int a, int *value);
SubImage *itf_widget_look_state_image(int a, int state);
int itf_widget_look_image(int a, int state, std::uint32_t **pixels, int *w, int *h);
int itf_widget_look_colour2(int a, int state); // key colour, -1 without a picture
int itf_widget_look_colour1(int a, int state); // thumb colour, -1 without a picture

// ---- Window states ------------------------------------------------------------------------------

struct ItfWindowState {
    std::int16_t x, y, w, h;
    std::int8_t code; // 0 none, else 1 + the state digit
};

void itf_window_states_clear();
// Lets the next apply take effect again, as at a fresh start.
void itf_window_states_reset_applied();
void itf_window_state_set(int n, int x, int y, int w, int h, int digit);
// Applies the saved states, the first time only; the description's load calls it after every load.
void itf_window_states_apply();
int itf_window_was_open(int n, int default_value);
void itf_window_states_collect();

// Interface windows (see itf_window.h): opening, drawing and closing described windows, item and
// widget-look questions, run-time edits and the saved window states.
#include "app/itf_window.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/controls.h"
#include "app/draw.h"
#include "app/prefs.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "core/msg.h"
#include "core/strings.h"
#include "platform/display.h"

// ---- Module state -------------------------------------------------------------------------------

static ItfWindowState itf_states[itf_table_size];
// Latch that makes itf_window_states_apply run once; itf_window_states_reset_applied releases it,
// so that the saved states can be laid over freshly described windows.
static bool itf_states_applied = false;

// The run-time edits stop one short of the array sizes, so the last slot of each array is never
// filled from here: 14 frames, 19 texts, 9 pictures.
constexpr int itf_counted_frames = itf_max_frames - 1;
constexpr int itf_counted_texts = itf_max_texts - 1;
constexpr int itf_counted_pictures = itf_max_pictures - 1;
constexpr int itf_default_side = 100;
constexpr std::int32_t itf_transparent_replacement = 0xDDDDDD;
// A restored window keeps its caption this far inside the screen, as the window table does.
constexpr int itf_screen_margin = 5;

// ---- Resolving ----------------------------------------------------------------------------------

int itf_resolve_position(int v, int size, int side) {
    // Negative positions are codes. -1 centres and -2 sits flush with the far edge, with each
    // further step one pixel inwards. For size 50 in side 200: -1 gives 75, -2 gives 150, -5 gives
    // 147. The size must already be resolved, or both results are off.
    if (v == -1)
        return (side - size) / 2;
    if (v < -1)
        return side - size + v + 2;
    return v;
}

// From -3 down the size is the window's side less a gap: -12 in side 200 gives 190. -1 and -2 come
// back unchanged, and complete_side relies on -1 surviving to mean "still to be found".
int itf_resolve_size(int v, int side) { return v < -2 ? side + v + 2 : v; }

// Described and currently open, else null. Functions that touch the live record come through here;
// those that just edit the description use itf_window_find, so they also work on a closed window.
static ItfWindow *open_window(int n) {
    ItfWindow *w = itf_window_find(n);
    return w && w->live ? w : nullptr;
}

// The window table's callbacks receive a record and no number, so the description is found by
// comparing live pointers. Closed windows hold null there, which is why a null record must be
// turned away first: it would match the first closed window.
static ItfWindow *window_of_record(const WindowRecord *record) {
    if (!record)
        return nullptr;
    for (ItfWindow *w = itf_window_first(); w; w = w->next)
        if (w->live == record)
            return w;
    return nullptr;
}

// ---- Sizing from pictures -----------------------------------------------------------------------

static void size_from_pictures(ItfWindow *w) {
    if (w->w > 0 && w->h > 0)
        return;
    // The far edges of the pictures, from their raw offsets: one at x 0 of width 120 and one at x
    // 100 of width 60 give 160. Pictures without a size are left out, and -1 remains when none
    // could be measured.
    int right = -1, bottom = -1;
    for (int i = 0; i < w->picture_count; ++i) {
        int pw = 0, ph = 0;
        if (!simage_get_size(w->pictures[i].picture, &pw, &ph))
            continue;
        right = std::max(right, w->pictures[i].x + pw);
        bottom = std::max(bottom, w->pictures[i].y + ph);
    }
    // A side that was given as positive is kept; the other is taken from the pictures on its own.
    // When no picture had a size the side becomes -1 here and then the default of 100 below.
    if (w->w <= 0)
        w->w = right;
    if (w->h <= 0)
        w->h = bottom;
    if (w->w < 0)
        w->w = itf_default_side;
    if (w->h < 0)
        w->h = itf_default_side;
}

// ---- Opening and closing ------------------------------------------------------------------------

static void move_to_head(ItfWindow *w) {
    // The reader's list is singly linked from its head; walk it to unlink w.
    ItfWindow *head = itf_window_first();
    if (head == w)
        return;
    for (ItfWindow *p = head; p; p = p->next)
        if (p->next == w) {
            // w is unlinked before its own next is overwritten; the other way round the rest of
            // the list would be lost. A window that is not in the list leaves it unchanged.
            p->next = w->next;
            w->next = head;
            itf_window_set_first(w);
            return;
        }
}

// Opens a described window that is not open yet; 0 for an unknown number, an open window or a
// failed win_open. The callbacks are stored in the description as well as handed to the window
// table, because itf_windows_close_all needs close_for_reload and reopen later.
int itf_window_open(int n, WinCallback draw, WinCallback close_for_reload, WinCallback close_box,
                    WinCallback grow, WinCallback zoom, WinMovedCallback moved, ItfReopenCallback reopen) {
    ItfWindow *w = itf_window_find(n);
    if (!w || w->live)
        return 0;
    // Must come before win_open, which is given the finished width and height.
    size_from_pictures(w);
    const char *title = w->title >= 0 ? msg_text(w->title) : nullptr;
    // The close, grow and zoom callbacks reach the window table only if the description allows
    // that action; otherwise null is passed, whatever the caller supplied. The moved flag goes
    // along so that a window the user placed reopens at that place.
    WindowRecord *record =
        win_open(n, w->x, w->y, w->w, w->h, w->type, title, w->modale, (w->flags & itf_flag_moved) != 0, draw,
                 w->closeable ? close_box : nullptr, w->resizeable ? grow : nullptr,
                 w->zoomable ? zoom : nullptr, moved);
    if (!record)
        return 0;
    // Set before the drawing below, since itf_window_draw ignores a window without a live record.
    w->live = record;
    // The replacement is written into the description, so itf_window_colour and
    // itf_window_clear_frame use it from now on too.
    if (w->background.transparent)
        w->background = tes_color(itf_transparent_replacement);
    record->background = w->background;
    w->draw = draw;
    w->close_for_reload = close_for_reload;
    w->close_box = close_box;
    w->grow = grow;
    w->zoom = zoom;
    w->moved = moved;
    w->reopen = reopen;
    move_to_head(w);
    // The window table paints a new window in its own default colour; fill it with the described
    // background so that the first composite already shows the window as described.
    itf_window_draw(w, 1);
    return 1;
}

int itf_window_close(int n) {
    ItfWindow *w = open_window(n);
    if (!w)
        return 0;
    WindowRecord *record = w->live;
    // Cleared before win_close, so anything that runs during the closing already finds the window
    // closed and cannot reach the dying record through its number.
    w->live = nullptr;
    win_close(record);
    return 1;
}

WindowRecord *itf_window_handle(int n) {
    ItfWindow *w = itf_window_find(n);
    return w ? w->live : nullptr;
}

int itf_window_set_callback(int n, WinKeyCallback key) {
    ItfWindow *w = open_window(n);
    if (!w)
        return 0;
    win_set_key_callback(w->live, key);
    return 1;
}

void itf_windows_close_all() {
    // Each reopen moves its window to the head of the list: walk a copy taken first, oldest first.
    std::vector<ItfWindow *> open;
    for (ItfWindow *w = itf_window_first(); w; w = w->next)
        if (w->live)
            open.push_back(w);
    // Going from oldest to newest restores the order: with C, B, A in the list, reopening A, then
    // B, then C puts C at the head again. The copy holds plain pointers into the window pool, so
    // the callbacks must not start a load.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        ItfWindow *w = *it;
        if (w->live && w->close_for_reload)
            w->close_for_reload(w->live);
        // Reopening depends on the first callback having really closed the window, which shows as
        // a null live pointer. A window without close_for_reload therefore stays open and is
        // passed over.
        if (!w->live && w->reopen)
            w->reopen(w->number);
    }
}

// ---- Drawing ------------------------------------------------------------------------------------

// A bevel: up by d then right by c in the first colour; from one pixel right of the start, right
// by c - 1 then up by d in the second.
static void draw_bevel(int x, int y, int c, int d, const tes_color &first, const tes_color &second) {
    gr_set_color(first);
    gr_move_to(x, y);
    gr_line_by(0, -d);
    gr_line_by(c, 0);
    gr_set_color(second);
    // Starting one pixel to the right leaves the bottom left corner in the first colour. Both
    // strokes end at the top right corner.
    gr_move_to(x + 1, y);
    gr_line_by(c - 1, 0);
    gr_line_by(0, -d);
}

static void draw_pictures(const ItfWindow *w) {
    for (int i = 0; i < w->picture_count; ++i) {
        const ItfPicture &p = w->pictures[i];
        int pw = 0, ph = 0;
        // The size is needed to resolve centred and far-edge positions, so a picture that cannot
        // be measured is not drawn.
        if (!simage_get_size(p.picture, &pw, &ph))
            continue;
        simage_draw(p.picture, itf_resolve_position(p.x, pw, w->w), itf_resolve_position(p.y, ph, w->h));
    }
}

static void draw_texts(const ItfWindow *w) {
    for (int i = 0; i < w->text_count; ++i) {
        const ItfText &t = w->texts[i];
        // The style pointer is null when the text was added with a style index that has no record;
        // such a text is counted but never shown.
        if (t.message < 0 || !t.style)
            continue;
        const char *text = msg_text(t.message);
        if (!text)
            continue;
        gr_set_color(t.style->colours[0]);
        gr_set_background(t.style->colours[1]);
        // Sizes first: the position codes on the next line are worked out from the resolved width
        // and height.
        int tw = itf_resolve_size(t.w, w->w), th = itf_resolve_size(t.h, w->h);
        gr_move_to(itf_resolve_position(t.x, tw, w->w), itf_resolve_position(t.y, th, w->h));
        gr_draw_text_in_box(text, t.style->font, tw, th, t.style->alignment, 0);
    }
}

// Draws the window's frames, or with only at 0 or above just those of that cadre. Frames whose
// cadre has no record are skipped.
static void draw_frames(const ItfWindow *w, int only = -1) {
    for (int i = 0; i < w->frame_count; ++i) {
        const ItfFrame &f = w->frames[i];
        if (only >= 0 && f.cadre != only)
            continue;
        const ItfCadre *cadre = itf_cadre_get(f.cadre);
        if (!cadre)
            continue;
        int fw = itf_resolve_size(f.w, w->w), fh = itf_resolve_size(f.h, w->h);
        int x = itf_resolve_position(f.x, fw, w->w), y = itf_resolve_position(f.y, fh, w->h);
        // Three nested one-pixel rings, outermost first, all outside the box. For a box at 10,10
        // of 20 by 10, ring 0 starts at 7,22 and reaches 32,7; ring 2 runs from 9,20 to 30,9. Top
        // and left take bevel colours 0, 1, 2 while bottom and right take 5, 4, 3.
        for (int k = 0; k < 3; ++k)
            draw_bevel(x - 3 + k, y + fh + 2 - k, fw + 5 - 2 * k, fh + 5 - 2 * k, cadre->bevel[k],
                       cadre->bevel[5 - k]);
    }
}

void itf_window_draw(ItfWindow *window, int with_background) {
    if (!window || !window->live)
        return;
    // The gr_ calls name no window, so the target has to be made current before any of them.
    win_set_current(window->live);
    if (with_background)
        gr_fill_port(window->background);
    // Pictures go first because later layers cover earlier ones: texts and frames must end up on
    // top.
    draw_pictures(window);
    draw_texts(window);
    draw_frames(window);
}

// Paints over what is there without filling the background, so pixels that no picture, text or
// frame covers stay as they were. A closed or unknown window arrives as null and is ignored.
void itf_window_redraw(int n) { itf_window_draw(open_window(n), 0); }

void itf_window_draw_callback(WindowRecord *record) {
    ItfWindow *w = window_of_record(record);
    if (!w)
        return;
    itf_window_draw(w, 1);
    // The background fill has just covered the controls, so they have to be drawn again after it.
    ctl_redraw_window_controls(record);
}

void itf_window_moved_callback(WindowRecord *record, int x, int y) {
    ItfWindow *w = window_of_record(record);
    if (!w)
        return;
    // The new place goes into the description, so the next opening and the saved states both use
    // it. The flag tells win_open that the position is the user's.
    w->x = x;
    w->y = y;
    w->flags |= itf_flag_moved;
}

void itf_window_draw_frame(int n, int cadre) {
    ItfWindow *w = open_window(n);
    // A negative cadre is refused because draw_frames would take it as a request for all frames.
    if (!w || cadre < 0)
        return;
    win_set_current(w->live);
    draw_frames(w, cadre);
}

// Paints the box of the first frame with that cadre in the background colour. The frame stays in
// the list and comes back with the next full draw; itf_window_remove_frame takes it out.
void itf_window_clear_frame(int n, int cadre) {
    ItfWindow *w = open_window(n);
    if (!w)
        return;
    for (int i = 0; i < w->frame_count; ++i) {
        const ItfFrame &f = w->frames[i];
        if (f.cadre != cadre)
            continue;
        int fw = itf_resolve_size(f.w, w->w), fh = itf_resolve_size(f.h, w->h);
        win_set_current(w->live);
        gr_set_color(w->background);
        gr_move_to(itf_resolve_position(f.x, fw, w->w), itf_resolve_position(f.y, fh, w->h));
        gr_draw_rect(fw, fh);
        return;
    }
}

// ---- Colour and geometry ------------------------------------------------------------------------

tes_color itf_window_colour(int n) {
    ItfWindow *w = itf_window_find(n);
    return w ? w->background : tes_color(-1);
}

// The current width and height of the description. Before the first opening they can still be zero
// or negative, since sizing from pictures happens on opening or resizing.
int itf_window_described_size(int n, int *w, int *h) {
    ItfWindow *win = itf_window_find(n);
    if (!win)
        return 0;
    if (w)
        *w = win->w;
    if (h)
        *h = win->h;
    return 1;
}

// Changes the description, not the window on screen. A side of 0 or less is measured from the
// pictures: 0 by 300 takes the width from them and keeps 300.
int itf_window_resize(int n, int w, int h) {
    ItfWindow *win = itf_window_find(n);
    if (!win)
        return 0;
    win->w = w;
    win->h = h;
    size_from_pictures(win);
    return 1;
}

// Reports the second pair, w0 and h0, which itf_window_resize and the sizing from pictures leave
// alone; itf_window_set_size_wh changes it.
int itf_window_size(int n, int *w0, int *h0) {
    ItfWindow *win = itf_window_find(n);
    if (!win)
        return 0;
    if (w0)
        *w0 = win->w0;
    if (h0)
        *h0 = win->h0;
    return 1;
}

int itf_window_set_size_wh(int n, int w0, int h0) {
    ItfWindow *win = itf_window_find(n);
    if (!win)
        return 0;
    win->w0 = w0;
    win->h0 = h0;
    return 1;
}

int itf_window_described_pos(int n, int *x, int *y) {
    ItfWindow *win = itf_window_find(n);
    if (!win)
        return 0;
    if (x)
        *x = win->x;
    if (y)
        *y = win->y;
    return 1;
}

// Sets the raw position, so the negative codes are allowed. Unlike the moved callback it does not
// set the moved flag, and an open window stays where it is.
int itf_window_set_pos(int n, int x, int y) {
    ItfWindow *win = itf_window_find(n);
    if (!win)
        return 0;
    win->x = x;
    win->y = y;
    return 1;
}

// ---- Run-time edits -----------------------------------------------------------------------------

int itf_window_add_frame(int n, int cadre, int x, int y, int w, int h) {
    ItfWindow *win = itf_window_find(n);
    // A full list refuses the frame instead of overwriting one. Nothing is painted here; the frame
    // appears with the next draw.
    if (!win || win->frame_count >= itf_counted_frames)
        return 0;
    win->frames[win->frame_count++] = ItfFrame{x, y, w, h, cadre};
    return 1;
}

int itf_window_remove_frame(int n, int cadre) {
    ItfWindow *win = itf_window_find(n);
    if (!win)
        return 0;
    for (int i = 0; i < win->frame_count; ++i)
        if (win->frames[i].cadre == cadre) {
            // Closes the gap and keeps the drawing order: removing index 1 of 4 moves entries 2
            // and 3 to 1 and 2. A forward copy is correct for this overlap because the target lies
            // before the source. Later frames of the same cadre remain.
            std::copy(win->frames + i + 1, win->frames + win->frame_count, win->frames + i);
            --win->frame_count;
            return 1;
        }
    return 0;
}

int itf_window_add_text(int n, int message, int x, int y, int w, int h, int style) {
    ItfWindow *win = itf_window_find(n);
    if (!win || win->text_count >= itf_counted_texts)
        return 0;
    win->texts[win->text_count++] = ItfText{message, x, y, w, h, itf_style_get(style)};
    return 1;
}

int itf_window_add_picture(int n, const char *name, int size_to_pictures) {
    ItfWindow *win = itf_window_find(n);
    if (!win || !name || win->picture_count >= itf_counted_pictures)
        return 0;
    SubImage *p = simage_find(name);
    // An unknown name is registered as a new picture, with the same string serving as its name and
    // its file.
    if (!p)
        p = simage_define_file(name, name, -1, -1, 0);
    win->pictures[win->picture_count++] = ItfPicture{0, 0, p};
    // Both sides are made negative first, since size_from_pictures leaves positive sides alone;
    // this discards a size given by the description. An open window keeps its present size.
    if (size_to_pictures) {
        win->w = -1;
        win->h = -1;
        size_from_pictures(win);
    }
    return 1;
}

int itf_window_has_flag(int n, std::int32_t bits) {
    ItfWindow *w = itf_window_find(n);
    // True when at least one of the bits is set, not necessarily all of them.
    return w && (w->flags & bits) != 0;
}

int itf_window_change_flag(int n, std::int32_t bits, int on) {
    ItfWindow *w = itf_window_find(n);
    if (!w)
        return 0;
    w->flags = on ? (w->flags | bits) : (w->flags & ~bits);
    return 1;
}

// ---- Widget looks -------------------------------------------------------------------------------

// Takes a look's negative sides from pictures A and B, once until the looks are reset.
static void measure_look(ItfWidgetLook *look) {
    if (look->measured)
        return;
    // With A at 100 by 12, B at 96 by 8 and C at 10 by 20 the result is 100 by 12.
    int width = -1, height = -1;
    for (SubImage *p : {look->picture_a, look->picture_b, look->picture_c}) {
        if (!p)
            continue;
        int pw = 0, ph = 0;
        // One picture that cannot be measured abandons the whole attempt with measured still
        // clear, so the next call tries again. Picture C has to pass this test too, although its
        // size is then ignored.
        if (!simage_get_size(p, &pw, &ph))
            return;
        if (p == look->picture_c)
            continue;
        if (pw > 0)
            width = std::max(width, pw);
        if (ph > 0)
            height = std::max(height, ph);
    }
    // A side the description gave is kept. Without A and B a missing side stays -1, and the look
    // still counts as measured.
    if (look->width < 0)
        look->width = width;
    if (look->height < 0)
        look->height = height;
    look->measured = 1;
}

// Success means the look exists; either side can still be -1, which complete_side passes on.
int itf_widget_look_size(int a, int *w, int *h) {
    ItfWidgetLook *look = itf_widget_get(a);
    if (!look)
        return 0;
    measure_look(look);
    if (w)
        *w = look->width;
    if (h)
        *h = look->height;
    return 1;
}

int itf_widget_look_value(int a, int *value) {
    ItfWidgetLook *look = itf_widget_get(a);
    if (!look)
        return 0;
    if (value)
        *value = look->value;
    return 1;
}

SubImage *itf_widget_look_state_image(int a, int state) {
    ItfWidgetLook *look = itf_widget_get(a);
    if (!look)
        return nullptr;
    measure_look(look);
    // The state numbers do not follow the letters: 1 is B, 2 is A, 3 is C.
    switch (state) {
    case 1:
        return look->picture_b;
    case 2:
        return look->picture_a;
    case 3:
        return look->picture_c;
    default:
        return nullptr;
    }
}

int itf_widget_look_image(int a, int state, std::uint32_t **pixels, int *w, int *h) {
    SubImage *p = itf_widget_look_state_image(a, state);
    // The outputs are written even on failure: without a picture the caller gets null pixels and
    // -1 for both sides.
    int pw = -1, ph = -1;
    std::uint32_t *px = p ? simage_get_pixels(p, &pw, &ph) : nullptr;
    if (pixels)
        *pixels = px;
    if (w)
        *w = pw;
    if (h)
        *h = ph;
    return p && pw > 0 ? 1 : 0;
}

int itf_widget_look_colour2(int a, int state) {
    SubImage *p = itf_widget_look_state_image(a, state);
    return p ? p->key_colour : -1;
}

int itf_widget_look_colour1(int a, int state) {
    SubImage *p = itf_widget_look_state_image(a, state);
    return p ? p->thumb_colour : -1;
}

// ---- Items --------------------------------------------------------------------------------------

static ItfItem *item_of(int n, int id, ItfWindow **window = nullptr) {
    ItfWindow *w = itf_window_find(n);
    if (window)
        *window = w;
    return w ? itf_item_find(w, id) : nullptr;
}

// A null name and an unknown name both become -1, the items' mark for "none".
static std::int16_t look_up(int (*find)(const char *), const char *name) {
    return static_cast<std::int16_t>(name ? find(name) : -1);
}

int itf_item_define(int n, int id, const char *look, int x, int y, int w, int h, int message,
                    const char *style, const char *cadre, const char *name) {
    ItfWindow *win = itf_window_find(n);
    if (!win)
        return 0;
    // An id that already exists is redefined in place, with every field overwritten, so the window
    // does not get a second item of that id.
    ItfItem *item = itf_item_find(win, id);
    if (!item)
        item = itf_item_new(win);
    item->id = static_cast<std::int16_t>(id);
    item->widget = look_up(itf_widget_find, look);
    // Both sets start equal. Later changes here touch only the first set, so x0, y0, w0 and h0
    // keep the defined values. Everything is narrowed to 16 bits and must fit -32768 to 32767.
    item->x = item->x0 = static_cast<std::int16_t>(x);
    item->y = item->y0 = static_cast<std::int16_t>(y);
    item->w = item->w0 = static_cast<std::int16_t>(w);
    item->h = item->h0 = static_cast<std::int16_t>(h);
    item->message = static_cast<std::int16_t>(message);
    item->style = look_up(itf_style_find, style);
    item->cadre = look_up(itf_cadre_find, cadre);
    str_copy_bounded(item->name, name ? name : "", sizeof item->name);
    return 1;
}

int itf_item_widget_look(int n, int id, int *look) {
    ItfItem *item = item_of(n, id);
    if (!item)
        return 0;
    if (look)
        *look = item->widget;
    return 1;
}

// Completes one side of an item: -1 from the look (kept in the item) or from the window (not kept).
static int complete_side(ItfItem *item, std::int16_t &side, int window_side, bool is_width) {
    int v = itf_resolve_size(side, window_side);
    if (v != -1)
        return v;
    int lw = 0, lh = 0;
    if (item->widget >= 0 && itf_widget_look_size(item->widget, &lw, &lh)) {
        // side refers to the item's own field, so the look's size is stored and later calls return
        // it without asking the look again.
        side = static_cast<std::int16_t>(is_width ? lw : lh);
        return side;
    }
    // Without a look the item fills the window. That value is not stored, so the item follows a
    // later change of the window's size.
    return item->widget >= 0 ? -1 : window_side;
}

int itf_item_size(int n, int id, int *w, int *h) {
    ItfWindow *win = nullptr;
    ItfItem *item = item_of(n, id, &win);
    if (!item)
        return 0;
    int iw = complete_side(item, item->w, win->w, true);
    int ih = complete_side(item, item->h, win->h, false);
    if (w)
        *w = iw;
    if (h)
        *h = ih;
    return 1;
}

int itf_item_position(int n, int id, int *x, int *y) {
    ItfWindow *win = nullptr;
    ItfItem *item = item_of(n, id, &win);
    if (!item)
        return 0;
    int iw = 0, ih = 0;
    // The size has to be known before the position can be resolved: in a window 200 wide, an item
    // 60 wide with x at -1 lands at 70 and with x at -2 at 140. This call may also store the
    // look's size in the item.
    itf_item_size(n, id, &iw, &ih);
    if (x)
        *x = itf_resolve_position(item->x, iw, win->w);
    if (y)
        *y = itf_resolve_position(item->y, ih, win->h);
    return 1;
}

int itf_item_set_position(int n, int id, int x, int y) {
    ItfItem *item = item_of(n, id);
    if (!item)
        return 0;
    item->x = static_cast<std::int16_t>(x);
    item->y = static_cast<std::int16_t>(y);
    return 1;
}

int itf_item_colours(int n, int id, tes_color *c1, tes_color *c2, tes_color *c3, tes_color *c4, tes_color *c5,
                     tes_color *c6) {
    ItfItem *item = item_of(n, id);
    // An item without a style carries -1, for which itf_style_get returns null; the call then
    // returns 0 and leaves the outputs untouched.
    const ItfStyle *style = item ? itf_style_get(item->style) : nullptr;
    if (!style)
        return 0;
    tes_color *out[6] = {c1, c2, c3, c4, c5, c6};
    for (int i = 0; i < 6; ++i)
        if (out[i])
            *out[i] = style->colours[i];
    return 1;
}

// A result of 1 means the style was found; the font itself may still be null, which
// itf_item_font_size checks separately.
int itf_item_font(int n, int id, FontEntry **font) {
    ItfItem *item = item_of(n, id);
    const ItfStyle *style = item ? itf_style_get(item->style) : nullptr;
    if (!style || !font)
        return 0;
    *font = style->font;
    return 1;
}

int itf_item_font_size(int n, int id) {
    FontEntry *font = nullptr;
    if (!itf_item_font(n, id, &font) || !font)
        return 0;
    return font->line_height;
}

int itf_item_alignment(int n, int id, int *alignment) {
    ItfItem *item = item_of(n, id);
    const ItfStyle *style = item ? itf_style_get(item->style) : nullptr;
    if (!style)
        return 0;
    if (alignment)
        *alignment = style->alignment;
    return 1;
}

int itf_item_frame_colour(int n, int id, tes_color *colour) {
    ItfItem *item = item_of(n, id);
    const ItfCadre *cadre = item ? itf_cadre_get(item->cadre) : nullptr;
    if (!cadre)
        return 0;
    if (colour)
        *colour = cadre->frame;
    return 1;
}

// Returns 1 even when the item has no cadre, in which case -1 is stored; the caller has to test
// the value. itf_item_style behaves the same way.
int itf_item_cadre(int n, int id, int *cadre) {
    ItfItem *item = item_of(n, id);
    if (!item || !cadre)
        return 0;
    *cadre = item->cadre;
    return 1;
}

int itf_item_style(int n, int id, int *style) {
    ItfItem *item = item_of(n, id);
    if (!item || !style)
        return 0;
    *style = item->style;
    return 1;
}

int itf_item_value(int n, int id, int *message) {
    ItfItem *item = item_of(n, id);
    if (!item || !message)
        return 0;
    *message = item->message;
    // Unlike the cadre and style questions, a negative message gives 0 here, though it has already
    // been stored in the output.
    return item->message >= 0;
}

int itf_item_set_value(int n, int id, int message) {
    ItfItem *item = item_of(n, id);
    if (!item)
        return 0;
    item->message = static_cast<std::int16_t>(message);
    return 1;
}

// ---- Window states ------------------------------------------------------------------------------

void itf_window_states_clear() { std::memset(itf_states, 0, sizeof itf_states); }

void itf_window_states_reset_applied() { itf_states_applied = false; }

void itf_window_state_set(int n, int x, int y, int w, int h, int digit) {
    if (n < 0 || n >= itf_table_size)
        return;
    // The code is the saved digit plus one, so a zeroed entry means nothing was saved: 1 closed, 2
    // open, 3 closed and moved, 4 open and moved.
    itf_states[n] = ItfWindowState{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                   static_cast<std::int16_t>(w), static_cast<std::int16_t>(h),
                                   static_cast<std::int8_t>(digit + 1)};
}

// Keeps a restored caption reachable: the saved place may come from a larger screen.
static int clamp_axis(int v, int screen_side) {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. On a side of 1024, 1300 becomes 1019 and -40 becomes 5; on a side of 8 both
    // bounds are 5.
    return std::clamp(v, itf_screen_margin, std::max(itf_screen_margin, screen_side - itf_screen_margin));
}

void itf_window_states_apply() {
    if (itf_states_applied)
        return;
    itf_states_applied = true;
    PlatScreen screen = plat_screen();
    for (ItfWindow *w = itf_window_first(); w; w = w->next) {
        if (w->number < 0 || w->number >= itf_table_size)
            continue;
        ItfWindowState &s = itf_states[w->number];
        if (s.code <= 0)
            continue;
        w->x = s.x;
        w->y = s.y;
        if (s.code > 2) {
            // A moved window opens where it is, without the window table's clamping: clamp here.
            w->x = clamp_axis(s.x, screen.width);
            w->y = clamp_axis(s.y, screen.height);
            w->flags |= itf_flag_moved;
            // The moved part now lives in the window's flags. 4 becomes 2 and 3 becomes 1, so
            // itf_window_was_open still gives the same answer.
            s.code = static_cast<std::int8_t>(s.code - 2);
        }
        // The saved size is used for resizeable windows alone; the others keep the size from the
        // description.
        if (w->resizeable && s.w > 0 && s.h > 0) {
            w->w = s.w;
            w->h = s.h;
        }
    }
}

int itf_window_was_open(int n, int default_value) {
    // Code 0 means no saved state, so the caller's default decides; a saved closed window returns
    // 0 whatever the default is.
    if (n < 0 || n >= itf_table_size || itf_states[n].code == 0)
        return default_value;
    return itf_states[n].code == 2 || itf_states[n].code == 4;
}

void itf_window_states_collect() {
    for (ItfWindow *w = itf_window_first(); w; w = w->next) {
        // 2 for moved plus 1 for open, so an open, moved window is recorded as '3'. Passed to
        // itf_window_state_set as the digit 3, it is stored as code 4. Closed windows are recorded
        // too.
        int state = 2 * ((w->flags & itf_flag_moved) != 0) + (w->live != nullptr);
        prefs_record_window_state(
            w->number, PrefsWindowState{w->number, w->x, w->y, w->w, w->h, static_cast<char>('0' + state)});
    }
}

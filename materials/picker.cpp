// The colour picker (see picker.h). State: `picker` below, the one PickerState: the kind, the
// custom selector and its stack, the window and its located area, the controls, the picture
// pixels of kinds 3 and 4, the track buffers the gradients are drawn into, and the flags.
#include "materials/picker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/winproc.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/strings.h"
#include "materials/custom_picker.h"
#include "materials/palette.h"

namespace {

// Items of the picker's window.
constexpr int item_area = 9000;
constexpr int item_fields = 9001; // the number fields' control; its texts are 9002 to 9004
constexpr int item_labels = 9005; // the labels' control; its texts are 9006 to 9008
constexpr int item_kind_button = 9009;
constexpr int item_kind_list = 1000;

// relabel reads text 146 + 3 * number_mode + i, so the three blocks must stay consecutive and in
// number-mode order: mode 1, field 2 takes text 151.
constexpr int first_label_text = 146;   // block 0: RGB 146-148, HSV 149-151, CMY 152-154
constexpr int kind_names_block = 7;     // the names of the five kinds, in kind order
constexpr int refusal_tenths = 30;      // the delayed beep after a refused number
constexpr double achromatic_hls = 0.08; // below this saturation the picture slider drives lightness
constexpr double inv255 = 0.00392156862745098;
constexpr int palette_pitch = 10; // palette cells of 9 x 9 pixels, one pixel apart

constexpr const char *slider_looks[3] = {"picker_sliderR", "picker_sliderG", "picker_sliderB"};
constexpr const char *value_slider_look = "picker_hls_slider";
constexpr const char *disc_look = "hls_picker";
constexpr const char *picture_slider_look = "picker_picture_slider";
constexpr const char *picture_look = "picker_picture";
constexpr const char *palette_look = "palette_picker";
constexpr std::int32_t thumb_body = 0xC0C0C0; // the shipped thumbs' body, replaced per slider
constexpr std::int32_t thumb_colours[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0x00FFFF, 0xFF00FF, 0xFFFF00}};

// A slider's own copy of its look's track, into which its gradient is drawn.
struct Track {
    // The slider control is handed the address of these pixels and later gradients are written
    // straight into them, so the vector must keep its size and place while the control lives.
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0, margin = 0;
};

// Controls are made by picker_open and destroyed by picker_close, while the kind, the selector
// stack, the number mode, the callback and the last colour outlive a close.
struct PickerState {
    int kind = picker_kind_picture;
    int custom = 0;
    int stack[picker_stack_size] = {};
    int depth = 0;
    int number_mode = 0;
    int window = -1;
    bool area_known = false;
    PickerRect area{};
    bool open = false;
    PickerCallback callback = nullptr;
    ColourRGB255 last{0, 0, 0};
    // selection says that last is the picker's answer and the controls need not be read; updating
    // marks that picker_set_colour is moving the controls; typing keeps refresh_fields from
    // overwriting the number being typed.
    bool selection = false, updating = false, typing = false;
    int refusal_timer = -1;
    Control *main = nullptr;  // first slider, disc, picture, palette or custom picker
    Control *sliders[3] = {}; // kinds 0 and 2; [1] is the value or picture slider of kinds 1 and 3
    Control *fields = nullptr, *labels = nullptr, *kind_button = nullptr;
    Track tracks[3];
    // Kinds 3 and 4: the picture's pixels (kept by the picker), its width, margin and inner size.
    std::vector<std::uint32_t> picture;
    int picture_w = 0, picture_h = 0, margin = 0, inner_w = 0, inner_h = 0;
    // The start value -2 lies outside the disc's range of -1 to 1, so the first question misses
    // the cache and is worked out.
    double cache_x = -2, cache_y = -2, cache_hue = 0, cache_sat = 0; // the disc's last answer
    double hls[3] = {0, 0, 0}; // kind 3: hue, lightness, saturation of the colour shown last
    bool drives_lightness = false;
};

PickerState picker;

// ---- Small helpers ---------------------------------------------------------------------------------

std::int32_t pack(const ColourRGB255 &c) { return (c.red << 16) | (c.green << 8) | c.blue; }
ColourRGB255 unpack(std::int32_t v) { return {(v >> 16) & 255, (v >> 8) & 255, v & 255}; }
bool same(const ColourRGB255 &a, const ColourRGB255 &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
// The pixel writers store blue first: the bytes 10, 20, 30 hex become 0x302010.
std::uint32_t from_bgr(const unsigned char *p) { return ((std::uint32_t)p[2] << 16) | (p[1] << 8) | p[0]; }

// Returns the look's number, or -1 when it is absent or has no usable size. The result of the
// margin query is not checked, so callers set margin to 0 beforehand.
int look_of(const char *name, int *w, int *h, int *margin) {
    int a = itf_widget_find(name);
    if (a < 0 || !itf_widget_look_size(a, w, h) || *w <= 0 || *h <= 0)
        return -1;
    itf_widget_look_value(a, margin);
    return a;
}

// The look's picture (its second image, else its first) copied into out.
bool look_picture(int look, std::vector<std::uint32_t> &out, int *w, int *h) {
    std::uint32_t *pixels = nullptr;
    if (!itf_widget_look_image(look, 1, &pixels, w, h) || !pixels)
        if (!itf_widget_look_image(look, 2, &pixels, w, h) || !pixels)
            return false;
    out.assign(pixels, pixels + (std::size_t)*w * *h);
    return true;
}

std::uint32_t window_background() { return itf_window_colour(picker.window).tes_color_to_int() & 0xFFFFFF; }

// ---- Layout ----------------------------------------------------------------------------------------

void place_pair(const PickerRect &a, int mw, int mh, int sw, int sh, int between, PickerRect out[3]) {
    if (sw > sh) { // the slider above the main control
        int top = a.y + (a.h - (sh + between + mh)) / 2;
        out[1] = {a.x + (a.w - sw) / 2, top, sw, sh};
        out[0] = {a.x + (a.w - mw) / 2, top + sh + between, mw, mh};
    } else { // the main control left, the slider right
        // Both controls are centred as one group. In an area of 100 x 200 at the origin, with an
        // 80 x 80 main control, a 10 x 80 slider and 5 between, left is (100 - 95) / 2 = 2, so the
        // main control lies at (2, 60) and the slider at (87, 60).
        int left = a.x + (a.w - (mw + between + sw)) / 2;
        out[0] = {left, a.y + (a.h - mh) / 2, mw, mh};
        out[1] = {left + mw + between, a.y + (a.h - sh) / 2, sw, sh};
    }
}

} // namespace

void picker_layout(int kind, const PickerRect &a, int mw, int mh, int sw, int sh, PickerRect out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = {0, 0, 0, 0};
    switch (kind) {
    case picker_kind_rgb:
    case picker_kind_cmy:
        if (mw > mh) {
            // Four equal gaps surround the three sliders: a height of 100 and sliders of 20 give a
            // gap of 10 and tops at 10, 40 and 70. What the integer division drops ends up below
            // the last one.
            int gap = (a.h - 3 * mh) / 4;
            for (int i = 0; i < 3; ++i)
                out[i] = {a.x + (a.w - mw) / 2, a.y + gap + i * (mh + gap), mw, mh};
        } else {
            int gap = (a.w - 3 * mw) / 4;
            for (int i = 0; i < 3; ++i)
                out[i] = {a.x + gap + i * (mw + gap), a.y + (a.h - mh) / 2, mw, mh};
        }
        break;
    case picker_kind_disc:
        place_pair(a, mw, mh, sw, sh, 5, out);
        break;
    case picker_kind_picture:
        place_pair(a, mw, mh, sw, sh, 1, out);
        break;
    case picker_kind_palette:
        out[0] = {a.x + (a.w - mw) / 2, a.y + (a.h - mh) / 2, mw, mh};
        break;
    default:
        break;
    }
}

// Turns a place on the disc into a hue in degrees and a saturation from 0 to 1. Hue runs against
// the sign of y: (1, -1) gives 45 and (1, 1) gives 315. The last place is cached, and either
// output may be null.
void picker_disc_hue(double x, double y, double *hue, double *saturation) {
    if (x != picker.cache_x || y != picker.cache_y) {
        double h;
        if (y == 0)
            h = x < 0 ? 180 : 0;
        else if (x == 0)
            h = y < 0 ? 90 : 270;
        else {
            double a = std::atan2(y, x) * 57.295779515;
            h = a < 0 ? -a : 360 - a;
        }
        picker.cache_x = x, picker.cache_y = y;
        picker.cache_hue = h;
        // The corners of the square range lie further out than the rim: (1, 1) has length 1.41 and
        // is cut to full saturation.
        picker.cache_sat = std::min(1.0, std::sqrt(x * x + y * y));
    }
    if (hue)
        *hue = picker.cache_hue;
    if (saturation)
        *saturation = picker.cache_sat;
}

namespace {

// ---- Gradients ----------------------------------------------------------------------------------

using Model = ColourPixelWriter;

// Fills the track with the blend from start to end (in the model's three values) along its length
// inside the margin, over the middle half of its thickness; a vertical track holds the end
// colour on its first row.
void fill_blend(Control *c, Track &t, Model model, const double start[3], const double end[3]) {
    if (!c)
        return;
    bool vertical = c->kind == CTL_VERTICAL_SLIDER;
    int m = t.margin;
    int length = (vertical ? t.h : t.w) - 2 * m;
    int thick = vertical ? t.w : t.h;
    if (t.pixels.empty() || length < 1)
        return ctl_redraw(c);
    double step[3], v[3];
    for (int k = 0; k < 3; ++k) {
        // length - 1 steps join length pixels: from 0 to 255 over 101 pixels each step is 2.55. A
        // single pixel gets step 0, which avoids a division by zero, and then takes the end colour
        // below.
        step[k] = length > 1 ? (end[k] - start[k]) / (length - 1) : 0;
        v[k] = start[k];
    }
    for (int i = 0; i < length; ++i) {
        if (i == length - 1) // the last step lands on the end colour, not a rounding short of it
            for (int k = 0; k < 3; ++k)
                v[k] = end[k];
        unsigned char bgr[3];
        model(v[0], v[1], v[2], bgr);
        std::uint32_t px = from_bgr(bgr);
        for (int j = thick / 4; j < thick / 4 + thick / 2; ++j) {
            // Vertical tracks fill upwards: pixel 0 goes to the lowest row inside the margin, so
            // the start colour is at the bottom.
            if (vertical)
                t.pixels[(std::size_t)(t.h - 1 - m - i) * t.w + j] = px;
            else
                t.pixels[(std::size_t)j * t.w + m + i] = px;
        }
        for (int k = 0; k < 3; ++k)
            v[k] += step[k];
    }
    ctl_redraw(c);
}

// The gradients of kinds 0 to 2 for the last colour; the value slider's hue and saturation are
// kept when the value slider itself moved.
void refresh_gradients(const Control *moved) {
    const ColourRGB255 &c = picker.last;
    if (picker.kind == picker_kind_rgb) {
        double rgb[3] = {(double)c.red, (double)c.green, (double)c.blue};
        for (int i = 0; i < 3; ++i) {
            double a[3] = {rgb[0], rgb[1], rgb[2]}, b[3] = {rgb[0], rgb[1], rgb[2]};
            // Each slider shows what moving it alone would do: for the colour (100, 50, 0) the
            // green track runs from (100, 0, 0) to (100, 255, 0).
            a[i] = 0, b[i] = 255;
            fill_blend(picker.sliders[i], picker.tracks[i], colour_rgb_to_pixel, a, b);
        }
    } else if (picker.kind == picker_kind_cmy) {
        double cmy[3];
        colour_rgb255_to_cmy(&c, &cmy[0], &cmy[1], &cmy[2]);
        for (int i = 0; i < 3; ++i) {
            double a[3] = {cmy[0], cmy[1], cmy[2]}, b[3] = {cmy[0], cmy[1], cmy[2]};
            a[i] = 0, b[i] = 1;
            fill_blend(picker.sliders[i], picker.tracks[i], colour_cmy_to_pixel, a, b);
        }
    } else if (picker.kind == picker_kind_disc && moved != picker.sliders[1]) {
        // When the value slider itself moved, hue and saturation are unchanged; working them out
        // again from a dark colour rounded to whole numbers would make the track drift. Callers
        // pass null to have the track drawn anew.
        double h, s, v;
        colour_rgb255_to_hsv(&c, &h, &s, &v);
        double a[3] = {h, s, 0}, b[3] = {h, s, 1};
        fill_blend(picker.sliders[1], picker.tracks[1], colour_hsv_to_pixel, a, b);
    }
}

// Kind 3: the slider's track for the stored HLS with the driven component running along it.
void refresh_picture_slider() {
    Control *c = picker.sliders[1];
    Track &t = picker.tracks[1];
    if (!c)
        return;
    int m = t.margin, w = t.w - 2 * m, h = t.h - 2 * m;
    if (t.pixels.empty() || w < 1 || h < 1)
        return ctl_redraw(c);
    auto pixel = [](double driven) {
        double hls[3] = {picker.hls[0], picker.hls[1], picker.hls[2]};
        hls[picker.drives_lightness ? 1 : 2] = driven;
        unsigned char bgr[3];
        colour_hls_to_pixel(hls[0], hls[1], hls[2], bgr);
        return from_bgr(bgr);
    };
    for (int i = 0; i < (h < w ? w : h); ++i) {
        // Here a step is 1 / length, not 1 / (length - 1): a horizontal track of 50 pixels runs
        // from 0 to 0.98, a vertical one from 1 at the top down to 0.02.
        std::uint32_t px = pixel(h < w ? (double)i / w : (double)(h - i) / h);
        if (h < w)
            for (int j = 0; j < h; ++j)
                t.pixels[(std::size_t)(m + j) * t.w + m + i] = px;
        else
            for (int j = 0; j < w; ++j)
                t.pixels[(std::size_t)(m + i) * t.w + m + j] = px;
    }
    ctl_redraw(c);
}

// ---- Number fields ------------------------------------------------------------------------------

void set_field(int i, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    ctl_set_item_text(picker.fields, i, text, CTL_NEVER);
}

void refresh_fields() {
    // While the user types, the fields are left alone; rewriting them would replace a half-typed
    // number by its rounded value.
    if (!picker.fields || picker.typing)
        return;
    const ColourRGB255 &c = picker.last;
    int v[3];
    if (picker.number_mode == 1) {
        double h, s, val;
        colour_rgb255_to_hsv(&c, &h, &s, &val);
        v[0] = (int)std::trunc(h), v[1] = (int)std::trunc(s * 100 + 0.5),
        v[2] = (int)std::trunc(val * 100 + 0.5);
    } else if (picker.number_mode == 2) {
        double cmy[3];
        colour_rgb255_to_cmy(&c, &cmy[0], &cmy[1], &cmy[2]);
        for (int i = 0; i < 3; ++i)
            v[i] = (int)std::trunc(cmy[i] * 100 + 0.5);
    } else {
        const int rgb[3] = {c.red, c.green, c.blue};
        // RGB percentages are cut, not rounded, to match typed_colour: typing 50 gives 128, and
        // 128 * 100 / 255 = 50.2 shows as 50 again.
        for (int i = 0; i < 3; ++i)
            v[i] = (int)std::trunc(rgb[i] * 100 * inv255);
    }
    for (int i = 0; i < 3; ++i)
        set_field(i, v[i]);
}

void relabel() {
    if (!picker.labels)
        return;
    for (int i = 0; i < 3; ++i)
        ctl_set_item_text(picker.labels, i, msg_text(first_label_text + 3 * picker.number_mode + i),
                          CTL_NEVER);
}

void refusal_expired() {
    picker.refusal_timer = -1; // the one-shot slot is already free
    ui_beep();
    refresh_fields();
}

void refuse_entry() {
    // Only one refusal waits at a time: a further wrong entry starts the delay again, so a row of
    // wrong keystrokes ends in one beep.
    timer_stop(picker.refusal_timer);
    picker.refusal_timer = timer_start(callback_plain(refusal_expired), refusal_tenths, 1);
}

// The colour with field i set to n in the current number mode; false when n is out of range.
bool typed_colour(int i, int n, ColourRGB255 *out) {
    ColourRGB255 c = picker.last;
    // Only the hue field counts in degrees; the other fields are percentages in every number mode.
    int top = picker.number_mode == 1 && i == 0 ? 360 : 100;
    if (n < 0 || n > top)
        return false;
    if (picker.number_mode == 0) {
        // Adding 0.99 before the cut takes 50 to 128.49 and so to 128, while 100 gives 255.99 and
        // stays within 255.
        int v = (int)std::trunc(n * 2.55 + 0.99);
        (i == 0 ? c.red : i == 1 ? c.green : c.blue) = v;
    } else if (picker.number_mode == 1) {
        double hsv[3];
        colour_rgb255_to_hsv(&c, &hsv[0], &hsv[1], &hsv[2]);
        hsv[i] = i == 0 ? n : n * 0.01;
        colour_hsv_to_rgb255(hsv[0], hsv[1], hsv[2], &c);
    } else {
        double cmy[3];
        colour_rgb255_to_cmy(&c, &cmy[0], &cmy[1], &cmy[2]);
        cmy[i] = n * 0.01;
        colour_cmy_to_rgb255(cmy[0], cmy[1], cmy[2], &c);
    }
    *out = c;
    return true;
}

// A pending beep is cancelled first, since this text replaces the refused one. A good number goes
// through picker_set_colour, which moves the controls; text that is no number or out of range
// leaves the last colour untouched and starts the delay.
void on_field_typed(Control *c, int i) {
    if (!picker.open || c != picker.fields || i < 0 || i > 2)
        return;
    timer_stop(picker.refusal_timer);
    picker.refusal_timer = -1;
    // Must be set before picker_set_colour, which ends in refresh_fields, and cleared on the way
    // out.
    picker.typing = true;
    ControlItem *item = ctl_item_by_index(c, i);
    char text[CTL_ITEM_TEXT_SIZE];
    str_copy_bounded(text, item ? item->text : "", sizeof text);
    int n = 0;
    ColourRGB255 colour;
    if (str_to_int(text, &n) && typed_colour(i, n, &colour)) {
        // A number that gives the same colour again stops here, so retyping it does not ask for
        // another delivery.
        if (!same(colour, picker.last))
            picker_set_colour(colour, CTL_ALWAYS);
    } else {
        refuse_entry();
    }
    picker.typing = false;
}

// Ctrl-click on a field: its component of the RGB colour between 0 and 255.
void on_field_press(Control *c) {
    if (!key_control_down() || c != picker.fields)
        return;
    int mx = 0, my = 0;
    ctl_mouse_position(&mx, &my);
    for (int i = 0; i < 3; ++i) {
        ControlItem *item = ctl_item_by_index(c, i);
        if (!item || mx < c->x + item->x || mx >= c->x + item->x + item->w)
            continue;
        ColourRGB255 colour = picker.last;
        std::int32_t &v = i == 0 ? colour.red : i == 1 ? colour.green : colour.blue;
        // A component at 0 goes to 255 and any other value goes to 0: 128 becomes 0, and the next
        // click makes it 255. This works on red, green and blue even when the fields show HSV or
        // CMY.
        v = v == 0 ? 255 : 0;
        mouse_button_state_clear();
        picker_set_colour(colour, CTL_ALWAYS);
        return;
    }
}

// ---- Picking ------------------------------------------------------------------------------------

void deliver(const ColourRGB255 &c) {
    if (picker.callback)
        picker.callback(c);
}

// The colour the controls show now, read as a fresh choice; false when it is the last colour
// chosen (and a selection exists), so nothing is to be delivered. It becomes the last colour.
bool read_new_colour(ColourRGB255 *c) {
    // picker_get_colour answers with last while selection is set, so the flag is cleared first to
    // make it read the controls. During picker_set_colour the flag stays, and the colour being
    // shown is read back instead.
    bool had_selection = picker.selection;
    if (!picker.updating)
        picker.selection = false;
    *c = picker_get_colour();
    picker.selection = true;
    // The first pick after picker_open or picker_clear_selection counts as new even when it equals
    // last, because no selection existed.
    if (!picker.updating && had_selection && same(*c, picker.last))
        return false;
    picker.last = *c;
    return true;
}

// The common road of a moved slider, disc or picture: read, compare with the last colour, then
// refresh and deliver.
void on_pick(Control *moved) {
    ColourRGB255 c;
    // open turns true only after building, so a change reported while the controls are being set
    // up is dropped here.
    if (!picker.open || !read_new_colour(&c))
        return;
    refresh_gradients(moved);
    deliver(c);
    refresh_fields();
}

void tint_disc(double value) {
    // The tint is half the value as a grey: value 1 gives 127, or 0x7F7F7F, and value 0.5 gives
    // 127 / 2 = 63.
    int level = (int)std::trunc(value * 255) / 2;
    ctl_set_image_tint(picker.main, (level << 16) | (level << 8) | level, CTL_IMAGE_TRACK);
}

void on_value_slider(Control *slider) {
    ColourRGB255 c;
    if (!picker.open || !read_new_colour(&c))
        return;
    double v = ctl_get_value(slider);
    // At value 0 the colour is black and has no hue or saturation left, so the marker goes to the
    // centre to agree with it. The track is redrawn for black too; other values leave it as it is.
    if (v == 0) {
        ctl_set_values(picker.main, 0, 0, CTL_WHEN_CHANGED, CTL_NEVER);
        refresh_gradients(nullptr);
    }
    tint_disc(v);
    deliver(c);
    refresh_fields();
}

void on_picture_slider(Control *slider) {
    if (!picker.open)
        return;
    // Starts from the stored HLS and not from the pixel under the marker. After picker_set_colour
    // that pixel is only the nearest match, so reading it could shift the hue as soon as the
    // slider moved. The track needs no repainting, since the two fixed components have not
    // changed.
    double hls[3] = {picker.hls[0], picker.hls[1], picker.hls[2]};
    hls[picker.drives_lightness ? 1 : 2] = ctl_get_value(slider);
    ColourRGB255 c;
    colour_hls_to_rgb255(hls[0], hls[1], hls[2], &c);
    bool had_selection = picker.selection;
    picker.selection = true;
    if (!picker.updating && had_selection && same(c, picker.last))
        return;
    picker.last = c;
    deliver(c);
    refresh_fields();
}

// ---- The palette -------------------------------------------------------------------------------

void draw_palette() {
    for (int r = 0; r < palette_rows(); ++r)
        for (int col = 0; col < palette_columns(); ++col) {
            std::uint32_t colour = (std::uint32_t)palette_cell(r, col);
            // Each cell paints 9 of its 10 pixels and leaves the picture's own line between cells:
            // with margin 2, column 2 covers x 22 to 30. The loops also stop at the picture's
            // edge.
            int x0 = picker.margin + palette_pitch * col, y0 = picker.margin + palette_pitch * r;
            for (int y = y0; y < y0 + palette_pitch - 1 && y < picker.picture_h; ++y)
                for (int x = x0; x < x0 + palette_pitch - 1 && x < picker.picture_w; ++x)
                    picker.picture[(std::size_t)y * picker.picture_w + x] = colour;
        }
    ctl_redraw(picker.main);
}

// y grows upwards but rows count from the top. With an inner height of 59, y 55 gives (59 - 55) /
// 10 = row 0 and y 5 gives row 5; the clamp catches positions at the edge.
int palette_row_of(int y) { return clampi((picker.inner_h - y) / palette_pitch, 0, palette_rows() - 1); }
int palette_column_of(int x) { return clampi(x / palette_pitch, 0, palette_columns() - 1); }

void on_palette(Control *c) {
    if (!picker.open || picker.updating)
        return;
    int x = (int)ctl_get_x(c), y = (int)ctl_get_y(c);
    // The marker jumps to the middle of the cell: x 37, y 52 becomes 34, 55. It moves before
    // on_pick runs, because the colour is then read from the control's new place.
    int sx = palette_pitch * (x / palette_pitch) + 4, sy = palette_pitch * (y / palette_pitch) + 5;
    ctl_show_thumb(c, 1);
    ctl_set_values(c, sx, sy, CTL_WHEN_CHANGED, CTL_NEVER);
    // With Ctrl held the click stores instead of choosing: the last colour goes into the cell,
    // last itself stays and nothing is delivered.
    if (key_control_down()) {
        int row = clampi((picker.inner_h - palette_pitch * (y / palette_pitch)) / palette_pitch, 0,
                         palette_rows() - 1);
        palette_set_cell(row, palette_column_of(x), pack(picker.last));
        draw_palette();
        mouse_button_state_clear();
        return;
    }
    on_pick(c);
}

// ---- Building ---------------------------------------------------------------------------------

WindowRecord *window_record() { return itf_window_handle(picker.window); }

Control *make_control(int kind, const PickerRect &r) {
    WindowRecord *w = window_record();
    Control *c = w && r.w > 0 && r.h > 0 ? ctl_create(kind, w, r.x, r.y, r.w, r.h) : nullptr;
    if (c)
        ctl_enable(c, 1);
    return c;
}

// A slider of the look at r, with its own copy of the track and the look's thumb.
Control *make_slider(int look, const PickerRect &r, Track &t, int margin, ControlCallback on_change) {
    Control *c = make_control(r.w > r.h ? CTL_HORIZONTAL_SLIDER : CTL_VERTICAL_SLIDER, r);
    if (!c)
        return nullptr;
    std::uint32_t *px = nullptr;
    int w = 0, h = 0;
    if (itf_widget_look_image(look, 2, &px, &w, &h) && px) {
        // This copy is what fill_blend and refresh_picture_slider paint. Without a track image the
        // buffer stays empty, and both functions only ask for a redraw.
        t.pixels.assign(px, px + (std::size_t)w * h);
        t.w = w, t.h = h, t.margin = margin;
        ctl_set_image(c, t.pixels.data(), w, h, CTL_IMAGE_TRACK);
    }
    if (itf_widget_look_image(look, 3, &px, &w, &h) && px) {
        ctl_set_image(c, px, w, h, CTL_IMAGE_THUMB);
        ctl_set_image_transparent(c, itf_widget_look_colour1(look, 3));
    }
    ctl_set_margin(c, margin);
    // Every slider runs from 0 to 1; readers scale the value by 255 or pass it straight to the
    // colour conversions.
    ctl_set_ranges(c, 0, 1, 0, 1, CTL_NEVER);
    ctl_show_thumb(c, 1);
    ctl_on_change(c, on_change);
    ctl_show(c, 1);
    return c;
}

// The thumb of the kind's slider i takes its colour: red, green, blue or cyan, magenta, yellow,
// in place of the body colour of the thumb pictures.
void tint_thumb(Control *c, int kind, int i) {
    ctl_set_image_replace(c, thumb_body, thumb_colours[kind == picker_kind_cmy][i], CTL_IMAGE_THUMB);
}

void build_sliders() {
    int w, h, m = 0;
    int looks[3];
    // All three looks are checked before a control is made, so a missing one leaves no partial
    // set.
    for (int i = 0; i < 3; ++i)
        if ((looks[i] = look_of(slider_looks[i], &w, &h, &m)) < 0)
            return;
    // After the loop w, h and m hold the third look's figures; the layout uses those of the first
    // look for all three sliders.
    look_of(slider_looks[0], &w, &h, &m);
    PickerRect r[3];
    picker_layout(picker.kind, picker.area, w, h, 0, 0, r);
    for (int i = 0; i < 3; ++i) {
        picker.sliders[i] = make_slider(looks[i], r[i], picker.tracks[i], m, callback_plain(on_pick));
        if (picker.sliders[i])
            tint_thumb(picker.sliders[i], picker.kind, i);
    }
    picker.main = picker.sliders[0];
}

void build_disc() {
    int dw, dh, dm = 0, sw, sh, sm = 0;
    int disc = look_of(disc_look, &dw, &dh, &dm), slider = look_of(value_slider_look, &sw, &sh, &sm);
    if (disc < 0 || slider < 0)
        return;
    PickerRect r[3];
    picker_layout(picker_kind_disc, picker.area, dw, dh, sw, sh, r);
    picker.main = make_control(CTL_CIRCULAR_PAD, r[0]);
    if (!picker.main)
        return;
    if (look_picture(disc, picker.picture, &picker.picture_w, &picker.picture_h)) {
        ctl_set_image(picker.main, picker.picture.data(), picker.picture_w, picker.picture_h,
                      CTL_IMAGE_TRACK);
        ctl_set_image_key(picker.main, (int)window_background(), CTL_IMAGE_TRACK);
    }
    // picker_disc_hue relies on this range: the centre is (0, 0) and the rim lies at distance 1.
    ctl_set_ranges(picker.main, -1, 1, -1, 1, CTL_NEVER);
    ctl_set_values(picker.main, 0, 0, CTL_NEVER, CTL_NEVER);
    ctl_show_thumb(picker.main, 1);
    ctl_on_change(picker.main, callback_plain(on_pick));
    ctl_show(picker.main, 1);
    picker.sliders[1] = make_slider(slider, r[1], picker.tracks[1], sm, callback_plain(on_value_slider));
}

// Kinds 3 and 4: a square pad over the look's picture, its inner size as the ranges.
bool build_picture_pad(int look, const PickerRect &r, ControlCallback on_change) {
    picker.main = make_control(CTL_SQUARE_PAD, r);
    // Without pixels the pad still counts as made, but it gets no ranges and no handler here, so
    // build_palette also tests the picture before painting.
    if (!picker.main || !look_picture(look, picker.picture, &picker.picture_w, &picker.picture_h))
        return picker.main != nullptr;
    itf_widget_look_value(look, &picker.margin);
    // The inner size becomes the range, so control values are pixel counts that picture_colour and
    // the palette functions use directly. At least 1 keeps the range from being empty when the
    // margins fill the picture.
    picker.inner_w = std::max(1, picker.picture_w - 2 * picker.margin);
    picker.inner_h = std::max(1, picker.picture_h - 2 * picker.margin);
    ctl_set_image(picker.main, picker.picture.data(), picker.picture_w, picker.picture_h, CTL_IMAGE_TRACK);
    ctl_set_margin(picker.main, picker.margin);
    ctl_set_ranges(picker.main, 0, picker.inner_w, 0, picker.inner_h, CTL_NEVER);
    ctl_show_thumb(picker.main, 1);
    ctl_on_change(picker.main, on_change);
    ctl_show(picker.main, 1);
    return true;
}

void build_picture() {
    int pw, ph, pm = 0, sw, sh, sm = 0;
    int picture = look_of(picture_look, &pw, &ph, &pm), slider = look_of(picture_slider_look, &sw, &sh, &sm);
    if (picture < 0 || slider < 0)
        return;
    PickerRect r[3];
    picker_layout(picker_kind_picture, picker.area, pw, ph, sw, sh, r);
    if (!build_picture_pad(picture, r[0], callback_plain(on_pick)))
        return;
    picker.sliders[1] = make_slider(slider, r[1], picker.tracks[1], sm, callback_plain(on_picture_slider));
    ctl_set_latched(picker.sliders[1], 1);
}

void build_palette() {
    int w, h, m = 0;
    int look = look_of(palette_look, &w, &h, &m);
    if (look < 0)
        return;
    PickerRect r[3];
    picker_layout(picker_kind_palette, picker.area, w, h, 0, 0, r);
    // The cells must be loaded before draw_palette, since palette_rows is 0 until then.
    palette_read();
    if (build_picture_pad(look, r[0], callback_plain(on_palette)) && !picker.picture.empty())
        draw_palette();
}

void on_kind_button(Control *) {
    const char **names = msg_block(kind_names_block);
    if (!names)
        return;
    // The names stand in kind order, so the chosen index is the kind itself; a negative answer
    // leaves everything as it is.
    int chosen = ctl_popup_list(picker.window, item_kind_list, 5, names, nullptr, nullptr, picker.kind);
    if (chosen >= 0)
        picker_set_kind(chosen);
}

void build_numbers() {
    picker.fields = itf_create_item_widget(picker.window, item_fields, CTL_LIST, nullptr);
    if (picker.fields) {
        for (int i = 0; i < 3; ++i)
            itf_widget_set_styled_text(picker.window, picker.fields, item_fields + 1 + i, "", 8, 1,
                                       CTL_ITEM_EDITABLE);
        ctl_on_item_change(picker.fields, callback_plain(on_field_typed));
        ctl_on_press(picker.fields, callback_plain(on_field_press));
        ctl_show(picker.fields, 1);
    }
    picker.labels = itf_create_item_widget(picker.window, item_labels, CTL_LIST, nullptr);
    if (picker.labels) {
        for (int i = 0; i < 3; ++i)
            itf_widget_set_styled_text(picker.window, picker.labels, item_labels + 1 + i, "", 0, 1, 0);
        ctl_show(picker.labels, 1);
    }
    picker.kind_button = itf_create_item_widget(picker.window, item_kind_button, CTL_PUSH_BUTTON, nullptr);
    if (picker.kind_button) {
        ctl_on_action(picker.kind_button, callback_plain(on_kind_button));
        ctl_show(picker.kind_button, 1);
    }
    // Fields and labels were made with empty texts, so both are filled here; each function returns
    // at once when its control is missing.
    relabel();
    refresh_fields();
}

bool locate_area() {
    if (picker.area_known)
        return true;
    PickerRect &a = picker.area;
    if (!itf_item_position(picker.window, item_area, &a.x, &a.y) ||
        !itf_item_size(picker.window, item_area, &a.w, &a.h))
        return false;
    picker.area_known = true;
    return true;
}

void destroy(Control *&c) {
    if (c)
        ctl_destroy(c);
    c = nullptr;
}

} // namespace

// ---- Interface ------------------------------------------------------------------------------------

void picker_set_window(int window) {
    picker.window = window;
    picker.area_known = false;
}
int picker_window() { return picker.window; }

// The former selector is saved only while the stack has room, but it is returned in either case.
// With selector 0, pushing 5 stacks the 0, and popping brings it back.
int picker_push_kind(int selector) {
    int previous = picker.custom;
    if (picker.depth < picker_stack_size)
        picker.stack[picker.depth++] = previous;
    picker.custom = selector;
    return previous;
}

int picker_pop_kind() {
    if (picker.depth > 0)
        picker.custom = picker.stack[--picker.depth];
    return picker.custom;
}

void picker_set_custom(int selector) { picker.custom = selector; }
int picker_kind_depth() { return picker.depth; }
void picker_set_callback(PickerCallback callback) { picker.callback = callback; }
int picker_is_open() { return picker.open; }
int picker_kind() { return picker.kind; }
int picker_number_mode() { return picker.number_mode; }

void picker_open() {
    if (picker.open || picker.window < 0 || !window_record() || !locate_area())
        return;
    picker.selection = false;
    if (picker.custom) {
        cpk_area_open();
    } else {
        switch (picker.kind) {
        case picker_kind_rgb:
        case picker_kind_cmy:
            build_sliders();
            break;
        case picker_kind_disc:
            build_disc();
            break;
        case picker_kind_picture:
            build_picture();
            break;
        case picker_kind_palette:
            build_palette();
            break;
        default:
            break;
        }
        build_numbers();
    }
    picker.open = true;
}

void picker_close() {
    if (picker.open) {
        timer_stop(picker.refusal_timer);
        picker.refusal_timer = -1;
        ctl_set_default_colour(itf_window_colour(picker.window));
        // The selector must still be the one used when opening, because it alone decides whether
        // the custom area is closed here.
        if (picker.custom)
            cpk_area_close();
        for (Control *&s : picker.sliders)
            destroy(s);
        // In the RGB and CMY kinds main is the same control as sliders[0], which the loop above
        // has already destroyed.
        if (picker.main && picker.kind != picker_kind_rgb && picker.kind != picker_kind_cmy)
            destroy(picker.main);
        picker.main = nullptr;
        destroy(picker.fields);
        destroy(picker.labels);
        destroy(picker.kind_button);
        // The buffers are released only after the controls that were given their addresses.
        picker.picture.clear();
        for (Track &t : picker.tracks)
            t = Track{};
        picker.picture_w = picker.picture_h = picker.inner_w = picker.inner_h = picker.margin = 0;
        picker.selection = false;
        picker.open = false;
    }
    picker.area_known = false;
}

void picker_set_kind(int kind) {
    if (kind < 0 || kind > picker_kind_palette)
        return;
    // Read before closing, which destroys the controls and clears the selection.
    ColourRGB255 colour = picker_get_colour();
    bool was_open = picker.open;
    picker_close();
    // picker.kind still names the old kind here, so leaving the palette saves its changes, even
    // when the new kind is the palette again.
    if (picker.kind == picker_kind_palette)
        palette_write();
    picker.kind = kind;
    // The picture and palette kinds have no number mode of their own and keep the last one.
    if (kind <= picker_kind_cmy)
        picker.number_mode = kind;
    if (was_open) {
        picker_open();
        // The new controls take over the colour without telling the callback, as the colour itself
        // has not been chosen anew.
        picker_set_colour(colour, CTL_NEVER);
    }
}

// ---- Reading the colour -----------------------------------------------------------------------

namespace {

ColourRGB255 picture_colour() {
    if (picker.picture.empty() || !picker.main)
        return picker.last;
    int x = (int)ctl_get_x(picker.main), y = (int)ctl_get_y(picker.main);
    // Control values count upwards from the inner bottom, picture rows downwards from the top.
    // With height 100, margin 2 and inner height 96, y 96 gives row 2. With margin 0, y 0 would
    // give row 100, one past the end, hence the clamp.
    int row = clampi(picker.inner_h + picker.margin - y, 0, picker.picture_h - 1);
    int col = clampi(x + picker.margin, 0, picker.picture_w - 1);
    ColourRGB255 px =
        unpack((std::int32_t)(picker.picture[(std::size_t)row * picker.picture_w + col] & 0xFFFFFF));
    colour_rgb255_to_hls(&px, &picker.hls[0], &picker.hls[1], &picker.hls[2]);
    // The pixel decides what the slider means: saturation 0.05 makes it drive lightness, 0.5 makes
    // it drive saturation. Because the stored HLS changes here, reading the colour also repaints
    // the slider's track.
    picker.drives_lightness = picker.hls[2] < achromatic_hls;
    double v = picker.sliders[1] ? ctl_get_value(picker.sliders[1]) : 0;
    double hls[3] = {picker.hls[0], picker.hls[1], picker.hls[2]};
    hls[picker.drives_lightness ? 1 : 2] = v;
    ColourRGB255 out;
    colour_hls_to_rgb255(hls[0], hls[1], hls[2], &out);
    refresh_picture_slider();
    return out;
}

ColourRGB255 palette_colour() {
    if (!picker.main)
        return picker.last;
    int x = (int)ctl_get_x(picker.main), y = (int)ctl_get_y(picker.main);
    return unpack(palette_cell(palette_row_of(y), palette_column_of(x)));
}

ColourRGB255 read_colour() {
    // Gives back the exact chosen colour. Rebuilding it from the controls could differ, for
    // example when the picture has only a near match.
    if (picker.selection)
        return picker.last;
    if (picker.custom) {
        ColourRGB255 c = picker.last;
        cpk_area_colour_at_marker(&c);
        return c;
    }
    double v[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        if (picker.sliders[i])
            v[i] = ctl_get_value(picker.sliders[i]);
    // A kind whose controls were not made keeps this value, so a failed build answers with the
    // last colour.
    ColourRGB255 c = picker.last;
    switch (picker.kind) {
    case picker_kind_rgb:
        if (picker.sliders[0])
            c = {(int)std::trunc(v[0] * 255), (int)std::trunc(v[1] * 255), (int)std::trunc(v[2] * 255)};
        break;
    case picker_kind_disc:
        if (picker.main) {
            double h, s;
            picker_disc_hue(ctl_get_x(picker.main), ctl_get_y(picker.main), &h, &s);
            colour_hsv_to_rgb255(h, s, v[1], &c);
        }
        break;
    case picker_kind_cmy:
        if (picker.sliders[0])
            colour_cmy_to_rgb255(v[0], v[1], v[2], &c);
        break;
    case picker_kind_picture:
        c = picture_colour();
        break;
    case picker_kind_palette:
        c = palette_colour();
        break;
    default:
        break;
    }
    return c;
}

} // namespace

ColourRGB255 picker_get_colour(ColourRGB255 *out) {
    ColourRGB255 c = read_colour();
    if (out)
        *out = c;
    return c;
}

// ---- Showing a colour -------------------------------------------------------------------------

namespace {

// A slider's value without a redraw: the gradient refresh that follows redraws the slider once.
bool set_value(Control *c, double v) {
    if (!c)
        return false;
    double before = ctl_get_value(c);
    ctl_set_values(c, v, v, CTL_NEVER, CTL_NEVER);
    return ctl_get_value(c) != before;
}

bool set_marker(Control *c, double x, double y) {
    if (!c)
        return false;
    double bx = ctl_get_x(c), by = ctl_get_y(c);
    // show_palette may have hidden the thumb for a colour without a cell.
    ctl_show_thumb(c, 1);
    ctl_set_values(c, x, y, CTL_WHEN_CHANGED, CTL_NEVER);
    return ctl_get_x(c) != bx || ctl_get_y(c) != by;
}

bool show_disc(const ColourRGB255 &colour) {
    double h, s, v;
    colour_rgb255_to_hsv(&colour, &h, &s, &v);
    bool changed = set_value(picker.sliders[1], v);
    if (picker.main)
        tint_disc(v);
    double sn = 0, cs = 1;
    // This is the inverse of picker_disc_hue, hence the minus below: hue 90 at full saturation
    // goes to (0, -1), which reads back as 90. Hue is cut to whole degrees, so the marker can sit
    // slightly off while last stays exact.
    fast_sincos_deg((int)h, &sn, &cs);
    // set_marker stands left of || so that it runs even when the value slider has already changed.
    return set_marker(picker.main, s * cs, -s * sn) || changed;
}

// The first picture pixel nearest the colour (rows from the top), as the marker's place.
bool show_picture(const ColourRGB255 &colour) {
    bool changed = false;
    if (!picker.picture.empty()) {
        // The start lies above the largest possible distance of 3 * 255 = 765, so the first pixel
        // is taken at once.
        int best = 99999, bx = 0, by = 0;
        for (int r = 0; r < picker.inner_h; ++r)
            for (int c = 0; c < picker.inner_w; ++c) {
                std::uint32_t px =
                    picker.picture[(std::size_t)(r + picker.margin) * picker.picture_w + c + picker.margin];
                int d = std::abs((int)((px >> 16) & 255) - colour.red) +
                        std::abs((int)((px >> 8) & 255) - colour.green) +
                        std::abs((int)(px & 255) - colour.blue);
                // Strictly less keeps the earliest pixel on a tie. inner_h - r turns the row into
                // the upward scale that picture_colour turns back.
                if (d < best)
                    best = d, bx = c, by = picker.inner_h - r;
            }
        changed = set_marker(picker.main, bx, by);
    }
    // Taken from the colour itself, not from the pixel found, so the slider starts from the colour
    // asked for.
    colour_rgb255_to_hls(&colour, &picker.hls[0], &picker.hls[1], &picker.hls[2]);
    picker.drives_lightness = picker.hls[2] < achromatic_hls;
    changed = set_value(picker.sliders[1], picker.hls[picker.drives_lightness ? 1 : 2]) || changed;
    refresh_picture_slider();
    return changed;
}

bool show_palette(const ColourRGB255 &colour, int notify_mode) {
    std::int32_t want = pack(colour);
    // Only exact equality counts, and the first match in row order wins. With 6 rows, row 0 and
    // column 2 put the marker at (24, 55), the same middle that on_palette uses.
    for (int r = 0; r < palette_rows(); ++r)
        for (int c = 0; c < palette_columns(); ++c)
            if (palette_cell(r, c) == want)
                return set_marker(picker.main, palette_pitch * c + 4,
                                  palette_pitch * palette_rows() - palette_pitch * r - 5);
    ctl_show_thumb(picker.main, 0);
    if (notify_mode != CTL_NEVER)
        deliver(colour);
    return false;
}

} // namespace

// A closed picker returns 0 and does not keep the colour. The custom kind also returns 0, since
// changed is only tracked for the built-in ones.
int picker_set_colour(const ColourRGB255 &colour, int notify_mode) {
    if (!picker.open)
        return 0;
    picker.updating = true;
    picker.selection = true;
    // Stored before the controls move, because the field and gradient refreshes below work from
    // last.
    picker.last = colour;
    bool changed = false;
    if (picker.custom) {
        cpk_area_show_colour(colour, notify_mode);
    } else {
        switch (picker.kind) {
        case picker_kind_rgb:
            // |= still calls set_value each time, so every slider moves even after the first one
            // reported a change.
            changed |= set_value(picker.sliders[0], colour.red * inv255);
            changed |= set_value(picker.sliders[1], colour.green * inv255);
            changed |= set_value(picker.sliders[2], colour.blue * inv255);
            break;
        case picker_kind_disc:
            changed = show_disc(colour);
            break;
        case picker_kind_cmy: {
            double cmy[3];
            colour_rgb255_to_cmy(&colour, &cmy[0], &cmy[1], &cmy[2]);
            for (int i = 0; i < 3; ++i)
                changed |= set_value(picker.sliders[i], cmy[i]);
            break;
        }
        case picker_kind_picture:
            changed = show_picture(colour);
            break;
        case picker_kind_palette:
            changed = show_palette(colour, notify_mode);
            break;
        default:
            break;
        }
        // Kinds 0 to 3 deliver once for the whole colour, never once per control set.
        if (notify_mode != CTL_NEVER && picker.kind != picker_kind_palette &&
            (changed || notify_mode == CTL_ALWAYS))
            deliver(colour);
    }
    refresh_fields();
    refresh_gradients(nullptr);
    picker.updating = false;
    return changed ? 1 : 0;
}

void picker_enable_all() {
    Control *all[] = {picker.main,   picker.sliders[0], picker.sliders[1], picker.sliders[2],
                      picker.fields, picker.labels,     picker.kind_button};
    for (Control *c : all)
        if (c) {
            ctl_show(c, 1);
            ctl_enable(c, 1);
        }
}

// last is kept, but the next read takes the colour from the controls and the next pick counts as
// new.
void picker_clear_selection() { picker.selection = false; }

int picker_area(PickerRect *area) {
    if (picker.window < 0 || !locate_area())
        return 0;
    if (area)
        *area = picker.area;
    return 1;
}

int picker_custom_is_new(const ColourRGB255 &colour) {
    // The counterpart of read_new_colour for a colour the caller already has: it records the
    // colour and answers 0 only for a repeat of the present selection. updating plays no part.
    bool had_selection = picker.selection;
    picker.selection = true;
    if (had_selection && same(colour, picker.last))
        return 0;
    picker.last = colour;
    return 1;
}

void picker_deliver(const ColourRGB255 &colour) { deliver(colour); }

// These are the pointers as they stand now; closing or changing the kind destroys the controls, so
// they must not be kept beyond that. Controls that the kind lacks are null.
PickerControls picker_controls() {
    return {picker.main,
            {picker.sliders[0], picker.sliders[1], picker.sliders[2]},
            picker.fields,
            picker.kind_button};
}

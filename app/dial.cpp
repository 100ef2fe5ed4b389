// The direction dial (see dial.h). State: the one dial's record.
#include "app/dial.h"

#include <cmath>
#include <cstdio>

#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/fastmath.h"
#include "platform/display.h"

// Turns drags on a circular pad into an angle and draws that angle over the pad. A change of the
// control's values reaches dial_handler, which computes the angle, stores it through
// dial_set_angle and then calls the client's callback; dial_set_angle erases and redraws the
// control, and dial_draw adds number and needle after the pad's own drawing. The angle is kept
// apart from the control, so it can be set before dial_create and outlives dial_destroy.
// dial_look_of, dial_draw_over and dial_angle_from_pointer leave this record alone and work for
// other pads as well.
static struct {
    Control *control = nullptr;
    int angle = 0;
    int needle_angle = -1; // the drawing angle; -1 until an angle is set
    int enabled = 0;
    tes_color outline{0}, axis{0};
    FontEntry *font = nullptr;
    bool font_known = false;
    DialCallback callback;
} dial;

constexpr double degrees_per_radian = 57.295779515;
constexpr int label_colour = 0xFFFFFF;

static void dial_handler(Control *c) {
    double angle = dial_angle_from_pointer(c);
    // The stored angle is cut to whole degrees while the callback gets the fraction: for 359.7 the
    // dial shows 359 and the client receives 359.7.
    dial_set_angle((int)angle);
    dial.callback(angle);
}

// The label and the needle, over the control's own drawing.
static void dial_draw(Control *c) {
    if (!dial.enabled)
        return;
    DialLook look{dial.outline, dial.axis, dial.font_known ? dial.font : nullptr};
    dial_draw_over(c, dial.angle, dial.needle_angle >= 0, look);
}

DialLook dial_look_of(int window, int colours_item, int style_item) {
    DialLook look;
    itf_item_colours(window, colours_item, &look.outline, &look.axis, nullptr, nullptr, nullptr, nullptr);
    FontEntry *font = nullptr;
    look.font = itf_item_font(window, style_item, &font) ? font : nullptr;
    return look;
}

void dial_draw_over(const Control *c, int degrees, bool needle, const DialLook &look) {
    // Both radii come from the width alone: a pad 60 wide gives a needle of 30 and a half base of
    // 6.
    int r_outer = c->w / 2, r_inner = r_outer / 5;
    int cx = c->x + c->w / 2, cy = c->y + c->w / 2;
    if (look.font) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", degrees);
        int w = gr_text_width(text, look.font) + 1;
        int h = look.font->line_height;
        gr_set_color(tes_color(label_colour));
        plat_set_text_colour(c->window->handle, label_colour); // text takes the surface's colour
        // The text's baseline lies a third of the font height below the centre.
        gr_move_to(cx - w / 2, cy + h / 3 - h);
        gr_draw_text_in_box(text, look.font, w, h, 2, 0);
    }
    if (!needle)
        return;
    // Angle 0 points up, which is 90 in the drawing's own count. 300 gives 30, while 270 gives 360
    // and stays so.
    int d = degrees + 90 > 360 ? degrees - 270 : degrees + 90, b = degrees;
    int tip_x = cx + (int)std::lround(r_outer * fast_cos_deg(d));
    int tip_y = cy - (int)std::lround(r_outer * fast_sin_deg(d));
    // The base lies at right angles to the needle. Y is negated because screen Y grows downward.
    int bx = (int)std::lround(r_inner * fast_cos_deg(b)), by = (int)std::lround(-r_inner * fast_sin_deg(b));
    gr_set_color(look.outline);
    gr_move_to(cx, cy);
    gr_line_to(cx + bx, cy + by);
    gr_line_to(tip_x, tip_y);
    gr_line_to(cx - bx, cy - by);
    gr_line_to(cx, cy);
    // The axis comes last so that it stays visible over the outline.
    gr_set_color(look.axis);
    gr_move_to(cx, cy);
    gr_line_to(tip_x, tip_y);
}

int dial_create(int window, int item, int label_style_item, const DialCallback &callback) {
    if (!itf_window_handle(window))
        return 0;
    Control *c = itf_create_item_widget(window, item, CTL_CIRCULAR_PAD, "");
    if (!c)
        return 0;
    dial.control = c;
    dial_set_colours(window, item);
    ctl_enable(c, 1);
    ctl_show_thumb(c, 0);
    ctl_set_ranges(c, -1.0, 1.0, -1.0, 1.0, CTL_NEVER);
    ctl_set_values(c, 0.0, 0.0, CTL_NEVER, CTL_NEVER);
    ctl_on_change(c, callback_plain(dial_handler));
    ctl_on_draw_after(c, callback_plain(dial_draw));
    dial_set_style(window, label_style_item);
    dial.callback = callback;
    // Callback and flag are in place before the control is shown; with enabled at 0, dial_draw
    // would leave out number and needle.
    dial.enabled = 1;
    ctl_show(c, 1);
    return 1;
}

void dial_destroy() {
    ctl_destroy(dial.control);
    // With the pointer cleared, a later dial_set_angle or dial_enable only stores its value.
    dial.control = nullptr;
}

Control *dial_get_control() { return dial.control; }
int dial_angle() { return dial.angle; }

void dial_set_angle(int degrees) {
    dial.angle = degrees;
    // dial_draw only asks whether this value is negative; dial_draw_over works out the direction
    // again from the degrees.
    dial.needle_angle = degrees + 90;
    if (dial.needle_angle > 360)
        dial.needle_angle -= 360;
    if (dial.control) {
        ctl_erase(dial.control);
        ctl_redraw(dial.control);
    }
}

void dial_enable(int on) {
    // With 0, dial_draw returns at once, so number and needle vanish and the pad's own drawing
    // remains.
    dial.enabled = on;
    if (dial.control) {
        ctl_enable(dial.control, on);
        ctl_erase(dial.control);
        ctl_redraw(dial.control);
    }
}

void dial_show(int on) { ctl_show(dial.control, on); }

void dial_set_colours(int window, int item) {
    itf_item_colours(window, item, &dial.outline, &dial.axis, nullptr, nullptr, nullptr, nullptr);
}

void dial_set_style(int window, int item) {
    FontEntry *font = nullptr;
    dial.font_known = itf_item_font(window, item, &font) && font;
    dial.font = font;
}

double dial_angle_from_pointer(const Control *control) {
    double x = ctl_get_x(control), y = ctl_get_y(control), angle;
    // The axes are handled apart from atan2. The centre (0, 0) counts as pointing right and ends
    // as 270.
    if (y == 0.0) {
        angle = x < 0.0 ? 180.0 : 0.0;
    } else if (x == 0.0) {
        angle = y < 0.0 ? 90.0 : 270.0;
    } else {
        double a = std::atan2(y, x) * degrees_per_radian;
        // Y grows downward, so the sign is turned to count counter-clockwise: x and y both 0.5
        // give 45, then 315, and 225 after the quarter turn below.
        angle = a < 0.0 ? -a : 360.0 - a;
    }
    if (key_control_down()) {
        // Adding half a step before the floor rounds to the nearest: 97 becomes 104.5 and then 90,
        // 98 becomes 105.5 and then 105. 356 wraps to 3.5 and gives 0.
        angle += 7.5;
        if (angle > 360.0)
            angle -= 360.0;
        angle = std::floor(angle / 15.0) * 15.0;
    }
    // Moves zero from the right-hand side to the top: 90 becomes 0, and 30 becomes -60 and then
    // 300.
    angle -= 90.0;
    if (angle < 0.0)
        angle += 360.0;
    return angle;
}

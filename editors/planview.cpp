// Plan views: the records, the mapping, fitting and zooming, the wireframe, the redraw and blit
// pipeline, the handle bookkeeping, the tool buttons and the window boxes (see planview.h).
// State: the list head, the colour roles and the zoom box's kept rectangle, at the top.
#include "editors/planview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "animation/anim_path.h"
#include "animation/anim_plan.h"
#include "animation/anim_table.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/subimage.h"
#include "app/sysdialogs.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/memory.h"
#include "editors/planview_draw.h"
#include "editors/planview_input.h"
#include "materials/material_table.h"
#include "platform/display.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// ---- Shared state ---------------------------------------------------------------------------------

PlanColours plan_colours = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
// Newest view first: planview_create pushes at the head and planview_destroy unlinks. Null while
// no plan view is open.
PlanView *plan_views = nullptr;

namespace {
// Where the next click on a zoom box takes its window. One record serves the views together, and
// planview_zoom_box swaps it with the window's present place and size on each use, so a second
// click undoes the first.
struct ZoomBoxState {
    bool used = false;
    int x = 0, y = 0, w = 0, h = 0;
} zoom_box;

// Doubles as the "not set" mark: plan_colours starts out white, and read_colours replaces a role
// that is still white by its fallback.
constexpr std::uint32_t white = 0xFFFFFF;
// An inverted box. The first point widened into it replaces both ends, and an axis that is still
// inverted afterwards received no point at all.
constexpr double empty_min = 1e30, empty_max = -1e30;
constexpr double flat_axis_limit = 0.001; // a fitted axis narrower than this becomes 1 unit wide
// Smallest change per side, in world units, that planview_zoom accepts; below it the zoom is
// refused with a message.
constexpr double zoom_limit = 0.0001;

// Ties one colour of an interface item to a field of PlanColours through a member pointer, so that
// a single loop in read_colours can fill the whole structure.
struct ColourRole {
    int item, which; // which: 0 first colour, 1 second
    std::uint32_t fallback;
    std::uint32_t PlanColours::*field;
};
// Items 0 and 2 supply two roles each, through their first and second colour; the other items
// supply one. The third value is used when the item gives white or nothing.
constexpr ColourRole colour_roles[] = {
    {0, 0, 0xFFFFFF, &PlanColours::wireframe}, {0, 1, 0x000000, &PlanColours::background},
    {1, 0, 0xFF0000, &PlanColours::handle},    {2, 0, 0xFFFF00, &PlanColours::accent},
    {2, 1, 0xFFFFFF, &PlanColours::selection}, {3, 0, 0xFFFF00, &PlanColours::radius},
    {4, 0, 0xFFFF00, &PlanColours::spare},     {5, 0, 0x732C09, &PlanColours::path},
};
} // namespace

// ---- Mapping --------------------------------------------------------------------------------------

void planview_world_to_screen(const PlanView *view, const double *world, double *h, double *v) {
    // The projection is -1 while planview_reset_projection is at work, so it is clamped before it
    // indexes the table. The results are scaled units counted from the lower left corner, with v
    // growing upwards; the flip to pixel rows is left to planview_world_to_pixel.
    const PlanProjection &p = plan_projections[std::clamp(view->projection, 0, 2)];
    *h = world[p.h_axis] * view->scale - view->offset_h;
    *v = world[p.v_axis] * view->scale - view->offset_v;
}

int planview_screen_int(double s) {
    // Deep zooms put far vertices beyond the int range; the clipper drops them all the same.
    constexpr double limit = 1e9;
    // Converting a double outside the int range is undefined in C++. The limit fits a 32-bit int
    // and leaves room for the origin added afterwards: 3e9 becomes 1e9, still far outside any
    // buffer.
    return (int)std::clamp(s, -limit, limit);
}

// Rows count downwards while v counts upwards, hence the subtraction. In a view 400 pixels high
// origin_y is 399, so v = 0 falls on row 399 and v = 399 on row 0.
void planview_world_to_pixel(const PlanView *view, const double *world, int *column, int *row) {
    double h, v;
    planview_world_to_screen(view, world, &h, &v);
    *column = view->origin_x + planview_screen_int(h);
    *row = view->origin_y - planview_screen_int(v);
}

// Inverse of planview_world_to_pixel, apart from the fraction of a pixel lost there. It yields the
// two coordinates the projection shows; the third axis stays unknown. The scale must not be zero,
// which is why planview_create and planview_redraw_background set it to 1 before any fitting.
void planview_pixel_to_world(const PlanView *view, int column, int row, double *h, double *v) {
    *h = (column - view->origin_x + view->offset_h) / view->scale;
    *v = (view->origin_y - row + view->offset_v) / view->scale;
}

// ---- Small helpers --------------------------------------------------------------------------------

static bool can_draw(const PlanView *view) { return view->drawing_enabled == 1; }

// Tests whether two pixel buffers of this size can be had, as create_buffers will ask for two.
// Both blocks are freed again at once, so a success is a probe and reserves nothing.
static bool trial_allocation(long long w, long long h) {
    int saved = mem_fail_fatal;
    // Lowered for the test so that a refused request comes back as a null pointer to be checked
    // here; the former setting is put back before returning.
    mem_fail_fatal = 0;
    // Four bytes per pixel, with the product formed in long long so that a large window does not
    // overflow an int.
    std::size_t bytes = (std::size_t)(w * h * 4);
    void *a = mem_alloc(bytes);
    void *b = a ? mem_alloc(bytes) : nullptr;
    mem_free(a);
    mem_free(b);
    mem_fail_fatal = saved;
    return a && b;
}

// Fills the colours shared by all plan views from the items of window n, so the view opened last
// decides them. A role whose item cannot be read keeps its earlier value.
static void read_colours(int n) {
    for (const ColourRole &role : colour_roles) {
        tes_color c1(-1), c2(-1);
        if (itf_item_colours(n, role.item, &c1, &c2, nullptr, nullptr, nullptr, nullptr)) {
            tes_color c = role.which ? c2 : c1;
            // The mask keeps the 24 colour bits. A colour left at -1 therefore becomes 0xFFFFFF,
            // which the next test treats as not set.
            plan_colours.*role.field = (std::uint32_t)c.value & 0xFFFFFF;
        }
        // A colour that is really white is replaced too, so white can be had only for the roles
        // whose fallback is white, the wireframe and the selection.
        if (plan_colours.*role.field == white)
            plan_colours.*role.field = role.fallback;
    }
}

// Null matches no view, even one whose canvas could not be created and is null itself.
PlanView *planview_of_canvas(const Control *control) {
    for (PlanView *v = plan_views; v; v = v->next)
        if (control && v->canvas == control)
            return v;
    return nullptr;
}

// Same rule as planview_of_canvas: a null window finds nothing. The window callbacks receive a
// WindowRecord and get back to their view through this search.
PlanView *planview_of_window(const WindowRecord *window) {
    for (PlanView *v = plan_views; v; v = v->next)
        if (window && v->window == window)
            return v;
    return nullptr;
}

// ---- Canvas and buffers ---------------------------------------------------------------------------

static void create_canvas(PlanView *view) {
    // The drawing area is one large button at the top left of the window. Its size is the view's,
    // without the button strip below, so it has to be made again whenever the view changes size.
    Control *c = ctl_create(CTL_PUSH_BUTTON, view->window, 0, 0, view->width, view->height);
    view->canvas = c;
    if (!c)
        return;
    ctl_set_redraw_on_press(c, 1);
    ctl_enable(c, 1);
    ctl_set_latched(c, 1);
    ctl_on_press(c, callback_plain(planview_canvas_press));
    ctl_on_change(c, callback_plain(planview_canvas_drag));
    ctl_on_draw_after(c, callback_plain(planview_canvas_draw_after));
    ctl_show(c, 1);
}

// Background holds the filled ground with the wireframe, work a copy of it with the handles added.
// The old pair is released before the new one is requested, so both sizes are not held at once.
// The contents are lost: the caller has to redraw the background afterwards.
static void create_buffers(PlanView *view) {
    view->background = (std::uint32_t *)mem_free(view->background);
    view->work = (std::uint32_t *)mem_free(view->work);
    // Kept because planview_redraw copies exactly this many bytes from background to work.
    view->buffer_bytes = (std::uint32_t)(view->width * view->height * 4);
    view->background = (std::uint32_t *)mem_alloc(view->buffer_bytes);
    view->work = (std::uint32_t *)mem_alloc(view->buffer_bytes);
    // Must follow the new allocation, or the line drawing would go on writing into the freed
    // buffer.
    view->target_buffer = view->work;
}

// ---- Creation and destruction ---------------------------------------------------------------------

PlanView *planview_create(int n, PlanCloseCallback close) {
    // Starts from a closed window: if n is still open it is closed before its size is read and a
    // new record is made.
    if (itf_window_handle(n))
        itf_window_close(n);
    int w = 0, h = 0;
    if (!itf_window_described_size(n, &w, &h))
        return nullptr;
    // When the two buffers do not fit in memory the window is opened at a quarter of each side, a
    // sixteenth of the pixels: 800 by 600 becomes 200 by 150.
    if (!trial_allocation(w, h))
        itf_window_resize(n, w / 4, h / 4);
    if (!itf_window_open(n, itf_window_draw_callback, nullptr, close, planview_grow, planview_zoom_box,
                         itf_window_moved_callback, nullptr))
        return nullptr;
    WindowRecord *window = itf_window_handle(n);
    if (!window)
        return nullptr;
    win_set_idle_callback(window, planview_idle);
    win_set_deactivate_callback(window, planview_deactivate);
    // Read again because the window may have been reduced above. The width is then cut to a
    // multiple of 4, 803 to 800, the rule that clamp_size and planview_apply_size keep too.
    itf_window_described_size(n, &w, &h);
    w -= w % 4;
    read_colours(n);

    auto *view = (PlanView *)mem_alloc(sizeof(PlanView));
    // Zero gives null pointers, empty lists and a first handle id of 0. It also leaves ready at 0,
    // so planview_blit shows nothing until planview_redraw_background has filled the background
    // once.
    std::memset(view, 0, sizeof *view);
    // Pushed at the front of the doubly linked list; prev stays null, which is how
    // planview_destroy recognises the head.
    view->next = plan_views;
    if (plan_views)
        plan_views->prev = view;
    plan_views = view;
    view->window_number = n;
    view->window = window;
    view->width = w;
    view->height = h - PLAN_STRIP_HEIGHT;
    // -1 stands for no highlight position, as in planview_clear_highlight.
    view->highlight_x = view->highlight_y = -1;
    // The zeroed record would have a scale of 0, and planview_pixel_to_world divides by it.
    view->scale = 1.0;
    view->drawing_enabled = 1;
    view->projection = PLAN_TOP;
    view->min_width = 100;
    view->origin_y = view->height - 1;

    create_buffers(view);
    create_canvas(view);
    itf_window_set_callback(n, planview_key);
    // Comes last because it places the strip from the view's size and window number. Nothing has
    // been fitted or drawn at this point; planview_init_projections does that.
    planview_rebuild_buttons(view);
    return view;
}

// The points array is the handle's own copy, made by set_points. The owner and the icons are only
// referred to and are left alone.
static void free_handle(PlanHandle *h) {
    mem_free(h->points);
    mem_free(h);
}

// Empties the view but keeps it usable. next_id is not reset, so an id handed out before cannot
// come to mean a newer handle. Nothing is redrawn here.
void planview_free_handles(PlanView *view) {
    if (!view)
        return;
    // Told first, while the handles its own state may point to still exist.
    planview_input_forget_handles(view);
    // The head moves on before the node is freed, so the list stays valid at each turn; the groups
    // and pairs below go the same way.
    while (PlanHandle *h = view->handles) {
        view->handles = h->next;
        free_handle(h);
    }
    while (PlanHandleGroup *g = view->groups) {
        view->groups = g->next;
        mem_free(g);
    }
    while (PlanHandlePair *p = view->pairs) {
        view->pairs = p->next;
        mem_free(p);
    }
    // These pointers led to the freed nodes and would dangle.
    view->draw_first = view->draw_last = view->selected = view->highlighted = nullptr;
    view->selected_group = nullptr;
}

namespace {
void destroy_button(Control *&c);
}

// Destroys the controls only. The user slots keep their item, value and enabled state, from which
// planview_rebuild_buttons makes them again. The minimum width falls back to 100 and is raised
// anew by the buttons created next.
static void destroy_buttons(PlanView *view) {
    Control **standard[] = {&view->button_top, &view->button_front, &view->button_side, &view->button_pan,
                            &view->button_zoom};
    for (Control **c : standard)
        destroy_button(*c);
    for (PlanUserButton &b : view->user_buttons)
        destroy_button(b.control);
    view->min_width = 100;
}

void planview_destroy(PlanView *view) {
    if (!view)
        return;
    WindowRecord *window = view->window;
    if (window) {
        // The editor's close callback calls this function: cleared first, it is not entered again.
        win_set_idle_callback(window, nullptr);
        win_set_deactivate_callback(window, nullptr);
        win_set_key_callback(window, nullptr);
        window->close = nullptr;
    }
    // Unlinked before anything is destroyed, so that a search of the list no longer finds a view
    // that is half gone.
    if (view->prev)
        view->prev->next = view->next;
    else
        plan_views = view->next;
    if (view->next)
        view->next->prev = view->prev;
    planview_free_handles(view);
    if (view->canvas)
        ctl_destroy(view->canvas);
    mem_free(view->background);
    mem_free(view->work);
    destroy_buttons(view);
    // Needs the window still open, since the cadre number is looked up through it; with no window
    // the number passed is -1.
    itf_window_remove_frame(view->window_number, view->window ? planview_strip_cadre(view) : -1);
    // The window is closed only if it is still open, because this function may itself be running
    // from the window's close callback.
    if (itf_window_handle(view->window_number))
        itf_window_close(view->window_number);
    planview_input_forget_view(view);
    mem_free(view);
}

// Number of the frame drawn around the button strip, or -1 when the window describes no such item.
int planview_strip_cadre(const PlanView *view) {
    int cadre = -1;
    if (!itf_item_cadre(view->window_number, PLAN_STRIP_CADRE_ITEM, &cadre))
        return -1;
    return cadre;
}

// ---- Buttons --------------------------------------------------------------------------------------

// The receiver of one strip button's press and release. A release reports the control only when
// the pointer is over it, so each button carries its view and item in its own receiver.
namespace {
enum class ButtonRole { user, pan, zoom };
// A null control marks a free receiver, which attach may hand to another button.
struct ButtonReceiver : CCallbackRecepteur {
    Control *control = nullptr;
    PlanView *view = nullptr;
    int item = 0;
    ButtonRole role = ButtonRole::user;
    void press(Control *) { call(1); }
    void release(Control *) { call(0); }
    void call(int pressed) {
        PlanView *v = view;
        switch (role) {
        case ButtonRole::user:
            // Looked up at the moment of the press, so buttons made before planview_set_callbacks
            // work as well, and a view without a callback ignores them.
            if (v->on_button)
                v->on_button(item, pressed);
            break;
        case ButtonRole::pan:
            pressed ? planview_pan_button_press(v) : planview_pan_button_release(v);
            break;
        case ButtonRole::zoom:
            pressed ? planview_zoom_button_press(v) : planview_zoom_button_release(v);
            break;
        }
    }
};
// Controls keep raw pointers to these receivers. Each one is allocated separately so that its
// address holds when the vector grows. The vector does not shrink; freed entries are reused, so
// its length is the largest number of such buttons that existed together.
std::vector<std::unique_ptr<ButtonReceiver>> receivers;

// Takes the first free receiver and adds one only if none is free, then routes both the press and
// the release of the control to it. Used for the pan, zoom and user buttons, which need to know
// when they are let go.
void attach(Control *c, PlanView *view, int item, ButtonRole role) {
    ButtonReceiver *r = nullptr;
    for (auto &slot : receivers)
        if (!slot->control) {
            r = slot.get();
            break;
        }
    if (!r) {
        receivers.push_back(std::make_unique<ButtonReceiver>());
        r = receivers.back().get();
    }
    r->control = c;
    r->view = view;
    r->item = item;
    r->role = role;
    ctl_on_press(c, callback_method(r, &ButtonReceiver::press));
    ctl_on_action(c, callback_method(r, &ButtonReceiver::release));
}

// Frees the receiver for reuse and clears the caller's pointer through the reference, so a second
// call does nothing. The projection buttons have no receiver; for them the search simply finds
// nothing.
void destroy_button(Control *&c) {
    if (!c)
        return;
    for (auto &slot : receivers)
        if (slot->control == c)
            slot->control = nullptr;
    ctl_destroy(c);
    c = nullptr;
}
} // namespace

static void raise_min_width(PlanView *view, Control *c) {
    // The window may not become narrower than the left edge of its rightmost button plus 40: a
    // button at x = 250 asks for 290. clamp_size applies the result.
    if (c)
        view->min_width = std::max(view->min_width, c->x + 40);
}

// One plain callback for the projection buttons of all views: the pressed control is compared with
// those of each view to find both the view and the projection.
static void projection_button_press(Control *c) {
    for (PlanView *v = plan_views; v; v = v->next) {
        // The mark for "not a button of this view" is -2 because -1 is a value the projection
        // itself can take.
        int p = c == v->button_top ? PLAN_TOP : c == v->button_front ? PLAN_FRONT : c == v->button_side ? PLAN_SIDE : -2;
        if (p == -2)
            continue;
        // A press on the current projection costs no redraw. planview_reset_projection sets the
        // projection to -1 beforehand to get past this test.
        if (v->projection != p)
            planview_redraw_background(v, p, 1);
        return;
    }
}

// Null when the window has no widget for the item. The callers accept that, so a window may leave
// out some of the strip's buttons.
static Control *strip_button(PlanView *view, int item) {
    Control *c = itf_create_item_widget(view->window_number, item, CTL_CHECK_BUTTON, "");
    if (!c)
        return nullptr;
    ctl_set_latched(c, 1);
    ctl_show(c, 1);
    raise_min_width(view, c);
    return c;
}

static void create_user_button(PlanView *view, PlanUserButton &slot) {
    slot.control = strip_button(view, slot.item);
    if (!slot.control)
        return;
    // The third argument is kept at 1 or more: a value of 0 passes 0, 1, 0 and a value of 3 passes
    // 0, 3, 3.
    ctl_set_x(slot.control, 0, std::max(1, slot.value), slot.value, CTL_NEVER);
    attach(slot.control, view, slot.item, ButtonRole::user);
    // Applied from the slot, so a button disabled earlier is still disabled after the strip has
    // been rebuilt.
    ctl_enable(slot.control, slot.enabled);
}

static void create_standard_buttons(PlanView *view) {
    int cadre = planview_strip_cadre(view);
    // The strip lies under the drawing area, so its frame is taken away and added again at the
    // present height and width. Without a strip cadre this is skipped.
    if (cadre >= 0) {
        itf_window_remove_frame(view->window_number, cadre);
        itf_window_add_frame(view->window_number, cadre, 2, view->height + 2, view->width - 4, 16);
        itf_window_draw_frame(view->window_number, cadre);
        itf_window_redraw(view->window_number);
    }
    view->button_top = strip_button(view, 10);
    view->button_front = strip_button(view, 11);
    view->button_side = strip_button(view, 12);
    Control *radio[] = {view->button_top, view->button_front, view->button_side};
    // The outer loop visits all three and the inner one links each to the other two, so the
    // partnership holds in both directions. A missing button is left out and the rest still form a
    // group.
    for (Control *a : radio) {
        if (!a)
            continue;
        ctl_set_radio_flag(a, 1);
        ctl_on_press(a, callback_plain(projection_button_press));
        for (Control *b : radio)
            if (b && b != a)
                ctl_add_radio_partner(a, b);
    }
    view->button_pan = strip_button(view, 13);
    view->button_zoom = strip_button(view, 14);
    if (view->button_pan)
        attach(view->button_pan, view, 13, ButtonRole::pan);
    if (view->button_zoom)
        attach(view->button_zoom, view, 14, ButtonRole::zoom);
}

// Run after creation and after each change of size. Positions depend on the size, so the controls
// are destroyed and made again from what the slots remember.
void planview_rebuild_buttons(PlanView *view) {
    if (!view)
        return;
    PlanUserButton saved[6];
    std::copy(view->user_buttons, view->user_buttons + 6, saved);
    destroy_buttons(view);
    for (PlanUserButton &b : view->user_buttons)
        b.control = nullptr;
    create_standard_buttons(view);
    for (int i = 0; i < 6; ++i) {
        view->user_buttons[i] = saved[i];
        // The saved copy was taken before the controls were destroyed and still holds their old
        // pointers; this one is cleared before anything uses it.
        view->user_buttons[i].control = nullptr;
        if (saved[i].item > 0)
            create_user_button(view, view->user_buttons[i]);
    }
}

// Item 0 marks an empty slot, so user items have to be positive numbers.
static PlanUserButton *user_slot_of(PlanView *view, int item) {
    for (PlanUserButton &b : view->user_buttons)
        if (b.item > 0 && b.item == item)
            return &b;
    return nullptr;
}

void planview_add_button(PlanView *view, int item, int value) {
    if (!view)
        return;
    // An item that is already present is removed first, so it gets the new value and moves behind
    // the other user buttons instead of appearing twice.
    planview_remove_button(view, item);
    // Takes the first free slot of the six. With none free the loop ends and no button is added.
    for (PlanUserButton &b : view->user_buttons) {
        if (b.item > 0)
            continue;
        b = PlanUserButton{nullptr, item, value, 1};
        // The slot is filled even if the control cannot be made; a later rebuild tries again.
        create_user_button(view, b);
        return;
    }
}

void planview_button_set_checked(PlanView *view, int item, int on) {
    if (!view)
        return;
    PlanUserButton *b = user_slot_of(view, item);
    if (!b || !b->control)
        return;
    // Acts only when the state differs, so asking for the state the button already has does not
    // press it a second time.
    if (on && !ctl_is_pressed(b->control))
        ctl_press(b->control);
    else if (!on && ctl_is_pressed(b->control))
        ctl_unpress(b->control);
}

void planview_button_enable(PlanView *view, int item, int on) {
    if (!view)
        return;
    PlanUserButton *b = user_slot_of(view, item);
    if (!b)
        return;
    // Remembered even while there is no control, for create_user_button to apply later.
    b->enabled = on;
    if (b->control)
        ctl_enable(b->control, on);
}

void planview_remove_button(PlanView *view, int item) {
    if (!view)
        return;
    PlanUserButton *b = user_slot_of(view, item);
    if (!b)
        return;
    destroy_button(b->control);
    PlanUserButton *end = view->user_buttons + 6;
    // Closes the gap so that used slots stay together in front: items 20, 21, 22 without 21 become
    // 20, 22, empty. The controls move along with their slots, and their receivers need no change
    // because they refer to the control and not to the slot.
    std::copy(b + 1, end, b);
    end[-1] = PlanUserButton{};
}

// ---- Fitting and zooming ----------------------------------------------------------------------------

static void widen(PlanBox &box, const double *p) {
    // On an axis that starts inverted, the first point becomes both ends.
    for (int a = 0; a < 3; ++a) {
        box.lo[a] = std::min(box.lo[a], p[a]);
        box.hi[a] = std::max(box.hi[a], p[a]);
    }
}

static bool marked_for_rendering(const PlanHandle *h) {
    // The owner is an Animation only for the handles handle_widens asks about, the path keys. The
    // flag bit is the one draw_animation_paths tests.
    const auto *animation = (const Animation *)h->owner;
    return animation && (animation->flags & 2u);
}

// Says for which types the target is a place that must be in sight too. A segment's target counts
// in the top view alone; for the remaining types the box ignores the target.
static bool target_contributes(const PlanHandle *h, int projection) {
    switch (h->type) {
    case 2: case 3: case 4: case 5: case 6: case 8: case 12: case 13: case 14: case 20:
        return true;
    case PLAN_SEGMENT:
        return projection == PLAN_TOP;
    default:
        return false;
    }
}

// A polyline counts with all its points whatever its flags. Other handles count when visible, with
// exceptions for the eye, the band and the keys of animations marked for rendering, which count
// even when hidden.
static void handle_widens(const PlanHandle *h, PlanBox &box, int projection) {
    if (h->type == PLAN_POLYLINE) {
        for (int i = 0; i < h->point_count; ++i)
            widen(box, h->points + 3 * i);
        return;
    }
    bool contributes = (h->flags & PlanHandleFlags::visible) || h->type == PLAN_EYE || h->type == PLAN_BAND ||
                       (h->type == PLAN_PATH_KEY && marked_for_rendering(h));
    if (!contributes)
        return;
    widen(box, h->position);
    if (target_contributes(h, projection))
        widen(box, h->target);
}

// Recomputes the box of the current projection only, from the scene's bounds and the handles, then
// adds a tenth of the range on each side: 0 to 100 becomes -10 to 110. Nothing is redrawn.
void planview_fit(PlanView *view) {
    if (!view || view->projection < 0 || view->projection > 2)
        return;
    PlanBox &box = view->extents[view->projection];
    const Box3d &s = scene_bounds;
    box = PlanBox{{s.xmin, s.ymin, s.zmin}, {s.xmax, s.ymax, s.zmax}};
    // An empty scene leaves the box inverted until a handle widens it.
    for (int a = 0; a < 3; ++a)
        if (!(box.lo[a] <= box.hi[a]))
            box.lo[a] = empty_min, box.hi[a] = empty_max;
    for (PlanHandle *h = view->handles; h; h = h->next)
        handle_widens(h, box, view->projection);
    for (int a = 0; a < 3; ++a) {
        if (box.lo[a] > box.hi[a]) { // nothing contributed on this axis
            // With the margin added below, an axis without content ends up as -120 to 120.
            box.lo[a] = -100.0;
            box.hi[a] = 100.0;
        } else if (box.hi[a] - box.lo[a] < flat_axis_limit) {
            // A flat axis (a floor plan) gets one unit, so that the widening below never fails.
            double centre = (box.lo[a] + box.hi[a]) / 2;
            // A floor at height 3 gets 2.5 to 3.5, then 2.4 to 3.6 with the margin. Left at 0.0005
            // wide, its tenth would be under zoom_limit and planview_zoom would refuse.
            box.lo[a] = centre - 0.5;
            box.hi[a] = centre + 0.5;
        }
    }
    planview_zoom(view, 0.1);
}

int planview_zoom(PlanView *view, double factor) {
    if (!view || view->projection < 0 || view->projection > 2)
        return 0;
    PlanBox &box = view->extents[view->projection];
    for (int a = 0; a < 3; ++a) {
        double r = box.hi[a] - box.lo[a];
        if (r == 0.0)
            continue;
        double e = r * factor;
        // Stops zooming in before the steps become too small to matter.
        if (std::fabs(e) < zoom_limit) {
            status_error_msg(PLAN_ZOOM_ERROR);
            return 0;
        }
        box.lo[a] -= e;
        box.hi[a] += e;
        // A factor of -0.5 or less would bring the ends together or make them cross, and the scale
        // is computed by dividing by this range.
        if (!(box.hi[a] > box.lo[a])) {
            status_error_msg(PLAN_ZOOM_ERROR);
            return 0;
        }
    }
    return 1;
}

void planview_refresh_all(PlanView *view) {
    if (!view)
        return;
    // A zoom tool still armed is dropped before the view is fitted anew.
    planview_disarm_zoom(view);
    planview_fit(view);
    planview_redraw_background(view, view->projection, 1);
}

void planview_init_projections(PlanView *view) {
    if (!view)
        return;
    // Each projection has a box of its own and planview_redraw_background does not fit, so all
    // three must be ready before the user switches between them. planview_fit takes the projection
    // from the view, hence the assignment in the loop.
    for (int p : {PLAN_SIDE, PLAN_TOP, PLAN_FRONT}) {
        view->projection = p;
        planview_fit(view);
    }
    view->projection = PLAN_TOP;
    planview_rebuild_buttons(view);
    planview_reset_projection(view);
}

void planview_reset_projection(PlanView *view) {
    int p = view->projection;
    // Makes the press below count as a change: projection_button_press ignores the projection that
    // is already current.
    view->projection = -1;
    Control *button = p == PLAN_TOP ? view->button_top : p == PLAN_FRONT ? view->button_front : view->button_side;
    if (!button) {
        planview_redraw_background(view, -1, 1);
        return;
    }
    // Let up first, so that the following press is a fresh one.
    if (ctl_is_pressed(button))
        ctl_unpress(button);
    ctl_press(button);
    if (view->projection == -1) // the press found it current already (a radio that stayed down)
        planview_redraw_background(view, p == PLAN_TOP || p == PLAN_FRONT ? p : PLAN_SIDE, 1);
}

// ---- Wireframe --------------------------------------------------------------------------------------

// Cohen-Sutherland against the buffer's pixel rectangle, then Bresenham with both ends set.
static int outcode(const PlanView *view, double x, double y) {
    // One bit per side passed: 1 left, 2 right, 4 above, 8 below. A corner region sets two, so
    // (-5, -3) gives 5. The last column and row still count as inside.
    int code = 0;
    if (x < 0)
        code |= 1;
    else if (x > view->width - 1)
        code |= 2;
    if (y < 0)
        code |= 4;
    else if (y > view->height - 1)
        code |= 8;
    return code;
}

// Shortens the segment in place to its part inside the buffer. On false nothing of it is to be
// drawn, and the ends may already have been moved.
bool planview_clip_segment(const PlanView *view, double &x0, double &y0, double &x1, double &y1) {
    int c0 = outcode(view, x0, y0), c1 = outcode(view, x1, y1);
    const double xmax = view->width - 1, ymax = view->height - 1;
    // Each turn puts one end on a border. The limit ends the loop should rounding keep a point
    // just outside.
    for (int guard = 0; guard < 8; ++guard) {
        if (!(c0 | c1))
            return true;
        // Both ends lie beyond the same side, so no part can cross the buffer. This also
        // guarantees that the divisions below are not by zero: the other end is not past the side
        // being cut.
        if (c0 & c1)
            return false;
        int out = c0 ? c0 : c1;
        double x, y;
        // For (-10, 0) to (10, 20) the left side is met at y = 0 + 20 * 10 / 20 = 10, so the first
        // end becomes (0, 10).
        if (out & 1) {
            y = y0 + (y1 - y0) * (0 - x0) / (x1 - x0), x = 0;
        } else if (out & 2) {
            y = y0 + (y1 - y0) * (xmax - x0) / (x1 - x0), x = xmax;
        } else if (out & 4) {
            x = x0 + (x1 - x0) * (0 - y0) / (y1 - y0), y = 0;
        } else {
            x = x0 + (x1 - x0) * (ymax - y0) / (y1 - y0), y = ymax;
        }
        // No confusion is possible: equal non-zero codes have already returned above, so the code
        // tells which end was taken.
        if (out == c0) {
            x0 = x, y0 = y, c0 = outcode(view, x0, y0);
        } else {
            x1 = x, y1 = y, c1 = outcode(view, x1, y1);
        }
    }
    return false;
}

// Draws into whatever target_buffer points to: the background while the wireframe is made, the
// work buffer otherwise. Both ends may lie far outside, as planview_screen_int limits them only to
// a thousand million.
void planview_buffer_line(PlanView *view, int ax, int ay, int bx, int by, std::uint32_t colour) {
    std::uint32_t *buffer = view->target_buffer;
    if (!buffer)
        return;
    double x0 = ax, y0 = ay, x1 = bx, y1 = by;
    if (!planview_clip_segment(view, x0, y0, x1, y1))
        return;
    int px = (int)std::lround(x0), py = (int)std::lround(y0);
    int qx = (int)std::lround(x1), qy = (int)std::lround(y1);
    // Guards the index: whatever the rounding did, both ends are now pixels of the buffer, and the
    // steps between them stay within it.
    px = std::clamp(px, 0, view->width - 1), qx = std::clamp(qx, 0, view->width - 1);
    py = std::clamp(py, 0, view->height - 1), qy = std::clamp(qy, 0, view->height - 1);
    // dx is kept positive and dy negative, so one error term serves all directions. From (0,0) to
    // (3,1): dx 3, dy -1, err 2, and the pixels set are (0,0), (1,0), (2,1), (3,1).
    int dx = std::abs(qx - px), sx = px < qx ? 1 : -1;
    int dy = -std::abs(qy - py), sy = py < qy ? 1 : -1;
    int err = dx + dy;
    const int w = view->width;
    for (;;) {
        // Set before the end is tested, so a line of length zero still leaves one pixel.
        buffer[py * w + px] = colour;
        if (px == qx && py == qy)
            break;
        int e2 = 2 * err;
        if (e2 >= dy)
            err += dy, px += sx;
        if (e2 <= dx)
            err += dx, py += sy;
    }
}

// Edges are stored material after material, so a single iterator runs through them all while
// material_edge_counts tells where each material ends.
static void draw_wireframe(PlanView *view) {
    if (!scene_root || edge_total <= 0 || !material_edge_counts)
        return;
    int materials = materials_count();
    PagedIter iter;
    scene_edge_iter_init(&iter, scene_edge_at(0));
    PagedRef last = paged_ref_none_value;
    int last_x = 0, last_y = 0;
    auto project = [&](PagedRef ref, int &x, int &y) {
        auto *v = (SceneVertex *)paged_array_resolve(&scene_root->vertices, ref).address;
        planview_world_to_pixel(view, v->position, &x, &y);
    };
    for (int m = 0; m < materials; ++m) {
        int count = material_edge_counts[m];
        bool hidden = material_flags(m) & material_flag_hidden;
        for (int i = 0; i < count && !iter.empty(); ++i, scene_edge_iter_next(&iter)) {
            // Skipped one by one and not in a block, because the iterator has to step past the
            // hidden edges for the next material to start at its own.
            if (hidden)
                continue;
            const SceneEdge *e = scene_edge_iter_get(&iter);
            int ax, ay, bx, by;
            // When an edge starts at the vertex where the last drawn one ended, its pixel is
            // reused and the vertex is not looked up again. The initial "none" makes the first
            // edge project both ends.
            if (e->lower == last)
                ax = last_x, ay = last_y;
            else
                project(e->lower, ax, ay);
            project(e->higher, bx, by);
            last = e->higher;
            last_x = bx, last_y = by;
            planview_buffer_line(view, ax, ay, bx, by, plan_colours.wireframe);
        }
    }
}

// ---- Background, redraw and blit --------------------------------------------------------------------

static void apply_aspect(PlanView *view, int p) {
    // Takes the smaller of the two scales so that the whole box fits, then widens the other axis
    // evenly to the window's proportions. A 100 by 100 box in 400 by 200 pixels has scales 4 and
    // 2: the scale is 2 and the horizontal axis grows by 50 on each side. The result is stored in
    // the box, so later zooms start from what is really shown. Neither range may be zero.
    PlanBox &box = view->extents[p];
    int ha = plan_projections[p].h_axis, va = plan_projections[p].v_axis;
    double hr = box.hi[ha] - box.lo[ha], vr = box.hi[va] - box.lo[va];
    double sh = view->width / hr, sv = view->height / vr;
    if (sv >= sh) {
        view->scale = sh;
        double grow = (hr * view->height / view->width - vr) / 2;
        box.lo[va] -= grow, box.hi[va] += grow;
    } else {
        view->scale = sv;
        double grow = (vr * view->width / view->height - hr) / 2;
        box.lo[ha] -= grow, box.hi[ha] += grow;
    }
    // Makes the box's lower corner fall on column 0 and on the bottom row.
    view->offset_h = view->scale * box.lo[ha];
    view->offset_v = view->scale * box.lo[va];
    view->origin_x = 0;
    view->origin_y = view->height - 1;
}

void planview_redraw_background(PlanView *view, int projection, int redraw) {
    if (!view || !view->background)
        return;
    // Holds if no valid projection follows, since the mapping and its inverse still need a usable
    // scale.
    view->scale = 1.0;
    view->projection = projection;
    std::fill(view->background, view->background + view->width * view->height, plan_colours.background);
    if (projection >= 0 && projection <= 2) {
        apply_aspect(view, projection);
        // The line routine is pointed at the background for the wireframe only, then back at work,
        // where the handles are drawn.
        view->target_buffer = view->background;
        draw_wireframe(view);
        view->target_buffer = view->work;
    }
    // From here on planview_blit may show the view.
    view->ready = 1;
    // Without redraw the new background stays in memory and reaches the screen with the next
    // planview_redraw.
    if (redraw)
        planview_redraw(view);
}

// The animation editor's view shows the paths of the animations marked for rendering, the
// current one in the path colour, and a dot at the camera of every frame.
namespace {
// The frame callback receives a camera position and nothing else, so the view reaches it through
// this pointer, which is set only for the length of that call.
PlanView *frame_dot_view = nullptr;
void frame_dot(const double *eye) {
    PlanView *view = frame_dot_view;
    int x, y;
    planview_world_to_pixel(view, eye, &x, &y);
    // The dot is written straight into the buffer, without the clipping lines get, so positions
    // outside must be dropped here.
    if (x >= 0 && y >= 0 && x < view->width && y < view->height)
        view->target_buffer[y * view->width + x] = plan_colours.selection;
}
} // namespace

static void draw_animation_paths(PlanView *view) {
    for (int i = 0; i < anim_count; ++i) {
        Animation *anim = &anim_table[i];
        if (!(anim->flags & 2u))
            continue;
        std::uint32_t colour = anim == anim_current ? plan_colours.path : plan_colours.handle;
        int segments = anim_path_segment_count(anim->path);
        for (int k = 0; k < segments; ++k)
            anim_draw_path_segment(anim, k, colour);
    }
    frame_dot_view = view;
    // Run after the paths so that the dots lie on top of them.
    anim_plan_frame_positions(frame_dot);
    frame_dot_view = nullptr;
}

// Rebuilds the work buffer from the finished background, so moving a handle does not require
// drawing the wireframe again.
void planview_redraw(PlanView *view) {
    if (!view || !view->window || !can_draw(view) || !view->work || !view->background)
        return;
    busy_begin_saved();
    std::memcpy(view->work, view->background, view->buffer_bytes);
    view->target_buffer = view->work;
    if (view == anim_plan_view && view->ready)
        draw_animation_paths(view);
    // Runs from the largest priority number to the smallest, so handles with small numbers are
    // painted last and end on top. Overlay handles are left to planview_blit, which draws them
    // straight into the window.
    for (PlanHandle *h = view->draw_last; h; h = h->draw_up)
        if (!(h->flags & PlanHandleFlags::overlay))
            planview_draw_handle_buffered(view, h);
    busy_end();
    planview_blit(view, 1);
}

// Copies the work buffer to the window, then adds what exists on screen only: crosshair, overlay
// handles, highlight line and rubber band. They have to follow the copy, which covers the whole
// drawing area.
void planview_blit(PlanView *view, int overlay) {
    if (!view || !view->ready || !can_draw(view) || !view->window || !view->work)
        return;
    win_set_current(view->window);
    gr_set_rop(0);
    gr_move_to(0, 0);
    gr_blit_dib(view->width, view->height, view->work);
    // The copy has just covered the line, so it is no longer on screen when
    // planview_move_highlight_line is called below.
    view->highlight_line_drawn = 0;
    if (view->crosshair_on)
        planview_draw_crosshair(view);
    if (overlay)
        for (PlanHandle *h = view->draw_last; h; h = h->draw_up)
            if (h->flags & PlanHandleFlags::overlay)
                planview_draw_handle_direct(view, h);
    if (view->highlight_follow)
        planview_move_highlight_line(view);
    planview_redraw_rubber_band();
}

void planview_set_drawing(PlanView *view, int on) {
    // Stored as 0 or 1 because can_draw compares with 1. Before the first background the request
    // is ignored.
    if (view && view->ready)
        view->drawing_enabled = on ? 1 : 0;
}

void planview_set_callbacks(PlanView *view, PlanButtonCallback on_button, PlanKeyCallback on_key,
                            PlanEmptyPressCallback on_empty_press, PlanEmptyDragCallback on_empty_drag,
                            PlanEmptyReleaseCallback on_empty_release) {
    if (!view)
        return;
    // All five are replaced together, so a null argument removes the callback set earlier.
    view->on_button = on_button;
    view->on_key = on_key;
    view->on_empty_press = on_empty_press;
    view->on_empty_drag = on_empty_drag;
    view->on_empty_release = on_empty_release;
}

// ---- Handles ----------------------------------------------------------------------------------------

PlanHandle *planview_find_handle(PlanView *view, int id) {
    // A null view gives null as well, so callers need to test only the handle they get back.
    if (!view)
        return nullptr;
    for (PlanHandle *h = view->handles; h; h = h->next)
        if (h->id == id)
            return h;
    return nullptr;
}

// Rebuilds the drawing order by insertion, smallest priority at draw_first. It has to run after
// handles are added or removed and after a priority changes, since the draw links are not kept up
// to date otherwise.
void planview_sort(PlanView *view) {
    view->draw_first = view->draw_last = nullptr;
    for (PlanHandle *h = view->handles; h; h = h->next) {
        h->draw_down = h->draw_up = nullptr;
        PlanHandle *first = view->draw_first;
        // A tie with the first handle goes in front of it; a tie further along goes behind its
        // equals, as the loop below passes over them.
        if (!first || h->priority <= first->priority) {
            h->draw_down = first;
            if (first)
                first->draw_up = h;
            else
                view->draw_last = h;
            view->draw_first = h;
            continue;
        }
        PlanHandle *at = first;
        while (at && at->priority <= h->priority)
            at = at->draw_down;
        if (!at) { // after everything: the new last
            h->draw_up = view->draw_last;
            view->draw_last->draw_down = h;
            view->draw_last = h;
        } else {
            h->draw_down = at;
            h->draw_up = at->draw_up;
            // There is a handle above this one: the first has a smaller priority than h, so the
            // loop went past it at least once.
            at->draw_up->draw_down = h;
            at->draw_up = h;
        }
    }
}

void planview_redraw_handle(PlanView *view, PlanHandle *handle) {
    if (!can_draw(view))
        return;
    // Overlay handles are not part of the work buffer, so copying it again is enough to show their
    // change. Anything else, or a null handle, needs the buffer rebuilt.
    if (handle && (handle->flags & PlanHandleFlags::overlay))
        planview_blit(view, 1);
    else
        planview_redraw(view);
}

static void take_light_icons(PlanHandle *h) {
    static constexpr const char *names[3][2] = {{"icone_ampoule1.tga", "icone_ampoule0.tga"},
                                                {"icone_spot1.tga", "icone_spot0.tga"},
                                                {"icone_soleil1.tga", "icone_soleil0.tga"}};
    int row = h->type == PLAN_OMNI ? 0 : h->type == PLAN_SPOT ? 1 : h->type == PLAN_PARALLEL ? 2 : -1;
    if (row < 0)
        return;
    // The first name in a row is the selected picture, the second the normal one. Types other than
    // the three lights keep null icons from the zeroed record.
    h->icon_selected = simage_find(names[row][0]);
    h->icon_normal = simage_find(names[row][1]);
}

// For a polyline the position argument carries two numbers, the point count and whether to show
// the points, and the target argument carries the coordinates. {4, 1} means four points, shown,
// read from 12 doubles.
static void set_points(PlanHandle *h, const double *count_and_switch, const double *points) {
    int count = count_and_switch ? std::max(0, (int)count_and_switch[0]) : 0;
    if (count_and_switch)
        h->show_points = count_and_switch[1] != 0.0;
    // The array is kept while the count stays the same, so dragging a polyline does not allocate.
    // A count of 0 leaves it null.
    if (count != h->point_count || !h->points) {
        h->points = (double *)mem_free(h->points);
        h->points = count ? (double *)mem_alloc(sizeof(double) * 3 * count) : nullptr;
        h->point_count = count;
    }
    if (count && points)
        std::memcpy(h->points, points, sizeof(double) * 3 * count);
    else if (count)
        std::memset(h->points, 0, sizeof(double) * 3 * count);
}

// Returns the new id, or -1 without a view. Position and target are copied, and either may be
// null, which leaves zeros.
int planview_add_handle(PlanView *view, std::uint32_t type, const double *position, const double *target,
                        std::uint32_t flags, std::uint32_t priority, PlanSelectCallback on_select,
                        PlanCheckMoveCallback on_check_move, PlanMovedCallback on_moved,
                        PlanReleasedCallback on_released) {
    if (!view)
        return -1;
    auto *h = (PlanHandle *)mem_alloc(sizeof(PlanHandle));
    std::memset(h, 0, sizeof *h);
    h->id = view->next_id++;
    h->next = view->handles;
    if (view->handles)
        view->handles->prev = h;
    view->handles = h;
    if (type == PLAN_POLYLINE) {
        set_points(h, position, target);
    } else {
        if (position)
            std::copy(position, position + 3, h->position);
        if (target) {
            std::copy(target, target + 3, h->target);
            h->flags |= PlanHandleFlags::has_target;
        }
        if (type == PLAN_DIRECTION)
            h->flags |= PlanHandleFlags::target_direction | PlanHandleFlags::hidden_side_front;
        if (type == PLAN_SEGMENT)
            h->flags |= PlanHandleFlags::hidden_side_front;
    }
    h->type = type;
    // Added to the flags set above for the type, so a caller cannot switch those off from here.
    h->flags |= flags;
    take_light_icons(h);
    // Selecting overwrites priority; this copy is what planview_select_handle restores afterwards.
    h->base_priority = priority;
    h->priority = (std::int32_t)priority;
    planview_sort(view);
    // Shown at once on top of the window. It enters the work buffer with the next planview_redraw.
    if (view->ready)
        planview_draw_handle_direct(view, h);
    h->on_select = on_select;
    h->on_check_move = on_check_move;
    h->on_moved = on_moved;
    h->on_released = on_released;
    return h->id;
}

static bool differs(const double *a, const double *b) { return a[0] != b[0] || a[1] != b[1] || a[2] != b[2]; }

// Sets the coordinates without running the handle's move callbacks.
void planview_move_handle(PlanView *view, int id, const double *position, const double *target, int redraw) {
    PlanHandle *h = planview_find_handle(view, id);
    if (!h)
        return;
    if (h->group) {
        for (PlanHandle *m = view->handles; m; m = m->next) {
            // The members of a group share one position, so all of them receive it, while a new
            // target goes only to the member that is selected.
            if (m->group != h->group)
                continue;
            if (position)
                std::copy(position, position + 3, m->position);
            if (target && m == view->selected)
                std::copy(target, target + 3, m->target);
        }
        if (redraw)
            planview_redraw(view);
        return;
    }
    bool changed = false;
    if (h->type == PLAN_POLYLINE) {
        set_points(h, position, target);
        changed = true;
    } else {
        if (position && differs(position, h->position)) {
            std::copy(position, position + 3, h->position);
            changed = true;
        }
        if (target && differs(target, h->target)) {
            std::copy(target, target + 3, h->target);
            changed = true;
        }
    }
    // A handle that already stood there costs no redraw; a polyline counts as changed each time.
    if (redraw && changed)
        planview_redraw_handle(view, h);
}

static void unlink_group_member(PlanView *view, PlanHandle *h);

// Takes the handle out of pairs, selection, input state and list, then frees it. The draw links
// still lead to it, so planview_sort has to run before the next drawing.
static void unlink_handle(PlanView *view, PlanHandle *h) {
    for (PlanHandlePair *p = view->pairs; p;) {
        // Read before the pair may be freed below.
        PlanHandlePair *next = p->next;
        if (p->first_id == h->id || p->second_id == h->id) {
            PlanHandle *partner = planview_find_handle(view, p->first_id == h->id ? p->second_id : p->first_id);
            if (partner)
                partner->flags &= ~PlanHandleFlags::paired;
            (p->prev ? p->prev->next : view->pairs) = p->next;
            if (p->next)
                p->next->prev = p->prev;
            mem_free(p);
        }
        p = next;
    }
    if (view->selected == h)
        view->selected = nullptr, view->selected_group = nullptr;
    if (view->highlighted == h)
        view->highlighted = nullptr, view->highlight_follow = 0;
    // Called while the handle still exists, so the input code can compare its pointers with it.
    planview_input_handle_removed(view, h);
    (h->prev ? h->prev->next : view->handles) = h->next;
    if (h->next)
        h->next->prev = h->prev;
    free_handle(h);
}

static void unlink_group_member(PlanView *view, PlanHandle *h) {
    PlanHandleGroup *g = h->group;
    if (!g)
        return;
    // The leader takes the other members with it. An ordinary member just leaves and lowers the
    // count.
    if (g->leader == h) {
        for (PlanHandle *m = view->handles; m;) {
            PlanHandle *next = m->next;
            // The leader itself is spared here, because planview_remove_handle still has to unlink
            // it.
            if (m != h && m->group == g)
                unlink_handle(view, m);
            m = next;
        }
        (g->prev ? g->prev->next : view->groups) = g->next;
        if (g->next)
            g->next->prev = g->prev;
        if (view->selected_group == g)
            view->selected_group = nullptr;
        mem_free(g);
    } else {
        --g->count;
    }
    h->group = nullptr;
}

void planview_remove_handle(PlanView *view, int id, int redraw) {
    PlanHandle *h = planview_find_handle(view, id);
    if (!h)
        return;
    // The group comes first: it is reached through the handle, which unlink_handle frees.
    unlink_group_member(view, h);
    unlink_handle(view, h);
    planview_sort(view);
    if (redraw && can_draw(view))
        planview_redraw(view);
}

void planview_select_handle(PlanView *view, int id, int redraw) {
    PlanHandle *h = planview_find_handle(view, id);
    if (!h || view->selected == h)
        return;
    // The handle selected before goes back to the priority it was added with.
    if (view->selected)
        view->selected->priority = (std::int32_t)view->selected->base_priority;
    view->selected = h;
    h->priority = 20;
    planview_sort(view);
    // Turns the pairs round so that the selected handle is the first of each pair it belongs to.
    if (h->flags & PlanHandleFlags::paired) {
        for (PlanHandlePair *p = view->pairs; p; p = p->next)
            if (p->second_id == h->id)
                std::swap(p->first_id, p->second_id);
    }
    view->selected_group = h->group;
    if (redraw && can_draw(view))
        planview_redraw(view);
}

void planview_set_handle_visible(PlanView *view, int id, int on) {
    // Changes the flag alone; the caller redraws. The flag also decides whether planview_fit
    // counts the handle.
    if (PlanHandle *h = planview_find_handle(view, id))
        h->flags = on ? (h->flags | PlanHandleFlags::visible) : (h->flags & ~PlanHandleFlags::visible);
}

void planview_set_handle_overlay_pinned(PlanView *view, int id, int on) {
    PlanHandle *h = planview_find_handle(view, id);
    if (!h)
        return;
    constexpr std::uint32_t bits = PlanHandleFlags::overlay | PlanHandleFlags::overlay_kept;
    h->flags = on ? (h->flags | bits) : (h->flags & ~bits);
    // A full redraw is needed because the handle moves from the work buffer to the overlay pass or
    // back, and a copy alone would show it twice or not at all.
    if (can_draw(view))
        planview_redraw(view);
}

void planview_set_handle_overlay_pinned(PlanView *view, int id) { planview_set_handle_overlay_pinned(view, id, 1); }

void planview_set_handle_angle(PlanView *view, int id, double degrees, int redraw) {
    PlanHandle *h = planview_find_handle(view, id);
    if (!h)
        return;
    // The factor is pi / 360: it halves the full opening and turns it into radians, so 90 degrees
    // gives 0.7854. A band keeps its number as given.
    double value = h->type == PLAN_BAND ? degrees : degrees * 0.008726646;
    if (value == h->half_angle)
        return;
    h->half_angle = value;
    if (redraw)
        planview_redraw_handle(view, h);
}

void planview_set_handle_angle(PlanView *view, int id, double degrees) {
    planview_set_handle_angle(view, id, degrees, 1);
}

void planview_set_handle_extra(PlanView *view, int id, double extra1, double extra2, int redraw) {
    PlanHandle *h = planview_find_handle(view, id);
    // Equal values return early, which spares the redraw.
    if (!h || (h->extra1 == extra1 && h->extra2 == extra2))
        return;
    h->extra1 = extra1;
    h->extra2 = extra2;
    if (redraw)
        planview_redraw_handle(view, h);
}

// The first id becomes the leader, whose removal later removes the whole group.
void planview_group_handles(PlanView *view, int n, const int *ids) {
    if (!view || n < 1 || !ids)
        return;
    // All ids are checked before anything is allocated, so one unknown id leaves the view
    // unchanged.
    for (int i = 0; i < n; ++i)
        if (!planview_find_handle(view, ids[i]))
            return;
    auto *g = (PlanHandleGroup *)mem_alloc(sizeof(PlanHandleGroup));
    *g = PlanHandleGroup{n, planview_find_handle(view, ids[0]), view->groups, nullptr};
    if (view->groups)
        view->groups->prev = g;
    view->groups = g;
    for (int i = 0; i < n; ++i)
        planview_find_handle(view, ids[i])->group = g;
}

// Joins a handle to the group of one that already has a group; otherwise nothing happens.
void planview_group_add(PlanView *view, int member_id, int new_id) {
    PlanHandle *member = planview_find_handle(view, member_id);
    PlanHandle *added = planview_find_handle(view, new_id);
    if (!member || !added || !member->group)
        return;
    ++member->group->count;
    added->group = member->group;
}

// The order of the two ids is not lasting: planview_select_handle swaps them when the second one
// is selected.
void planview_link_handles(PlanView *view, int first_id, int second_id, int line_mode) {
    PlanHandle *a = planview_find_handle(view, first_id);
    PlanHandle *b = planview_find_handle(view, second_id);
    if (!a || !b)
        return;
    auto *p = (PlanHandlePair *)mem_alloc(sizeof(PlanHandlePair));
    *p = PlanHandlePair{first_id, second_id, line_mode, view->pairs, nullptr};
    if (view->pairs)
        view->pairs->prev = p;
    view->pairs = p;
    a->flags |= PlanHandleFlags::paired;
    b->flags |= PlanHandleFlags::paired;
    if (view->ready)
        planview_draw_handle_direct(view, a);
}

void planview_highlight_handle(PlanView *view, int id) {
    PlanHandle *h = planview_find_handle(view, id);
    if (!h)
        return;
    // One handle at a time carries the flag, so it is taken from the previous one first.
    if (view->highlighted)
        view->highlighted->flags &= ~PlanHandleFlags::highlighted;
    view->highlighted = h;
    h->flags |= PlanHandleFlags::highlighted;
    double sh, sv;
    planview_world_to_screen(view, h->position, &sh, &sv);
    // Kept in scaled units before the origin and the flip of rows, so these are not window pixels.
    view->highlight_x = planview_screen_int(sh);
    view->highlight_y = planview_screen_int(sv);
    view->highlight_follow = 1;
    // The highlight is drawn over the copied picture, so the work buffer need not be rebuilt.
    if (can_draw(view))
        planview_blit(view, 1);
}

void planview_clear_highlight(PlanView *view) {
    if (!view)
        return;
    view->highlight_follow = 0;
    view->highlight_x = view->highlight_y = -1;
    if (view->highlighted)
        view->highlighted->flags &= ~PlanHandleFlags::highlighted;
    view->highlighted = nullptr;
    if (can_draw(view))
        planview_blit(view, 1);
}

// ---- Window boxes -----------------------------------------------------------------------------------

int planview_apply_size(PlanView *view, int width, int height) {
    // Tested before anything is destroyed: on 0 the view is still whole at its old size.
    if (!view || !trial_allocation(width, height))
        return 0;
    if (view->canvas)
        ctl_destroy(view->canvas);
    int n = view->window_number;
    itf_window_resize(n, width, height);
    int w = width, h = height;
    // The interface window has the last word on its size, so it is read back after the request.
    itf_window_described_size(n, &w, &h);
    w -= w % 4;
    win_set_size(view->window, w, h);
    view->width = w;
    view->height = h - PLAN_STRIP_HEIGHT;
    view->origin_y = view->height - 1;
    create_buffers(view);
    create_canvas(view);
    planview_rebuild_buttons(view);
    // The new buffers hold nothing yet; this redraws them through the projection button. The box
    // is not fitted again, so the zoom survives and apply_aspect adapts it to the new proportions.
    planview_reset_projection(view);
    return 1;
}

static void clamp_size(const PlanView *view, int &w, int &h) {
    h = std::max(h, 100);
    // Rounds down to a multiple of 4 for negative widths too, which a drag past the left edge can
    // give: -3 becomes -4.
    w -= ((w % 4) + 4) % 4;
    w = std::max(w, view->min_width);
    // The minimum need not be a multiple of 4: with 290, a width of 150 becomes 148, then 290,
    // then 288.
    w -= w % 4;
}

void planview_grow(WindowRecord *window) {
    PlanView *view = planview_of_window(window);
    if (!view)
        return;
    int x0, y0;
    pump_message_tracking(&x0, &y0);
    int w = window->width, h = window->height;
    int start_w = w, start_h = h;
    gr_begin_frame_drawing();
    gr_set_rop(3);
    // Drawing the same rectangle a second time removes it. Each size is therefore drawn once to
    // show it and once more before w and h change.
    auto outline = [&](int ow, int oh) {
        gr_move_to(window->x, window->y);
        gr_drag_rect(ow, oh);
    };
    outline(w, h);
    // Until the button is up; the platform's own button state ends the loop even when the
    // release came before the first pump.
    for (;;) {
        // Read before the pointer and tested at the end, so the position at the release still
        // counts.
        bool held = pump_message_button() && plat_button_held();
        PlatPoint p = pointer_in_frame();
        // Measured from where the drag began, so rounding does not add up. Starting at 400 and
        // moving 50 to the right gives 450, which clamp_size makes 448.
        int nw = start_w + (p.x - x0), nh = start_h + (p.y - y0);
        clamp_size(view, nw, nh);
        if (nw != w || nh != h) {
            outline(w, h);
            w = nw, h = nh;
            outline(w, h);
        }
        if (!held)
            break;
    }
    outline(w, h);
    gr_set_rop(0);
    gr_end_frame_drawing();
    // A click without a change of size rebuilds nothing.
    if (w != start_w || h != start_h)
        planview_apply_size(view, w, h);
}

void planview_zoom_box(WindowRecord *window) {
    PlanView *view = planview_of_window(window);
    if (!view)
        return;
    int x = 40, y = 40, w = screen_width_class() - 50, h = screen_height_class() - 50;
    if (zoom_box.used)
        x = zoom_box.x, y = zoom_box.y, w = zoom_box.w, h = zoom_box.h;
    int cx = 0, cy = 0;
    win_get_position(window, &cx, &cy);
    int cw = window->width, ch = window->height;
    clamp_size(view, w, h);
    // Tested before the window is moved or the kept rectangle replaced, so a refusal leaves both
    // as they were.
    if (w > cw && h > ch && !trial_allocation(w, h))
        return;
    // Kept in screen coordinates, which win_set_position takes.
    PlatPoint screen = plat_frame_to_screen({cx, cy});
    // A window of 400 by 300 at (200, 150) is stored here and then enlarged; the next click takes
    // it back there and stores the large rectangle in turn.
    zoom_box = ZoomBoxState{true, screen.x, screen.y, cw, ch};
    win_set_position(window, x, y);
    planview_apply_size(view, w, h);
}

// The next click then starts again from the default rectangle near the full screen.
void planview_zoom_box_forget() { zoom_box = ZoomBoxState{}; }

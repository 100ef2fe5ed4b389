// The control library (see controls.h): records, lifetime, state, values, images, callbacks and
// the press handling of the event turn. State: the one library record below. Records and list
// nodes come from pools of blocks that are never given back, so a pointer kept across a callback
// always points into a record; its serial tells whether that record still holds the same control.
#include "app/controls.h"

#include <cmath>
#include <new>
#include <vector>

#include "app/event_turn.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/memory.h"

// One node type serves both the ring of live controls and the partner ring of each control. A
// linked node is always in a ring, so next and prev are never null there. A free node uses next
// alone, for the chain of free nodes.
struct ControlListNode {
    Control *control;
    std::int32_t serial; // the control's serial when it was linked (partner lists)
    ControlListNode *next, *prev;
};

constexpr int records_per_block = 40;
constexpr int nodes_per_block = 100;

// Record blocks stay chained from the library so that they are never lost, even at exit.
struct ControlBlock {
    ControlBlock *next;
    Control records[records_per_block];
};

// Grows on demand and never shrinks before ctl_scratch_free. The contents don't survive a growth,
// so a caller fills the buffer anew after each request.
struct ScratchBuffer {
    void *data;
    int capacity; // elements
};

static struct {
    ControlList live;
    int live_count;
    ControlBlock *blocks;
    std::vector<Control *> free_records; // the last given back is taken first
    ControlListNode *free_nodes;         // chained through next
    std::int32_t next_serial = 1;
    // Set by ctl_push through ctl_set_hover, cleared by ctl_release and ctl_destroy. ctl_track
    // compares against it to tell the first turn of a press from the later ones.
    Control *pressed;          // the pressed or tracked control
    tes_color erase_colour{0}; // black
    std::uint32_t cross_colour = 0xFFFFFF;
    bool snap_x, snap_y; // the drag's snapping, decided in the first turn of a press
    ScratchBuffer pixels_a, pixels_b, ints_a, ints_b;
} lib;

// While this is 0, on_change and on_double_click stay silent; on_press and on_action run
// regardless.
int ctl_notify_enabled = 1;
int ctl_item_notify_enabled = 1;
int ctl_erase_enabled = 1;

constexpr int scratch_pixels_a_start = 10000;
constexpr int scratch_pixels_b_start = 5000;
constexpr double pad_clamp = 1.005; // a circular pad's marker may go this far past its radius
constexpr double default_maximum = 100.0;

// ---- Pools ----------------------------------------------------------------------------------------

static void grow_record_pool() {
    // mem_alloc hands out raw memory, so the block is constructed in place to give its records
    // their default values before the first use.
    auto *block = new (mem_alloc(sizeof(ControlBlock))) ControlBlock{};
    block->next = lib.blocks;
    lib.blocks = block;
    // Records are pushed from the last to the first because take_record pops from the back, so a
    // fresh block is handed out from records[0] upwards.
    for (int i = records_per_block - 1; i >= 0; --i)
        lib.free_records.push_back(&block->records[i]);
}

static Control *take_record() {
    if (lib.free_records.empty())
        grow_record_pool();
    Control *record = lib.free_records.back();
    lib.free_records.pop_back();
    return record;
}

// The reset comes at once, not at the next take: the serial becomes 0 here, so each ControlRef to
// the old control is dead from this moment, even while the record waits in the free list.
static void give_record(Control *record) {
    *record = Control{};
    lib.free_records.push_back(record);
}

static void grow_node_pool() {
    auto *block = static_cast<ControlListNode *>(mem_alloc(sizeof(ControlListNode) * nodes_per_block));
    for (int i = 0; i < nodes_per_block; ++i) {
        block[i] = {nullptr, 0, lib.free_nodes, nullptr};
        lib.free_nodes = &block[i];
    }
}

// The new node points to itself both ways, which is already a valid ring of one. list_push_front
// relies on that when the list is empty.
static ControlListNode *take_node(Control *control) {
    if (!lib.free_nodes)
        grow_node_pool();
    ControlListNode *node = lib.free_nodes;
    lib.free_nodes = node->next;
    *node = {control, control->serial, node, node};
    return node;
}

static void give_node(ControlListNode *node) {
    *node = {nullptr, 0, lib.free_nodes, nullptr};
    lib.free_nodes = node;
}

// ---- Circular lists -------------------------------------------------------------------------------

static void list_push_front(ControlList &list, ControlListNode *node) {
    // A list with members gets the node spliced between its last and its first. An empty one needs
    // no linking, as the node's own links from take_node close the ring, and only first has to be
    // set.
    if (list.first) {
        ControlListNode *last = list.first->prev;
        node->next = list.first;
        node->prev = last;
        last->next = node;
        list.first->prev = node;
    }
    list.first = node;
}

static void list_unlink(ControlList &list, ControlListNode *node) {
    // A node that is its own neighbour is the last one, so the list becomes empty. Otherwise the
    // neighbours are joined, and first moves on if it was this node. After give_node the node's
    // next belongs to the free chain, so a walk must read it before unlinking.
    if (node->next == node) {
        list.first = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        if (list.first == node)
            list.first = node->next;
    }
    give_node(node);
}

static void list_free(ControlList &list) {
    while (list.first)
        list_unlink(list, list.first);
}

static ControlListNode *list_find(const ControlList &list, const Control *control) {
    ControlListNode *node = list.first;
    if (!node)
        return nullptr;
    do {
        if (node->control == control)
            return node;
        node = node->next;
    } while (node != list.first);
    return nullptr;
}

// The partners that are still the controls they were when added.
static std::vector<ControlRef> partner_refs(const Control *control) {
    // The references are copied out because releasing a partner runs callbacks that may change or
    // free the ring during the walk. Nothing is filtered here: release_partners tests each
    // reference just before using it.
    std::vector<ControlRef> refs;
    ControlListNode *node = control->partners.first;
    if (!node)
        return refs;
    do {
        refs.push_back({node->control, node->serial});
        node = node->next;
    } while (node != control->partners.first);
    return refs;
}

// Whether a live control draws from these pixels: the picture registry keeps them while one does.
int ctl_uses_pixels(const std::uint32_t *pixels) {
    // Null pixels answer 0 at once; without that test they would match the empty image slots of
    // the controls.
    ControlListNode *node = lib.live.first;
    if (!node || !pixels)
        return 0;
    do {
        for (const ControlImage &image : node->control->images)
            if (image.pixels == pixels)
                return 1;
        node = node->next;
    } while (node != lib.live.first);
    return 0;
}

// ---- References -----------------------------------------------------------------------------------

ControlRef ctl_ref(Control *control) { return {control, control ? control->serial : 0}; }

// Reading the serial through an old pointer works because record blocks are never given back. The
// test against 0 is needed as well: a reference taken from a free record holds 0, and would
// otherwise match that record for as long as it stayed free.
bool ctl_ref_alive(const ControlRef &ref) {
    return ref.control && ref.serial != 0 && ref.control->serial == ref.serial;
}

// ---- Creation and lifetime ------------------------------------------------------------------------

static ScratchBuffer *scratch_buffers[] = {&lib.pixels_a, &lib.pixels_b, &lib.ints_a, &lib.ints_b};

// Returns the buffer itself when it is large enough, else frees it and allocates exactly n
// elements. With a capacity of 10000, a request for 8000 returns the same memory, while one for
// 12000 makes every pointer from earlier requests to this buffer invalid.
static void *scratch_request(ScratchBuffer &buffer, int n, std::size_t element) {
    if (n < 1)
        n = 1;
    if (buffer.data && buffer.capacity >= n)
        return buffer.data;
    mem_free(buffer.data);
    buffer.data = mem_alloc((std::size_t)n * element);
    // A failed allocation leaves the capacity at 0, so the next request tries again instead of
    // trusting the old size.
    buffer.capacity = buffer.data ? n : 0;
    return buffer.data;
}

std::uint32_t *ctl_scratch_pixels_a(int n) {
    return static_cast<std::uint32_t *>(scratch_request(lib.pixels_a, n, sizeof(std::uint32_t)));
}
std::uint32_t *ctl_scratch_pixels_b(int n) {
    return static_cast<std::uint32_t *>(scratch_request(lib.pixels_b, n, sizeof(std::uint32_t)));
}
int *ctl_scratch_ints_a(int n) { return static_cast<int *>(scratch_request(lib.ints_a, n, sizeof(int))); }
int *ctl_scratch_ints_b(int n) { return static_cast<int *>(scratch_request(lib.ints_b, n, sizeof(int))); }

void ctl_scratch_free() {
    for (ScratchBuffer *buffer : scratch_buffers) {
        buffer->data = mem_free(buffer->data);
        buffer->capacity = 0;
    }
}

// The pools are grown only when they are empty, so the first controls and list links find their
// memory ready.
void ctl_library_init() {
    ctl_text_clipboard_clear();
    ctl_scratch_pixels_a(scratch_pixels_a_start);
    ctl_scratch_pixels_b(scratch_pixels_b_start);
    if (lib.free_records.empty())
        grow_record_pool();
    if (!lib.free_nodes)
        grow_node_pool();
    ctl_item_pool_prime();
}

// The class bits decide which functions accept a control. Sliders and pads share the values bit
// and differ in the second one: ctl_set_values takes both, ctl_values_add only sliders. An unknown
// kind gets no bits, so the value functions ignore it.
static int class_of(int kind) {
    switch (kind) {
    case CTL_CHECK_BUTTON:
    case CTL_PUSH_BUTTON:
        return CTL_CLASS_BUTTON;
    case CTL_VERTICAL_SLIDER:
    case CTL_HORIZONTAL_SLIDER:
        return CTL_CLASS_VALUES | CTL_CLASS_SLIDER;
    case CTL_SQUARE_PAD:
    case CTL_CIRCULAR_PAD:
        return CTL_CLASS_VALUES | CTL_CLASS_PAD;
    case CTL_LIST:
        return CTL_CLASS_LIST;
    case CTL_LABEL:
        return CTL_CLASS_LABEL;
    default:
        return 0;
    }
}

static void axis_init(ControlAxis &axis) {
    axis.minimum = 0.0;
    axis.maximum = default_maximum;
    axis.value = 0.0;
    // Any count below 1 means no snapping, as axis_drag snaps only from 1 step upwards.
    axis.steps = -1;
    axis.marker = -1;
}

Control *ctl_create(int kind, WindowRecord *window, int x, int y, int w, int h) {
    if (!window)
        return nullptr;
    Control *c = take_record();
    *c = Control{};
    c->kind = kind;
    c->klass = class_of(kind);
    c->x = x, c->y = y, c->w = w, c->h = h;
    c->window = window;
    c->selected_index = -1;
    axis_init(c->axis_x);
    axis_init(c->axis_y);
    // The serial must be set before take_node below, which copies it into the live node.
    // ctl_destroy_list and the partner references depend on such copies matching.
    c->serial = lib.next_serial++;
    if (lib.next_serial <= 0) // after 2^31 creations; 0 is the destroyed mark
        lib.next_serial = 1;
    // ctl_push and ctl_release redraw only controls with this bit, so buttons get it from the
    // start to show their pressed look.
    if (c->klass & CTL_CLASS_BUTTON)
        c->state |= CTL_RELEASE_ON_UP;
    c->live_node = take_node(c);
    // New controls go to the front, so walks with ctl_first_live and ctl_next_live meet the newest
    // control first.
    list_push_front(lib.live, c->live_node);
    lib.live_count++;
    return c;
}

// Everything that needs the record's fields runs before give_record wipes them: the erasing needs
// its place and window, and the items would be lost with their list. Nodes that other controls'
// partner rings hold on this one stay there; their serial no longer matches, so release_partners
// passes over them. The caller's pointer is set to null, but its other copies are not.
void ctl_destroy(Control *&control) {
    Control *c = control;
    if (!c)
        return;
    list_unlink(lib.live, c->live_node);
    c->live_node = nullptr;
    lib.live_count--;
    ctl_text_forget_control(c);
    list_free(c->partners);
    ctl_erase(c);
    if (lib.pressed == c)
        lib.pressed = nullptr;
    ctl_items_free(c);
    give_record(c); // the serial goes back to 0
    control = nullptr;
}

void ctl_destroy_list(ControlList &list) {
    while (list.first) {
        // The member is copied and its node unlinked before the control goes, and the loop starts
        // again from first, so no pointer into the list is kept across ctl_destroy. An entry whose
        // control is already gone just loses its node.
        ControlRef member{list.first->control, list.first->serial};
        list_unlink(list, list.first);
        if (ctl_ref_alive(member))
            ctl_destroy(member.control);
    }
}

void ctl_set_default_colour(const tes_color &colour) { lib.erase_colour = colour; }
const tes_color &ctl_default_colour() { return lib.erase_colour; }
void ctl_set_cross_colour(std::uint32_t colour) { lib.cross_colour = colour; }
std::uint32_t ctl_cross_colour() { return lib.cross_colour; }

Control *ctl_first_live() { return lib.live.first ? lib.live.first->control : nullptr; }

// Null marks the end of the ring, and is also the answer for a destroyed control, whose live_node
// is null. A walk that destroys controls has to fetch the next one first.
Control *ctl_next_live(const Control *control) {
    if (!control || !control->live_node || control->live_node->next == lib.live.first)
        return nullptr;
    return control->live_node->next->control;
}

int ctl_live_count() { return lib.live_count; }

// ---- Notification ---------------------------------------------------------------------------------

static void notify_change(Control *c) {
    // The callback may destroy the control, so the functions here make the notification their last
    // step and don't touch the control afterwards.
    if (ctl_notify_enabled)
        c->on_change(c);
}

static void notify_by_mode(Control *c, int mode, bool changed) {
    if (mode == CTL_ALWAYS || (mode == CTL_WHEN_CHANGED && changed))
        notify_change(c);
}

// ---- State ----------------------------------------------------------------------------------------

static bool is_edited_control(const Control *c) {
    Control *edited = nullptr;
    ctl_edit_state(&edited, nullptr, nullptr);
    return edited && edited == c;
}

void ctl_enable(Control *c, int on) {
    if (!c)
        return;
    if (on) {
        c->state |= CTL_ENABLED;
        ctl_redraw(c);
        return;
    }
    c->state &= ~CTL_ENABLED;
    ControlRef self = ctl_ref(c);
    // Noted before the release, since the action callback may change the state bits. A control
    // with the bit set is redrawn by ctl_release itself, already in its disabled state, and the
    // redraw at the end would only repeat that.
    bool release_redrew = false;
    if (c->state & CTL_PRESSED) {
        release_redrew = (c->state & CTL_RELEASE_ON_UP) != 0;
        ctl_release(c); // the action callback gets null: the control is disabled
        if (!ctl_ref_alive(self))
            return;
    }
    if (is_edited_control(c))
        ctl_text_end_edit();
    else if (!release_redrew)
        ctl_redraw(c);
}

void ctl_show(Control *c, int on) {
    if (!c)
        return;
    if (on) {
        c->state |= CTL_SHOWN;
        ctl_redraw(c);
        return;
    }
    // The shown bit is cleared last, so that both the end of the editing and the erasing still
    // find the control marked as shown.
    if (is_edited_control(c))
        ctl_text_end_edit();
    ctl_erase(c);
    c->state &= ~CTL_SHOWN;
}

int ctl_is_enabled(const Control *c) { return c && (c->state & CTL_ENABLED) ? 1 : 0; }
int ctl_is_shown(const Control *c) { return c && (c->state & CTL_SHOWN) ? 1 : 0; }
int ctl_is_pressed(const Control *c) { return c && (c->state & CTL_PRESSED) ? 1 : 0; }

// Takes the same path as a press by the mouse. The test for an already pressed control matters for
// check buttons: ctl_push would switch a pressed one off unless it is a radio button.
void ctl_press(Control *c) {
    if (c && (c->state & CTL_ENABLED) && !(c->state & CTL_PRESSED))
        ctl_track(c);
}

void ctl_unpress(Control *c) {
    if (!c || !(c->state & CTL_PRESSED))
        return;
    // ctl_release clears the bit already, but its action callback may press the control again, so
    // the bit is cleared once more afterwards. The reference guards against a callback that
    // destroyed the control, whose record may by then belong to another one.
    ControlRef self = ctl_ref(c);
    ctl_release(c);
    if (ctl_ref_alive(self))
        c->state &= ~CTL_PRESSED;
}

static bool set_bit(Control *c, std::int32_t bit, int on) {
    std::int32_t state = on ? (c->state | bit) : (c->state & ~bit);
    if (state == c->state)
        return false;
    c->state = state;
    return true;
}

void ctl_set_state_bit(Control *c, std::int32_t bit, int on, int redraw) {
    if (!c || !set_bit(c, bit, on))
        return;
    if (redraw) {
        ctl_erase(c);
        ctl_redraw(c);
    }
}

void ctl_set_release_on_up(Control *c, int on) { ctl_set_state_bit(c, CTL_RELEASE_ON_UP, on, 1); }
// Pressing and releasing share one redraw bit, so this and ctl_set_release_on_up set the same
// thing and the later call wins.
void ctl_set_redraw_on_press(Control *c, int on) { ctl_set_release_on_up(c, on); }
void ctl_set_radio_flag(Control *c, int on) { ctl_set_state_bit(c, CTL_RADIO, on, 1); }
void ctl_set_text_over_image(Control *c, int on) { ctl_set_state_bit(c, CTL_TEXT_OVER_IMAGE, on, 1); }
void ctl_set_latched(Control *c, int on) { ctl_set_text_over_image(c, on); }

static void recompute_thumbs(Control *c);

void ctl_show_thumb(Control *c, int on) {
    if (!c)
        return;
    set_bit(c, CTL_THUMB, on);
    recompute_thumbs(c);
    ctl_redraw_values(c);
}

// axis_drag reads this bit in the first turn of a press, so a change made during a drag takes
// effect with the next one. Circular pads accept the bit but their drag doesn't snap.
void ctl_set_snap_outside(Control *c, int on) {
    if (c && (c->klass & CTL_CLASS_VALUES))
        set_bit(c, CTL_SNAP_AT_EDGE, on);
}

void ctl_set_snap_always(Control *c, int on) {
    if (c && (c->klass & CTL_CLASS_VALUES))
        set_bit(c, CTL_SNAP_ALWAYS, on);
}

// The link goes one way: pushing c releases partner, but pushing partner leaves c alone until the
// opposite call is made too. A button also becomes a radio button, which a second click no longer
// switches off. If both are pressed at this moment, partner gives way.
void ctl_add_radio_partner(Control *c, Control *partner) {
    if (!c || !partner || partner == c || list_find(c->partners, partner))
        return;
    list_push_front(c->partners, take_node(partner));
    if (c->klass & CTL_CLASS_BUTTON)
        c->state |= CTL_RADIO;
    if ((c->state & CTL_PRESSED) && (partner->state & CTL_PRESSED))
        ctl_release(partner);
}

void ctl_remove_radio_partner(Control *c, Control *partner) {
    if (!c || !partner)
        return;
    if (ControlListNode *node = list_find(c->partners, partner))
        list_unlink(c->partners, node);
}

// Only stores the colour, as ctl_set_colours does with the frame's six: the change shows when the
// control is next drawn.
void ctl_set_colour(Control *c, const tes_color &colour) {
    if (c)
        c->fill = colour;
}

void ctl_set_colours(Control *c, const tes_color &c1, const tes_color &c2, const tes_color &c3,
                     const tes_color &c4, const tes_color &c5, const tes_color &c6) {
    if (!c)
        return;
    const tes_color *colours[6] = {&c1, &c2, &c3, &c4, &c5, &c6};
    for (int i = 0; i < 6; ++i)
        c->frame[i] = *colours[i];
    c->has_frame = 1;
}

void ctl_clear_frame(Control *c) {
    if (c)
        c->has_frame = 0;
}

void ctl_move(Control *c, int x, int y) {
    if (!c || (c->x == x && c->y == y))
        return;
    // Erasing comes before the new position is stored, because it must clear the old place.
    ctl_erase(c);
    c->x = x;
    c->y = y;
    ctl_redraw(c);
}

void ctl_move_by(Control *c, int dx, int dy) {
    if (c)
        ctl_move(c, c->x + dx, c->y + dy);
}

void ctl_resize(Control *c, int w, int h) {
    if (!c || (c->w == w && c->h == h))
        return;
    ctl_erase(c);
    c->w = w;
    c->h = h;
    // The values stay and the thumbs follow the new size. A horizontal slider with no margin, a
    // thumb of 10 and its value halfway has the thumb at 5 + 45 = 50 when 100 wide, and at 5 + 95
    // = 100 when 200 wide.
    recompute_thumbs(c);
    ctl_redraw(c);
}

void ctl_resize_by(Control *c, int dw, int dh) {
    if (c)
        ctl_resize(c, c->w + dw, c->h + dh);
}

// All four edges belong to the rectangle: with x 10 and w 20, both 10 and 30 are inside. Controls
// that touch therefore share their common edge, and the order of the search decides which one is
// found.
static bool rect_holds(int x, int y, int w, int h, int px, int py) {
    return px >= x && px <= x + w && py >= y && py <= y + h;
}

void ctl_redraw_in_rect(int x, int y, int w, int h) {
    for (Control *c = ctl_first_live(); c; c = ctl_next_live(c)) {
        if (rect_holds(x, y, w, h, c->x, c->y) || rect_holds(x, y, w, h, c->x + c->w, c->y + c->h))
            ctl_redraw(c);
    }
}

void ctl_redraw_window_controls(WindowRecord *window) {
    if (!window)
        return;
    for (Control *c = ctl_first_live(); c; c = ctl_next_live(c)) {
        if (c->window == window)
            ctl_redraw(c);
    }
}

int ctl_hit_test(const Control *c, int x, int y) {
    // Null is allowed, which ctl_at_point relies on when no control is pressed. The window and
    // enabled tests also govern ctl_release: a control that fails them gets null in its action
    // callback.
    if (!c || !c->window || c->window != win_active() || !(c->state & CTL_ENABLED))
        return 0;
    return rect_holds(c->x, c->y, c->w, c->h, x, y) ? 1 : 0;
}

// Hover and pressed are the same pointer. A control set here counts as already pushed, so
// ctl_track goes on to its tracking without calling ctl_push.
void ctl_set_hover(Control *c) { lib.pressed = c; }
Control *ctl_get_hover() { return lib.pressed; }

// ---- Values ---------------------------------------------------------------------------------------

static bool has_values(const Control *c) { return c && (c->klass & CTL_CLASS_VALUES); }

// Pixels from the left (X) or the bottom (Y); a circular pad's Y counts from the top.
static int thumb_position(const Control *c, const ControlAxis &axis, bool y_axis) {
    int size = y_axis ? c->h : c->w;
    double range = axis.maximum - axis.minimum;
    // An empty range would divide by zero, so its thumb rests at the low end. Otherwise the
    // thumb's centre moves over the size less both margins and the thumb: width 200, margin 0,
    // thumb 20 and value 25 of 0..100 give 10 + 0.25 * 180 = 55.
    double fraction = range == 0.0 ? 0.0 : (axis.value - axis.minimum) / range;
    int position =
        (int)(axis.margin + axis.thumb_size / 2 + fraction * (size - 2 * axis.margin - axis.thumb_size));
    // In circular_drag the y value grows as the pointer goes down, opposite to sliders and square
    // pads, so the position is turned over to run in the same direction as the thumb stored there.
    if (y_axis && c->kind == CTL_CIRCULAR_PAD)
        position = c->h - position;
    return position;
}

// True when a thumb moved.
static bool update_thumbs(Control *c) {
    int old_x = c->axis_x.thumb, old_y = c->axis_y.thumb;
    recompute_thumbs(c);
    return c->axis_x.thumb != old_x || c->axis_y.thumb != old_y;
}

static void recompute_thumbs(Control *c) {
    c->axis_x.thumb = thumb_position(c, c->axis_x, false);
    c->axis_y.thumb = thumb_position(c, c->axis_y, true);
}

static double clamp_value(const ControlAxis &axis, double value) {
    if (value < axis.minimum)
        return axis.minimum;
    if (value > axis.maximum)
        return axis.maximum;
    return value;
}

static void store_value(ControlAxis &axis, double value) { axis.value = clamp_value(axis, value); }

// True when the range changed; the value is clamped into the new one.
static bool store_range(ControlAxis &axis, double minimum, double maximum) {
    // A reversed pair is put in order, 10 and 0 becoming 0..10, so that clamp_value can count on
    // minimum being at most maximum.
    if (minimum > maximum)
        std::swap(minimum, maximum);
    if (minimum == axis.minimum && maximum == axis.maximum)
        return false;
    axis.minimum = minimum;
    axis.maximum = maximum;
    axis.value = clamp_value(axis, axis.value);
    return true;
}

void ctl_set_values(Control *c, double x, double y, int redraw_mode, int notify_mode) {
    if (!has_values(c))
        return;
    store_value(c->axis_x, x);
    store_value(c->axis_y, y);
    // Changed means here that a thumb moved by a whole pixel. On a track of 50 pixels for 0..100,
    // going from 10 to 11 gives 5 and 5.5, both cut to 5: the value is stored, but
    // CTL_WHEN_CHANGED neither redraws nor notifies.
    bool moved = update_thumbs(c);
    if (redraw_mode == CTL_ALWAYS || (redraw_mode == CTL_WHEN_CHANGED && moved))
        ctl_redraw_values(c);
    notify_by_mode(c, notify_mode, moved);
}

static void set_axis(Control *c, ControlAxis &axis, double minimum, double maximum, double value,
                     int notify_mode) {
    if (!has_values(c))
        return;
    // The range has to come before the value. Going from 0..100 to 0..500 with the value 300, the
    // opposite order would clamp 300 to 100 by the old range.
    bool range_changed = store_range(axis, minimum, maximum);
    store_value(axis, value);
    // update_thumbs stands first because || stops at the first true operand: with the order turned
    // round, a changed range would leave the thumbs at their old places.
    bool changed = update_thumbs(c) || range_changed;
    if (changed)
        ctl_redraw_values(c);
    notify_by_mode(c, notify_mode, changed);
}

void ctl_set_x(Control *c, double minimum, double maximum, double value, int notify_mode) {
    if (c)
        set_axis(c, c->axis_x, minimum, maximum, value, notify_mode);
}

void ctl_set_y(Control *c, double minimum, double maximum, double value, int notify_mode) {
    if (c)
        set_axis(c, c->axis_y, minimum, maximum, value, notify_mode);
}

static void ranges_changed(Control *c, bool changed, int notify_mode) {
    // Unlike in set_axis, a new range alone isn't reported. A value of 0 in 0..100 keeps its thumb
    // when the range becomes 0..200, so there is no redraw, and no callback under
    // CTL_WHEN_CHANGED.
    bool moved = changed && update_thumbs(c);
    if (moved)
        ctl_redraw_values(c);
    notify_by_mode(c, notify_mode, moved);
}

void ctl_set_x_range(Control *c, double minimum, double maximum, int notify_mode) {
    if (has_values(c))
        ranges_changed(c, store_range(c->axis_x, minimum, maximum), notify_mode);
}

void ctl_set_y_range(Control *c, double minimum, double maximum, int notify_mode) {
    if (has_values(c))
        ranges_changed(c, store_range(c->axis_y, minimum, maximum), notify_mode);
}

void ctl_set_ranges(Control *c, double x_minimum, double x_maximum, double y_minimum, double y_maximum,
                    int notify_mode) {
    if (!has_values(c))
        return;
    // Both results are stored first, since joining the two calls with || would skip the y range
    // whenever the x range changed.
    bool x_changed = store_range(c->axis_x, x_minimum, x_maximum);
    bool y_changed = store_range(c->axis_y, y_minimum, y_maximum);
    ranges_changed(c, x_changed || y_changed, notify_mode);
}

void ctl_set_page(Control *c, int steps) {
    if (!has_values(c))
        return;
    c->axis_x.steps = steps;
    c->axis_y.steps = steps;
    ctl_erase(c);
    ctl_redraw(c);
}

void ctl_set_steps(Control *c, int steps) { ctl_set_page(c, steps); }

// The thumbs are recomputed but not redrawn, and no callback runs; the new margin shows at the
// next drawing.
void ctl_set_margin(Control *c, int pixels) {
    if (!has_values(c))
        return;
    c->axis_x.margin = pixels;
    c->axis_y.margin = pixels;
    recompute_thumbs(c);
}

int ctl_get_x_margin(const Control *c) { return c ? c->axis_x.margin : 0; }

static void values_moved(Control *c) {
    if (update_thumbs(c)) {
        ctl_redraw_values(c);
        notify_change(c);
    }
}

// Both axes take n, as ctl_get_value picks the axis by the slider's kind and the other one is not
// shown to it. Pads are refused. The sum is clamped, so a step at the end of the range changes
// nothing.
void ctl_values_add(Control *c, double n) {
    if (!c || !(c->klass & CTL_CLASS_SLIDER))
        return;
    store_value(c->axis_x, c->axis_x.value + n);
    store_value(c->axis_y, c->axis_y.value + n);
    values_moved(c);
}

void ctl_values_to_max(Control *c) {
    if (!c || !(c->klass & CTL_CLASS_SLIDER))
        return;
    c->axis_x.value = c->axis_x.maximum;
    c->axis_y.value = c->axis_y.maximum;
    values_moved(c);
}

double ctl_get_x(const Control *c) { return c ? c->axis_x.value : -1.0; }
double ctl_get_y(const Control *c) { return c ? c->axis_y.value : -1.0; }
// A pad gives its y value here. The -1 for a null control can't be told from a real value of -1 in
// a range that includes it.
double ctl_get_value(const Control *c) {
    if (!c)
        return -1.0;
    return c->kind == CTL_HORIZONTAL_SLIDER ? c->axis_x.value : c->axis_y.value;
}

// ---- Images ---------------------------------------------------------------------------------------

static ControlImage *image_of(Control *c, int which) {
    // Image numbers start one above their slot in images. A null control or a number outside the
    // range gives null, which the setters take as a reason to do nothing.
    if (!c || which < CTL_IMAGE_FILL || which > CTL_IMAGE_THUMB)
        return nullptr;
    return &c->images[which - 1];
}

void ctl_set_image(Control *c, std::uint32_t *pixels, int width, int height, int which) {
    ControlImage *image = image_of(c, which);
    if (!image)
        return;
    // The pixels are kept by pointer, not copied, so they must outlive their use here;
    // ctl_uses_pixels answers for that. Every colour option of the slot goes back to -1, so tint,
    // key, grey and the others have to be set after the picture.
    if (pixels)
        *image = {pixels, -1, -1, -1, -1, -1, -1, width, height};
    else
        *image = {nullptr, -1, -1, -1, -1, -1, -1, 0, 0};
    // The thumb takes the picture's size, and that size shortens the track in thumb_position, so
    // the thumbs must be recomputed before the redraw.
    if (which == CTL_IMAGE_THUMB && pixels) {
        c->axis_x.thumb_size = width;
        c->axis_y.thumb_size = height;
        c->state |= CTL_THUMB;
        recompute_thumbs(c);
    }
    ctl_redraw(c);
}

void ctl_set_image_replace(Control *c, int from, int to, int which) {
    ControlImage *image = image_of(c, which);
    if (!image)
        return;
    // A from of -2 keeps the stored colour, so that a caller can change the replacement alone.
    int new_from = from == -2 ? image->replace_from : from;
    if (new_from == image->replace_from && to == image->replace_to)
        return;
    image->replace_from = new_from;
    image->replace_to = to;
    ctl_redraw(c);
}

constexpr std::int32_t grey_colour = 0xDDDDDD;

static void set_grey(Control *c, std::int32_t grey) {
    if (!c)
        return;
    bool changed = false;
    for (ControlImage &image : c->images) {
        changed |= image.grey != grey;
        image.grey = grey;
    }
    // The grey is stored in any state, but only a disabled control is redrawn for it.
    if (changed && !(c->state & CTL_ENABLED))
        ctl_redraw(c);
}

void ctl_set_image_grey(Control *c) { set_grey(c, grey_colour); }
void ctl_clear_image_grey(Control *c) { set_grey(c, -1); }

void ctl_set_image_tint(Control *c, int tint, int which) {
    ControlImage *image = image_of(c, which);
    if (!image || image->tint == tint)
        return;
    image->tint = tint;
    ctl_redraw(c);
}

void ctl_set_image_key(Control *c, int key, int which) {
    ControlImage *image = image_of(c, which);
    if (!image || image->key == key)
        return;
    image->key = key;
    ctl_redraw(c);
}

void ctl_set_image_transparent(Control *c, int colour) {
    ControlImage *image = image_of(c, CTL_IMAGE_THUMB);
    if (!image || image->transparent == colour)
        return;
    image->transparent = colour;
    ctl_redraw(c);
}

std::uint32_t *ctl_get_image_pixels(const Control *c, int which) {
    ControlImage *image = image_of(const_cast<Control *>(c), which);
    return image ? image->pixels : nullptr;
}

// ---- Callback setters -----------------------------------------------------------------------------

void ctl_on_change(Control *c, const ControlCallback &callback) {
    // Each control holds one callback of each sort, so setting it replaces the earlier one.
    if (c)
        c->on_change = callback;
}
void ctl_on_item_change(Control *c, const ControlIndexCallback &callback) {
    if (c)
        c->on_item_change = callback;
}
void ctl_on_edit_end(Control *c, const ControlIndexCallback &callback) {
    if (c)
        c->on_edit_end = callback;
}
void ctl_on_double_click(Control *c, const ControlCallback &callback) {
    if (c)
        c->on_double_click = callback;
}
void ctl_on_mouse_up(Control *c, const ControlCallback &callback) {
    if (c)
        c->on_up = callback;
}
void ctl_on_press(Control *c, const ControlCallback &callback) {
    if (c)
        c->on_press = callback;
}
void ctl_on_action(Control *c, const ControlCallback &callback) {
    if (c)
        c->on_action = callback;
}
void ctl_on_draw_before(Control *c, const ControlCallback &callback) {
    if (c)
        c->on_draw_before = callback;
}
void ctl_on_draw_after(Control *c, const ControlCallback &callback) {
    if (c)
        c->on_draw_after = callback;
}

void ctl_call_double_click(Control *c) {
    if (c && ctl_notify_enabled)
        c->on_double_click(c);
}

// ---- Push and release -----------------------------------------------------------------------------

// Partners that are pressed give way; false when a callback destroyed the control itself.
static bool release_partners(Control *c) {
    ControlRef self = ctl_ref(c);
    for (const ControlRef &partner : partner_refs(c)) {
        // An earlier partner's callback may have destroyed or released this one, so each is tested
        // again at its turn. Lists are handled apart from buttons: their items are unselected
        // instead of the control being released.
        if (!ctl_ref_alive(partner) || !(partner.control->state & CTL_PRESSED))
            continue;
        if (partner.control->klass & CTL_CLASS_BUTTON)
            ctl_release(partner.control);
        else if (partner.control->klass & CTL_CLASS_LIST)
            ctl_items_unselect_all(partner.control);
        if (!ctl_ref_alive(self))
            return false;
    }
    return true;
}

void ctl_push(Control *c) {
    if (!c)
        return;
    // A second push on a pressed check button switches it off, except on a radio button, which
    // stays on and only becomes the current control again.
    if (c->kind == CTL_CHECK_BUTTON && (c->state & CTL_PRESSED)) {
        if (c->state & CTL_RADIO)
            ctl_set_hover(c);
        else
            ctl_release(c);
        return;
    }
    // The bit is set before the partners are released, so their action callbacks already find this
    // control pressed. The redraw precedes on_press, which comes last because it may destroy the
    // control.
    c->state |= CTL_PRESSED;
    if (!release_partners(c))
        return;
    ctl_set_hover(c);
    if (c->state & CTL_RELEASE_ON_UP)
        ctl_redraw(c);
    c->on_press(c);
}

void ctl_release(Control *c) {
    if (!c)
        return;
    // The bit and the shared pointer are cleared before the redraw and the callback, so both see a
    // released control. The callback gets the control only while the pointer is still on it, so
    // letting go elsewhere yields null. Callers that go on using the control must check a
    // reference taken beforehand.
    c->state &= ~CTL_PRESSED;
    if (lib.pressed == c)
        lib.pressed = nullptr;
    if (c->state & CTL_RELEASE_ON_UP)
        ctl_redraw(c);
    int x, y;
    ctl_mouse_position(&x, &y);
    c->on_action(ctl_hit_test(c, x, y) ? c : nullptr);
}

// ---- Drags ----------------------------------------------------------------------------------------

// One axis follows the pointer; true when its value changed.
static bool axis_drag(Control *c, ControlAxis &axis, bool y_axis, bool &snapping) {
    int px, py;
    ctl_mouse_position(&px, &py);
    int size = y_axis ? c->h : c->w;
    // The pointer stands for the thumb's centre, so half the thumb is taken off. A slider at x 10,
    // 120 wide, with no margin and a thumb of 20 has base 10 and track 100; a pointer at 70 gives
    // p = 50, the middle of the range.
    int base = axis.margin + axis.thumb_size / 2;
    int track = size - 2 * axis.margin - axis.thumb_size;
    double value;
    if (track <= 0) { // no room to move: the value sits at the minimum
        axis.thumb = base;
        value = axis.minimum;
    } else {
        int p = y_axis ? (c->y + c->h) - py - base : px - c->x - base;
        p = p < 0 ? 0 : (p > track ? track : p);
        // Decided once per press and kept in the library record through the reference, so moving
        // across the edge during the drag doesn't switch the snapping. The edge tested lies across
        // the axis: the right one for y, the bottom one for x, beginning one pixel inside it.
        if (ctl_first_turn()) {
            bool beyond_edge = y_axis ? px > c->x + c->w - 2 : py > c->y + c->h - 2;
            snapping = (c->state & CTL_SNAP_ALWAYS) || ((c->state & CTL_SNAP_AT_EDGE) && beyond_edge);
        }
        // The nearest step wins. With a track of 100 and 4 steps, step is 25; p = 40 gives
        // floor(1.6 + 0.5) = 2, so in 0..100 the value is 50 and the thumb sits at base + 50.
        if (snapping && axis.steps >= 1) {
            double step = (double)track / axis.steps;
            double k = std::floor(p / step + 0.5);
            value = axis.minimum + (axis.maximum - axis.minimum) * k / axis.steps;
            axis.thumb = base + (int)(step * k);
        } else {
            axis.thumb = base + p;
            value = axis.minimum + (double)p / track * (axis.maximum - axis.minimum);
        }
    }
    value = clamp_value(axis, value);
    if (value == axis.value)
        return false;
    axis.value = value;
    return true;
}

// Both values follow the pointer inside the circle of usable radius L, which the marker may
// overshoot by half a percent; true when a value changed.
static bool circular_drag(Control *c) {
    int px, py;
    ctl_mouse_position(&px, &py);
    int radius = c->w / 2;
    double dx = px - c->x - radius, dy = py - c->y - radius;
    // The radius comes from the width and the room from the x axis's margin and thumb size, for
    // both directions, so the pad is treated as square. With no room left the values stay as they
    // are, whereas axis_drag goes to the minimum.
    double usable = radius - c->axis_x.margin - c->axis_x.thumb_size;
    if (usable <= 0.0)
        return false;
    double distance2 = dx * dx + dy * dy;
    // A pointer outside the circle is pulled back along its own ray, which keeps the direction.
    // With usable 100 and dx 300, dy 0, the scale is 100.5 / 300 and dx becomes 100.5. In 0..100
    // that gives 100.25, which the clamping below cuts to 100.
    if (distance2 > usable * usable) {
        double scale = usable * pad_clamp / std::sqrt(distance2);
        dx *= scale;
        dy *= scale;
    }
    ControlAxis &ax = c->axis_x, &ay = c->axis_y;
    double x = clamp_value(ax, ax.minimum + (dx / usable + 1) * (ax.maximum - ax.minimum) / 2);
    double y = clamp_value(ay, ay.minimum + (dy / usable + 1) * (ay.maximum - ay.minimum) / 2);
    if (x == ax.value && y == ay.value)
        return false;
    ax.value = x;
    ay.value = y;
    ax.thumb = (int)(dx + radius);
    ay.thumb = (int)(c->h - radius - dy);
    ctl_redraw_values(c);
    return true;
}

static void track_by_kind(Control *c) {
    switch (c->kind) {
    case CTL_CHECK_BUTTON:
        mouse_button_state_clear(); // the release then has nothing to do
        ctl_set_tracking(0);
        // ctl_push may just have switched the button on or off, and on_change runs for both, so
        // the callback has to read the pressed state to tell which.
        notify_change(c);
        break;
    case CTL_PUSH_BUTTON:
        // Runs on each call of ctl_track, so a push button that goes on being tracked repeats its
        // callback.
        notify_change(c);
        break;
    case CTL_VERTICAL_SLIDER:
    case CTL_HORIZONTAL_SLIDER: {
        bool y_axis = c->kind == CTL_VERTICAL_SLIDER;
        if (!axis_drag(c, y_axis ? c->axis_y : c->axis_x, y_axis, y_axis ? lib.snap_y : lib.snap_x))
            break;
        if (c->state & CTL_THUMB)
            ctl_redraw_values(c);
        notify_change(c);
        break;
    }
    case CTL_SQUARE_PAD: {
        // Both drags run before the test, as each has its own value and snapping to update;
        // testing the calls directly would skip y whenever x had changed.
        bool x_changed = axis_drag(c, c->axis_x, false, lib.snap_x);
        bool y_changed = axis_drag(c, c->axis_y, true, lib.snap_y);
        if (!x_changed && !y_changed)
            break;
        ctl_redraw_values(c);
        notify_change(c);
        break;
    }
    case CTL_CIRCULAR_PAD:
        if (circular_drag(c))
            notify_change(c);
        break;
    case CTL_LIST:
        ctl_list_press(c);
        break;
    default:
        break;
    }
}

void ctl_track(Control *c) {
    if (!c)
        return;
    ControlRef self = ctl_ref(c);
    Control *pressed = lib.pressed;
    // Pressed buttons and labels are not released when another control is tracked; a check button
    // thus keeps its state while the user works elsewhere.
    if (pressed && pressed != c && !(pressed->klass & (CTL_CLASS_BUTTON | CTL_CLASS_LABEL))) {
        ctl_release(pressed);
        if (!ctl_ref_alive(self))
            return;
    }
    // Only the first turn of a press pushes. Later turns find the control already current and go
    // straight to the tracking, so on_press runs once.
    if (lib.pressed != c) {
        ctl_push(c);
        if (!ctl_ref_alive(self))
            return;
    }
    track_by_kind(c);
}

// ---- Controls at a point --------------------------------------------------------------------------

Control *ctl_at_point(int x, int y) {
    // The current control is asked first, so an overlapping one can't take over the pointer in the
    // middle of a press.
    if (ctl_hit_test(lib.pressed, x, y))
        return lib.pressed;
    return ctl_at_point_except(x, y, nullptr);
}

Control *ctl_at_point_except(int x, int y, const Control *except) {
    // The walk starts with the newest control, so where controls overlap the one created later is
    // found. Excluding that one finds what lies under it.
    for (Control *c = ctl_first_live(); c; c = ctl_next_live(c)) {
        if (c != except && ctl_hit_test(c, x, y))
            return c;
    }
    return nullptr;
}

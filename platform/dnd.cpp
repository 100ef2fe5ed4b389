// Drag and drop (see dnd.h). State: the registered format names, the window registrations, the
// drag in progress (its data, allowed effects, current target and last effect), the event turn
// the drag loop runs, the desktop drops waiting and their texts, and the clipboard of the
// program's own formats.
#include "platform/dnd.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>

#include "core/errors.h"
#include "platform/clock.h"
#include "platform/display_internal.h"
#include "platform/script.h"

constexpr PlatFormat first_registered_format = 0xC000;
constexpr int drag_wait_ms = 10; // the loop's longest sleep while nothing happens

struct Registration {
    PlatWindow window;
    PlatDropTarget *target;
};

struct Drag {
    PlatDataObject *data = nullptr;
    unsigned allowed = 0;
    PlatDropTarget *target = nullptr; // one reference held while set
    unsigned effect = PLAT_DROP_NONE; // the last answer of the current target
    std::int64_t last_over = 0;
};

static struct {
    std::vector<std::string> formats; // id first_registered_format + index
    std::vector<Registration> registrations;
    bool running = false;
    Drag drag;
    void (*turn)() = nullptr;
    bool desktop_dropping = false;
    std::vector<PlatEvent> waiting_drops; // desktop drops that came while one was taken
    std::map<int, std::string> drop_texts; // the texts of desktop drops not taken yet, by serial
    int last_text_serial = 0;
    std::map<PlatFormat, std::string> clipboard; // the program's own formats
} dnd;

// ---- Formats and data objects ---------------------------------------------------------------------

PlatFormat plat_format_register(const std::string &name) {
    if (name.empty())
        return 0;
    auto it = std::find(dnd.formats.begin(), dnd.formats.end(), name);
    if (it == dnd.formats.end())
        it = dnd.formats.insert(dnd.formats.end(), name);
    return first_registered_format + (PlatFormat)(it - dnd.formats.begin());
}

PlatDataObject *PlatDataObject::create() { return new PlatDataObject(); }

void PlatDataObject::add_ref() { count_.fetch_add(1); }

void PlatDataObject::release() {
    if (count_.fetch_sub(1) == 1)
        delete this;
}

bool PlatDataObject::set(PlatFormat format, std::string bytes) {
    if (format == 0)
        return false;
    entries_.push_front({format, std::move(bytes)});
    return true;
}

bool PlatDataObject::set(PlatFormat format, const void *bytes, std::size_t size) {
    if (!bytes && size)
        return false;
    return set(format, size ? std::string(static_cast<const char *>(bytes), size) : std::string());
}

const std::string *PlatDataObject::get(PlatFormat format) const {
    for (const Entry &e : entries_) {
        if (e.format == format)
            return &e.bytes;
    }
    return nullptr;
}

std::vector<PlatFormat> PlatDataObject::formats() const {
    std::vector<PlatFormat> out;
    for (const Entry &e : entries_)
        out.push_back(e.format);
    return out;
}

std::vector<PlatFormat> plat_data_formats(const PlatDataObject *data) {
    return data ? data->formats() : std::vector<PlatFormat>{};
}

std::string plat_file_list_pack(const std::vector<std::string> &paths) {
    std::string bytes;
    for (const std::string &path : paths) {
        bytes += path;
        bytes += '\0';
    }
    return bytes;
}

std::vector<std::string> plat_file_list_unpack(const std::string &bytes) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        if (end > start)
            paths.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

// ---- Registrations --------------------------------------------------------------------------------

bool plat_drop_target_register(PlatWindow window, PlatDropTarget *target) {
    if (!target || !plat_window_exists(window) || plat_drop_target_of(window))
        return false;
    target->add_ref();
    dnd.registrations.push_back({window, target});
    return true;
}

// The entry goes before the release, which may delete the target.
void plat_drop_target_revoke(PlatWindow window) {
    auto it = std::find_if(dnd.registrations.begin(), dnd.registrations.end(),
                           [&](const Registration &r) { return r.window == window; });
    if (it == dnd.registrations.end())
        return;
    PlatDropTarget *target = it->target;
    dnd.registrations.erase(it);
    target->release();
}

PlatDropTarget *plat_drop_target_of(PlatWindow window) {
    for (const Registration &r : dnd.registrations) {
        if (r.window == window)
            return r.target;
    }
    return nullptr;
}

void dnd_window_destroyed(PlatWindow window) { plat_drop_target_revoke(window); }

void dnd_reset() {
    dnd.waiting_drops.clear();
    dnd.drop_texts.clear();
    while (!dnd.registrations.empty())
        plat_drop_target_revoke(dnd.registrations.back().window);
}

// ---- Calls into targets ---------------------------------------------------------------------------

// A target's exception never leaves the platform: it is logged and counts as no effect.
template <class Call> static unsigned guarded(Call call) {
    try {
        return call();
    } catch (const std::exception &ex) {
        error_log_printf("Drop target exception : %s", ex.what());
    } catch (...) {
        error_log_append("Drop target exception");
    }
    return PLAT_DROP_NONE;
}

static unsigned key_state(bool button) {
    unsigned m = plat_modifiers(), keys = button ? PLAT_DRAG_BUTTON : 0;
    if (m & PLAT_MOD_SHIFT)
        keys |= PLAT_DRAG_SHIFT;
    if (m & PLAT_MOD_CTRL)
        keys |= PLAT_DRAG_CTRL;
    if (m & PLAT_MOD_ALT)
        keys |= PLAT_DRAG_ALT;
    return keys;
}

static PlatDropTarget *target_at(PlatPoint screen) {
    PlatHit hit = plat_window_at(screen.x, screen.y);
    return hit.part == PlatPart::nowhere ? nullptr : plat_drop_target_of(hit.window);
}

static void leave_current() {
    Drag &d = dnd.drag;
    if (!d.target)
        return;
    PlatDropTarget *target = d.target;
    d.target = nullptr;
    d.effect = PLAT_DROP_NONE;
    guarded([&] {
        target->drag_leave();
        return PLAT_DROP_NONE;
    });
    target->release();
}

// The target under the pointer: a new one is entered (the old one left first); the same one hears
// an over when asked.
static void follow_pointer(bool over_if_same) {
    Drag &d = dnd.drag;
    PlatPoint at = plat_pointer();
    PlatDropTarget *target = target_at(at);
    unsigned keys = key_state(true);
    d.last_over = plat_clock_ms();
    if (target == d.target) {
        if (target && over_if_same)
            d.effect = guarded([&] { return target->drag_over(keys, at, d.allowed); }) & d.allowed;
        return;
    }
    leave_current();
    if (!target)
        return;
    target->add_ref();
    d.target = target;
    d.effect = guarded([&] { return target->drag_enter(d.data, keys, at, d.allowed); }) & d.allowed;
}

// ---- The drag loop --------------------------------------------------------------------------------

bool plat_drag_running() { return dnd.running; }

void plat_drag_set_turn(void (*turn)()) { dnd.turn = turn; }

enum class DragEnd { none, drop, cancel };

// The drag's own input from SDL's queue: moves follow the pointer, the release drops, Escape
// cancels. Other events stay for the pump.
static DragEnd take_drag_input(bool *moved) {
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_MOUSEWHEEL) == 1) {
        display_track_input(e);
        if (e.type == SDL_MOUSEMOTION) {
            *moved = true;
            follow_pointer(true);
        } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
            return DragEnd::drop;
        } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
            return DragEnd::cancel;
        }
    }
    return DragEnd::none;
}

static void drag_wait() {
    std::int64_t next_over = dnd.drag.last_over + PLAT_DRAG_OVER_MS - plat_clock_ms();
    int ms = (int)std::clamp<std::int64_t>(next_over, 1, drag_wait_ms);
    long script_due = plat_script_ms_until_due();
    if (script_due >= 0 && script_due < ms)
        ms = (int)std::max<long>(script_due, 1);
    if (plat_clock_is_manual())
        plat_sleep_ms(ms);
    else
        SDL_WaitEventTimeout(nullptr, ms);
}

static unsigned finish_drop() {
    Drag &d = dnd.drag;
    follow_pointer(false); // the window under the release may have changed since the last move
    if (!d.target)
        return PLAT_DROP_NONE;
    PlatDropTarget *target = d.target;
    PlatPoint at = plat_pointer();
    unsigned keys = key_state(false), shown = d.effect;
    d.target = nullptr;
    unsigned effect = guarded([&] { return target->drag_drop(d.data, keys, at, shown); }) & d.allowed;
    target->release();
    return effect;
}

unsigned plat_do_drag(PlatDataObject *data, unsigned allowed) {
    if (!data || dnd.running || !plat_display_up())
        return PLAT_DROP_NONE;
    data->add_ref();
    dnd.running = true;
    dnd.drag = Drag{data, allowed};
    follow_pointer(true);
    DragEnd end = DragEnd::none;
    while (end == DragEnd::none) {
        plat_script_run_due();
        bool moved = false;
        end = take_drag_input(&moved);
        if (end != DragEnd::none)
            break;
        if (plat_clock_ms() - dnd.drag.last_over >= PLAT_DRAG_OVER_MS)
            follow_pointer(true);
        if (dnd.turn)
            dnd.turn();
        display_present_pending();
        if (!moved)
            drag_wait();
    }
    unsigned effect = PLAT_DROP_NONE;
    if (end == DragEnd::drop)
        effect = finish_drop();
    leave_current();
    dnd.running = false;
    dnd.drag = Drag{};
    data->release();
    return effect;
}

// ---- Files and text from the desktop --------------------------------------------------------------

int dnd_drop_text_keep(std::string text) {
    int serial = ++dnd.last_text_serial;
    if (serial <= 0) // wrapped round: serials stay positive
        serial = dnd.last_text_serial = 1;
    dnd.drop_texts[serial] = std::move(text);
    return serial;
}

// The drop's text, which leaves the drag layer with it ("" for a drop without text).
static std::string take_drop_text(const PlatEvent &event) {
    auto it = dnd.drop_texts.find(event.command);
    if (event.command <= 0 || it == dnd.drop_texts.end())
        return {};
    std::string text = std::move(it->second);
    dnd.drop_texts.erase(it);
    return text;
}

// The drop's files and text in one data object.
static void desktop_drop_on(PlatDropTarget *target, const PlatEvent &event) {
    PlatPoint at{event.x, event.y};
    PlatDataObject *data = PlatDataObject::create();
    std::string text = take_drop_text(event);
    if (!event.paths.empty())
        data->set(PLAT_FORMAT_FILES, plat_file_list_pack(event.paths));
    if (!text.empty())
        data->set(PLAT_FORMAT_TEXT, std::move(text));
    target->add_ref();
    unsigned keys = key_state(false);
    guarded([&] { return target->drag_enter(data, keys, at, PLAT_DROP_COPY); });
    unsigned effect = guarded([&] { return target->drag_over(keys, at, PLAT_DROP_COPY); }) & PLAT_DROP_COPY;
    guarded([&] { return target->drag_drop(data, keys, at, effect); });
    target->release();
    data->release();
}

// The desktop offers a copy of its files or text. A target may pump while it takes a drop; a drop that
// comes meanwhile waits and is queued again once the first is over.
bool dnd_desktop_drop(const PlatEvent &event) {
    PlatPoint at{event.x, event.y};
    PlatDropTarget *target = target_at(at);
    if (!target || dnd.running) {
        take_drop_text(event); // the frame takes files only
        return false;
    }
    if (dnd.desktop_dropping) {
        dnd.waiting_drops.push_back(event);
        return true;
    }
    dnd.desktop_dropping = true;
    desktop_drop_on(target, event);
    dnd.desktop_dropping = false;
    std::vector<PlatEvent> waiting;
    waiting.swap(dnd.waiting_drops);
    for (const PlatEvent &e : waiting)
        plat_post_event(e);
    return true;
}

// ---- The clipboard of the program's formats -------------------------------------------------------

void plat_clipboard_set_data(PlatFormat format, const std::string &bytes) { dnd.clipboard[format] = bytes; }

const std::string *plat_clipboard_data(PlatFormat format) {
    auto it = dnd.clipboard.find(format);
    return it == dnd.clipboard.end() ? nullptr : &it->second;
}

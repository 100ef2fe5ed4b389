// The about box (see about.h). State: the open flag and the item controls.
#include "app/about.h"

#include <cstring>

#include "app/app.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "app/window_table.h"
#include "core/memory.h"
#include "core/msg.h"
#include "editors/light_table.h"
#include "materials/material_table.h"
#include "platform/url_open.h"
#include "preview/preview_window.h"
#include "scene/scene_document.h"

constexpr int about_items = 8;
constexpr int key_return = 13;
constexpr int key_escape = 27;

static struct {
    bool open = false;
    Control *items[about_items + 1] = {}; // by item number; null where the item has no message
} about;

double about_memory_figure() {
    long long now = 0;
    mem_available(&now);
    if (now == 0)
        return 0.0;
    // As the figure always was: the memory taken since the start, in millions of bytes, plus one.
    return (double)(app_memory_at_start - now) * 0.000001 + 1;
}

// A catalogue text used as a format: formatted only when its conversions are exactly the
// expected ones, else shown as it stands.
template <typename... Args>
static const char *about_format(char *out, std::size_t size, const char *text, const char *expected,
                                const Args &...args) {
    char letters[16];
    msg_conversions(text, letters, sizeof letters);
    if (std::strcmp(letters, expected) != 0) {
        msg_format_checked(out, size, "%s", text);
        return out;
    }
    return msg_format_checked(out, size, text, args...);
}

static const char *about_text(int item, const char *text, char *out, std::size_t size) {
    int vertices = scene_root ? scene_root->vertices.count : 0;
    int faces = scene_root ? scene_root->faces.count : 0;
    switch (item) {
    case 1:
        return text;
    case 2:
        return about_format(out, size, text, "d", materials_count());
    case 3:
        return about_format(out, size, text, "d", vertices);
    case 4:
        return about_format(out, size, text, "d", faces < 0 ? 0 : faces);
    case 5:
        return about_format(out, size, text, "d", light_count);
    case 6: {
        // Any one real conversion takes the figure.
        char letters[16];
        msg_conversions(text, letters, sizeof letters);
        const char *real = std::strlen(letters) == 1 && std::strchr("fFeEgGaA", letters[0]) ? letters : "f";
        return about_format(out, size, text, real, about_memory_figure());
    }
    case 7:
        return "";
    default:
        return about_format(out, size, text, "");
    }
}

// Only http and https addresses go to the browser; anything else beeps.
static void about_web_action(Control *released_on) {
    if (!released_on)
        return;
    const char *address = shell_web_address();
    if (!plat_open_url(address))
        ui_beep();
}

static void about_build_items() {
    for (int item = 1; item <= about_items; ++item) {
        int message = -1;
        about.items[item] = nullptr;
        if (!itf_item_value(about_window_number, item, &message) || message < 0)
            continue;
        char text[256];
        const char *shown = about_text(item, msg_text(message), text, sizeof text);
        int kind = item == about_items ? CTL_PUSH_BUTTON : CTL_LABEL;
        Control *c = itf_create_item_widget(about_window_number, item, kind, shown);
        if (!c)
            continue;
        if (item == about_items) {
            ctl_on_action(c, callback_plain(about_web_action));
            ctl_set_release_on_up(c, 1);
            ctl_enable(c, shell_web_address()[0] ? 1 : 0);
        }
        ctl_set_text_over_image(c, 1); // the texts lie over the window and the button's picture
        ctl_show(c, 1);
        about.items[item] = c;
    }
}

// The picture of the description when it has one; otherwise a private one, read for this draw.
static void about_draw_picture(WindowRecord *record) {
    WindowRecord *previous = win_current_port();
    win_set_current(record);
    if (SubImage *shared = simage_find(about_picture_name)) {
        simage_draw(shared, 0, 0);
    } else if (SubImage *own = simage_define_file(about_picture_name, about_picture_name, -1, -1, 0)) {
        simage_draw(own, 0, 0);
        simage_destroy(own);
    }
    win_set_current(previous);
}

static void about_draw(WindowRecord *record) {
    itf_window_draw_callback(record);
    about_draw_picture(record);
}

static void about_close_callback(WindowRecord *) { about_close(); }

static int about_key(WindowRecord *, int key) {
    if (key == key_return || key == key_escape) {
        about_close();
        return 1;
    }
    return key_sequence_hook(key);
}

static void about_reopen(int) { about_open(); }

int about_open() {
    if (about.open)
        return 1;
    cmd_enabled_push();
    menu_enable_defaults();
    menu_enable_print(0);
    if (!itf_window_open(about_window_number, about_draw, about_close_callback, about_close_callback, nullptr,
                         nullptr, itf_window_moved_callback, about_reopen)) {
        cmd_enabled_pop();
        menu_enable_print(1);
        return 0;
    }
    itf_window_set_callback(about_window_number, about_key);
    // Controls erase to the window's background, which their pictures' key-colour edges show.
    ctl_set_default_colour(itf_window_colour(about_window_number));
    about_build_items();
    if (WindowRecord *record = itf_window_handle(about_window_number))
        about_draw_picture(record);
    about.open = true;
    return 1;
}

void about_close() {
    if (!about.open)
        return;
    about.open = false;
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    ctl_set_default_colour(itf_window_colour(about_window_number));
    for (Control *&c : about.items)
        ctl_destroy(c);
    ctl_erase_enabled = erase;
    itf_window_close(about_window_number);
    cmd_enabled_pop();
    menu_enable_print(1);
}

bool about_is_open() { return about.open; }

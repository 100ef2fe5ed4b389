// Message boxes and beeps (see message_box.h). State: the beep count and the last call.
#include "platform/message_box.h"

#include <SDL2/SDL.h>

#include "core/errors.h"
#include "platform/display.h"

// Records each message box request, then shows it through SDL or writes it to the error log. The
// request is stored before that choice, so plat_last_message_box reports it either way.
static struct {
    long beeps = 0;
    PlatMessageBoxCall last;
} boxes;

void plat_beep() { ++boxes.beeps; }

long plat_beep_count() { return boxes.beeps; }

static bool real_display_up() {
    // SDL answers null while no video driver is initialised, so the pointer is tested before the
    // comparison.
    const char *driver = SDL_GetCurrentVideoDriver();
    return plat_display_up() && driver && SDL_strcmp(driver, "dummy") != 0;
}

static Uint32 sdl_flags(PlatIcon icon) {
    switch (icon) {
    case PlatIcon::stop:
        return SDL_MESSAGEBOX_ERROR;
    case PlatIcon::exclamation:
        return SDL_MESSAGEBOX_WARNING;
    default:
        return SDL_MESSAGEBOX_INFORMATION;
    }
}

void plat_message_box(const std::string &title, const std::string &text, PlatIcon icon) {
    boxes.last.title = title;
    boxes.last.text = text;
    boxes.last.icon = icon;
    ++boxes.last.count;
    // If SDL fails to show the box, control falls through and the text still reaches the log.
    if (real_display_up() &&
        SDL_ShowSimpleMessageBox(sdl_flags(icon), title.c_str(), text.c_str(), nullptr) == 0)
        return;
    error_log_printf("%s %s", title.c_str(), text.c_str());
}

const PlatMessageBoxCall &plat_last_message_box() { return boxes.last; }

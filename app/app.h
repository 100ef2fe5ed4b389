// Application entry, run and shutdown: the quit road that every fatal path ends in, and the page
// provider's memory callback.
#pragma once

#include "core/services.h"

// The module set-up of the application run, as far as the modules exist: the control library, the
// inverse square root and trigonometric tables, the application page provider with
// app_memory_alert, then the packed-resource indexes.
void app_modules_init();
// The holder of the preferences object: made at module set-up when none exists, freed at
// shutdown.
void prefs_holder_create();
void prefs_holder_free();
// The image-file library's part of it: the slot table, the three handlers, the program's own
// format record.
void app_module_setup();

// The available memory (physical plus the page provider's spare) recorded at the start; the
// about box's memory figure counts from it.
extern long long app_memory_at_start;

// The application start, as far as the modules exist: the noise table, and the available memory
// recorded.
void app_start();

// The shutdown steps, as far as the modules exist: the mip-maps and textures are freed, then the
// scene root is deleted, then the page provider.
void app_shutdown();

// The exit statuses APP_EXIT_OK and APP_EXIT_FAILURE live in core/services.h, for core's fatal roads.

// The shutdown: app_shutdown inside a handler that swallows exceptions, then ends the process
// with the exit status.
[[noreturn]] void app_quit(int exit_status = APP_EXIT_OK);

// The page provider's memory callback. Kinds 1 and 4 show error text 32, kind 2 text 31, kinds 3
// and 6 text 30; while out of memory is fatal the large caches are released first and the program
// ends afterwards. Kinds 5, 7 and 8 set the status window's mode to 1, 2 and 0.
int app_memory_alert(int kind);

// Frees the large caches (the controls' scratch buffers, the pixels of the named pictures, which
// the widget looks must then measure again) before an out-of-memory report.
void app_release_memory();

// Set to 1 while long work pumps messages from inside its own loop, so that the roads reached
// from those messages can tell they run nested.
extern int app_nested_pump;

// Keeps a variable's old value while a new one is in force and writes it back when it goes,
// also when an exception unwinds.
class ScopedValue {
  public:
    ScopedValue(int *place, int value) : place(place), old(*place) { *place = value; }
    ~ScopedValue() { *place = old; }
    ScopedValue(const ScopedValue &) = delete;
    ScopedValue &operator=(const ScopedValue &) = delete;

  private:
    int *place;
    int old;
};

// Throws a plain standard exception (a property-tree node that cannot be allocated).
[[noreturn]] void throw_std_exception();
// Throws a std::runtime_error with the text; a null text throws a plain std::exception.
[[noreturn]] void throw_runtime_error(const char *text);

// The frame-series switch: each frame of an animation is a picture file of its own. Least real:
// no animation sets it yet, so it stays 0.
extern int app_frame_series;

// The application's busy flag: set while a long operation (a render image) holds the program.
extern int app_busy;

// The desktop width and height rounded up to the size classes 640, 800, 1024, 1152, 1280, 1600
// and 480, 600, 768, 864, 882, 1024, 1200.
int screen_width_class();
int screen_height_class();

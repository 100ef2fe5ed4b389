// A timed tool run: the chooser window lists a generated folder of 20,000 files on the shipped
// interface (headless), and the run prints the time to the first drawn page (the window's opening
// with its listing) and the longest pause between event turns while the list is paged through
// with the keys, scrolled with the wheel and read again through Up and back in. Targets: first
// page under 200 ms, no pause over 100 ms.
#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/chooser_window.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/respack.h"
#include "app/timers.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

constexpr int file_count = 20000;

std::string make_folder() {
    std::string tmpl = (fs::temp_directory_path() / "chooser-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        std::exit(1);
    fs::create_directories(tmpl + "/many");
    for (int i = 0; i < file_count; ++i)
        std::ofstream(tmpl + "/many/scene" + std::to_string(i) + (i % 2 ? ".qdl" : ".QDL")) << "x";
    return tmpl;
}

std::int64_t longest = 0;

// Event turns until the queue is empty, each one timed.
void timed_turns() {
    for (int i = 0; i < 10000 && plat_wait_event(0); ++i) {
        std::int64_t start = plat_clock_ms();
        ctl_event_loop();
        chooser_window_take_wheel();
        longest = std::max(longest, plat_clock_ms() - start);
    }
}

void key(SDL_Keycode k) {
    plat_inject_key(k, 0, true);
    plat_inject_key(k, 0, false);
    timed_turns();
}

} // namespace

int main() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (!plat_display_init()) {
        std::fprintf(stderr, "chooser_bench: no display\n");
        return 1;
    }
    win_table_clear();
    graphics_init();
    ctl_library_init();
    ctl_text_set_caret(0, tes_color(0xFFFFFF), tes_color(0), tes_color(0xFFFFFF), 500); // as the preview does
    ctl_text_caret_on();
    plat_set_program_folder(TESSARINE_SOURCE_DIR);
    dirs_init();
    msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr);
    respack_load();
    itf_load(0);
    std::string root = make_folder();
    std::string folder = root + "/many";

    ChooserRequest request{ChooserMode::open, "Open", folder.c_str(), {{"Documents", "*.qdl"}}, 1, "", true};
    std::int64_t start = plat_clock_ms();
    if (!chooser_window_open(request)) {
        std::fprintf(stderr, "chooser_bench: the window did not open\n");
        return 1;
    }
    plat_present_now();
    std::int64_t first_page = plat_clock_ms() - start;
    longest = first_page;
    timed_turns();

    for (int i = 0; i < 40; ++i)
        key(SDLK_PAGEDOWN);
    key(SDLK_END);
    key(SDLK_HOME);
    int x = 0, y = 0;
    chooser_window_row_point(1, &x, &y);
    plat_inject_pointer(x, y);
    for (int i = 0; i < 40; ++i) {
        plat_inject_wheel(-1);
        timed_turns();
    }
    int ux = 0, uy = 0, uw = 0, uh = 0;
    itf_item_position(CHOOSER_WINDOW, 5, &ux, &uy); // Up: to the parent
    itf_item_size(CHOOSER_WINDOW, 5, &uw, &uh);
    PlatPoint up = plat_client_to_screen(itf_window_handle(CHOOSER_WINDOW)->handle, {ux + uw / 2, uy + uh / 2});
    plat_inject_pointer(up.x, up.y);
    plat_inject_button(true);
    timed_turns();
    plat_inject_button(false);
    timed_turns();
    std::size_t entries = chooser_window_entries().size();
    plat_inject_text("many");
    timed_turns();
    key(SDLK_RETURN); // and in again: the 20,000 names are read once more
    std::size_t listed = chooser_window_entries().size();

    std::printf("chooser_bench: %zu names listed (%zu in the parent); first page %lld ms, longest pause between "
                "turns %lld ms (targets: first page under 200 ms, no pause over 100 ms)\n",
                listed, entries, (long long)first_page, (long long)longest);
    chooser_window_close();
    fs::remove_all(root);
    graphics_end();
    plat_display_shutdown();
    return 0;
}

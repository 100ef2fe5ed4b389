// The process entry and the application run (see app_run.h). State: the count of live
// command-line holders.
#include "app/app_run.h"

#include <unistd.h>

#include <cstdio>
#include <exception>

#include "app/app.h"
#include "app/commands.h"
#include "app/draw.h"
#include "app/menu.h"
#include "app/prefs.h"
#include "app/shell_services.h"
#include "app/sysdialogs.h"
#include "app/timers.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/script.h"
#include "preview/preview_loop.h"
#include "preview/preview_restart.h"
#include "scene/document_openers.h"
#include "scene/import_host.h"

static long holders_alive;

constexpr int cmdline_delay_tenths = 1;
constexpr int start_pump_ms = 1000;
constexpr int prefs_failure_message = 166;
constexpr int max_wait_ms = 100;

long cmdline_holders_alive() { return holders_alive; }

// A script's settle step: the command line's document is open, no modal window is up and
// neither a document nor the preview is being built.
static bool program_settled() {
    return holders_alive == 0 && modal_cancel_depth() == 0 && !preview_rebuilding && !document_busy;
}

std::string cmdline_join(int argc, char **argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i] ? argv[i] : "";
    }
    return line;
}

CWinDoCmdLine *cmdline_holder_create(const std::string &line) {
    if (line.size() <= 1)
        return nullptr;
    std::string path = line;
    // The surrounding quotes go without the last one being checked: the desktop always quotes
    // the whole path.
    if (path[0] == '"')
        path = path.substr(1, path.size() - 2);
    ++holders_alive;
    return new CWinDoCmdLine(path);
}

void CWinDoCmdLine::open_now() { cmdline_open_timer(this); }

int cmdline_arm(const std::string &line) {
    CWinDoCmdLine *holder = cmdline_holder_create(line);
    if (!holder)
        return -1;
    // A relative path names a file of the folder the program was started in; the start-up steps
    // before the timer fires change the current folder, so it is made absolute now.
    char here[4096];
    if (!holder->path.empty() && holder->path[0] != '/' && getcwd(here, sizeof here))
        holder->path = std::string(here) + "/" + holder->path;
    int slot = timer_start(callback_method(holder, &CWinDoCmdLine::open_now), cmdline_delay_tenths, 1);
    if (slot < 0) {
        delete holder;
        --holders_alive;
    }
    return slot;
}

void cmdline_open_timer(CWinDoCmdLine *holder) {
    if (!holder)
        return;
    try {
        opener_list_open_file(document_openers, holder->path.c_str(), Quenor::CDocumentAction(1, 0), -1);
    } catch (...) {
        // The openers have reported what went wrong; the command line is only a convenience.
    }
    delete static_cast<CCallbackRecepteur *>(holder);
    --holders_alive;
}

void app_pump_for(int ms) {
    std::int64_t end = plat_clock_ms() + ms;
    for (;;) {
        std::int64_t left = end - plat_clock_ms();
        if (left <= 0)
            return;
        if (plat_wait_event((int)std::min<std::int64_t>(left, max_wait_ms)))
            pump_message();
    }
}

std::string app_snapshot_path() { return plat_user_data_folder() + "/vignette.tga"; }

// The two logs of the previous run, kept beside each other in the user's data folder.
static void delete_error_logs() {
    std::string log = error_log_path();
    std::size_t slash = log.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : log.substr(0, slash);
    file_delete((folder + "/-ERRORS.QDL").c_str());
    file_delete(log.c_str());
}

static void load_preferences() {
    try {
        prefs_load(); // the language loads the catalogue and the menus
        prefs_window_states_to_table();
    } catch (const std::exception &e) {
        error_log_printf("Exception : %s", e.what());
        msg_format_error(prefs_failure_message);
        error_show(1);
    } catch (...) {
        msg_format_error(prefs_failure_message);
        error_show(1);
    }
}

int app_run() {
    graphics_init();
    error_interface_up = 1;
    ui_set_wait_cursor(1);
    app_modules_init();
    load_preferences();
    busy_reset();
    app_pump_for(start_pump_ms);
    app_start();
    plug_engine_setup();
    document_openers_register();
    if (dirs_chdir_app())
        delete_error_logs();
    mem_available(&app_memory_at_start);
    ui_set_wait_cursor(0);
    preview_idle_loop();
    ui_set_wait_cursor(1);
    app_quit(APP_EXIT_OK);
}

int app_main(int argc, char **argv) {
    plat_pin_c_locale();
    dialog_folders_init();
    menu_bar_reset(1);
    win_table_clear();
    winproc_clear_input_state();
    ui_set_wait_cursor(0);
    quit_reset();
    timer_table_clear();
    cmdline_arm(cmdline_join(argc, argv));
    if (!plat_display_init()) {
        std::fprintf(stderr, "tessarine: the display cannot be opened\n");
        return APP_EXIT_FAILURE;
    }
    plat_frame_set_title("Tessarine");
    if (plat_script_load_from_environment())
        plat_script_set_settled_probe(program_settled);
    try {
        app_run();
    } catch (const std::exception &e) {
        error_log_printf("Exception : %s", e.what());
        app_quit(APP_EXIT_FAILURE);
    } catch (...) {
        error_log_append("Exception");
        app_quit(APP_EXIT_FAILURE);
    }
    return APP_EXIT_OK;
}

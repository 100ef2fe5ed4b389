// Error reporting (see errors.h). State: the error window's state, the fatal flag of fatal_error
// and the interface-is-up flag. The error log is a file in the user's data folder (the application
// folder is never written to), opened for each append so that a crash loses nothing written.
#include "core/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "core/msg.h"
#include "core/strings.h"
#include "platform/files.h"

ErrorWindowState error_window;
int error_interface_up = 0;
static int fatal_flag = 1; // cleared by the first fatal_error

const char *error_log_path() {
    static std::string path;
    path = plat_user_data_folder() + "/-Tes-Errors.txt";
    return path.c_str();
}

void error_log_append(const char *text) {
    if (!text)
        return;
    FILE *log = std::fopen(error_log_path(), "a+");
    if (!log)
        return;
    std::fputs(text, log);
    std::fputc('\n', log);
    std::fclose(log);
}

void error_log_printf(const char *format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error_log_append(text);
}

// The road for a text that no window can show: the log, and the quit when it was asked for.
static void error_show_in_log(int quit) {
    error_log_append(msg_buffer);
    if (quit)
        app_quit();
}

void error_show(int quit) {
    if (msg_buffer[0] == '\0')
        str_copy_bounded(msg_buffer, "Unknown error !", sizeof msg_buffer);
    if (!error_interface_up) {
        error_show_in_log(quit);
        return;
    }
    // A call from inside a running error_show (its hooks, its window's handlers) shows nothing
    // and does not end the program.
    if (error_window.open || !error_window.ready)
        return;
    // The window road goes here: window 50 with the wrapped text and its OK button, a beep and
    // the modal loop. Until the error window exists the interface-is-up flag stays clear, so
    // this line is reached only by a caller that set it early; it takes the log road.
    error_show_in_log(quit);
}

void fatal_error(const char *text) {
    if (!fatal_flag)
        return;
    fatal_flag = 0;
    error_log_append(text);
    app_quit();
}

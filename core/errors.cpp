// Error reporting (see errors.h); the error window's road is app/error_window.cpp. State: the
// fatal flag of fatal_error and the interface-is-up flag. The error log is a file in the
// user's data folder (the application folder is never written to), opened for each append so that a crash
// loses nothing written.
#include "core/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/msg.h"
#include "core/services.h"
#include "core/strings.h"
#include "platform/files.h"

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
    FILE *log = std::fopen(error_log_path(), "a+e");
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

void error_show_in_log(int quit) {
    error_log_append(msg_buffer);
    if (quit)
        app_quit(APP_EXIT_FAILURE);
}

void fatal_error(const char *text) {
    if (!fatal_flag)
        return;
    fatal_flag = 0;
    error_log_append(text);
    app_quit(APP_EXIT_FAILURE);
}

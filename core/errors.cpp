// Error reporting (see errors.h). State: none of its own; the error log is a file in the user's
// data folder, opened for each append so that a crash loses nothing already written.
#include "core/errors.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "core/msg.h"
#include "platform/files.h"

const char *error_log_path() {
    static std::string path;
    path = plat_user_data_folder() + "/-Tes-Errors.txt";
    return path.c_str();
}

void error_log_append(const char *text) {
    if (!text) return;
    FILE *log = std::fopen(error_log_path(), "ab");
    if (!log) return;
    std::fputs(text, log);
    std::fputc('\n', log);
    std::fclose(log);
}

void error_show(int quit) {
    if (msg_buffer[0] == '\0') std::strcpy(msg_buffer, "Unknown error !");
    // No window can be shown yet: the text goes to the error log. The error window takes over
    // once the interface is up.
    error_log_append(msg_buffer);
    if (quit) app_quit();
}

// The image-file library's handlers (see app_image.h). No state.
#include "app/app_image.h"

#include <cstring>

#include "app/app.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/utf8.h"

// Takes the image-file library's errors, warnings and memory shortages: an error is logged first,
// then either ends the program or is copied into msg_buffer and shown.
void image_lib_error_handler(const char *text, int fatal) {
    if (!text)
        text = "";
    error_log_append(text);
    if (fatal)
        app_quit(APP_EXIT_FAILURE);
    // One byte of msg_buffer is held back for the terminator, so a longer text is shown shortened.
    std::size_t kept = utf8_cut(text, sizeof msg_buffer - 1);
    std::memcpy(msg_buffer, text, kept);
    msg_buffer[kept] = '\0';
    error_show(0);
}

void image_lib_warning_handler(const char *) {}

int image_lib_memory_handler(std::size_t) { return mem_report_full(nullptr, 0); }

void app_image_error(const char *text, int fatal) { image_lib_error_handler(text, fatal); }
void app_image_warning(const char *text) { image_lib_warning_handler(text); }

int app_image_memory(std::size_t size) { return image_lib_memory_handler(size); }

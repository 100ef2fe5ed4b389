// The application's handlers of the image-file library, installed at module set-up with
// mif_set_error_handler, mif_set_warning_handler and mif_set_memory_handler. State: none.
// Callers: the image-file library, through the handlers.
#pragma once

#include <cstddef>

void image_lib_error_handler(const char *text, int fatal);
void image_lib_warning_handler(const char *text);
int image_lib_memory_handler(std::size_t bytes);

// The same three under the names the renderer and the tools use.
// Appends the text to the error log; fatal ends the program, otherwise the text is shown in
// the error window.
void app_image_error(const char *text, int fatal);

// Warnings are not shown.
void app_image_warning(const char *text);

// A shortage in the library is not reported; returns the core's result (0).
int app_image_memory(std::size_t size);

// The message catalogue (see msg.h). State: the shared message buffer. The catalogue itself
// (blocks of texts loaded from the language's message file) is not loaded yet, so every text
// formats as "".
#include "core/msg.h"

#include <cstdarg>

char msg_buffer[256];

char *msg_format_error(int n, ...) {
    (void)n;
    msg_buffer[0] = '\0';
    return msg_buffer;
}

// Least real until the catalogue loader lands: no text is loaded.
const char *msg_text(int n) {
    (void)n;
    return "";
}

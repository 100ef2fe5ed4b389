// The message catalogue: texts addressed by block and number, formatted into the one shared
// 256-byte message buffer that the error window and the status line show.
#pragma once

extern char msg_buffer[256];

// Formats error text n (block 3) with printf arguments into msg_buffer and returns it. While no
// catalogue is loaded the text is "".
char *msg_format_error(int n, ...);

// Text n of block 0 (general texts); "" above the block's last number. Least real: no catalogue
// is loaded yet, so every text is "".
const char *msg_text(int n);

// The 2048-byte file buffer that the picture formats read and write through, so that a line of
// pixels costs a few system calls at most. State: none of its own; each open file's codec holds
// one FileBuf. Callers: the Targa and BMP codecs.
#pragma once

#include <cstdint>

constexpr int filebuf_bytes = 2048;

struct FileBuf {
    int fd;
    int cursor;  // next byte to hand out (reading) or to fill (writing)
    int end;     // bytes held (reading)
    bool eof;    // reading: the file ended or a read failed
    bool failed; // writing: a write stored fewer bytes than asked
    unsigned char data[filebuf_bytes];
};

void filebuf_init(FileBuf *buf, int fd);

// Refills an empty buffer; false at the end of the file.
bool filebuf_fill(FileBuf *buf);

// The next byte, or -1 at the end of the file.
inline int filebuf_getc(FileBuf *buf) {
    if (buf->cursor == buf->end && !filebuf_fill(buf))
        return -1;
    return buf->data[buf->cursor++];
}

// Reads up to n bytes; returns how many came (fewer only at the end of the file).
int filebuf_read(FileBuf *buf, void *out, int n);

// Skips n bytes; false when the file ends first.
bool filebuf_skip(FileBuf *buf, int64_t n);

// Empties the buffer to the file; false (and buf->failed) when the file took fewer bytes.
bool filebuf_flush(FileBuf *buf);

inline void filebuf_putc(FileBuf *buf, int byte) {
    if (buf->cursor == filebuf_bytes)
        filebuf_flush(buf);
    buf->data[buf->cursor++] = (unsigned char)byte;
}

void filebuf_write(FileBuf *buf, const void *bytes, int n);

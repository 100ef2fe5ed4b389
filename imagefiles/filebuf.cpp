// The picture formats' file buffer (see filebuf.h). No state of its own.
#include "imagefiles/filebuf.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

// Moves bytes between a descriptor and one fixed block, which serves either reading or writing
// because both directions share the cursor. Reads drain the block and refill it once empty; writes
// fill it and flush once it is full. Call filebuf_init first, and end writing with filebuf_flush,
// or the last bytes never leave memory.
void filebuf_init(FileBuf *buf, int fd) {
    buf->fd = fd;
    buf->cursor = 0;
    buf->end = 0;
    buf->eof = false;
    buf->failed = false;
}

bool filebuf_fill(FileBuf *buf) {
    // Once a read returns zero or fails, later calls stop here without touching the descriptor.
    if (buf->eof)
        return false;
    ssize_t got;
    do {
        got = ::read(buf->fd, buf->data, filebuf_bytes);
    } while (got < 0 && errno == EINTR);
    buf->cursor = 0;
    buf->end = got > 0 ? (int)got : 0;
    if (got <= 0)
        buf->eof = true;
    return got > 0;
}

int filebuf_read(FileBuf *buf, void *out, int n) {
    auto *to = (unsigned char *)out;
    int done = 0;
    while (done < n) {
        if (buf->cursor == buf->end && !filebuf_fill(buf))
            break;
        // With 48 bytes left and 54 wanted, 48 are copied, then a refill supplies the other 6.
        int take = buf->end - buf->cursor;
        if (take > n - done)
            take = n - done;
        std::memcpy(to + done, buf->data + buf->cursor, (std::size_t)take);
        buf->cursor += take;
        done += take;
    }
    return done;
}

bool filebuf_skip(FileBuf *buf, int64_t n) {
    while (n > 0) {
        if (buf->cursor == buf->end && !filebuf_fill(buf))
            return false;
        int64_t take = buf->end - buf->cursor;
        if (take > n)
            take = n;
        buf->cursor += (int)take;
        n -= take;
    }
    return true;
}

bool filebuf_flush(FileBuf *buf) {
    int done = 0;
    while (done < buf->cursor && !buf->failed) {
        ssize_t put = ::write(buf->fd, buf->data + done, (std::size_t)(buf->cursor - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            buf->failed = true;
        else
            done += (int)put;
    }
    // Reset even after a failure, so writers find room again; unwritten bytes are dropped and
    // failed stays set.
    buf->cursor = 0;
    return !buf->failed;
}

void filebuf_write(FileBuf *buf, const void *bytes, int n) {
    auto *from = (const unsigned char *)bytes;
    while (n > 0) {
        if (buf->cursor == filebuf_bytes)
            filebuf_flush(buf);
        int take = filebuf_bytes - buf->cursor;
        if (take > n)
            take = n;
        std::memcpy(buf->data + buf->cursor, from, (std::size_t)take);
        buf->cursor += take;
        from += take;
        n -= take;
    }
}

// The document streams (see qdl_streams.h). State: none beyond each stream. Positions are 64-bit
// (fseeko, ftello), so documents above 2 GB keep working.
#include "scene/qdl_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "core/paths.h"

static_assert(sizeof(long) >= 8 && sizeof(off_t) >= 8, "document positions are 64-bit");

namespace QnQdl {

namespace {

[[noreturn]] void open_failed() { throw std::runtime_error("Unable to open file"); }

// Opens a regular file for reading. The open does not block (a FIFO without a writer would wait
// for one for good); anything but a regular file is refused before a byte is read.
FILE *open_regular_for_reading(const char *path) {
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        open_failed();
    struct stat st;
    int flags = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        flags = ::fcntl(fd, F_GETFL);
    FILE *file = nullptr;
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        file = ::fdopen(fd, "rb");
    if (!file) {
        ::close(fd);
        open_failed();
    }
    return file;
}

// A name that stays in the stream's folder: not empty, no "/", and not "." or "..".
bool plain_file_name(const char *name) {
    return name && name[0] && !std::strchr(name, '/') && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

} // namespace

CQdlFileStream::CQdlFileStream(const char *path_in, int mode_in) : mode(mode_in) {
    if (!path_in)
        open_failed();
    path = path_in;
    if (mode == 0) {
        file = open_regular_for_reading(path_in);
        return;
    }
    file = file_atomic_begin(pending, path_in);
    if (!file)
        open_failed();
}

CQdlFileStream::~CQdlFileStream() {
    if (mode == 0 && file)
        std::fclose(file);
    file = nullptr; // a writing stream's file belongs to pending, which abandons it
}

bool CQdlFileStream::getName(char *buffer, int capacity) {
    const char *name = path_file_name(path);
    std::size_t n = std::strlen(name);
    if (!buffer || capacity <= 0 || n + 1 > (std::size_t)capacity)
        return false;
    std::memcpy(buffer, name, n + 1);
    return true;
}

CQdlStream *CQdlFileStream::openSibling(const char *name, int mode_in) {
    if (!plain_file_name(name))
        return nullptr;
    std::size_t slash = path.rfind('/');
    std::string sibling = slash == std::string::npos ? std::string(name) : path.substr(0, slash + 1) + name;
    try {
        return new CQdlFileStream(sibling.c_str(), mode_in);
    } catch (...) {
        return nullptr;
    }
}

void CQdlFileStream::release() { delete this; }

void CQdlFileStream::reserved4(std::uint32_t a, std::uint32_t b) { (void)a, (void)b; }

int CQdlFileStream::read(void *buffer, int count) {
    if (!file || !buffer || count <= 0)
        return 0;
    return (int)std::fread(buffer, 1, (std::size_t)count, file);
}

void CQdlFileStream::write(const void *buffer, int count) {
    if (count <= 0)
        return;
    if (!file || !buffer || std::fwrite(buffer, 1, (std::size_t)count, file) != (std::size_t)count) {
        pending.failed = true; // commit must not put a short file in place of the document
        reportError("Unable to write in file");
    }
}

long CQdlFileStream::getPosition() {
    off_t position = file ? ::ftello(file) : -1;
    if (position < 0) {
        reportError("CQdlFileStream::getPosition (Can't get pos)");
        return -1;
    }
    return (long)position;
}

void CQdlFileStream::setPosition(long position) {
    if (!file || ::fseeko(file, (off_t)position, SEEK_SET) != 0)
        reportError("CQdlFileStream::setPosition (Can't set pos)");
}

int CQdlFileStream::reserved9() { return 1; }

void CQdlFileStream::reportError(const char *message) {
    std::fputs(message ? message : "", stdout);
    std::fputc('\n', stdout);
}

bool CQdlFileStream::commit() {
    if (mode == 0)
        return true;
    bool committed = file && file_atomic_commit(pending);
    file = nullptr;
    if (!committed)
        reportError("CQdlFileStream::commit (Can't save file)");
    return committed;
}

} // namespace QnQdl

void CTesQdlFileStream::reportError(const char *message) {
    (void)message;
    writeFailed = true;
}

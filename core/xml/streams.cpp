// XML streams (see streams.h). State: per stream, its source or sink.
#include "core/xml/streams.h"

#include <cstring>

namespace QuenorXML {

// Joins the XML library to memory, strings and stdio files, with results given as byte counts. A
// read near the end gives what is left: with 10 bytes and position 8, a request for 1024 gives 2
// and the next one 0. Each call tests for count <= 0 first, since a negative count cast to size_t
// would become huge.
int CXMLMemoryReadStream::read(void *buffer, int count) {
    if (count <= 0)
        return 0;
    std::size_t n = size_ - position_;
    if (n > (std::size_t)count)
        n = (std::size_t)count;
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return (int)n;
}

int CXMLStringWriteStream::write(const void *buffer, int count) {
    if (count <= 0)
        return 0;
    text.append(static_cast<const char *>(buffer), (std::size_t)count);
    return count;
}

CXMLFileReadStream::CXMLFileReadStream(const char *path) : fp_(path ? std::fopen(path, "rbe") : nullptr) {}

CXMLFileReadStream::~CXMLFileReadStream() {
    if (fp_)
        std::fclose(fp_);
}

int CXMLFileReadStream::read(void *buffer, int count) {
    if (!fp_ || count <= 0)
        return 0;
    std::size_t n = std::fread(buffer, 1, (std::size_t)count, fp_);
    // A short count alone also occurs at the end of the file; ferror tells a real read error from
    // it.
    if (n < (std::size_t)count && std::ferror(fp_))
        return -1;
    return (int)n;
}

CXMLFileWriteStream::CXMLFileWriteStream(const char *path) { file_atomic_begin(file_, path); }

int CXMLFileWriteStream::write(const void *buffer, int count) {
    if (!file_.fp || count <= 0)
        return 0;
    std::size_t n = std::fwrite(buffer, 1, (std::size_t)count, file_.fp);
    // The mark stays in file_, so the failure is still known when file_ is handed to the commit.
    if (n != (std::size_t)count)
        file_.failed = true;
    return (int)n;
}

bool CXMLFileWriteStream::commit() { return file_atomic_commit(file_) == 1; }

} // namespace QuenorXML

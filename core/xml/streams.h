// Streams for the XML library's callers: reading from memory or a file, writing to a string or
// to a file the user keeps (through the atomic write operation of dirs.h, so a failed write
// leaves the old file as it was).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "core/dirs.h"
#include "core/xml/parser.h"
#include "core/xml/tree.h"

namespace QuenorXML {

class CXMLMemoryReadStream : public CXMLReadStream {
  public:
    CXMLMemoryReadStream(const void *data, std::size_t size) : data_(static_cast<const char *>(data)), size_(size) {}
    explicit CXMLMemoryReadStream(const std::string &text) : CXMLMemoryReadStream(text.data(), text.size()) {}
    int read(void *buffer, int count) override;

  private:
    const char *data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

class CXMLStringWriteStream : public CXMLWriteStream {
  public:
    int write(const void *buffer, int count) override;
    std::string text;
};

class CXMLFileReadStream : public CXMLReadStream {
  public:
    explicit CXMLFileReadStream(const char *path);
    ~CXMLFileReadStream();
    CXMLFileReadStream(const CXMLFileReadStream &) = delete;
    CXMLFileReadStream &operator=(const CXMLFileReadStream &) = delete;
    bool is_open() const { return fp_ != nullptr; }
    int read(void *buffer, int count) override; // a read error gives -1, the end for the parser

  private:
    FILE *fp_;
};

// Writes to a temporary file beside the target; commit renames it over the target. A stream
// destroyed without a successful commit leaves the target untouched.
class CXMLFileWriteStream : public CXMLWriteStream {
  public:
    explicit CXMLFileWriteStream(const char *path);
    bool is_open() const { return file_.fp != nullptr; }
    int write(const void *buffer, int count) override;
    bool commit();

  private:
    AtomicFile file_;
};

} // namespace QuenorXML

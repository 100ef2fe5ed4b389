// The document streams: the file stream that the document roads hand to the document-format
// library (QnQdl::CQdlFileStream), and the program's own subclass CTesQdlFileStream, which
// records failures in writeFailed instead of printing them. Reading opens regular files only, so
// a FIFO or a device named by a drop or a command line can neither block nor feed the program;
// writing goes to a temporary file in the document's folder that commit renames over the
// document, so a failed save leaves the previous file whole. State: each stream's file, path and
// pending temporary file. Used by the openers, the open and save roads and the settings import.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/dirs.h"
#include "platform/qdl/qdl.h"

namespace QnQdl {

class CQdlFileStream : public CQdlStream {
  public:
    // Mode 0 reads a regular file; any other mode writes through a temporary file. Throws
    // std::runtime_error "Unable to open file" when the file cannot be opened.
    CQdlFileStream(const char *path, int mode);
    ~CQdlFileStream() override; // without a successful commit the old file stays as it was
    CQdlFileStream(const CQdlFileStream &) = delete;
    CQdlFileStream &operator=(const CQdlFileStream &) = delete;

    bool getName(char *buffer, int capacity) override;
    // Only a plain file name is accepted (not empty, no "/", not "." or ".."): anything else,
    // and a file that cannot be opened, answers null.
    CQdlStream *openSibling(const char *name, int mode) override;
    void release() override;
    void reserved4(std::uint32_t a, std::uint32_t b) override;
    int read(void *buffer, int count) override;
    void write(const void *buffer, int count) override;
    long getPosition() override;
    void setPosition(long position) override;
    int reserved9() override;

    // Writes the message to the standard output.
    virtual void reportError(const char *message);

    // Write mode: flushes and closes the temporary file and renames it over the path, only when
    // no write failed; a failure is reported and leaves the old file. True when committed. A
    // reading stream has nothing to commit and answers true.
    bool commit();

  private:
    FILE *file = nullptr;
    std::string path;
    int mode;
    AtomicFile pending; // the temporary file of a writing stream
};

} // namespace QnQdl

// The program's stream: every reported failure sets writeFailed, which the save road tests.
class CTesQdlFileStream : public QnQdl::CQdlFileStream {
  public:
    CTesQdlFileStream(const char *path, int mode) : QnQdl::CQdlFileStream(path, mode), writeFailed(false) {}
    ~CTesQdlFileStream() override = default;
    void reportError(const char *message) override;

    bool writeFailed;
};

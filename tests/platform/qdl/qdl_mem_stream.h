// A document stream over a byte buffer, for the format's tests, its fuzz target and its
// benchmark: reads, writes and positions like a file, and can deliver reads in small pieces to
// exercise the reader's block refills. Header only, without GoogleTest, so that the libFuzzer
// build can use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/qdl/qdl.h"

namespace qdl_test {

class MemStream : public QnQdl::CQdlStream {
  public:
    MemStream() = default;
    explicit MemStream(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}
    MemStream(const std::uint8_t *bytes, std::size_t size) : data(bytes, bytes + size) {}

    bool getName(char *buffer, int capacity) override {
        if (capacity < 7)
            return false;
        std::memcpy(buffer, "memory", 7);
        return true;
    }
    CQdlStream *openSibling(const char *, int) override { return nullptr; }
    void release() override {} // the test owns the stream
    void reserved4(std::uint32_t, std::uint32_t) override {}
    int read(void *buffer, int count) override {
        std::size_t n = std::min<std::size_t>((std::size_t)std::max(count, 0), data.size() - at);
        if (max_read > 0)
            n = std::min<std::size_t>(n, (std::size_t)max_read);
        if (n)
            std::memcpy(buffer, data.data() + at, n);
        at += n;
        return (int)n;
    }
    void write(const void *buffer, int count) override {
        if (count <= 0)
            return;
        if (data.size() < at + (std::size_t)count)
            data.resize(at + (std::size_t)count);
        std::memcpy(data.data() + at, buffer, (std::size_t)count);
        at += (std::size_t)count;
    }
    long getPosition() override { return (long)at; }
    void setPosition(long position) override {
        if (position < 0 || (std::size_t)position > data.size()) {
            failed = true;
            return;
        }
        at = (std::size_t)position;
    }

    std::vector<std::uint8_t> data;
    std::size_t at = 0;
    int max_read = 0; // bytes per read at most; 0 for no limit
    bool failed = false;
};

} // namespace qdl_test

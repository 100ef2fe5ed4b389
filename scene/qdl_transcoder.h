// Text transcoders on the boundary of the document-format library, which keeps all its texts in
// UTF-8: CQdlUtf8Transcoder between the system code page and UTF-8, CQdlUrlTranscoder between
// file paths and "file:///" URLs, and the bounded scratch array TQdlStackArray they copy
// through. The system code page is UTF-8 here, so a conversion is a check and a copy. No state
// beyond the code page. Used by the document's text converter (qdl_text_converter.h), which
// catches their exceptions and falls back.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

// A bounded array: up to 512 elements inline, a heap block above that. Every access is checked.
template <class T> class TQdlStackArray {
  public:
    explicit TQdlStackArray(unsigned capacity)
        : data_(capacity <= inline_count ? inline_block : new T[capacity]), capacity_(capacity) {}
    ~TQdlStackArray() {
        if (data_ != inline_block)
            delete[] data_;
    }
    TQdlStackArray(const TQdlStackArray &) = delete;
    TQdlStackArray &operator=(const TQdlStackArray &) = delete;

    T &operator[](unsigned i) { return data_[check(i)]; }
    const T &operator[](unsigned i) const { return data_[check(i)]; }
    unsigned capacity() const { return capacity_; }
    bool on_heap() const { return data_ != inline_block; }

  private:
    static constexpr unsigned inline_count = 512;
    unsigned check(unsigned i) const {
        if (i >= capacity_)
            throw std::out_of_range("TQdlStackArray: Index out of bound");
        return i;
    }
    T *data_;
    unsigned capacity_;
    T inline_block[inline_count];
};

// Between the code page and UTF-8. Every failure throws; nothing partial is returned.
class CQdlUtf8Transcoder {
  public:
    explicit CQdlUtf8Transcoder(int code_page) : codePage(code_page) {}
    // Null throws std::invalid_argument "CQdlUtf8Transcoder: inOS is NULL"; a text that is not
    // valid throws std::runtime_error "CQdlUtf8Transcoder: Can't translate to unicode".
    std::string toUtf8(const char *text) const;
    // Null throws "CQdlUtf8Transcoder: inUtf8 is NULL"; invalid UTF-8 throws std::runtime_error
    // "CQdlUtf8Transcoder: Can't translate to OS".
    std::string fromUtf8(const char *text) const;

    int codePage; // kept for the library's contract; the program passes 0, the system's

  private:
    static std::string copy_checked(const char *text, const char *failure);
};

// Between paths and "file:///" URLs, through the core's URL rules (path_to_file_url,
// file_url_to_path).
class CQdlUrlTranscoder : public CQdlUtf8Transcoder {
  public:
    explicit CQdlUrlTranscoder(int code_page) : CQdlUtf8Transcoder(code_page) {}
    // A relative path is joined to the current folder first: a file URL holds an absolute path.
    // The empty path gives "file:///".
    std::string pathToUrl(const char *path) const;
    // Throws std::invalid_argument "URL invalid" for a URL the core refuses.
    std::string urlToPath(const char *url) const;
};

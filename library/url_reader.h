// The URL reader: opens a web address and delivers its content as a byte stream with the length
// the server announces. UrlReader runs over libcurl: one easy handle on a multi handle of its
// own, so that read pulls the transfer forward as far as it needs. Only http and https are
// spoken (redirects too, at most 5), certificates and host names are verified, a failing HTTP
// status (400 and above) fails the opening, and a body above the reader's size limit fails
// (announced or counted). Proxies come from the environment as libcurl reads them.
//
// A reader belongs to one thread (the downloader's workers); several may be open at once. The
// stop flag, shared by every reader, ends a running transfer at once: the reader then throws.
// url_reader_global_init runs on the user-interface thread before the first worker starts;
// url_reader_global_cleanup after the last worker has stopped. State (url_reader.cpp): the stop
// flag and whether libcurl was set up.
#pragma once

#include <cstdint>
#include <string>

typedef void CURL;
typedef void CURLM;

// The largest body a reader takes unless told otherwise.
constexpr std::int64_t url_reader_default_limit = 64ll * 1024 * 1024;

class AbstractUrlReader {
  public:
    virtual ~AbstractUrlReader() = default;
    // Up to count bytes into buffer: count unless the data has ended. A null buffer or a
    // negative count is a plain std::exception; a transfer that fails throws runtime_error.
    virtual int read(void *buffer, int count) = 0;
    // The announced length (Content-Length), 0 when there is none.
    virtual std::int64_t size() = 0;
};

class UrlReader : public AbstractUrlReader {
  public:
    // Opens the address and drives the transfer until the response headers are in. Throws
    // runtime_error with "URL non initialisee" (a null address), "Pas assez de memoire pour
    // recopier l'url", "Impossible d'ouvrir une connexion Internet" (no handle could be made) or
    // "Impossible de trouver l'URL distante" (a scheme, connection, redirect or status refused),
    // and a size error when the announced length is above limit.
    explicit UrlReader(const char *address, std::int64_t limit = url_reader_default_limit);
    ~UrlReader() override;
    UrlReader(const UrlReader &) = delete;
    UrlReader &operator=(const UrlReader &) = delete;

    int read(void *buffer, int count) override;
    std::int64_t size() override { return size_; }

    // libcurl's callbacks (public for the C trampolines).
    std::size_t on_body(const char *data, std::size_t n);
    void on_header(const char *data, std::size_t n);

  private:
    // One turn of the transfer; false once it has ended.
    bool pump();
    void close_handles();
    [[noreturn]] void fail_opening(const char *text);

    std::string address_;
    CURLM *multi_ = nullptr;
    CURL *easy_ = nullptr;
    std::int64_t size_ = 0, limit_, received_ = 0;
    std::string pending_; // delivered by libcurl, not read yet, from pending_at_
    std::size_t pending_at_ = 0;
    bool headers_in_ = false, ended_ = false, over_limit_ = false;
    int result_ = 0; // libcurl's result once ended
};

void url_reader_global_init();
void url_reader_global_cleanup();
// The shared stop flag: set, every running transfer ends and its reader throws.
void url_reader_set_stop(bool stop);
bool url_reader_stopped();

// The URL reader over libcurl (see url_reader.h). State: the stop flag and libcurl's set-up.
#include "library/url_reader.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

namespace {

// Fetches a web address through libcurl at the pace of its caller. The constructor sets up the
// handles and drives pump until the final response's headers are in, and read then calls pump only
// while it holds fewer bytes than asked. Inside pump, libcurl calls back into on_header and
// on_body, which raise headers_in_ and fill pending_, the buffer that read empties. The one stop
// flag is shared by the readers and is looked at both in pump and in the progress callback.
std::atomic<bool> stop_flag{false};
// A plain bool, unlike the flag above: set-up and cleanup must not run at the same time.
bool curl_ready = false;

constexpr const char *error_no_address = "URL non initialisee";
constexpr const char *error_no_memory = "Pas assez de memoire pour recopier l'url";
constexpr const char *error_no_connection = "Impossible d'ouvrir une connexion Internet";
constexpr const char *error_not_found = "Impossible de trouver l'URL distante";
constexpr const char *user_agent = "Quenor's own";
constexpr const char *protocols = "http,https";
constexpr long max_redirects = 5;
constexpr long connect_timeout_s = 15;
constexpr long low_speed_bytes = 1, low_speed_time_s = 30;
constexpr int poll_ms = 100; // the longest wait before the stop flag is looked at again

// The reader pointer is the one given as CURLOPT_WRITEDATA. A returned count below size * n makes
// libcurl abort the transfer, which is how on_body refuses data.
std::size_t body_trampoline(char *data, std::size_t size, std::size_t n, void *reader) {
    return static_cast<UrlReader *>(reader)->on_body(data, size * n);
}

std::size_t header_trampoline(char *data, std::size_t size, std::size_t n, void *reader) {
    static_cast<UrlReader *>(reader)->on_header(data, size * n);
    return size * n;
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
int progress_trampoline(void *, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return stop_flag.load() ? 1 : 0;
}

} // namespace

void url_reader_global_init() {
    if (!curl_ready)
        curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

void url_reader_global_cleanup() {
    if (curl_ready)
        curl_global_cleanup();
    curl_ready = false;
}

void url_reader_set_stop(bool stop) { stop_flag.store(stop); }
bool url_reader_stopped() { return stop_flag.load(); }

UrlReader::UrlReader(const char *address, std::int64_t limit) : limit_(limit) {
    if (!address)
        throw std::runtime_error(error_no_address);
    try {
        address_ = address;
    } catch (const std::bad_alloc &) {
        throw std::runtime_error(error_no_memory);
    }
    multi_ = curl_multi_init();
    easy_ = multi_ ? curl_easy_init() : nullptr;
    if (!easy_)
        fail_opening(error_no_connection);
    curl_easy_setopt(easy_, CURLOPT_URL, address_.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, max_redirects);
    curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, connect_timeout_s);
    // Less than 1 byte per second for 30 seconds ends the transfer. No total time is set, so a
    // slow body that keeps moving may take as long as it needs.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, low_speed_bytes);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, low_speed_time_s);
    // Keeps libcurl from using signals for its timeouts, which would be unsafe with several worker
    // threads.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, user_agent);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, body_trampoline);
    // libcurl keeps this pointer, so the reader must stay at its address while the handle lives.
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, header_trampoline);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, progress_trampoline);
    // Without this libcurl never calls the progress function.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t)limit_);
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
        fail_opening(error_no_connection);
    // Body bytes that arrive in the same turn as the headers wait in pending_ for the first read.
    while (!headers_in_ && pump()) {
    }
    if (url_reader_stopped())
        fail_opening("UrlReader: stopped");
    // An error after the headers belongs to the reads (a cut body ends the same turn on loopback).
    if (ended_ && result_ != CURLE_OK && !headers_in_)
        fail_opening(result_ == CURLE_FILESIZE_EXCEEDED || over_limit_ ? "UrlReader: the content is too large"
                                                                        : error_not_found);
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 400 || (code >= 300 && code < 400))
        fail_opening(error_not_found); // a failing status, or a redirect past the bound
    // libcurl gives -1 for an unknown length; size_ then stays 0.
    curl_off_t announced = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK && announced > 0)
        size_ = announced;
    if (size_ > limit_)
        fail_opening("UrlReader: the content is too large");
}

UrlReader::~UrlReader() { close_handles(); }

void UrlReader::close_handles() {
    // The easy handle has to leave the multi handle before either is cleaned up.
    if (multi_ && easy_)
        curl_multi_remove_handle(multi_, easy_);
    if (easy_)
        curl_easy_cleanup(easy_);
    if (multi_)
        curl_multi_cleanup(multi_);
    easy_ = nullptr;
    multi_ = nullptr;
}

// The destructor does not run when a constructor throws, so the handles are released here first.
void UrlReader::fail_opening(const char *text) {
    close_handles();
    throw std::runtime_error(text);
}

std::size_t UrlReader::on_body(const char *data, std::size_t n) {
    headers_in_ = true;
    // A chunk is taken whole or not at all: with a limit of 10 and 8 received, 2 more bytes pass,
    // while 3 are refused and received_ stays 8.
    if (received_ + (std::int64_t)n > limit_) {
        over_limit_ = true;
        return 0; // libcurl ends the transfer with a write error
    }
    received_ += (std::int64_t)n;
    // The buffer is emptied only once everything in it has been read, so unread bytes are never
    // moved or lost.
    if (pending_at_ == pending_.size()) {
        pending_.clear();
        pending_at_ = 0;
    }
    pending_.append(data, n);
    return n;
}

// The blank line after a final (not redirected) response's headers.
void UrlReader::on_header(const char *data, std::size_t n) {
    if (n > 2 || (n == 2 && std::memcmp(data, "\r\n", 2) != 0) || (n == 1 && data[0] != '\n'))
        return;
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    // A redirect's blank line leaves the flag down, so the constructor keeps pumping towards the
    // next response.
    if (code < 300 || code >= 400)
        headers_in_ = true;
}

bool UrlReader::pump() {
    if (ended_)
        return false;
    int running = 0;
    // A multi handle failure carries no transfer result, so a receive error is recorded to make
    // read throw.
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
        ended_ = true;
        result_ = CURLE_RECV_ERROR;
        return false;
    }
    int left = 0;
    while (CURLMsg *m = curl_multi_info_read(multi_, &left)) {
        if (m->msg == CURLMSG_DONE && m->easy_handle == easy_) {
            ended_ = true;
            result_ = m->data.result;
        }
    }
    if (ended_ || url_reader_stopped()) {
        ended_ = true;
        // An error libcurl has already reported is kept; only a result still OK becomes an abort.
        if (url_reader_stopped() && result_ == CURLE_OK)
            result_ = CURLE_ABORTED_BY_CALLBACK;
        return false;
    }
    // Waits only when no unread bytes are held, and wakes early on network activity.
    if (running && pending_at_ == pending_.size())
        curl_multi_poll(multi_, nullptr, 0, poll_ms, nullptr);
    return true;
}

int UrlReader::read(void *buffer, int count) {
    if (!buffer || count < 0)
        throw std::exception();
    while ((std::int64_t)(pending_.size() - pending_at_) < count && pump()) {
    }
    // A failed transfer throws even if unread bytes remain in pending_; they are not handed out.
    if (ended_ && result_ != CURLE_OK)
        throw std::runtime_error(over_limit_ || result_ == CURLE_FILESIZE_EXCEEDED
                                     ? "UrlReader: the content is too large"
                                     : std::string("UrlReader: the transfer failed: ") +
                                           curl_easy_strerror((CURLcode)result_));
    // With 30 bytes left after a good end, a read of 100 returns 30 and the next returns 0.
    std::size_t n = std::min<std::size_t>((std::size_t)count, pending_.size() - pending_at_);
    std::memcpy(buffer, pending_.data() + pending_at_, n);
    pending_at_ += n;
    return (int)n;
}

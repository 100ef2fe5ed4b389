// The tests' loopback HTTP server (see loopback_http.h).
#include "tests/library/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace loopback {

namespace {

// Answers HTTP requests from a table of canned replies, with one acceptor thread and one more
// thread per connection. accept_loop hands each accepted socket to answer, which reads the request
// head, counts its path, copies the matching reply and passes it to send_reply. mutex_ guards the
// reply table, the counts, the thread list and stopping_. Threads waiting for input poll in slices
// of this many milliseconds, so they notice stopping_ soon after the destructor sets it.
constexpr int poll_ms = 50;
// Tested before each read of up to 1024 bytes, so a request can end up as long as 16383 + 1024 =
// 17407 bytes.
constexpr std::size_t request_limit = 16384;

const char *reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

// send may take only part of the data, so the loop advances past what went out until nothing is
// left. MSG_NOSIGNAL turns a client that has hung up into a false result instead of a SIGPIPE that
// would end the test process.
bool send_all(int fd, const char *data, std::size_t n) {
    while (n > 0) {
        ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        n -= (std::size_t)sent;
    }
    return true;
}

bool send_text(int fd, const std::string &s) { return send_all(fd, s.data(), s.size()); }

} // namespace

Server::Server() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0)
        return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into a.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(listen_fd_, (sockaddr *)&a, sizeof a) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, (sockaddr *)&a, &len) != 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return;
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

Server::~Server() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_wait_.notify_all();
    if (acceptor_.joinable())
        acceptor_.join();
    // With the acceptor joined, nothing appends to threads_ any more, so the list is walked
    // without the lock; holding it here would deadlock with answer, which takes it too.
    for (std::thread &t : threads_)
        t.join();
    if (listen_fd_ >= 0)
        ::close(listen_fd_);
}

std::string Server::url(const std::string &path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void Server::set(const std::string &path, const Reply &reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = reply;
}

int Server::requests(const std::string &path) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
}

std::map<std::string, int> Server::request_counts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

int Server::total_requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto &[path, count] : counts_)
        n += count;
    return n;
}

void Server::accept_loop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
        }
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, poll_ms) <= 0)
            continue;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.emplace_back([this, fd] { answer(fd); });
    }
}

void Server::answer(int fd) {
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < request_limit) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, poll_ms) <= 0) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                break;
            continue;
        }
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, (std::size_t)got);
    }
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so path is the 2 characters from 4, "/a". A
    // request with fewer than two spaces is closed uncounted.
    std::size_t first = request.find(' '), second = first == std::string::npos ? first : request.find(' ', first + 1);
    if (second == std::string::npos) {
        ::close(fd);
        return;
    }
    std::string path = request.substr(first + 1, second - first - 1);
    Reply reply;
    reply.status = 404;
    reply.body = "not here";
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++counts_[path];
        auto it = replies_.find(path);
        if (it != replies_.end())
            reply = it->second;
        // wait_for gives up the mutex while it sleeps, so other requests and set go on; reply is
        // already a copy.
        if (reply.delay_ms > 0)
            stop_wait_.wait_for(lock, std::chrono::milliseconds(reply.delay_ms), [this] { return stopping_; });
        if (stopping_) {
            lock.unlock();
            ::close(fd);
            return;
        }
    }
    send_reply(fd, reply);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

void Server::send_reply(int fd, const Reply &r) {
    int status = r.location.empty() ? r.status : 302;
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\nConnection: close\r\n";
    if (!r.location.empty())
        head += "Location: " + r.location + "\r\n";
    if (r.chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else if (r.content_length)
        head += "Content-Length: " + std::to_string(r.announced >= 0 ? r.announced : (long long)r.body.size()) + "\r\n";
    head += r.headers + "\r\n";
    if (!send_text(fd, head))
        return;
    // The head still announces the full size (or announced), so with content_length on, a body of
    // "hello" cut after 3 sends Content-Length 5 and only "hel".
    std::size_t n = r.cut_after >= 0 ? std::min(r.body.size(), (std::size_t)r.cut_after) : r.body.size();
    if (!r.chunked) {
        send_all(fd, r.body.data(), n);
        return;
    }
    constexpr std::size_t chunk = 65536;
    for (std::size_t at = 0; at < n; at += chunk) {
        std::size_t part = std::min(chunk, n - at);
        char size_line[32];
        // A body of 70000 bytes goes out as "10000" (65536 in hex) and "1170" (4464).
        std::snprintf(size_line, sizeof size_line, "%zx\r\n", part);
        if (!send_text(fd, size_line) || !send_all(fd, r.body.data() + at, part) || !send_text(fd, "\r\n"))
            return;
    }
    // Without the zero chunk the client can tell that a cut body is incomplete.
    if (r.cut_after < 0)
        send_text(fd, "0\r\n\r\n");
}

void clear_proxy_environment() {
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "ALL_PROXY", "NO_PROXY"})
        ::unsetenv(name);
}

} // namespace loopback

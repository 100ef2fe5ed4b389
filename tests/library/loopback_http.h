// A small HTTP/1.1 server for the tests: it listens on 127.0.0.1 only, on a port the kernel
// chooses, and answers on threads of its own from a table of replies by path; every reply closes
// its connection. A reply gives a status, extra headers and a body, and can leave out
// Content-Length, send the body chunked, announce more than it sends and close after cut bytes,
// redirect, or wait before answering (a wait that the server's end cuts short). Requests are
// counted per path, those of unknown paths included (answered 404). State: the table, the
// counts, the listening socket and the connection threads, all inside the object.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace loopback {

struct Reply {
    int status = 200;
    std::string body;
    std::string headers;            // extra header lines, each ended by "\r\n"
    bool content_length = true;     // send Content-Length
    bool chunked = false;           // Transfer-Encoding: chunked (no Content-Length)
    long long announced = -1;       // Content-Length to send when not the body's size
    long long cut_after = -1;       // close after this many body bytes
    std::string location;           // a 302 to this address when not empty
    int delay_ms = 0;               // wait before answering
};

class Server {
  public:
    Server();  // listening once made; port() > 0 unless the socket failed
    ~Server(); // stops listening, ends the waits and joins every thread
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string url(const std::string &path) const;
    void set(const std::string &path, const Reply &reply);
    int requests(const std::string &path);
    int total_requests();
    std::map<std::string, int> request_counts(); // by path, unknown paths included

  private:
    void accept_loop();
    void answer(int fd);
    void send_reply(int fd, const Reply &reply);

    int listen_fd_ = -1, port_ = 0;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable stop_wait_;
    std::map<std::string, Reply> replies_;
    std::map<std::string, int> counts_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// Removes the proxy variables (http_proxy, https_proxy, all_proxy, no_proxy and their capitals)
// from the process, so that requests to the server go straight to it.
void clear_proxy_environment();

} // namespace loopback

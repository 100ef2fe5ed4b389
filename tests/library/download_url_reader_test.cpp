// The URL reader against the loopback server: sizes and reads, replies without Content-Length,
// refused statuses, ports and schemes (with no handle or descriptor left and no request made),
// cut transfers that throw instead of ending short, bounded redirects, the size limit announced
// and counted, the opening errors' texts, a misused read, and the shared stop flag.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "library/url_reader.h"
#include "tests/library/loopback_http.h"

namespace {

// Counts this process's open descriptors through Linux's /proc. The one used to read the directory
// is counted as well, but equally in every call, so comparing two results is sound.
int open_descriptors() {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
        (void)e, ++n;
    return n;
}

// Repeats the alphabet, so bytes lost, doubled or moved between two reads change the text, unless
// the shift is a multiple of 26.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = (char)('a' + i % 26);
    return s;
}

// The opening's error text, "" when it opened.
std::string opening_error(const std::string &address, long long limit = url_reader_default_limit) {
    try {
        UrlReader r(address.c_str(), limit);
        // The reader is destroyed on this return, so a successful opening ends its transfer
        // without a single read.
        return "";
    } catch (const std::runtime_error &e) {
        return e.what();
    }
}

// Reads in blocks of 1024 until one comes back short, which is how the reader marks the end. 3000
// bytes give 1024, 1024 and 952; a body of exactly 2048 would need a third read that returns 0.
std::string read_all(UrlReader &r, std::vector<int> *counts = nullptr) {
    std::string out;
    char block[1024];
    for (;;) {
        int n = r.read(block, sizeof block);
        if (counts)
            counts->push_back(n);
        out.append(block, (std::size_t)n);
        if (n < (int)sizeof block)
            return out;
    }
}

class UrlReaderTest : public ::testing::Test {
  protected:
    // Runs once before the suite's first test, since the library's global set-up is for the whole
    // process. The proxy variables are cleared before it.
    static void SetUpTestSuite() {
        loopback::clear_proxy_environment();
        url_reader_global_init();
    }
    // The stop flag is shared by all readers. Left set by the last test, it would make the
    // transfers of any test run after it fail.
    void TearDown() override { url_reader_set_stop(false); }
    loopback::Server server;
};

// The one text for an error status, a closed port, a refused scheme, an empty address and too many
// redirects. It is compared exactly, so a change of wording shows up here.
constexpr const char *not_found = "Impossible de trouver l'URL distante";

TEST_F(UrlReaderTest, SizesAndReads) {
    loopback::Reply with_length;
    with_length.body = pattern(3000);
    server.set("/a", with_length);
    // The same body without a Content-Length, then in chunks. In both cases the size is unknown
    // when the reader opens and is reported as 0, so 0 does not mean an empty body.
    loopback::Reply without = with_length;
    without.content_length = false;
    server.set("/b", without);
    loopback::Reply chunked = with_length;
    chunked.chunked = true;
    server.set("/c", chunked);
    {
        UrlReader r(server.url("/a").c_str());
        EXPECT_EQ(r.size(), 3000);
        std::vector<int> counts;
        EXPECT_EQ(read_all(r, &counts), with_length.body);
        EXPECT_EQ(counts, (std::vector<int>{1024, 1024, 952}));
        char block[16];
        EXPECT_EQ(r.read(block, sizeof block), 0) << "the end stays the end";
    }
    for (const char *path : {"/b", "/c"}) {
        UrlReader r(server.url(path).c_str());
        EXPECT_EQ(r.size(), 0) << path;
        EXPECT_EQ(read_all(r), with_length.body) << path;
    }
}

TEST_F(UrlReaderTest, RefusedAddressesLeaveNothingOpen) {
    loopback::Reply missing;
    missing.status = 404;
    missing.body = "<html>not here</html>";
    server.set("/missing", missing);
    int closed_port = 0;
    {
        // Borrows a port number: the server is destroyed at the end of the block, and its port is
        // then one that nobody listens on.
        loopback::Server other;
        closed_port = other.port();
    }
    // Counted after the short-lived server is gone, so that its descriptors do not enter the
    // comparison.
    int before = open_descriptors();
    EXPECT_EQ(opening_error(server.url("/missing")), not_found);
    EXPECT_EQ(opening_error("http://127.0.0.1:" + std::to_string(closed_port) + "/x.TXT"), not_found);
    // The server's side of a connection may close a moment after the reply was read.
    for (int i = 0; i < 100 && open_descriptors() != before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(open_descriptors(), before) << "no handle is left";
    EXPECT_EQ(opening_error(std::string()), not_found);
    try {
        // A null address has its own error text, apart from the one for an address that could not
        // be opened.
        UrlReader r(nullptr);
        ADD_FAILURE();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "URL non initialisee");
    }
}

TEST_F(UrlReaderTest, OnlyHttpAndHttpsAreSpokenRedirectsIncluded) {
    std::string port = std::to_string(server.port());
    // The addresses with a port point at the loopback server itself, so a client that did speak
    // such a scheme would reach something real. The upper-case FTP makes sure the scheme is not
    // compared letter by letter.
    for (std::string address : {"ftp://127.0.0.1:" + port + "/x", "FTP://127.0.0.1:" + port + "/x",
                                std::string("file:///etc/passwd"), "gopher://127.0.0.1:" + port + "/x",
                                "dict://127.0.0.1:" + port + "/x", "telnet://127.0.0.1:" + port})
        EXPECT_EQ(opening_error(address), not_found) << address;
    EXPECT_EQ(server.total_requests(), 0) << "no request made";

    loopback::Reply to_ftp;
    to_ftp.location = "ftp://127.0.0.1:" + port + "/x";
    server.set("/to-ftp", to_ftp);
    EXPECT_EQ(opening_error(server.url("/to-ftp")), not_found);
    loopback::Reply end;
    end.body = "end";
    server.set("/r0", end);
    // Each /rN points to /rN-1 and /r0 is the end, so /r5 takes five redirects and /r6 takes six:
    // the last number allowed and the first refused.
    for (int i = 1; i <= 6; ++i) {
        loopback::Reply hop;
        hop.location = "/r" + std::to_string(i - 1);
        server.set("/r" + std::to_string(i), hop);
    }
    EXPECT_EQ(opening_error(server.url("/r5")), "") << "five redirects are followed";
    EXPECT_EQ(opening_error(server.url("/r6")), not_found) << "six are not";
}

TEST_F(UrlReaderTest, ACutTransferThrowsInsteadOfEndingShort) {
    loopback::Reply cut;
    cut.body = pattern(5000);
    cut.cut_after = 2000;
    server.set("/cut", cut);
    loopback::Reply cut_chunked = cut;
    cut_chunked.chunked = true;
    server.set("/cut-chunked", cut_chunked);
    for (const char *path : {"/cut", "/cut-chunked"}) {
        // The constructor stands outside the expectation: opening must succeed, and the error must
        // come from the reads. Without it the 2000 bytes would end in a short block of 976, which
        // read_all would take for the normal end.
        UrlReader r(server.url(path).c_str());
        EXPECT_THROW(read_all(r), std::runtime_error) << path;
    }
}

TEST_F(UrlReaderTest, TheSizeLimitAnnouncedAndCounted) {
    loopback::Reply big;
    big.body = pattern(10000);
    server.set("/big", big);
    loopback::Reply big_chunked = big;
    big_chunked.chunked = true;
    server.set("/big-chunked", big_chunked);
    // No byte is read here, so the refusal rests on the announced length of 10000 against the
    // limit of 4096. The next line sets the limit to the same 10000, which is still allowed.
    EXPECT_NE(opening_error(server.url("/big"), 4096), "") << "announced";
    EXPECT_EQ(opening_error(server.url("/big"), 10000), "") << "exactly the limit";
    bool thrown = false;
    try {
        // A chunked reply announces no length, so the limit can only be noticed by counting what
        // arrives. Opening and reading share one try because the count may pass 4096 in either of
        // them.
        UrlReader r(server.url("/big-chunked").c_str(), 4096);
        read_all(r);
    } catch (const std::runtime_error &) {
        thrown = true;
    }
    EXPECT_TRUE(thrown) << "counted";
}

TEST_F(UrlReaderTest, AMisusedReadIsAPlainException) {
    loopback::Reply small;
    small.body = "abc";
    server.set("/s", small);
    UrlReader r(server.url("/s").c_str());
    char block[4];
    EXPECT_THROW(r.read(nullptr, 4), std::exception);
    EXPECT_THROW(r.read(block, -1), std::exception);
    // EXPECT_THROW with std::exception also accepts derived types, so it cannot tell the two
    // apart. The handler for runtime_error has to come first, as the base class would catch both.
    try {
        r.read(nullptr, 4);
    } catch (const std::runtime_error &) {
        ADD_FAILURE() << "a plain exception, not a runtime error";
    } catch (const std::exception &) {
    }
    // The refused calls took nothing from the transfer: all three bytes are still there.
    EXPECT_EQ(r.read(block, 4), 3);
}

TEST_F(UrlReaderTest, TheStopFlagEndsAWaitingTransfer) {
    loopback::Reply slow;
    slow.body = "late";
    slow.delay_ms = 20000;
    server.set("/slow", slow);
    auto start = std::chrono::steady_clock::now();
    // The opening below blocks this thread, so the flag has to be set from another one, 200 ms
    // into the wait.
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        url_reader_set_stop(true);
    });
    EXPECT_NE(opening_error(server.url("/slow")), "");
    // A thread must be joined before it is destroyed. Joining here also means that the flag is set
    // for the last time before TearDown clears it.
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace

// The shader downloader with its real pool of workers against the loopback server, in a
// temporary library root, through a test receiver: a list and its files stored whole and queued
// once, a list whose files are present queued at once, a failed file, lists that are forgotten
// with one status error, a lower-case ".txt", names that refuse a list whole, the size limits,
// one request for a file named by two lists, a receiver revoked before its list completed, and
// the stop of a transfer the server holds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/status.h"
#include "core/msg.h"
#include "library/download.h"
#include "library/url_reader.h"
#include "platform/display.h"
#include "tests/app/shell_fixture.h"
#include "tests/library/loopback_http.h"

namespace {

namespace fs = std::filesystem;

// Applies nothing. These tests look at the records the downloader puts in the drop queue and never
// run them, so both overrides can stay empty.
class Target : public Quenor::CRecepteurTexture {
  public:
    explicit Target(PlatWindow window) : CRecepteurTexture(window) {}
    void apply_file(const char *) override {}
    void apply_index(int) override {}
};

// Repeats 13 consecutive characters from the seed on, so index 13 holds the seed again: bytes(15,
// 'a') is "abcdefghijklmab". Files made from different seeds differ from their first byte, which
// would show if two of them were stored under each other's names.
std::string bytes(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = (char)(seed + i % 13);
    return s;
}

// Builds a list as the downloader expects it: a language table, the "#shader files" marker, then
// one quoted name a line. With no names the marker is still there, so list_text({}) tests an empty
// list and not a malformed one.
std::string list_text(const std::vector<std::string> &names) {
    std::string t = "#langue \"Mac name\" \"Windows name\"\n    1 \"Teal\" \"Teal\"\n\n#shader files\n\n";
    for (const std::string &n : names)
        t += "   \"" + n + "\"\n";
    return t;
}

// Gives "" for a file that cannot be opened as well as for an empty one. A test that expects an
// empty file has to check its existence separately.
std::string read_all(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DownloaderTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Must come before the first transfer: a proxy taken from the environment would get the
        // requests meant for the loopback server.
        loopback::clear_proxy_environment();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        char pattern[] = "/tmp/tessarine-dl-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "Colours");
        // The window has to exist before the receiver, which takes it in its constructor, and the
        // receiver before the downloader.
        window = plat_window_create(PLAT_KIND_BORDERLESS, {200, 200, 100, 100}, "", false, false);
        target = new Target(window);
        // Sets the error count back, so that errors() counts what this test caused and not an
        // earlier one.
        status_line_reset();
        downloader = new CShaderDownloader(target, root.string());
    }
    void TearDown() override {
        // The downloader goes first, while the receiver, the window and the folder still exist:
        // its lists refer to the receiver, and its workers write below root. The queue comes next
        // because its records hold receivers too. After that the creator's reference and the
        // window can go.
        delete downloader;
        Quenor::drop_queue_clear();
        target->release();
        if (window)
            plat_window_destroy(window);
        // The error_code overload keeps a failed removal from throwing out of TearDown, which
        // would skip the base class's part.
        std::error_code ec;
        fs::remove_all(root, ec);
        ShellTest::TearDown();
    }
    // Until no list is left (10 s at most), draining the hand-over queue as the timer would.
    void settle() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Running out of time is not reported here. The loop just ends, and the expectations of
        // the calling test fail on the incomplete state.
        while (!downloader->lists().empty() && std::chrono::steady_clock::now() < until) {
            downloader->drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One more pass after the loop, for something handed over between the last drain and the
        // moment the lists were seen empty, or when there was no list to wait for at all.
        downloader->drain();
    }
    // Registers a plain reply for one path. A path that no test registered gets an error reply,
    // which is how the tests produce a missing list or file.
    void serve(const std::string &path, const std::string &body, int status = 200) {
        loopback::Reply r;
        r.body = body;
        r.status = status;
        server.set(path, r);
    }
    fs::path folder() const { return downloader->folder(); }
    // The first queued record's path, and a mark for any more.
    std::vector<std::string> queued() const {
        std::vector<std::string> paths;
        // A record without a path becomes "", so it cannot pass for an empty queue. Comparing the
        // result with a vector of one path therefore checks the path and the number of records
        // together.
        if (Quenor::DroppedItem *r = Quenor::drop_queue_first())
            paths.push_back(r->path ? r->path : "");
        if (Quenor::drop_queue_count() > 1)
            paths.push_back("and more");
        return paths;
    }
    // Looks through the whole tree and not just the download folder, for names with ".part-" in
    // them, the mark of a file still being written.
    bool parts_left() const {
        for (const auto &e : fs::recursive_directory_iterator(root))
            if (e.path().filename().string().find(".part-") != std::string::npos)
                return true;
        return false;
    }
    long errors() const { return status_line().error_shows; }

    // A member of the fixture, so it is destroyed after TearDown has deleted the downloader: no
    // worker outlives the server it is talking to.
    loopback::Server server;
    fs::path root;
    PlatWindow window{};
    Target *target = nullptr;
    CShaderDownloader *downloader = nullptr;
};

TEST_F(DownloaderTest, AListAndItsFilesAreStoredWholeAndQueuedOnce) {
    const std::string sdr = bytes(1024, 'a'), prw = bytes(3072, 'b');
    // The third name has a space. It is requested as "two%20words.TEX" but stored under the plain
    // name, so both the escaping of the address and the unescaped file name are covered.
    serve("/lib/TEAL.TXT", list_text({"TEAL.SDR", "TEAL.PRW", "two words.TEX"}));
    serve("/lib/TEAL.SDR", sdr);
    serve("/lib/TEAL.PRW", prw);
    serve("/lib/two%20words.TEX", "");
    EXPECT_EQ(folder(), root) << "no marker below the root: the root itself";
    downloader->addList(server.url("/lib/TEAL.TXT").c_str(), target);
    settle();
    EXPECT_EQ(read_all(folder() / "TEAL.SDR"), sdr);
    EXPECT_EQ(read_all(folder() / "TEAL.PRW"), prw);
    // Existence is checked apart from the size because this body is empty: a transfer of no bytes
    // must still leave a file.
    EXPECT_TRUE(fs::exists(folder() / "two words.TEX"));
    EXPECT_EQ(fs::file_size(folder() / "two words.TEX"), 0u);
    EXPECT_FALSE(parts_left());
    EXPECT_EQ(queued(), std::vector<std::string>{(folder() / "TEAL.TXT").string()});
    EXPECT_EQ(errors(), 0);

    // Again: everything is present, so the list is queued before addList returns.
    Quenor::drop_queue_clear();
    // Taken after the first round, so the comparison below shows that the second call makes no
    // request, not even for the list itself. There is no settle() between that call and the
    // checks, since waiting would hide a list that completes late.
    int requests = server.total_requests();
    downloader->addList(server.url("/lib/TEAL.TXT").c_str(), target);
    EXPECT_EQ(queued(), std::vector<std::string>{(folder() / "TEAL.TXT").string()});
    EXPECT_EQ(server.total_requests(), requests) << "nothing is fetched again";
    EXPECT_TRUE(downloader->lists().empty());
}

TEST_F(DownloaderTest, AFailedFileForgetsTheListAndKeepsTheOthers) {
    // GOLD.PRW is named but not served, so one of the two transfers fails. The file that did
    // arrive stays on disk, yet the list is not queued.
    serve("/GOLD.TXT", list_text({"GOLD.SDR", "GOLD.PRW"}));
    serve("/GOLD.SDR", "shader");
    downloader->addList(server.url("/GOLD.TXT").c_str(), target);
    settle();
    EXPECT_EQ(read_all(folder() / "GOLD.SDR"), "shader");
    EXPECT_FALSE(fs::exists(folder() / "GOLD.PRW")) << "the error page is not stored";
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(errors(), 1);
    EXPECT_FALSE(parts_left());
}

TEST_F(DownloaderTest, ListsThatCannotCompleteAreForgottenWithOneError) {
    serve("/EMPTY.TXT", list_text({}));
    serve("/NOMARK.TXT", "\"A.SDR\"\n");
    // The good name stands before the bad one. If names were checked one by one while fetching,
    // A.SDR would already have been requested; the request count of 0 below shows that the names
    // are checked before the first fetch.
    serve("/BAD.TXT", list_text({"A.SDR", "../escape.SDR"}));
    serve("/A.SDR", "a");
    for (const char *path : {"/EMPTY.TXT", "/MISSING.TXT", "/NOMARK.TXT", "/BAD.TXT"}) {
        // The count keeps growing through the loop, so each round compares with its own starting
        // value. An increase of exactly 1 rules out both a silent failure and a second report.
        long before = errors();
        downloader->addList(server.url(path).c_str(), target);
        settle();
        EXPECT_TRUE(downloader->lists().empty()) << path << ": no record stays";
        EXPECT_EQ(errors(), before + 1) << path;
        EXPECT_TRUE(queued().empty()) << path;
    }
    EXPECT_EQ(server.requests("/A.SDR"), 0) << "a list with a bad name is refused whole";
    EXPECT_FALSE(fs::exists(folder() / "A.SDR"));
    // The place "../escape.SDR" would reach from the download folder, which is the root itself
    // here because the root has no marker.
    EXPECT_FALSE(fs::exists(root.parent_path() / "escape.SDR"));
}

TEST_F(DownloaderTest, ALowerCaseTxtIsAppliedAndASingleFileIsNot) {
    serve("/item.txt", list_text({"item.SDR"}));
    serve("/item.SDR", "s");
    serve("/lone.SDR", "lone");
    downloader->addList(server.url("/item.txt").c_str(), target);
    settle();
    EXPECT_EQ(queued(), std::vector<std::string>{(folder() / "item.txt").string()});
    Quenor::drop_queue_clear();
    // This address names a shader and not a list. The file is fetched and stored, but nothing is
    // queued for the receiver and no error is shown.
    downloader->addList(server.url("/lone.SDR").c_str(), target);
    settle();
    EXPECT_EQ(read_all(folder() / "lone.SDR"), "lone");
    EXPECT_TRUE(queued().empty()) << "fetched, not applied";
    EXPECT_EQ(errors(), 0);
}

TEST_F(DownloaderTest, SizeLimitsFailTheTransferAndLeaveNoFile) {
    loopback::Reply huge;
    huge.body = "x";
    // The reply announces 70 MiB, 73,400,320 bytes, but sends a single one, so the test handles an
    // oversized file without moving that much data.
    huge.announced = 70ll * 1024 * 1024;
    huge.cut_after = 1;
    server.set("/HUGE.SDR", huge);
    serve("/HUGE.TXT", list_text({"HUGE.SDR"}));
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i)
        many.push_back("F" + std::to_string(i) + ".SDR");
    serve("/MANY.TXT", list_text(many));
    // A well-formed list followed by 2,097,152 blanks: its size is what sets it apart from the
    // lists that are accepted.
    serve("/LARGE.TXT", list_text({"A.SDR"}) + std::string(2 * 1024 * 1024, ' '));
    for (const char *path : {"/HUGE.TXT", "/MANY.TXT", "/LARGE.TXT"}) {
        long before = errors();
        downloader->addList(server.url(path).c_str(), target);
        settle();
        EXPECT_EQ(errors(), before + 1) << path;
    }
    EXPECT_FALSE(fs::exists(folder() / "HUGE.SDR"));
    EXPECT_FALSE(fs::exists(folder() / "LARGE.TXT"));
    EXPECT_FALSE(parts_left());
    // The list of 300 names is refused before its first file is asked for, not cut down to some
    // number of files.
    EXPECT_EQ(server.requests("/F0.SDR"), 0);
}

TEST_F(DownloaderTest, AFileNamedByTwoListsIsFetchedOnce) {
    loopback::Reply shared;
    shared.body = bytes(5000, 'c');
    shared.delay_ms = 300; // both lists are waiting on it
    server.set("/SHARED.PRW", shared);
    serve("/ONE.TXT", list_text({"ONE.SDR", "SHARED.PRW"}));
    serve("/TWO.TXT", list_text({"TWO.SDR", "SHARED.PRW"}));
    serve("/ONE.SDR", "1");
    serve("/TWO.SDR", "2");
    downloader->addList(server.url("/ONE.TXT").c_str(), target);
    downloader->addList(server.url("/TWO.TXT").c_str(), target);
    settle();
    // One request has to serve both lists. The second list finds the transfer already under way,
    // and both complete when the file arrives, so two records are queued.
    EXPECT_EQ(server.requests("/SHARED.PRW"), 1);
    EXPECT_EQ(read_all(folder() / "SHARED.PRW"), shared.body);
    EXPECT_EQ(Quenor::drop_queue_count(), 2) << "both lists complete";
    EXPECT_EQ(errors(), 0);
}

TEST_F(DownloaderTest, ARevokedReceiverDropsItsListAndTheFilesStay) {
    loopback::Reply slow;
    slow.body = "slow";
    slow.delay_ms = 300;
    server.set("/SLOW.SDR", slow);
    serve("/SLOW.TXT", list_text({"SLOW.SDR"}));
    PlatWindow other_window = plat_window_create(PLAT_KIND_BORDERLESS, {400, 200, 100, 100}, "", false, false);
    auto *other = new Target(other_window);
    downloader->addList(server.url("/SLOW.TXT").c_str(), other);
    // The list is still waiting for its file, held for 300 ms, when the window goes. The transfer
    // runs on and its file is kept; only the hand-over to the revoked receiver is given up, with
    // one error.
    plat_window_destroy(other_window); // its target is revoked before the list completes
    settle();
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(errors(), 1);
    EXPECT_TRUE(fs::exists(folder() / "SLOW.SDR"));
    other->release();
    // The same list for a living receiver: its files are already on disk, so it is queued inside
    // the call, and the request count stays at 1.
    downloader->addList(server.url("/SLOW.TXT").c_str(), target);
    EXPECT_EQ(queued(), std::vector<std::string>{(folder() / "SLOW.TXT").string()}) << "at once, from the files";
    EXPECT_EQ(server.requests("/SLOW.SDR"), 1);
}

TEST_F(DownloaderTest, EachListCompletesOnTheReceiverOfItsOwnDrop) {
    serve("/RED.TXT", list_text({"RED.SDR"}));
    serve("/RED.SDR", "r");
    PlatWindow other_window = plat_window_create(PLAT_KIND_BORDERLESS, {400, 200, 100, 100}, "", false, false);
    auto *other = new Target(other_window);
    downloader->addList(server.url("/RED.TXT").c_str(), other);
    settle();
    ASSERT_EQ(Quenor::drop_queue_count(), 1);
    // The downloader was built for target, but this list was added for other. The record must
    // carry the list's receiver, while the downloader's own receiver stays as it was.
    EXPECT_EQ(Quenor::drop_queue_first()->receiver, other) << "not the downloader's first receiver";
    EXPECT_EQ(downloader->receiver(), target);
    Quenor::drop_queue_clear();
    other->release();
    plat_window_destroy(other_window);
}

TEST_F(DownloaderTest, TheDownloadFolderIsTheMarkersFolder) {
    // SetUp's downloader was made before the marker existed. It is replaced so that the new one is
    // built with the marker in place.
    delete downloader;
    fs::create_directories(root / "Web downloads");
    // The unnamed stream creates an empty dl.xml and closes it at the end of the statement. An
    // empty marker is enough.
    std::ofstream(root / "Web downloads" / "dl.xml");
    downloader = new CShaderDownloader(target, root.string());
    EXPECT_EQ(downloader->folder(), (root / "Web downloads").string());
}

// A worker that hands something over wakes the event wait; the wake itself is no event.
TEST_F(DownloaderTest, AWakeFromAWorkerEndsTheEventWait) {
    // Events left from SetUp would end the wait below at once, and the test would pass without the
    // wake.
    drain();
    std::thread worker([] { plat_wake(); });
    worker.join();
    EXPECT_TRUE(plat_wait_event(5000));
    PlatEvent e;
    int handed = 0;
    for (int i = 0; i < 100 && plat_next_event(&e); ++i) // a paint comes back until validated
        handed += e.type != PlatEventType::paint;
    EXPECT_EQ(handed, 0) << "the pump ignores it";
}

TEST_F(DownloaderTest, TheEndStopsAHeldTransferAtOnce) {
    loopback::Reply held;
    held.body = "late";
    held.delay_ms = 30000;
    server.set("/HELD.TXT", held);
    downloader->addList(server.url("/HELD.TXT").c_str(), target);
    // Gives a worker time to send the request, so that the delete below meets a transfer that is
    // waiting for its reply and not one that has yet to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = std::chrono::steady_clock::now();
    delete downloader;
    downloader = nullptr;
    // The reply is held for 30 s. A delete that waited for it would go far past the 2 s allowed
    // here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(parts_left());
    EXPECT_FALSE(url_reader_stopped()) << "the next downloader can fetch";
    downloader = new CShaderDownloader(target, root.string());
}

} // namespace

// Saving over an existing document through the program's file stream, as the save road does it:
// write, then commit only when write answered 0 and the stream saw no failure. A stopped write,
// a write that the file-size limit cuts short and a stream destroyed without commit each leave
// the old document byte for byte and no other file; a committed write replaces it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "qdl_format_support.h"
#include "scene/qdl_streams.h"

namespace fs = std::filesystem;
using namespace QnQdl;
using namespace qdl_test;

namespace {

class QdlAtomicWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(std::getenv("HOME")) / "atomic";
        fs::create_directories(dir);
        path = (dir / "scene.qdl").string();
        Doc old;
        old.storage.vertices = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        old.storage.faces = {{false, 0, {{0, 1, 2}}}};
        old_bytes = old.write();
        std::ofstream(path, std::ios::binary)
            .write((const char *)old_bytes.data(), (std::streamsize)old_bytes.size());
        // The new content is large enough for the file-size limit to cut it.
        for (int i = 0; i < 40000; ++i)
            next.storage.vertices.push_back({(double)i, 1, 2});
        for (int i = 0; i + 2 < 40000; i += 3)
            next.storage.faces.push_back({false, 0, {{i, i + 1, i + 2}}});
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::uint8_t> on_disk() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto &entry : fs::directory_iterator(dir))
            n.push_back(entry.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
    // The save road's steps: write, then commit only on a clean write.
    bool save(bool commit = true) {
        CTesQdlFileStream stream(path.c_str(), 1);
        int code = next.mgr->write(&stream);
        if (code != 0 || stream.writeFailed || !commit)
            return false;
        return stream.commit();
    }
    void expect_old_document() {
        EXPECT_EQ(on_disk(), old_bytes);
        EXPECT_EQ(names(), std::vector<std::string>{"scene.qdl"});
    }

    fs::path dir;
    std::string path;
    std::vector<std::uint8_t> old_bytes;
    Doc next;
};

TEST_F(QdlAtomicWrite, AStoppedWriteLeavesTheOldDocument) {
    next.feedback.stop_at = 3;
    EXPECT_FALSE(save());
    expect_old_document();
}

TEST_F(QdlAtomicWrite, AWriteCutByTheFileSizeLimitLeavesTheOldDocument) {
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore = {}, saved_action;
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved_action), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool saved_ok = save();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &saved_action, nullptr);
    EXPECT_FALSE(saved_ok);
    expect_old_document();
}

TEST_F(QdlAtomicWrite, AStreamDestroyedWithoutCommitLeavesTheOldDocument) {
    EXPECT_FALSE(save(false));
    expect_old_document();
}

TEST_F(QdlAtomicWrite, ACommittedWriteReplacesTheDocument) {
    ASSERT_TRUE(save());
    EXPECT_EQ(names(), std::vector<std::string>{"scene.qdl"});
    EXPECT_EQ(on_disk(), next.write());
    Doc back;
    CTesQdlFileStream in(path.c_str(), 0);
    ASSERT_EQ(back.mgr->read(&in), 0);
    EXPECT_EQ(back.storage.added_faces, next.storage.faces);
}

} // namespace

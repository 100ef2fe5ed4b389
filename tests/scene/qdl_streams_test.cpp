// The document streams: names, siblings, positions and reading in a temporary folder, the
// refusal of anything but a regular file, and the atomic writing of a document.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scene/qdl_streams.h"

namespace fs = std::filesystem;
using QnQdl::CQdlFileStream;
using QnQdl::CQdlStream;

namespace {

// Puts the document streams through reading, naming and saving on real files in a folder under
// HOME, built anew for each test and removed after it. Reading opens with mode 0, and the checks
// look at results, positions and the writeFailed flag. The saving tests open with mode 1, let the
// stream go out of scope and only then look at the disk: at the document's bytes, and at the
// folder's names, which would give away a leftover temporary file. Without a successful commit the
// old document has to stand.
class QdlStreams : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_cwd = fs::current_path();
        root = fs::path(std::getenv("HOME")) / "streams";
        dir = root / "docs";
        fs::create_directories(dir / "sub");
        write(dir / "a.qdl", "document");
        write(dir / "b.dat", "sibling");
        // Two files named x, one below docs and one above it, give the refused sibling names
        // something real to point at.
        write(dir / "sub" / "x", "inside");
        write(root / "x", "outside");
    }
    void TearDown() override {
        // Comes first, as a test may have made docs the current folder, which is about to be
        // removed.
        fs::current_path(saved_cwd);
        fs::remove_all(root);
    }
    static void write(const fs::path &p, const std::string &bytes) {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // when write returns.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string contents(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Reads on from the stream's present position in steps of up to 64 bytes; a negative answer
    // ends the loop just as the end of the file does.
    static std::string read_all(CQdlStream *stream) {
        std::string out;
        char buffer[64];
        for (int n; (n = stream->read(buffer, sizeof buffer)) > 0;)
            out.append(buffer, (std::size_t)n);
        return out;
    }
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // directory_iterator promises no order, and the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Gives the message of the std::runtime_error the constructor throws, or "opened" when it
    // throws nothing. Other exception types pass through and fail the test.
    static std::string open_error(const std::string &path) {
        try {
            CQdlFileStream stream(path.c_str(), 0);
        } catch (const std::runtime_error &e) {
            return e.what();
        }
        return "opened";
    }
    fs::path saved_cwd, root, dir;
};

TEST_F(QdlStreams, NamesSiblingsPositionsAndReading) {
    std::string path = (dir / "a.qdl").string();
    CTesQdlFileStream stream(path.c_str(), 0);
    EXPECT_FALSE(stream.writeFailed);

    char name[16] = "unchanged";
    EXPECT_FALSE(stream.getName(name, 5)); // "a.qdl" needs 6 bytes with its terminator
    // A buffer too small by one byte is left untouched instead of holding a cut name.
    EXPECT_STREQ(name, "unchanged");
    EXPECT_TRUE(stream.getName(name, 6));
    EXPECT_STREQ(name, "a.qdl");

    // The caller has to let the sibling go: unique_ptr deletes it here, and the next test calls
    // release.
    std::unique_ptr<CQdlStream> sibling(stream.openSibling("b.dat", 0));
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(read_all(sibling.get()), "sibling");
    EXPECT_EQ(stream.openSibling("missing.dat", 0), nullptr);
    // Names that would leave the folder, or name the folder itself, are refused even where a
    // file of that name exists.
    for (const char *bad : {"../x", "sub/x", ".", "..", "", "/etc/passwd"})
        EXPECT_EQ(stream.openSibling(bad, 0), nullptr) << bad;
    EXPECT_EQ(stream.openSibling(nullptr, 0), nullptr);

    char buffer[16];
    EXPECT_EQ(stream.read(buffer, 0), 0);
    // Neither a zero nor a negative count may move the position, or the next 3 bytes would not end
    // at position 3.
    EXPECT_EQ(stream.read(buffer, -4), 0);
    EXPECT_EQ(stream.read(buffer, 3), 3);
    EXPECT_EQ(stream.getPosition(), 3);
    stream.setPosition(0);
    EXPECT_EQ(read_all(&stream), "document");
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 0); // at the end
    EXPECT_EQ(stream.reserved9(), 1);
    EXPECT_FALSE(stream.writeFailed);

    // Positions are 64-bit: a position past 2 GB is kept as it is.
    stream.setPosition(3000000000L);
    // The position lies far beyond the 8 bytes of the document and above 2147483647, the most a
    // 32-bit int can hold; setting it still counts as no failure.
    EXPECT_EQ(stream.getPosition(), 3000000000L);
    EXPECT_FALSE(stream.writeFailed);

    // Left to the end, since the checks before it need the flag still false.
    stream.setPosition(-1);
    EXPECT_TRUE(stream.writeFailed);
}

TEST_F(QdlStreams, ARelativePathIsItsOwnNameAndFindsSiblingsInTheCurrentFolder) {
    fs::current_path(dir);
    CQdlFileStream stream("a.qdl", 0);
    char name[16];
    EXPECT_TRUE(stream.getName(name, sizeof name));
    EXPECT_STREQ(name, "a.qdl");
    CQdlStream *sibling = stream.openSibling("b.dat", 0);
    ASSERT_NE(sibling, nullptr);
    EXPECT_EQ(read_all(sibling), "sibling");
    sibling->release();
}

TEST_F(QdlStreams, TheBaseStreamPrintsItsFailures) {
    CQdlFileStream stream((dir / "a.qdl").string().c_str(), 0);
    // Starts after the constructor, so the captured text is setPosition's alone and can be
    // compared whole.
    testing::internal::CaptureStdout();
    stream.setPosition(-1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CQdlFileStream::setPosition (Can't set pos)\n");
}

TEST_F(QdlStreams, OnlyRegularFilesOpenForReading) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // A FIFO without a writer would block a plain open for good; this must come back at once.
    EXPECT_EQ(open_error((dir / "fifo").string()), "Unable to open file");
    EXPECT_EQ(open_error(dir.string()), "Unable to open file");
    EXPECT_EQ(open_error((root / "none" / "a.qdl").string()), "Unable to open file");
    EXPECT_EQ(open_error((dir / "missing.qdl").string()), "Unable to open file");
    // A device rather than a file: it exists, yet gets the same message as a missing path.
    EXPECT_EQ(open_error("/dev/null"), "Unable to open file");
    EXPECT_THROW(CQdlFileStream(nullptr, 0), std::runtime_error);
    // Opening for writing in a folder that does not exist fails in the constructor already, not at
    // the first write.
    EXPECT_THROW(CQdlFileStream((root / "none" / "a.qdl").string().c_str(), 1), std::runtime_error);
}

TEST_F(QdlStreams, AWriteWithoutCommitLeavesTheOldFile) {
    {
        CTesQdlFileStream stream((dir / "a.qdl").string().c_str(), 1);
        stream.write("new bytes", 9);
        // The position counts the bytes written so far, though without a commit they do not reach
        // the document.
        EXPECT_EQ(stream.getPosition(), 9);
        EXPECT_FALSE(stream.writeFailed);
    }
    EXPECT_EQ(contents(dir / "a.qdl"), "document");
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"a.qdl", "b.dat", "sub"}));
}

TEST_F(QdlStreams, ACommitReplacesTheFileAndKeepsItsPermissions) {
    fs::path doc = dir / "a.qdl";
    // 0640 differs from the 0644 that a new file gets below, so the check can tell kept
    // permissions from fresh ones.
    ASSERT_EQ(::chmod(doc.c_str(), 0640), 0);
    {
        CTesQdlFileStream stream(doc.string().c_str(), 1);
        stream.write("new ", 4);
        stream.write("bytes", 5);
        EXPECT_TRUE(stream.commit());
        EXPECT_FALSE(stream.writeFailed);
    }
    EXPECT_EQ(contents(doc), "new bytes");
    struct stat st;
    ASSERT_EQ(::stat(doc.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"a.qdl", "b.dat", "sub"}));

    // A new file gets the usual permissions: 0666 less the umask.
    mode_t mask = ::umask(022);
    {
        // With the umask fixed at 022, 0666 becomes 0644 whatever umask the tests were started
        // with.
        CTesQdlFileStream stream((dir / "new.qdl").string().c_str(), 1);
        stream.write("x", 1);
        EXPECT_TRUE(stream.commit());
        EXPECT_FALSE(stream.commit()); // nothing left to commit
        EXPECT_TRUE(stream.writeFailed);
    }
    ::umask(mask);
    ASSERT_EQ(::stat((dir / "new.qdl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The file-size limit makes the kernel refuse the write, as a full disk would.
TEST_F(QdlStreams, AFailedWriteIsReportedAndItsCommitRefused) {
    struct rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the size limit raises SIGXFSZ, which by default ends the process; once ignored, the
    // write fails with EFBIG instead.
    struct sigaction ignore = {}, saved_action;
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved_action), 0);
    struct rlimit limited = saved;
    // Only the soft limit is lowered, as an unprivileged process could not raise the hard one
    // again.
    limited.rlim_cur = 4096;

    // Both start as the opposite of what is expected and carry the outcome out of the block, so
    // that the checks run after the limit is lifted. The limit holds for the whole process,
    // including any file the test framework writes.
    bool write_failed = false, committed = true;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    {
        CTesQdlFileStream stream((dir / "a.qdl").string().c_str(), 1);
        // 65536 bytes against a limit of 4096, so the write cannot be completed.
        std::vector<char> block(64 * 1024, 'z');
        stream.write(block.data(), (int)block.size());
        // Read before commit, so it shows that write itself reported the failure.
        write_failed = stream.writeFailed;
        committed = stream.commit();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &saved_action, nullptr);

    EXPECT_TRUE(write_failed);
    EXPECT_FALSE(committed);
    // The old text and the unchanged list of names show that neither partial data nor a temporary
    // file was left behind.
    EXPECT_EQ(contents(dir / "a.qdl"), "document");
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"a.qdl", "b.dat", "sub"}));
}

} // namespace

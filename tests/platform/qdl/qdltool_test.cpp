// qdltool on the round-trip document: the dump lists the chunks and the property tree, check
// names the counts, a truncated copy and a missing file give their exit statuses, and the key
// table of docs/document-format.md is the one "qdltool schema" prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qdl_format_support.h"

namespace fs = std::filesystem;
using namespace QnQdl;
using namespace qdl_test;

namespace {

// Runs the built qdltool as a separate process and judges it by its standard output and exit
// status alone. The fixture writes a filled document to a file before each test and keeps its
// bytes, from which a shortened copy can be cut. Paths travel through shell_arg into a command
// line, and qdltool() runs that line through the shell and collects the result.
std::string shell_arg(const std::string &text) {
    std::string q = "'";
    // Nothing is special inside single quotes except the quote itself, so each one closes the
    // string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The tool's standard output and exit status.
std::string qdltool(const std::string &args, int *status) {
    // Only the program path is quoted here. The shell splits args into words, so callers must pass
    // each path through shell_arg. Error output is discarded and cannot be tested through this
    // function.
    std::string command =
        shell_arg(std::string(TESSARINE_BUILD_DIR) + "/tools/qdltool") + " " + args + " 2>/dev/null";
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    // A status of -1 means that no exit code was obtained, either here or when the process ended
    // abnormally, and it cannot be confused with the 0, 1 and 2 the tests expect.
    if (!pipe) {
        *status = -1;
        return out;
    }
    char chunk[4096];
    // The pipe is drained before pclose, since a tool with much to print could otherwise be cut
    // off while still writing.
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, got);
    // pclose waits for the process and returns a packed wait status, from which the exit code must
    // be extracted.
    int rc = pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count_of(const std::string &text, const std::string &part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class Qdltool : public ::testing::Test {
  protected:
    // Properties go into the manager and geometry into the storage, and both must be filled before
    // write() produces the bytes.
    void SetUp() override {
        dir = fs::path(std::getenv("HOME")) / "qdltool";
        fs::create_directories(dir);
        Doc doc;
        fill_round_trip(doc.mgr);
        fill_round_trip_geometry(doc.storage);
        bytes = doc.write();
        path = (dir / "round.qdl").string();
        save(path, bytes);
    }
    // Removes the whole directory, including copies a test has added such as cut.qdl.
    void TearDown() override { fs::remove_all(dir); }
    static void save(const std::string &p, const std::vector<std::uint8_t> &b) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the tool opens it. Binary mode keeps the bytes unchanged.
        std::ofstream(p, std::ios::binary).write((const char *)b.data(), (std::streamsize)b.size());
    }
    fs::path dir;
    std::string path;
    std::vector<std::uint8_t> bytes;
};

TEST_F(Qdltool, DumpShowsTheChunksAndThePropertyTree) {
    int status = -1;
    std::string out = qdltool("dump " + shell_arg(path), &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("header: version 1.0, flags 0x00000000, 12 vertices, 5 faces\n"), std::string::npos)
        << out;
    // One chunk for each of the five tags below, and as many good checksums as chunks.
    EXPECT_EQ(count_of(out, "chunk at byte "), 5u) << out;
    EXPECT_EQ(count_of(out, ", crc good\n"), 5u) << out;
    for (const char *tag : {"\"CRTR\"", "\"PROP\"", "\"VERT\"", "\"FACE\"", "\"END \""})
        EXPECT_NE(out.find(tag), std::string::npos) << tag;
    EXPECT_NE(out.find("creator: \"Tessarine\" \"4.5.0fc9\"\n"), std::string::npos);
    // The leading newline and spaces pin the nesting: fog sits two spaces deep and its properties
    // four.
    EXPECT_NE(out.find("\n  fog:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n    density_up: 0.6\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nvertices: 12\nfaces: 5\n"), std::string::npos);

    out = qdltool("dump " + shell_arg(path) + " --geometry", &status);
    EXPECT_EQ(status, 0);
    // Vertices are numbered from zero, so 11 is the last of the 12.
    EXPECT_NE(out.find("vertex 11: 1e+30 -11 2.75\n"), std::string::npos) << out;
    EXPECT_NE(out.find("face 2: flat, material 3, outer 0 1 2 3 4 5, hole 6 7 8\n"), std::string::npos)
        << out;
}

TEST_F(Qdltool, CheckNamesTheCountsOrTheProblem) {
    int status = -1;
    EXPECT_EQ(qdltool("check " + shell_arg(path), &status),
              path + ": ok, 12 vertices, 5 faces, 1 materials, 1 lights, 1 cameras\n");
    EXPECT_EQ(status, 0);

    std::string cut = (dir / "cut.qdl").string();
    // Drops the last 40 bytes. The problem is expected at the point where the data stops, so a
    // document of 1000 bytes would be reported at byte 960.
    save(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + (long)bytes.size() - 40));
    // The good file comes first, which shows that one bad file is enough to make the status 1.
    std::string out = qdltool("check " + shell_arg(path) + " " + shell_arg(cut), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find(cut + ": bad: "), std::string::npos) << out;
    EXPECT_NE(out.find(" at byte " + std::to_string(bytes.size() - 40) + "\n"), std::string::npos) << out;

    // A bad document still dumps what could be read, then the problem.
    out = qdltool("dump " + shell_arg(cut), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("density_up: 0.6"), std::string::npos);
    EXPECT_NE(out.find("\nproblem: "), std::string::npos) << out;

    // Status 2 covers a file that cannot be opened and an unknown command, as distinct from 1 for
    // a file that was read and found bad.
    qdltool("check " + shell_arg((dir / "missing.qdl").string()), &status);
    EXPECT_EQ(status, 2);
    qdltool("frobnicate", &status);
    EXPECT_EQ(status, 2);
}

TEST_F(Qdltool, TheDocumentedKeyTableIsTheToolsOutput) {
    std::ifstream in(std::string(TESSARINE_SOURCE_DIR) + "/docs/document-format.md");
    ASSERT_TRUE(in);
    std::stringstream s;
    s << in.rdbuf();
    std::string doc = s.str();
    const std::string begin = "<!-- key table: begin (qdltool schema) -->\n";
    const std::string end = "<!-- key table: end -->";
    // The begin marker includes its newline and the end marker does not, so the text between them
    // starts at the table's first character and keeps its last newline. With the markers at 100
    // and 500, the 43 characters of the first give a start of 143 and a length of 357.
    std::size_t a = doc.find(begin), b = doc.find(end);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    int status = -1;
    std::string table = qdltool("schema", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(doc.substr(a + begin.size(), b - a - begin.size()), table)
        << "paste the output of qdltool schema between the markers";
}

} // namespace

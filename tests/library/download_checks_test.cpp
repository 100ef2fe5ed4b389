// The shader downloader's checks before anything is fetched: local names of addresses and lists
// (decoded once, plain, short, not hidden, no separators), names put back into addresses, the
// addresses a drop may hand over (http and https only, no user name, query or fragment), the
// folder walker's order and its links, the search for the download folder, the list reader that
// reads a list whole or refuses it whole, and the refusal addList shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/status.h"
#include "core/errors.h"
#include "core/msg.h"
#include "library/download.h"
#include "platform/display.h"
#include "tests/app/shell_fixture.h"

namespace {

namespace fs = std::filesystem;

// Each spelling goes through download_local_name, which either hands back the decoded name or
// refuses by returning an empty string. Checks must apply to the decoded form: "%2Fetc" holds no
// slash until it is decoded to "/etc".
TEST(DownloadNames, LocalNamesAreDecodedOncePlainAndInsideTheFolder) {
    struct Case {
        std::string encoded, local; // "" refused
    };
    // Length is tried on both sides of the limit, 128 characters passing and 129 refused. "a\x01"
    // "b" is split into two literals because a hex escape takes every hex digit after it, so
    // "\x01b" would be a single escape.
    const Case cases[] = {
        {"GREY.SDR", "GREY.SDR"},
        {"two words.SDR", "two words.SDR"},
        {"two%20words.SDR", "two words.SDR"},
        {"%252e%252e", "%2e%2e"}, // decoded once only
        {"Caf%C3%A9.PRW", "Caf\xC3\xA9.PRW"},
        {"../x", ""},
        {"a/b", ""},
        {"a\\b", ""},
        {"%2e%2e", ""},
        {"%2Fetc", ""},
        {"%5Cx", ""},
        {"", ""},
        {".", ""},
        {".hidden", ""},
        {std::string(200, 'a'), ""},
        {std::string(128, 'a'), std::string(128, 'a')},
        {std::string(129, 'a'), ""},
        {"a\x01" "b", ""},
        {"a%0Ab", ""},
        {"a\"b", ""},
        {"%zz", ""},
        {"a%2", ""},
        {"a%00b", ""},
        {"\xC3(", ""}, // not UTF-8
    };
    for (const Case &c : cases)
        EXPECT_EQ(download_local_name(c.encoded), c.local) << "\"" << c.encoded << "\"";
}

// The encoder works byte by byte: the two UTF-8 bytes of the accented letter become %C3%A9, while
// letters, digits and - _ . ~ stay as they are. A bare '#' or '?' would begin a fragment or a
// query, and a bare '%' would be taken for an escape.
TEST(DownloadNames, NamesGoIntoAddressesEncoded) {
    EXPECT_EQ(download_name_in_address("two words.SDR"), "two%20words.SDR");
    EXPECT_EQ(download_name_in_address("a%b#c?d"), "a%25b%23c%3Fd");
    EXPECT_EQ(download_name_in_address("Caf\xC3\xA9-1_~.PRW"), "Caf%C3%A9-1_~.PRW");
    // Encoding and then decoding must give the name back, so that a name read from a list and the
    // file saved under it stay the same.
    for (const char *name : {"two words.SDR", "a%b#c?d", "x+y&z=1.TXT"})
        EXPECT_EQ(download_local_name(download_name_in_address(name)), name) << "round trip";
}

TEST(DownloadNames, OnlyPlainHttpAddressesAreFetched) {
    struct Case {
        const char *address;
        bool accepted;
    };
    // The scheme is compared without regard to case and must match whole, so "httpx" fails. A host
    // and a last path part are both required, and that last part has to be usable as a local name:
    // "%2e%2e" and ".hidden.TXT" are refused here as they are above.
    const Case cases[] = {
        {"http://127.0.0.1:8080/a/X.TXT", true},
        {"HTTPS://example.org/lib/X.TXT", true},
        {"hTtP://example.org/two%20words.TXT", true},
        {"ftp://127.0.0.1/a/X.TXT", false},
        {"FTP://127.0.0.1/a/X.TXT", false},
        {"file:///etc/passwd", false},
        {"gopher://127.0.0.1/X.TXT", false},
        {"http://u:p@host/X.TXT", false},
        {"http://u@host/X.TXT", false},
        {"http://host/X.TXT?x=1", false},
        {"http://host/X.TXT#top", false},
        {"http://host/", false},
        {"http://host", false},
        {"http:///X.TXT", false},
        {"http://host/%2e%2e", false},
        {"http://host/a/.hidden.TXT", false},
        {"httpx://host/X.TXT", false},
        {"", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(download_address_acceptable(c.address), c.accepted) << c.address;
    // A null address is answered with false, so callers need not test for it first.
    EXPECT_FALSE(download_address_acceptable(nullptr));
}

// ---- the folder walker and the download folder -----------------------------------------------

class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tessarine-download-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // With an error code remove_all does not throw on a file system error, so a failed
        // clean-up cannot hide the test's own result.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // Makes the missing parent folders first, then replaces the content of a file already there.
    // The stream is a temporary, closed at the end of the statement, so the text is on disk when
    // touch returns.
    void touch(const fs::path &p, const std::string &text = "") {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    fs::path root;
};

// Records every call; stops at the name given.
class Recorder : public CRepertoire {
  public:
    bool onDirectory(const std::string &, const std::string &name) override {
        // The call is recorded before the answer is given, so the entry that stops the walk is
        // still the last one in the list.
        calls.push_back("dir " + name);
        return name != stop;
    }
    bool onFile(const std::string &, const std::string &name) override {
        calls.push_back("file " + name);
        return name != stop;
    }
    std::vector<std::string> calls;
    std::string stop;
};

using WalkTest = TempFolder;

// In byte order capitals come before '_' and '_' before small letters, giving B, _x, a, b, loop.
// The walk covers one level only: "a" is reported but "inner" is not. The link to a folder arrives
// through onFile, so a caller that descends in onDirectory never enters it.
TEST_F(WalkTest, EntriesComeInByteOrderAndLinksAreNotFollowed) {
    touch(root / "b");
    touch(root / "B");
    touch(root / "_x");
    touch(root / "a" / "inner");
    fs::create_directory_symlink(root, root / "loop");
    Recorder r;
    EXPECT_TRUE(r.walk(root.string()));
    EXPECT_EQ(r.calls, (std::vector<std::string>{"file B", "file _x", "dir a", "file b", "file loop"}));
    Recorder stopping;
    stopping.stop = "_x";
    // A false from a handler ends the walk at once and becomes its result; "a", "b" and "loop" are
    // not reported.
    EXPECT_FALSE(stopping.walk(root.string()));
    EXPECT_EQ(stopping.calls, (std::vector<std::string>{"file B", "file _x"}));
}

TEST_F(WalkTest, AFolderThatCannotBeOpenedIsTheWalksError) {
    Recorder r;
    // Written out instead of EXPECT_THROW because the message text is checked too; ADD_FAILURE
    // catches a walk that returns normally.
    try {
        r.walk((root / "missing").string());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "FindFirstFile fail");
    }
}

using DownloadFolderTest = TempFolder;

// The search goes down into each folder before moving to the next: Web/sub/dl.xml wins over
// Zed/dl.xml although it lies one level deeper.
TEST_F(DownloadFolderTest, TheMarkerBelowTheRootOrTheRootItself) {
    touch(root / "Colours" / "GREY.TXT");
    touch(root / "Web" / "sub" / "dl.xml");
    touch(root / "Zed" / "dl.xml");
    EXPECT_EQ(download_folder_find(root.string()), (root / "Web" / "sub").string()) << "the first in byte order";

    fs::remove(root / "Web" / "sub" / "dl.xml");
    fs::remove(root / "Zed" / "dl.xml");
    fs::create_directory_symlink(root, root / "Colours" / "loop"); // a link loop ends nothing
    EXPECT_EQ(download_folder_find(root.string()), root.string());
    EXPECT_TRUE(fs::exists(root / "dl.xml")) << "the marker is made in the root";
    EXPECT_FALSE(fs::exists(root / "Colours" / "dl.xml"));
}

// The loop builds root/d1/.../d8, so a marker in d8 is eight levels down and one in d9 is nine.
// The deeper marker stays in place for both searches.
TEST_F(DownloadFolderTest, TheSearchGoesEightLevelsDown) {
    fs::path eight = root, nine;
    for (int i = 1; i <= 8; ++i)
        eight /= "d" + std::to_string(i);
    nine = eight / "d9";
    touch(nine / "dl.xml");
    EXPECT_EQ(download_folder_find(root.string()), root.string()) << "nine levels down is not searched";
    // The first search found nothing and made a marker in the root; it is taken away so that the
    // second search starts without one.
    fs::remove(root / "dl.xml");
    touch(eight / "dl.xml");
    EXPECT_EQ(download_folder_find(root.string()), eight.string());
}

// ---- the list reader --------------------------------------------------------------------------

using ListReaderTest = TempFolder;

TEST_F(ListReaderTest, AListIsReadWholeOrRefusedWhole) {
    // The head has quoted texts of its own, such as "Grey", which must not come out as file names:
    // names count only after the "#shader files" line.
    const std::string head = "#langue \"Mac name\" \"Windows name\"\n 1 \"Grey\" \"Grey\"\n\n";
    std::string many = head + "#shader files\n";
    for (int i = 0; i < 257; ++i)
        many += "\"F" + std::to_string(i) + ".SDR\"\n";
    std::string largest = head + "#shader files\n\"A.SDR\"\n";
    // Padded with spaces to exactly download_list_bytes_max, so this text is the longest accepted
    // and the case that adds one more space is the shortest refused for its size.
    largest += std::string(download_list_bytes_max - largest.size(), ' ');
    struct Case {
        const char *what;
        std::string text;
        std::vector<std::string> names; // empty: refused
    };
    // Text outside quotes is skipped, as with the '>' before "GREY.SDR", and a name may stand on
    // the marker's own line. In the refused cases that also hold a good name, one bad entry makes
    // the whole list throw instead of returning the good part. The zero byte is added as a counted
    // string, since a plain literal would end at it.
    const std::vector<Case> cases = {
        {"a list", head + "#shader files\n\n>  \"GREY.SDR\"\n   \"two words.PRW\"\n",
         {"GREY.SDR", "two words.PRW"}},
        {"a '#' before the marker", "#x \"N.SDR\"\n#shader files \"A.SDR\"", {"A.SDR"}},
        {"the largest list", largest, {"A.SDR"}},
        {"no marker", head + "\"GREY.SDR\"\n", {}},
        {"a quote left open", head + "#shader files\n\"GREY.SDR\"\n\"GREY.PRW\n", {}},
        {"a name leaving the folder", head + "#shader files\n\"GREY.SDR\"\n\"../x\"\n", {}},
        {"an encoded separator", head + "#shader files\n\"%2Fetc\"\n", {}},
        {"a hidden name", head + "#shader files\n\".profile\"\n", {}},
        {"an empty name", head + "#shader files\n\"\"\n", {}},
        {"257 names", many, {}},
        {"above 1 MiB", largest + " ", {}},
        {"a zero byte", head + "#shader files\n\"A.SDR\"" + std::string(1, '\0'), {}},
        {"an empty file", "", {}},
    };
    for (const Case &c : cases) {
        fs::path p = root / "LIST.TXT";
        touch(p, c.text);
        if (c.names.empty()) {
            EXPECT_THROW(CShaderDownloader::readShaderList(p.string()), std::runtime_error) << c.what;
            continue;
        }
        EXPECT_EQ(CShaderDownloader::readShaderList(p.string()), c.names) << c.what;
    }
    EXPECT_THROW(CShaderDownloader::readShaderList((root / "missing.TXT").string()), std::runtime_error);
    std::string exactly = head + "#shader files\n";
    // F0 to F255 make 256 names, the most a list may hold; the 257 of the table above are one too
    // many.
    for (int i = 0; i < 256; ++i)
        exactly += "\"F" + std::to_string(i) + ".SDR\"\n";
    touch(root / "LIST.TXT", exactly);
    EXPECT_EQ(CShaderDownloader::readShaderList((root / "LIST.TXT").string()).size(), 256u);
}

// ---- addList's refusal ------------------------------------------------------------------------

class Target : public Quenor::CRecepteurTexture {
  public:
    // Stands in as the receiver of a downloaded texture. Both apply methods do nothing, as these
    // tests look only at what addList shows, logs and records.
    explicit Target(PlatWindow window) : CRecepteurTexture(window) {}
    void apply_file(const char *) override {}
    void apply_index(int) override {}
};

class AddListTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The expected text is formatted from message 1070, so the catalogue has to be loaded
        // before the test body runs.
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        window = plat_window_create(PLAT_KIND_BORDERLESS, {200, 200, 100, 100}, "", false, false);
        target = new Target(window);
        status_line_reset();
        std::error_code ec;
        // An error log left by an earlier run could already hold the addresses searched for.
        fs::remove(error_log_path(), ec);
    }
    void TearDown() override {
        // Taken down in the reverse of the order of creation: the downloader was given the target
        // and the target was given the window, so each goes before what it refers to.
        shader_downloader_shutdown();
        target->release();
        plat_window_destroy(window);
        ShellTest::TearDown();
    }
    static std::string error_log() {
        std::ifstream in(error_log_path());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    PlatWindow window{};
    Target *target = nullptr;
};

TEST_F(AddListTest, ARefusedAddressIsShownAndLoggedAndNotRecorded) {
    // The test does not delete the downloader; it goes into the shared pointer variable, and
    // TearDown ends it through shader_downloader_shutdown.
    shader_downloader = new CShaderDownloader(target);
    const char *refused[] = {"ftp://127.0.0.1/a/X.TXT", "http://u:p@host/X.TXT", "http://host/X.TXT?x=1",
                             "http://host/"};
    // Errors are counted from this starting value, so four refusals must raise it by exactly four,
    // whatever it was before.
    long shown = status_line().error_shows;
    for (const char *address : refused) {
        shader_downloader->addList(address, target);
        EXPECT_EQ(std::string(status_line().text), msg_format(1070, address)) << address;
        EXPECT_NE(error_log().find(address), std::string::npos) << address;
    }
    EXPECT_EQ(status_line().error_shows, shown + 4) << "one error each";
    EXPECT_TRUE(shader_downloader->lists().empty());
    // An accepted address is in lists() as soon as addList returns, with no wait for the transfer.
    // The size is asserted first because the next line reads element 0.
    shader_downloader->addList("HTTPS://127.0.0.1:9/a/X.TXT", target);
    ASSERT_EQ(shader_downloader->lists().size(), 1u);
    EXPECT_EQ(shader_downloader->lists()[0].receiver, target);
}

} // namespace

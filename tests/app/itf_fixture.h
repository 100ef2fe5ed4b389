// Shared fixture of the interface description, picture and pack tests: the headless screen of
// ShellTest, an application folder (which is also the library folder) in a temporary folder, the
// shipped catalogue, an empty error log, and helpers that read the log and write files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/itf_reader.h"
#include "app/respack.h"
#include "app/subimage.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "platform/files.h"
#include "tests/app/shell_fixture.h"

namespace itf_test {

namespace fs = std::filesystem;

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::string &path, const std::string &bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_log() { return read_file(error_log_path()); }

inline int count_of(const std::string &text, const std::string &part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// How many times the error text with these arguments was logged.
template <typename... Args> int reported(int error, const Args &...args) {
    std::string text = msg_format_error(error, args...);
    return count_of(read_log(), text + "\n");
}

inline int log_lines() { return count_of(read_log(), "\n"); }

inline std::string fixture(const char *name) { return std::string(TESSARINE_TEST_DATA "/itf/") + name; }

class ItfTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        root = (fs::path(std::getenv("HOME")) / "itf").string();
        fs::remove_all(root);
        app = root + "/prog/data";
        fs::create_directories(app);
        plat_set_program_folder(root + "/prog");
        dirs_folders = DirsFolders{};
        dirs_init();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        respack_load();
        std::remove(error_log_path());
    }
    void TearDown() override {
        // The live windows close with the screen; the description must not keep them.
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            w->live = nullptr;
        simage_destroy_all();
        std::remove(error_log_path());
        if (::chdir("/") != 0)
            ADD_FAILURE() << "chdir";
        fs::remove_all(root);
        respack_load(); // the library folder is gone: both tables empty
        dirs_folders = DirsFolders{};
        ShellTest::TearDown();
    }

    // Loads a fixture of tests/data/itf as interface file 0.
    static int load(const char *name) { return itf_load_file(0, fixture(name).c_str()); }
    // Loads text written into the application folder as interface file 0.
    int load_text(const std::string &text) {
        write_file(app + "/0.itf", text);
        return itf_load(0);
    }

    std::string root, app;
};

} // namespace itf_test

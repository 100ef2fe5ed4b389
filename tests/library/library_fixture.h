// Shared set-up of the library tests: a fresh temporary folder, the English catalogue, and the
// library root pointed at a copy of a fixture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "library/shaderlib.h"
#include "platform/files.h"

namespace libtest {

namespace fs = std::filesystem;

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void spit(const std::string &path, const std::string &text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/tessarine-library-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        temp = pattern;
        plat_set_program_folder(TESSARINE_BUILD_DIR);
        dirs_init();
        msg_load_language(1);
        std::remove(error_log_path());
        shaderlib_clear();
        shaderlib_language_index = 1;
    }
    void TearDown() override {
        shaderlib_clear();
        dirs_init();
        std::error_code ec;
        fs::remove_all(temp, ec);
    }
    // The root is a copy of the fixture folder (or an empty folder for "").
    std::string use_root(const std::string &fixture) {
        std::string root = temp + "/root";
        fs::create_directories(root);
        if (!fixture.empty())
            fs::copy(std::string(TESSARINE_TEST_DATA) + "/library/" + fixture, root,
                     fs::copy_options::recursive);
        EXPECT_EQ(dirs_set_user_folder(0, root.c_str()), 1);
        return root;
    }
    static std::string log_text() { return slurp(error_log_path()); }
    std::string temp;
};

inline std::string name_file(const std::string &lines) {
    return "#langue   \"Mac name\"          \"Windows name\"\n\n" + lines;
}

} // namespace libtest

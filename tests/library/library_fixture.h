// Shared set-up of the library tests: a fresh temporary folder, the English catalogue, and the
// library root pointed at a copy of a fixture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// A family folder of root named name (in French and English) with one shader item per base name
// (its list and its shader), stamped in the order given, so that item i is bases[i] + ".SDR".
inline void make_family(const std::string &root, const std::string &name, const std::vector<std::string> &bases) {
    std::string folder = root + "/" + name, line = "    \"" + name + "\"   \"" + name + "\"\n";
    spit(folder + "/" + name + ".fam", name_file("    0 " + line + "    1 " + line));
    for (std::size_t i = 0; i < bases.size(); ++i) {
        std::string list = folder + "/" + bases[i] + ".TXT";
        spit(list, name_file("    1     \"" + bases[i] + "\"   \"" + bases[i] + "\"\n\n#shader files\n\n>  \"" +
                             bases[i] + ".SDR\"\n"));
        spit(folder + "/" + bases[i] + ".SDR", "# a fixture shader\n");
        file_set_creation_time((std::uint32_t)(i + 1), list.c_str());
    }
}

// The library root set to root, scanned, and the family of that English name made current;
// its index.
inline int use_family(const std::string &root, const std::string &name) {
    shaderlib_clear();
    shaderlib_language_index = 1;
    EXPECT_EQ(dirs_set_user_folder(0, root.c_str()), 1);
    EXPECT_EQ(shaderlib_scan_folders(), 1);
    int f = family_index_by_name(name.c_str());
    EXPECT_GE(f, 0) << name;
    family_select(f);
    return f;
}

} // namespace libtest

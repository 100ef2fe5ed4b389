// Small message catalogues written into a temporary folder for the catalogue tests.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/errors.h"

namespace catalogue_fixture {

// A fresh folder under the test's temporary root.
inline std::string temp_folder() {
    const char *root = std::getenv("TESSARINE_TEST_ROOT");
    std::string tmpl = std::string(root ? root : "/tmp") + "/cat-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        std::abort();
    return tmpl;
}

inline std::string write_file(const std::string &folder, const std::string &name, const std::string &text) {
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

constexpr const char *header = "\"Test\"\n1\n\"NULL\"\n";

// Entry lines of each block (raw lines such as "3 \"text\""), each block closed by separator;
// blocks beyond the given ones are empty. `separators` separators are written in all.
inline std::string catalogue(const std::vector<std::vector<std::string>> &blocks, int separators = 33,
                             const std::string &separator = "\"NULL\"") {
    std::string text = header;
    for (int b = 0; b < separators; ++b) {
        if (b < (int)blocks.size())
            for (const std::string &line : blocks[b])
                text += line + "\n";
        text += separator + "\n";
    }
    return text;
}

inline std::string read_log() {
    std::ifstream in(error_log_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace catalogue_fixture

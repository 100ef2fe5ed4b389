// A fresh temporary user data folder (XDG_DATA_HOME) and the current folder at the city fixtures,
// with an empty city list, for the city list and city dialog tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "animation/city_list.h"

// Gives each test an empty city list, a user data folder of its own and the fixture folder as
// current folder, so that a bare file name finds the fixtures while saved files go to the
// temporary folder. The environment variable, the current folder and the list belong to the whole
// process, so TearDown puts back the first two and empties the list.
struct CityFixture : ::testing::Test {
    std::filesystem::path root, saved_cwd;
    std::string saved_xdg;
    bool had_xdg = false;

    void SetUp() override {
        char pattern[] = "/tmp/tes-cities-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        if (const char *v = std::getenv("XDG_DATA_HOME")) {
            // Remembers that the variable was set at all, since it may have been set to an empty
            // text.
            had_xdg = true;
            saved_xdg = v;
        }
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        saved_cwd = std::filesystem::current_path();
        std::filesystem::current_path(TESSARINE_TEST_DATA "/cities");
        city_list_clear();
    }
    void TearDown() override {
        city_list_clear();
        std::filesystem::current_path(saved_cwd);
        if (had_xdg)
            setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    static std::string slurp(const std::string &path) {
        // Binary mode gives the bytes as they are on disk, for exact comparison with what was
        // saved.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A city without a name shows as "(none)", because building a string from a null pointer is
    // not allowed.
    static std::string names() {
        std::string out;
        for (int i = 0; i < city_list_count(); ++i)
            out += std::string(i ? "," : "") + (city_list_item(i)->name ? city_list_item(i)->name : "(none)");
        return out;
    }
};

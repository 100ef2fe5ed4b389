// Shared fixture of the preference tests: a temporary configuration folder in XDG_CONFIG_HOME,
// removed afterwards, with helpers that write and read the store's files directly.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/pref_manager.h"

// Gives each test its own temporary root and points XDG_CONFIG_HOME into it, so that the store
// under test works on throwaway files. The previous XDG_CONFIG_HOME and HOME are remembered before
// the change and put back in TearDown, which then deletes the root. The raw helpers find the same
// files from root without using the store, so a test can plant any bytes or check exactly what was
// written. Derived fixtures must run this SetUp before they touch the store.
class TempConfigTest : public ::testing::Test {
  protected:
    std::filesystem::path root;
    std::string saved_xdg, saved_home;
    bool had_xdg = false, had_home = false;

    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tes-prefs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        if (const char *v = std::getenv("XDG_CONFIG_HOME")) {
            had_xdg = true;
            saved_xdg = v;
        }
        if (const char *v = std::getenv("HOME")) {
            had_home = true;
            saved_home = v;
        }
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    }
    void TearDown() override {
        if (had_xdg)
            setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        if (had_home)
            setenv("HOME", saved_home.c_str(), 1);
        std::error_code ec;
        // A test may leave folders without write permission, which would stop the removal below.
        // Errors go into ec, so that cleaning up never throws.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
        for (auto &e : std::filesystem::recursive_directory_iterator(root, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root, ec);
    }

    // Depends on root alone, so it keeps naming the same folder after a test has changed the
    // environment.
    std::filesystem::path store_folder(const char *tag = app_preferences_tag) const {
        return root / "config" / tag;
    }
    // Replaces the file's content and writes the string's full length, zero bytes included.
    void write_raw(const std::string &name, const std::string &bytes, const char *tag = app_preferences_tag) {
        std::filesystem::create_directories(store_folder(tag));
        std::ofstream out(store_folder(tag) / name, std::ios::binary);
        out << bytes;
    }
    // A missing file and an empty one both read as an empty string.
    std::string read_raw(const std::string &name, const char *tag = app_preferences_tag) const {
        std::ifstream in(store_folder(tag) / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string &name) const { return std::filesystem::exists(store_folder() / name); }
};

// Shared set-up of the working-file and queue tests: the message catalogue, the user folders of
// this test process and an empty "Scripts" folder, with helpers to write and read its files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "jobs/batch_queue.h"

namespace fs = std::filesystem;

// Gives each test an empty Scripts folder, an empty queue and a damaged count of none, then lets
// it compare working files with stored ones and count the lines a step adds to the error log.
// Tear-down clears only the queue: files stay on disk until the next set-up removes them.
class JobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        dirs_init();
        scripts = dirs_scripts_folder(nullptr);
        fs::remove_all(scripts);
        fs::create_directories(scripts);
        batch_clear_queue();
        batch_damaged_forget();
        // Taken last, so lines logged during set-up do not count as new.
        log_lines_before = log_lines();
    }
    void TearDown() override { batch_clear_queue(); }

    // A file that cannot be opened reads as an empty string, so held() alone cannot tell a missing
    // file from an empty one.
    static std::string read(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::string golden(const char *name) { return read(fs::path(TESSARINE_TEST_DATA "/jobs") / name); }
    void put(const char *name, const std::string &text) const {
        std::ofstream(scripts / name, std::ios::binary) << text;
    }
    std::string held(const char *name) const { return read(scripts / name); }
    // A log that does not exist yet counts as 0 lines.
    static int log_lines() {
        std::ifstream in(error_log_path());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }
    int new_log_lines() const { return log_lines() - log_lines_before; }
    // Every file name of Scripts, sorted.
    std::string listing() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(scripts))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string &n : names)
            out += n + " ";
        return out;
    }

    fs::path scripts;
    int log_lines_before = 0;
};

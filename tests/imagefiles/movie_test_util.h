// Shared helpers of the movie and rotation tests: a fixture with the image-file library, the
// shipped texts, the page provider and a headless screen with the shipped interface (the
// progress window opens), an error log read back, pictures written as frame files, and ffprobe
// and ffmpeg run on what we write.
#pragma once

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../app/shipped_interface.h"
#include "app/app.h"
#include "app/progress.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/pages.h"
#include "image_test_util.h"

namespace movtest {

using imgtest::Bytes;
using imgtest::Picture;

inline std::string error_log() {
    std::ifstream in(error_log_path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MovieTest : public ::testing::Test {
  protected:
    void SetUp() override {
        imgtest::library_setup();
        msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr);
        swapper_create(app_memory_alert);
        progress_state_reset();
        progress_abort = 0;
        std::filesystem::remove(error_log_path());
    }
    void TearDown() override {
        progress_abort = 0;
        swapper_destroy();
    }
    ShippedInterface screen;
    imgtest::TempDir dir;
};

// A picture whose content depends on n: a moving square over gradients, so frames differ.
inline Picture frame_picture(int width, int height, int n) {
    Picture p;
    p.width = width;
    p.height = height;
    p.pixels.resize((std::size_t)width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t r = (uint32_t)(x * 255 / (width > 1 ? width - 1 : 1));
            uint32_t g = (uint32_t)(y * 255 / (height > 1 ? height - 1 : 1));
            uint32_t b = (uint32_t)((n * 37) & 0xFF);
            bool square = x >= n * 3 % width && x < n * 3 % width + 8 && y >= 2 && y < 10;
            p.pixels[(std::size_t)y * width + x] = square ? 0xFFFFFFu : r << 16 | g << 8 | b;
        }
    return p;
}

// Frame files f0001.tga ... in a folder (uncompressed 24-bit Targa, top row first as the
// library hands lines over).
inline std::vector<Picture> frames_write(const std::string &folder, int count, int width, int height,
                                         int first = 1) {
    std::filesystem::create_directories(folder);
    std::vector<Picture> pictures;
    for (int i = 0; i < count; ++i) {
        Picture p = frame_picture(width, height, first + i);
        char name[64];
        std::snprintf(name, sizeof name, "/f%04d.tga", first + i);
        EXPECT_TRUE(imgtest::picture_write("utga24", folder + name, p));
        pictures.push_back(p);
    }
    return pictures;
}

// ffprobe's view of the first video stream, frames counted.
inline std::map<std::string, std::string> probe(const std::string &path, const std::string &stream = "v:0") {
    std::string out = imgtest::command_run(
        imgtest::shell_quoted(imgtest::tool_ffprobe) + " -v error -count_frames -select_streams " + stream +
        " -show_entries stream=codec_name,pix_fmt,nb_read_frames,r_frame_rate,"
        "width,height,duration -of default=noprint_wrappers=1 " +
        imgtest::shell_quoted(path) + " 2>&1");
    std::map<std::string, std::string> fields;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

// `ffmpeg -v error -i F -f null -`: its exit status and what it printed.
inline int ffmpeg_null(const std::string &path, std::string *said = nullptr) {
    int status = -1;
    std::string out = imgtest::command_run(imgtest::shell_quoted(imgtest::tool_ffmpeg) + " -v error -i " +
                                               imgtest::shell_quoted(path) + " -f null - 2>&1",
                                           &status);
    if (said)
        *said = out;
    return status;
}

// Every frame decoded as RGB bytes, top row first.
inline Bytes decode_rgb(const std::string &path, const std::string &extra = "") {
    std::string out =
        imgtest::command_run(imgtest::shell_quoted(imgtest::tool_ffmpeg) + " -v error -i " +
                             imgtest::shell_quoted(path) + " " + extra + " -f rawvideo -pix_fmt rgb24 -");
    return Bytes(out.begin(), out.end());
}

inline Bytes picture_rgb(const Picture &p) {
    Bytes b;
    b.reserve(p.pixels.size() * 3);
    for (uint32_t v : p.pixels) {
        b.push_back((uint8_t)(v >> 16));
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
    }
    return b;
}

inline double psnr(const Bytes &a, const Bytes &b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double d = (double)a[i] - (double)b[i];
        sum += d * d;
    }
    double mse = sum / (double)a.size();
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Runs one of our tools; its standard output, its exit status in *status.
inline std::string tool_run(const std::string &tool, const std::string &args, int *status) {
    return imgtest::command_run(imgtest::shell_quoted(tool) + " " + args, status);
}

} // namespace movtest

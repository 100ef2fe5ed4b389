// Fuzz target of the image-file library's decoders. Each input is written to one temporary file
// that is reachable under every extension of the readable records and under none (symbolic
// links), since the extension decides which records the probe tries. Every name is opened
// through mif_open_read, read in one-line calls and then in one large call, at most 4 M pixels
// a picture, and closed. Run by the CTest replay driver (fuzz_replay.cpp) and, built with
// -DIMAGEFILES_LIBFUZZER=ON, by libFuzzer. State: the temporary folder, made on the first input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <tiffio.h>

#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"

namespace {

constexpr long fuzz_max_pixels = 4L * 1024 * 1024;

constexpr const char *fuzz_extensions[] = {
    "tga", "tgu", "t8",  "t16", "t24", "t32", "u8",  "u16", "u24",   "u32",
    "bmp", "jpg", "gif", "prw", "dat", "rgb", "aro", "tif", nullptr, // nullptr: no extension
};

struct {
    std::string data; // the file every name leads to
    std::vector<std::string> names;
    std::vector<uint32_t> pixels;
} fuzz;

void fuzz_error(const char *, int) {}
void fuzz_warning(const char *) {}
int fuzz_memory(std::size_t) { return 0; }

void fuzz_setup() {
    mif_init();
    mif_set_error_handler(fuzz_error);
    mif_set_warning_handler(fuzz_warning);
    mif_set_memory_handler(fuzz_memory);
    mif_register_format(&vuri_format);
    // libtiff's default handlers would print a line for nearly every mutated TIFF.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessarine-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        std::abort();
    fuzz.data = tmpl + "/data";
    for (const char *ext : fuzz_extensions) {
        std::string name = tmpl + "/input" + (ext ? std::string(".") + ext : std::string());
        if (symlink(fuzz.data.c_str(), name.c_str()) != 0)
            std::abort();
        fuzz.names.push_back(name);
    }
    std::fprintf(stderr, "fuzz_decoders: each input is written to %s\n", fuzz.data.c_str());
    // The folder goes when the process ends; after a crash it stays, with the input.
    static std::string root = tmpl;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    });
}

void fuzz_file_write(const uint8_t *data, std::size_t size) {
    int fd = open(fuzz.data.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        ssize_t put = write(fd, data + done, size - done);
        if (put <= 0)
            std::abort();
        done += (std::size_t)put;
    }
    close(fd);
}

// Half the lines one at a time, then the rest in one call.
void fuzz_picture_read(MifImage *slot) {
    long lines = std::min<long>(slot->height, fuzz_max_pixels / slot->width);
    if (lines < 1)
        return;
    fuzz.pixels.assign((std::size_t)(lines * slot->width), 0);
    long singles = lines / 2;
    for (long y = 0; y < singles; ++y)
        mif_read_line(slot, fuzz.pixels.data(), slot->width);
    mif_read_line(slot, fuzz.pixels.data(), (int)((lines - singles) * slot->width));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static bool ready = false;
    if (!ready) {
        fuzz_setup();
        ready = true;
    }
    fuzz_file_write(data, size);
    for (const std::string &name : fuzz.names) {
        MifImage *slot = mif_open_read(nullptr, name.c_str(), -1, 0, nullptr);
        if (!slot)
            continue;
        fuzz_picture_read(slot);
        mif_close(slot);
    }
    return 0;
}

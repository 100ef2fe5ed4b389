// imgtool: a developer tool on the image-file library, set up as the application sets it up
// (mif_init, handlers, the VUri record last). Its output is read by other tests; keep it stable.
//   imgtool info FILE                        format=NAME width=W height=H bits=B bottom_up=0|1
//   imgtool convert IN OUT [--format NAME]   writes IN's picture to OUT through mif_create
//   imgtool compare A B [--max N]            max_diff r=R g=G b=B a=A
//   imgtool rotate FILE                      turns FILE by 90 degrees clockwise in place
//                                            (headless screen, shipped interface and texts)
// Exit status: 0 done, 1 pictures differ (size, or a channel by more than N), 2 a file cannot be
// opened, created or written, 3 the library reported a fatal error, 64 usage.
// State: none beyond main's locals.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/app.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/respack.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/pages.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "imagefiles/rotate.h"
#include "platform/display.h"

#ifndef TESSARINE_DATA_DIR
#define TESSARINE_DATA_DIR "data"
#endif

namespace {

constexpr int exit_different = 1;
constexpr int exit_file = 2;
constexpr int exit_fatal = 3;
constexpr int exit_usage = 64;

// A whole picture, row 0 on top.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

void tool_error(const char *text, int fatal) {
    std::fprintf(stderr, "imgtool: %s\n", text ? text : "");
    if (fatal)
        std::exit(exit_fatal);
}

void tool_warning(const char *text) { std::fprintf(stderr, "imgtool: warning: %s\n", text ? text : ""); }

int tool_memory(std::size_t) { return 0; }

void tool_setup() {
    mif_init();
    mif_set_error_handler(tool_error);
    mif_set_warning_handler(tool_warning);
    mif_set_memory_handler(tool_memory);
    mif_register_format(&vuri_format);
}

int usage() {
    std::fprintf(stderr, "usage: imgtool info FILE\n"
                         "       imgtool convert IN OUT [--format NAME]\n"
                         "       imgtool compare A B [--max N]\n"
                         "       imgtool rotate FILE\n");
    return exit_usage;
}

// Reads the whole picture top-down; each line buffer is cleared first, so bytes a format
// leaves unwritten read as 0.
bool picture_read(const char *path, Picture *picture) {
    MifImage *slot = mif_open_read(nullptr, path, -1, 0, nullptr);
    if (!slot) {
        std::fprintf(stderr, "imgtool: cannot open %s\n", path);
        return false;
    }
    picture->width = slot->width;
    picture->height = slot->height;
    picture->pixels.assign((std::size_t)slot->width * (std::size_t)slot->height, 0);
    std::vector<uint32_t> line((std::size_t)slot->width);
    for (int i = 0; i < slot->height; ++i) {
        std::fill(line.begin(), line.end(), 0u);
        mif_read_line(slot, line.data(), slot->width);
        int row = slot->bottom_up ? slot->height - 1 - i : i;
        std::copy(line.begin(), line.end(), picture->pixels.begin() + (std::ptrdiff_t)row * slot->width);
    }
    mif_close(slot);
    return true;
}

int cmd_info(const char *path) {
    MifImage *slot = mif_open_read(nullptr, path, -1, 0, nullptr);
    if (!slot) {
        std::fprintf(stderr, "imgtool: cannot open %s\n", path);
        return exit_file;
    }
    std::printf("format=%s width=%d height=%d bits=%d bottom_up=%d\n", slot->format->name, slot->width,
                slot->height, slot->file_bits, slot->bottom_up ? 1 : 0);
    mif_close(slot);
    return 0;
}

// Lines go out in the order the writer asks for: bottom line first when it is bottom_up.
int cmd_convert(const char *in, const char *out, const char *format_name) {
    Picture picture;
    if (!picture_read(in, &picture))
        return exit_file;
    MifImage *slot = mif_create(format_name, out, -1, picture.width, picture.height, 0, nullptr);
    if (!slot) {
        std::fprintf(stderr, "imgtool: cannot create %s\n", out);
        return exit_file;
    }
    bool written = true;
    for (int i = 0; i < picture.height && written; ++i) {
        int row = slot->bottom_up ? picture.height - 1 - i : i;
        const uint32_t *line = picture.pixels.data() + (std::ptrdiff_t)row * picture.width;
        written = mif_write_line(slot, line, picture.width) == picture.width;
    }
    if (!mif_close(slot))
        written = false;
    if (!written) {
        std::fprintf(stderr, "imgtool: cannot write %s\n", out);
        return exit_file;
    }
    return 0;
}

int cmd_compare(const char *a_path, const char *b_path, long max_diff) {
    Picture a, b;
    if (!picture_read(a_path, &a) || !picture_read(b_path, &b))
        return exit_file;
    if (a.width != b.width || a.height != b.height) {
        std::fprintf(stderr, "imgtool: sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width,
                     b.height);
        return exit_different;
    }
    int diff[4] = {0, 0, 0, 0}; // r, g, b, a
    constexpr int shift[4] = {16, 8, 0, 24};
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        for (int c = 0; c < 4; ++c) {
            int d = std::abs((int)(a.pixels[i] >> shift[c] & 0xFF) - (int)(b.pixels[i] >> shift[c] & 0xFF));
            if (d > diff[c])
                diff[c] = d;
        }
    std::printf("max_diff r=%d g=%d b=%d a=%d\n", diff[0], diff[1], diff[2], diff[3]);
    if (max_diff >= 0)
        for (int d : diff)
            if (d > max_diff)
                return exit_different;
    return 0;
}

// Splits the arguments after the command into positional ones and one "--name value" option.
bool args_split(int argc, char **argv, const char *option, std::vector<const char *> *positional,
                const char **value) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) {
            if (i + 1 >= argc || *value)
                return false;
            *value = argv[++i];
        } else if (std::strncmp(argv[i], "--", 2) == 0) {
            return false;
        } else {
            positional->push_back(argv[i]);
        }
    }
    return true;
}

bool number_parse(const char *text, long *out) {
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < 0)
        return false;
    *out = v;
    return true;
}

// The rotation shows the progress window, so it runs on a headless screen with the shipped
// interface, texts and the page provider, as the program does.
int cmd_rotate(const char *path) {
    std::string p = path, folder = ".", name = path;
    std::size_t slash = p.rfind('/');
    if (slash != std::string::npos) {
        folder = slash == 0 ? "/" : p.substr(0, slash);
        name = p.substr(slash + 1);
    }
    char cwd[4096];
    if (folder[0] != '/' && ::getcwd(cwd, sizeof cwd))
        folder = folder == "." ? std::string(cwd) : std::string(cwd) + "/" + folder;
    plat_display_init();
    graphics_init();
    dirs_init();
    std::snprintf(dirs_folders.app.path, sizeof dirs_folders.app.path, "%s", TESSARINE_DATA_DIR);
    msg_load_language(1);
    respack_load();
    itf_load(0);
    swapper_create(app_memory_alert);
    int ok = mif_rotate_file(name.c_str(), 0, folder.c_str());
    swapper_destroy();
    graphics_end();
    plat_display_shutdown();
    if (!ok)
        std::fprintf(stderr, "imgtool: %s was not rotated\n", path);
    return ok ? 0 : exit_file;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    tool_setup();
    std::string command = argv[1];
    std::vector<const char *> files;
    const char *value = nullptr;
    if (command == "info") {
        if (!args_split(argc, argv, "--none", &files, &value) || files.size() != 1)
            return usage();
        return cmd_info(files[0]);
    }
    if (command == "convert") {
        if (!args_split(argc, argv, "--format", &files, &value) || files.size() != 2)
            return usage();
        return cmd_convert(files[0], files[1], value);
    }
    if (command == "compare") {
        if (!args_split(argc, argv, "--max", &files, &value) || files.size() != 2)
            return usage();
        long max_diff = -1;
        if (value && !number_parse(value, &max_diff))
            return usage();
        return cmd_compare(files[0], files[1], max_diff);
    }
    if (command == "rotate") {
        if (!args_split(argc, argv, "--none", &files, &value) || files.size() != 1)
            return usage();
        return cmd_rotate(files[0]);
    }
    return usage();
}

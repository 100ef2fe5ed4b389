// movietool: a developer tool on the movie writers. Its output is read by tests; keep it stable.
//   movietool dump FILE     the chunk tree of an AVI file: each chunk's id, offset and size, the
//                           headers' fields and the index entries. Every size is checked against
//                           its parent before it is followed; a damaged file gives the offset and
//                           the reason on standard error and exit status 2.
//   movietool avi OUT FOLDER [--codec XXXX] [--fps N] [--quality Q] [--size WxH]
//                           a movie of the pictures of FOLDER in frame order: through avi_begin
//                           without --codec (the codec window's choice), else through
//                           avi_create_batch with that handler and quality.
// Exit status: 0 done, 1 the movie failed, 2 a damaged or unreadable file, 64 usage.
// State: the open file of dump, main's locals.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app.h"
#include "app/app_image.h"
#include "app/draw.h"
#include "app/itf_reader.h"
#include "app/respack.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/pages.h"
#include "imagefiles/avi.h"
#include "imagefiles/fmt_vuri.h"
#include "imagefiles/mif.h"
#include "jobs/frame_folder.h"
#include "platform/display.h"

#ifndef TESSARINE_DATA_DIR
#define TESSARINE_DATA_DIR "data"
#endif

namespace {

constexpr int exit_failed = 1;
constexpr int exit_damaged = 2;
constexpr int exit_usage = 64;
constexpr int dump_depth_max = 32;

int usage() {
    std::fprintf(stderr, "usage: movietool dump FILE\n"
                         "       movietool avi OUT FOLDER [--codec XXXX] [--fps N] [--quality Q] [--size WxH]\n");
    return exit_usage;
}

// ---- dump ----

struct DumpFile {
    int fd = -1;
    std::uint64_t size = 0;
};
DumpFile dump_file;

struct DumpError {
    std::uint64_t offset;
    std::string reason;
};

// Reads n bytes at an offset inside the file, or throws.
void dump_read(std::uint64_t at, void *to, std::size_t n) {
    if (at > dump_file.size || n > dump_file.size - at)
        throw DumpError{at, "read past the end of the file"};
    if (::pread(dump_file.fd, to, n, (off_t)at) != (ssize_t)n)
        throw DumpError{at, "cannot read"};
}

std::uint32_t le32(const unsigned char *p) {
    return (std::uint32_t)p[0] | (std::uint32_t)p[1] << 8 | (std::uint32_t)p[2] << 16 | (std::uint32_t)p[3] << 24;
}
unsigned le16(const unsigned char *p) { return (unsigned)p[0] | (unsigned)p[1] << 8; }

std::string code_text(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = (char)(v >> (8 * i) & 0xFF);
        s += c >= 32 && c < 127 ? c : '.';
    }
    return "'" + s + "'";
}

void indent(int depth) { std::printf("%*s", depth * 2, ""); }

void dump_avih(const unsigned char *b) {
    std::printf(" usec_per_frame=%u max_bytes_per_sec=%u padding=%u flags=0x%x total_frames=%u initial_frames=%u"
                " streams=%u buffer=%u width=%u height=%u",
                le32(b), le32(b + 4), le32(b + 8), le32(b + 12), le32(b + 16), le32(b + 20), le32(b + 24),
                le32(b + 28), le32(b + 32), le32(b + 36));
}

void dump_strh(const unsigned char *b) {
    std::printf(" type=%s handler=%s flags=%u priority=%u language=%u initial_frames=%u scale=%u rate=%u start=%u"
                " length=%u buffer=%u quality=%d sample_size=%u frame=%u,%u,%u,%u",
                code_text(le32(b)).c_str(), code_text(le32(b + 4)).c_str(), le32(b + 8), le16(b + 12),
                le16(b + 14), le32(b + 16), le32(b + 20), le32(b + 24), le32(b + 28), le32(b + 32), le32(b + 36),
                (int)le32(b + 40), le32(b + 44), le16(b + 48), le16(b + 50), le16(b + 52), le16(b + 54));
}

void dump_strf(const unsigned char *b, std::uint32_t size) {
    std::uint32_t compression = le32(b + 16);
    std::string c = compression < 256 ? std::to_string(compression) : code_text(compression);
    std::printf(" width=%d height=%d planes=%u bits=%u compression=%s image_size=%u colours=%u palette_bytes=%u",
                (int)le32(b + 4), (int)le32(b + 8), le16(b + 12), le16(b + 14), c.c_str(), le32(b + 20),
                le32(b + 32), size - 40);
}

void dump_idx1(std::uint64_t at, std::uint32_t size, int depth) {
    std::uint32_t n = size / 16;
    std::printf(" entries=%u\n", n);
    std::vector<unsigned char> b(size);
    dump_read(at, b.data(), size);
    for (std::uint32_t i = 0; i < n; ++i) {
        const unsigned char *e = b.data() + (std::size_t)i * 16;
        indent(depth + 1);
        std::printf("entry %u id=%s flags=0x%x offset=%u size=%u\n", i, code_text(le32(e)).c_str(), le32(e + 4),
                    le32(e + 8), le32(e + 12));
    }
}

// A header chunk's fields, when the chunk is large enough for them.
void dump_fields(std::uint32_t id, std::uint64_t data_at, std::uint32_t size, int depth) {
    unsigned char b[56];
    if (id == le32((const unsigned char *)"avih") && size >= 56) {
        dump_read(data_at, b, 56);
        dump_avih(b);
    } else if (id == le32((const unsigned char *)"strh") && size >= 56) {
        dump_read(data_at, b, 56);
        dump_strh(b);
    } else if (id == le32((const unsigned char *)"strf") && size >= 40) {
        dump_read(data_at, b, 40);
        dump_strf(b, size);
    } else if (id == le32((const unsigned char *)"idx1")) {
        dump_idx1(data_at, size, depth);
        return;
    }
    std::printf("\n");
}

void dump_riff_list(std::uint64_t at, std::uint64_t end, int depth) {
    if (depth > dump_depth_max)
        throw DumpError{at, "nesting deeper than 32"};
    while (at < end) {
        if (end - at < 8)
            throw DumpError{at, "cut inside a chunk header"};
        unsigned char h[12];
        dump_read(at, h, 8);
        std::uint32_t id = le32(h), size = le32(h + 4);
        if (size > end - at - 8)
            throw DumpError{at, "chunk size past its parent"};
        bool list = id == le32((const unsigned char *)"RIFF") || id == le32((const unsigned char *)"LIST");
        indent(depth);
        if (list) {
            if (size < 4)
                throw DumpError{at, "list without its type"};
            dump_read(at + 8, h + 8, 4);
            std::printf("%s %s offset=%" PRIu64 " size=%u\n", code_text(id).c_str(), code_text(le32(h + 8)).c_str(),
                        at, size);
            dump_riff_list(at + 12, at + 8 + size, depth + 1);
        } else {
            std::printf("%s offset=%" PRIu64 " size=%u", code_text(id).c_str(), at, size);
            dump_fields(id, at + 8, size, depth);
        }
        at += 8 + (std::uint64_t)size + (size & 1);
        if (at > end && at != end + 1)
            throw DumpError{at, "chunk size past its parent"};
    }
}

int cmd_dump(const char *path) {
    dump_file.fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (dump_file.fd < 0 || ::fstat(dump_file.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "movietool: cannot open %s\n", path);
        return exit_damaged;
    }
    dump_file.size = (std::uint64_t)st.st_size;
    int status = 0;
    try {
        unsigned char h[12];
        if (dump_file.size < 12)
            throw DumpError{0, "too short for a movie file"};
        dump_read(0, h, 12);
        if (le32(h) != le32((const unsigned char *)"RIFF"))
            throw DumpError{0, "not a RIFF file"};
        dump_riff_list(0, dump_file.size, 0);
    } catch (const DumpError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "movietool: %s: offset %" PRIu64 ": %s\n", path, e.offset, e.reason.c_str());
        status = exit_damaged;
    }
    ::close(dump_file.fd);
    return status;
}

// ---- avi ----

// The pictures and the movie need the texts, the page provider and, for the progress window, a
// headless screen with the shipped interface: set up as the program does.
void movie_setup() {
    plat_display_init();
    graphics_init();
    mif_init();
    mif_set_error_handler(app_image_error);
    mif_set_warning_handler(app_image_warning);
    mif_set_memory_handler(app_image_memory);
    mif_register_format(&vuri_format);
    dirs_init();
    std::snprintf(dirs_folders.app.path, sizeof dirs_folders.app.path, "%s", TESSARINE_DATA_DIR);
    msg_load_language(1);
    respack_load();
    itf_load(0);
    swapper_create(app_memory_alert);
}

void movie_teardown() {
    swapper_destroy();
    graphics_end();
    plat_display_shutdown();
}

std::uint32_t code_arg(const char *s) {
    char c[5] = "    ";
    for (int i = 0; i < 4 && s[i]; ++i)
        c[i] = s[i];
    return avi_code(c);
}

struct MovieArgs {
    std::vector<const char *> positional;
    const char *codec = nullptr;
    double fps = 15;
    long quality = -1;
    int width = 0, height = 0;
};

bool movie_args(int argc, char **argv, MovieArgs *a) {
    for (int i = 2; i < argc; ++i) {
        std::string o = argv[i];
        bool has_value = i + 1 < argc;
        if (o == "--codec" && has_value)
            a->codec = argv[++i];
        else if (o == "--fps" && has_value)
            a->fps = std::strtod(argv[++i], nullptr);
        else if (o == "--quality" && has_value)
            a->quality = std::strtol(argv[++i], nullptr, 10);
        else if (o == "--size" && has_value) {
            if (std::sscanf(argv[++i], "%dx%d", &a->width, &a->height) != 2)
                return false;
        } else if (o.rfind("--", 0) == 0)
            return false;
        else
            a->positional.push_back(argv[i]);
    }
    return a->positional.size() == 2;
}

// Names on the command line are relative to where the tool was started; the set-up changes the
// current folder, so they are made absolute first.
std::string absolute(const char *path, const std::string &cwd) {
    return path[0] == '/' ? std::string(path) : cwd + "/" + path;
}

int cmd_avi(const MovieArgs &a, const std::string &cwd) {
    std::string out = absolute(a.positional[0], cwd);
    std::snprintf(avi_frames_folder, sizeof avi_frames_folder, "%s", absolute(a.positional[1], cwd).c_str());
    int width = a.width, height = a.height;
    if (width <= 0 || height <= 0) {
        std::vector<std::string> frames = render_frames_in_order(avi_frames_folder);
        if (frames.empty() || !mif_get_size(nullptr, frames[0].c_str(), -1, 0, nullptr, &width, &height))
            width = height = 1;
    }
    std::size_t slash = out.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
    std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
    int created;
    if (!a.codec) {
        created = avi_begin(folder.c_str(), name.c_str(), width, height, a.fps);
    } else {
        avi_options.handler = code_arg(a.codec);
        if (a.quality >= 0)
            avi_options.quality = (std::uint32_t)a.quality;
        char path[avi_path_bytes];
        std::snprintf(path, sizeof path, "%s/%s", folder.c_str(), name.c_str());
        avi_close();
        avi_set_frame_size(width, height);
        avi_set_rate(a.fps);
        created = avi_create_batch(path);
    }
    if (!created) {
        std::fprintf(stderr, "movietool: the movie %s cannot be created\n", out.c_str());
        return exit_damaged;
    }
    int r = avi_from_image_folder();
    std::printf("frames=%d rate=%d\n", avi_frame_count(), avi_rate());
    return r == 0 ? 0 : exit_failed;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2)
        return usage();
    std::string command = argv[1];
    if (command == "dump") {
        if (argc != 3)
            return usage();
        return cmd_dump(argv[2]);
    }
    if (command == "avi") {
        MovieArgs a;
        if (!movie_args(argc, argv, &a))
            return usage();
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return exit_damaged;
        movie_setup();
        int r = cmd_avi(a, cwd);
        movie_teardown();
        return r;
    }
    return usage();
}

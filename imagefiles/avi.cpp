// The AVI writer (see avi.h). Frames are compressed here from 32-bit pixels by the frame encoders,
// so no display is involved; the codec follows the handler of the options (DIB, RLE8 with the
// 3-3-2 table, or Motion JPEG for 'MJPG', Microsoft Video 1 and every other code).
#include "imagefiles/avi.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "app/progress.h"
#include "app/status.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "imagefiles/frame_codecs.h"
#include "imagefiles/mif.h"
#include "imagefiles/movie_codec_window.h"
#include "jobs/frame_folder.h"
#include "platform/avifile.h"

AviCompressOptions avi_options = avi_options_default;
char avi_frames_folder[avi_path_bytes];

// code, name (block 0), uses quality, depths (best first), compresses across frames
const AviCodecRow avi_codec_table[avi_codec_rows] = {
    {avi_code("DIB "), 940, 0, {24, 0}, 0},
    {avi_code("mrle"), 941, 0, {8, 0}, 0},
    {avi_code("MJPG"), 942, 1, {24, 0}, 0},
};

namespace {

constexpr int msg_error_cannot_open_file = 7;
constexpr int msg_error_not_a_picture = 9;
constexpr int msg_error_movie_cannot_open = 129;
constexpr int msg_error_write = 2;
constexpr int msg_error_other = 108;
constexpr int msg_progress_frames = 409;

struct AviMovieWriter {
    int in_use;    // set by a create, cleared by avi_close
    AviFile *file; // the movie being written, null when none
    int eight_bit; // the handler is 'mrle'
    int codec;     // AviCodec really written
    int rate = avi_rate_default;
    int width, height; // the frame header's size
    int frame_counter;
    int failed;                         // a frame could not be written: the file is not kept
    FrameBytes encoded;                 // one compressed frame, reused
    std::vector<std::uint32_t> picture; // the picture buffer of the file road
    int first_picture, finished;
    int folder_count;
};

AviMovieWriter avi;

void avi_error(int text, const char *path) {
    if (path)
        msg_format_error(text, path);
    else
        msg_format_error(text);
    error_show(0);
}

// Step 3 of create: ".avi" in place of the extension of the file-name part, then the first of
// name.avi, name1.avi, name2.avi ... that does not exist. 0 past avi_unique_max.
int avi_unique_path(char *path) {
    std::string p = path;
    std::size_t slash = p.rfind('/');
    std::size_t dot = p.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        p.resize(dot);
    std::string name = p + ".avi";
    for (int n = 1; file_exists(name.c_str()); ++n) {
        if (n > avi_unique_max)
            return 0;
        name = p + std::to_string(n) + ".avi";
    }
    if (name.size() >= avi_path_bytes)
        return 0;
    std::memcpy(path, name.c_str(), name.size() + 1);
    return 1;
}

// Step 7, and the stream of step 5 with the format of the frames as written.
int avi_stream_make() {
    avi.codec = avi_codec_row_of(avi_options.handler);
    avi.eight_bit = avi.codec == avi_codec_rle8;
    static constexpr std::uint32_t compressions[] = {frame_bi_rgb, frame_bi_rle8, avif_fourcc("MJPG")};
    static constexpr std::uint32_t handlers[] = {avif_fourcc("DIB "), avif_fourcc("mrle"),
                                                 avif_fourcc("MJPG")};
    FrameBytes format =
        frame_bitmap_format(avi.width, avi.height, avi.eight_bit ? 8 : 24, compressions[avi.codec]);
    return avif_add_video_stream(avi.file, handlers[avi.codec], avi.rate, avi.width, avi.height,
                                 format.data(), format.size(), avi.codec != avi_codec_dib);
}

bool avi_frame_size_ok() {
    if (avi.width < 1 || avi.height < 1)
        return false;
    std::uint64_t frame = (std::uint64_t)frame_dib_row_bytes(avi.width, 24) * (std::uint64_t)avi.height;
    return frame + 4096 <= avif_file_limit;
}

int avi_create_common(char *path, bool dialog) {
    avi_close(); // a movie still open is finished first, in both forms
    avi.frame_counter = 0;
    avi.failed = 0;
    avi.in_use = 1;
    if (!path || !avi_frame_size_ok()) {
        avi_error(msg_error_other, nullptr);
        return 0;
    }
    if (!avi_unique_path(path)) {
        avi_error(msg_error_movie_cannot_open, path);
        return 0;
    }
    AvifOpenError why;
    avi.file = avif_open(path, &why);
    if (!avi.file) {
        avi_error(why == avif_error_cannot_open ? msg_error_movie_cannot_open : msg_error_other,
                  why == avif_error_cannot_open ? path : nullptr);
        return 0;
    }
    if (dialog) {
        avi_options = avi_options_default;
        if (!movie_codec_window_run_avi(&avi_options))
            avi_options = avi_options_default;
    }
    if (!avi_stream_make()) {
        avif_abandon(avi.file);
        avi.file = nullptr;
        return 0;
    }
    return 1;
}

void avi_frame_encode(const std::uint32_t *pixels) {
    switch (avi.codec) {
    case avi_codec_dib:
        frame_encode_dib(pixels, avi.width, avi.height, avi.width, &avi.encoded);
        break;
    case avi_codec_rle8:
        frame_encode_rle8(pixels, avi.width, avi.height, avi.width, &avi.encoded);
        break;
    default: {
        int q = (int)(avi_options.quality / 100);
        if (!frame_encode_jpeg(pixels, avi.width, avi.height, avi.width, q, &avi.encoded))
            avi.encoded.clear();
    }
    }
}

// Reads a whole picture into the picture buffer, top row first. 0 when a line comes back short.
int avi_picture_read(MifImage *image) {
    std::size_t w = (std::size_t)image->width;
    for (int line = 0; line < image->height; ++line) {
        int row = image->bottom_up ? image->height - 1 - line : line;
        std::uint32_t *to = avi.picture.data() + (std::size_t)row * w;
        if (mif_read_line(image, to, image->width) != image->width || (image->flags & mif_short_read))
            return 0;
        for (std::size_t x = 0; x < w; ++x)
            to[x] &= 0x00FFFFFF;
    }
    return 1;
}

const char *avi_file_part(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

int avi_codec_row_of(std::uint32_t handler) {
    if (handler == 0 || handler == avi_code("DIB ") || handler == avi_code("RGB ") ||
        handler == avi_code("raw "))
        return avi_codec_dib;
    if (handler == avi_code("mrle"))
        return avi_codec_rle8;
    return avi_codec_mjpg;
}

void avi_set_frame_size(int width, int height) {
    avi.width = width;
    avi.height = height;
}

int avi_set_rate(double fps) {
    if (!(fps > 0 && fps < 100)) {
        avi.rate = avi_rate_default;
        return 0;
    }
    avi.rate = (int)fps;
    if (avi.rate < 1)
        avi.rate = 1; // a rate below one frame a second has no integer form in the header
    return 1;
}

int avi_create(char *path) { return avi_create_common(path, true); }
int avi_create_batch(char *path) { return avi_create_common(path, false); }

int avi_begin(const char *folder, const char *name, int width, int height, double fps) {
    char path[avi_path_bytes];
    std::string p = std::string(folder ? folder : "") + "/" + (name ? name : "");
    if (p.size() >= sizeof path)
        return 0;
    std::memcpy(path, p.c_str(), p.size() + 1);
    avi_close();
    avi_set_frame_size(width, height);
    avi_set_rate(fps);
    return avi_create(path);
}

int avi_add_frame(const std::uint32_t *pixels) {
    if (!pixels) {
        FrameBytes().swap(avi.encoded);
        return 0;
    }
    if (!avi.file || avi.failed)
        return 0;
    avi_frame_encode(pixels);
    if (avi.encoded.empty() || !avif_write_frame(avi.file, avi.encoded.data(), avi.encoded.size(), 1)) {
        avi.failed = 1;
        return 0;
    }
    ++avi.frame_counter;
    return 1;
}

int avi_add_image_file(const char *path) {
    if (!path) {
        std::vector<std::uint32_t>().swap(avi.picture);
        avi.finished = 1;
        avi_add_frame(nullptr);
        return 0;
    }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        avi_error(msg_error_cannot_open_file, path);
        return 0;
    }
    MifImage *image = mif_open_read(nullptr, path, fd, 0, nullptr);
    if (!image) {
        ::close(fd);
        avi_error(msg_error_not_a_picture, path);
        return 0;
    }
    status_show_text(avi_file_part(path), 0);
    // A picture of another size would not fit the frame: it is refused as unreadable.
    bool ok = image->width == avi.width && image->height == avi.height;
    if (ok) {
        avi.picture.resize((std::size_t)avi.width * (std::size_t)avi.height);
        ok = avi_picture_read(image) != 0;
    }
    mif_close(image);
    if (!ok) {
        avi_error(msg_error_not_a_picture, path);
        return 0;
    }
    if (!avi_add_frame(avi.picture.data())) {
        avi_error(msg_error_write, nullptr);
        return 0;
    }
    if (progress_window())
        progress_set(0, 1);
    avi.first_picture = 0;
    return 1;
}

int avi_from_image_folder() {
    if (!avi.file)
        return 1;
    std::vector<std::string> files = render_frames_in_order(avi_frames_folder);
    avi.folder_count = (int)files.size();
    avi.first_picture = 1;
    avi.finished = 0;
    bool any = !files.empty();
    if (any) {
        if (!progress_open(-1, nullptr))
            return 1;
        progress_bar_init(0, avi.folder_count, msg_progress_frames, 1);
    }
    bool all = true;
    for (const std::string &f : files)
        if (!avi_add_image_file(f.c_str())) {
            all = false;
            break;
        }
    avi_add_image_file(nullptr);
    if (any)
        progress_step(0);
    bool written = avi.file && !avi.failed;
    written = avi_close() && written;
    if (any) {
        progress_bar_destroy(0);
        progress_close();
    }
    status_clear();
    return all && written ? 0 : 1;
}

int avi_close() {
    int result = 1;
    if (avi.file) {
        if (avi.failed) {
            avif_abandon(avi.file);
            result = 0;
        } else {
            result = avif_close(avi.file);
        }
        avi.file = nullptr;
    }
    avi.in_use = 0;
    avi.failed = 0;
    FrameBytes().swap(avi.encoded);
    std::vector<std::uint32_t>().swap(avi.picture);
    return result;
}

int avi_is_open() { return avi.file != nullptr; }
int avi_frame_count() { return avi.frame_counter; }
int avi_rate() { return avi.rate; }
int avi_codec_written() { return avi.codec; }

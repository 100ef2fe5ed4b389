// The QuickTime movie writer (see qt_movie.h). The codec asked for is kept in the settings; the
// frames are written as 'raw ', 'jpeg' or 'rle ', any other code as 'jpeg' at the quality asked,
// and the sample description names the codec really written. Frames are read where the caller's
// buffer lies; only one compressed frame is held at a time.
#include "imagefiles/qt_movie.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/dirs.h"
#include "core/memory.h"
#include "imagefiles/frame_codecs.h"
#include "imagefiles/movie_codec_window.h"
#include "imagefiles/qtvr_pano.h"
#include "imagefiles/qtvr_writer.h"
#include "platform/qtfile.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"

// code, name (block 0), uses quality, depths (best first), compresses across frames
const QtCodecRow qt_codec_table[qt_codec_rows] = {
    {qtf_code("raw "), 943, 0, {32, 24, 0}, 0},
    {qtf_code("jpeg"), 944, 1, {24, 0, 0}, 0},
    {qtf_code("rle "), 945, 0, {32, 24, 0}, 0},
};

namespace {

constexpr std::uint32_t codec_raw = qtf_code("raw ");
constexpr std::uint32_t codec_jpeg = qtf_code("jpeg");
constexpr std::uint32_t codec_rle = qtf_code("rle ");
constexpr int quality_max = 1023;
constexpr int image_description_bytes = 86;
constexpr std::int32_t rate_one = 0x10000;

struct QtFlags {
    int library_loaded;
    int available;
    int vr_available;
};
QtFlags qt_flags;

// The writer, with the fields of the platform's writer that have a counterpart here.
struct QtMovieWriter {
    std::uint32_t codec_type = codec_raw;
    int depth = 0;
    int quality = quality_max;
    std::int16_t frame_rect[4]; // left, top, right, bottom
    QtfMovie *movie;
    QtfTrack *track1, *track2;
    QtfMedia *media1, *media2;
    int frames_open;        // 0, 32 or 8
    std::int32_t frame_duration = 1; // of each sample, in the media's time scale
    QtPixMap frame_wrapper; // describes the caller's frame, never owns it
    QtPixMap offscreen8;    // the 8-bit frame the caller draws into
    std::vector<unsigned char> pixels8;
    FrameBytes data; // one compressed frame
};
QtMovieWriter qt;

QtPixMap *test_picture;

int frame_width() { return qt.frame_rect[2] - qt.frame_rect[0]; }
int frame_height() { return qt.frame_rect[3] - qt.frame_rect[1]; }

// The codec really written and its depth.
void written_codec(std::uint32_t *codec, int *depth) {
    if (qt.codec_type == codec_raw || qt.codec_type == codec_rle) {
        *codec = qt.codec_type;
        *depth = qt.depth == 32 ? 32 : 24;
        return;
    }
    *codec = codec_jpeg;
    *depth = 24;
}

const char *compressor_name(std::uint32_t codec) {
    return codec == codec_raw   ? "Tessarine None"
           : codec == codec_rle ? "Tessarine Animation"
                                : "Tessarine Photo - JPEG";
}

void be16(FrameBytes &b, unsigned v) {
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}
void be32(FrameBytes &b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}

// The 86-byte image description of the frames of this codec and depth.
FrameBytes image_description(std::uint32_t codec, int depth, int quality, int width, int height) {
    FrameBytes d;
    be32(d, image_description_bytes);
    be32(d, codec);
    d.insert(d.end(), 6, 0); // reserved
    be16(d, 1);              // data reference index
    be16(d, 0);              // version
    be16(d, 0);              // revision
    be32(d, 0);              // vendor
    be32(d, 0);              // temporal quality
    be32(d, (std::uint32_t)quality);
    be16(d, (unsigned)width);
    be16(d, (unsigned)height);
    be32(d, 72u << 16);
    be32(d, 72u << 16);
    be32(d, 0); // data size
    be16(d, 1); // frame count
    const char *name = compressor_name(codec);
    std::size_t n = std::strlen(name);
    d.push_back((unsigned char)n);
    d.insert(d.end(), name, name + n);
    d.insert(d.end(), 31 - n, 0);
    be16(d, (unsigned)depth);
    be16(d, 0xFFFF); // colour table id -1: the default table of the depth
    return d;
}

void release_frame_state() {
    qt.frames_open = 0;
    qt.frame_wrapper = QtPixMap{};
    qt.offscreen8 = QtPixMap{};
    std::vector<unsigned char>().swap(qt.pixels8);
    FrameBytes().swap(qt.data);
}

int fail() {
    qt_movie_abort();
    return 0;
}

} // namespace

void qt_pixmap_fill_32(QtPixMap *map, unsigned char *base, int width, int height, int row_length) {
    map->base = base;
    map->stride = row_length * 4;
    map->row_bytes = (std::uint16_t)((map->stride & 0x7FFF) | qt_pixmap_flag);
    map->top = 0;
    map->left = 0;
    map->bottom = (std::int16_t)height;
    map->right = (std::int16_t)width;
    map->pixel_type = 16;
    map->pixel_size = 32;
    map->cmp_count = 3;
    map->cmp_size = 8;
    map->pixel_format = qt_pixel_format_bgra;
}

namespace {

int frames_begin_common(int width, int height, int depth) {
    if (!qt.movie || qt.frames_open || width < 1 || height < 1 || width > 32768 || height > 32768)
        return 0;
    qt.frame_rect[0] = qt.frame_rect[1] = 0;
    qt.frame_rect[2] = (std::int16_t)width;
    qt.frame_rect[3] = (std::int16_t)height;
    qt.frames_open = depth;
    return 1;
}

int add_sample(QtfMedia *media, std::uint32_t codec, int depth, int quality) {
    FrameBytes d = image_description(codec, depth, quality, frame_width(), frame_height());
    int index = qtf_media_add_description(media, d.data(), d.size());
    std::int64_t start;
    int ok = index && qtf_media_add_sample(media, qt.data.data(), qt.data.size(), qt.frame_duration, index, &start);
    FrameBytes().swap(qt.data);
    return ok;
}

// Step 3 of frames-end: the last block of frames appended to the track. 0 when the arithmetic has
// no answer (a block of 0, reverse with no frames a block) or a segment falls outside the media.
int insert_last_block(QtfTrack *track, QtfMedia *media, int reverse, int block_frames, int block) {
    std::int64_t duration = qtf_media_duration(media);
    if (block < 1)
        return 0;
    if (!reverse)
        return qtf_track_insert_media(track, -1, (std::int64_t)(block - 1) * block_frames, duration / block,
                                      rate_one);
    if (block_frames < 1)
        return 0;
    std::int64_t d = duration / ((std::int64_t)block_frames * block);
    std::int64_t first = (std::int64_t)(block_frames - 1) * d + (std::int64_t)(block - 1) * block_frames;
    for (int k = 0; k < block_frames; ++k)
        if (!qtf_track_insert_media(track, -1, first - k * d, d, rate_one))
            return 0;
    return 1;
}

int frames_end_common(int depth, QtfTrack *track, QtfMedia *media, int reverse, int block_frames, int block) {
    if (qt.frames_open != depth || !track || !media)
        return fail();
    release_frame_state();
    if (!insert_last_block(track, media, reverse, block_frames, block) || qtf_last_error() != 0)
        return fail();
    return 1;
}

std::string movie_path(const char *name, const char *folder) {
    std::string n = name ? name : "";
    if (!n.empty() && n[0] == '/') {
        if (n.size() > 1 && n.back() == '/')
            n.pop_back();
        return n;
    }
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() != '/')
        f += '/';
    return f + n;
}

} // namespace

// ---- Flags ----

void qt_start() {
    // Our layer needs nothing outside the program: no version to ask and nothing that can refuse.
    qt_flags.library_loaded = 1;
    qt_flags.available = 1;
    qt_flags.vr_available = 1;
}

void qt_stop() {
    qt_movie_abort();
    qt_frame_buffer_release();
    qt_flags.library_loaded = 0;
}

int qt_available() { return qt_flags.available; }
int qt_vr_available() { return qt_flags.vr_available; }

void qt_flags_set(int available, int vr_available) {
    qt_flags.available = available;
    qt_flags.vr_available = vr_available;
}

// ---- The test picture ----

void qt_frame_buffer_from_image(int mode) {
    (void)mode; // the callers' panel id: the picture is the preview's either way
    if (!qt_flags.available || !preview_window_record)
        return;
    qt_frame_buffer_release();
    // The quick-view frame and the preview's "Shade" store are not built yet: the picture takes the
    // preview's size, and a source with no store gives rows of zeros (its bottom line first, so
    // source line i would go to row height - 1 - i).
    int width = preview_width, height = preview_height;
    if (width < 1 || height < 1)
        return;
    auto *map = new QtPixMap{};
    map->base = static_cast<unsigned char *>(mem_alloc((std::size_t)width * height * 4));
    if (!map->base) {
        delete map;
        return;
    }
    std::memset(map->base, 0, (std::size_t)width * height * 4);
    qt_pixmap_fill_32(map, map->base, width, height, width);
    test_picture = map;
}

QtPixMap *qt_frame_buffer_get() { return test_picture; }

void qt_frame_buffer_release() {
    if (!test_picture)
        return;
    mem_free(test_picture->base);
    delete test_picture;
    test_picture = nullptr;
}

// ---- The writer ----

void qt_movie_set_codec(std::uint32_t codec, int depth, int spatial_quality, int, int) {
    if (codec) {
        qt.codec_type = codec;
        qt.depth = depth;
        qt.quality = spatial_quality;
    } else {
        qt.codec_type = codec_raw;
        qt.depth = 0;
        qt.quality = quality_max;
    }
}

int qt_movie_create(const char *name, int volume, const char *folder, std::int32_t time_scale,
                    std::int32_t width, std::int32_t height) {
    if (qt.movie)
        qt_movie_abort(); // a movie never closed is not kept
    qtf_clear_error();
    if (folder && folder[0])
        dirs_chdir(volume, folder);
    std::string path = movie_path(name, folder);
    if (path.empty() || path.back() == '/')
        return fail();
    qt.frame_duration = 1;
    qt.movie = qtf_movie_create(path.c_str(), time_scale);
    if (!qt.movie)
        return fail();
    qt.track1 = qtf_track_new(qt.movie, width, height, 0);
    if (!qt.track1)
        return fail();
    qt.media1 = qtf_media_new(qt.track1, qtf_code("vide"), time_scale);
    if (!qt.media1)
        return fail();
    return 1;
}

void qt_movie_set_frame_duration(std::int32_t units) { qt.frame_duration = units < 1 ? 1 : units; }

int qt_movie_track_add(std::int32_t time_scale, std::int32_t width, std::int32_t height) {
    if (!qt.movie || qt.track2)
        return fail();
    qt.track2 = qtf_track_new(qt.movie, width, height, 0);
    if (!qt.track2)
        return fail();
    qt.media2 = qtf_media_new(qt.track2, qtf_code("vide"), time_scale);
    return qt.media2 ? 1 : fail();
}

int qt_movie_frames_begin(int width, int height) {
    if (!frames_begin_common(width, height, 32))
        return fail();
    return 1;
}

int qt_movie_frame_add(const std::uint32_t *pixels, int row_length) {
    int w = frame_width(), h = frame_height();
    if (qt.frames_open != 32 || !pixels || row_length < w)
        return fail();
    qt_pixmap_fill_32(&qt.frame_wrapper, (unsigned char *)pixels, w, h, row_length);
    std::uint32_t codec;
    int depth;
    written_codec(&codec, &depth);
    if (codec == codec_raw)
        frame_encode_qt_raw(pixels, w, h, row_length, depth, &qt.data);
    else if (codec == codec_rle)
        frame_encode_qt_rle(pixels, w, h, row_length, depth, &qt.data);
    else if (!frame_encode_jpeg(pixels, w, h, row_length, frame_qt_jpeg_quality(qt.quality), &qt.data))
        return fail();
    qt.frame_wrapper.base = nullptr; // the caller's memory is only borrowed
    return add_sample(qt.media1, codec, depth, qt.quality) ? 1 : fail();
}

int qt_movie_frames_end(int reverse, int block_frames, int block) {
    return frames_end_common(32, qt.track1, qt.media1, reverse, block_frames, block);
}

QtPixMap *qt_movie_frames_begin_8bit(int width, int height) {
    if (!qt.media2 || !frames_begin_common(width, height, 8)) {
        fail();
        return nullptr;
    }
    qt.pixels8.assign((std::size_t)width * height, 0);
    QtPixMap &m = qt.offscreen8;
    m.base = qt.pixels8.data();
    m.stride = width;
    m.row_bytes = (std::uint16_t)((width & 0x7FFF) | qt_pixmap_flag);
    m.top = m.left = 0;
    m.bottom = (std::int16_t)height;
    m.right = (std::int16_t)width;
    m.pixel_type = 0;
    m.pixel_size = 8;
    m.cmp_count = 1;
    m.cmp_size = 8;
    m.pixel_format = 8;
    return &qt.offscreen8;
}

int qt_movie_frame_add_8bit() {
    if (qt.frames_open != 8 || !qt.offscreen8.base)
        return fail();
    frame_encode_qt_rle8(qt.offscreen8.base, frame_width(), frame_height(), qt.offscreen8.stride, &qt.data);
    return add_sample(qt.media2, codec_rle, 8, quality_max) ? 1 : fail();
}

int qt_movie_frames_end_8bit(int reverse, int block_frames, int block) {
    return frames_end_common(8, qt.track2, qt.media2, reverse, block_frames, block);
}

int qt_movie_close() {
    if (!qt.movie)
        return 0;
    release_frame_state();
    int written = qtf_movie_write(qt.movie);
    qtf_movie_dispose(qt.movie);
    qt.movie = nullptr;
    qt.track1 = qt.track2 = nullptr;
    qt.media1 = qt.media2 = nullptr;
    return written;
}

QtfTrack *qt_movie_track(int n) { return n == 1 ? qt.track1 : n == 2 ? qt.track2 : nullptr; }

void qt_movie_discard() {
    release_frame_state();
    qtf_movie_dispose(qt.movie);
    qt.movie = nullptr;
    qt.track1 = qt.track2 = nullptr;
    qt.media1 = qt.media2 = nullptr;
}

void qt_movie_abort() {
    qtvr_pano_release(); // the VR movies and their containers first
    qtvr_writer_vr_release();
    release_frame_state();
    qtf_movie_dispose(qt.movie); // an unwritten movie leaves no file
    qt.movie = nullptr;
    qt.track1 = qt.track2 = nullptr;
    qt.media1 = qt.media2 = nullptr;
    qtf_clear_error();
}

QtWriterState qt_writer_state() {
    return {qt.codec_type, qt.depth, qt.quality, qt.movie != nullptr, qt.frames_open};
}

int qt_codec_settings_dialog(int *type, int *quality, int *depth) {
    MovieCodecSettings s{(std::uint32_t)*type, *quality, *depth, 0, 25.0, 0};
    if (!movie_codec_window_run_qt(movie_codec_image, &s))
        return 0;
    *type = (int)s.code;
    *quality = s.quality;
    *depth = s.depth;
    return 1;
}

// The QuickTime movie and VR object writer (see qtvr_writer.h). The frames movie is a movie of
// the QuickTime movie writer (qt_movie.h), whose codecs compress each frame straight from the
// caller's buffer.
#include "imagefiles/qtvr_writer.h"

#include <cstring>

#include "core/dirs.h"
#include "core/memory.h"
#include "imagefiles/qtvr_pano.h"
#include "platform/clock.h"
#include "platform/qtatoms.h"
#include "platform/qtfile.h"

// One object is shared by the frame builders, the VR object movie and the preview. A build runs
// qtvr_writer_frames_begin, feed and end in that order: begin stores frame_rect, and feed holds
// each delivered frame against it.
QtvrWriter qtvr_writer;

namespace {

constexpr std::size_t path_limit = 256;

// Steps deep in a build report failure by throwing; qtvr_writer_frames_movie catches the
// exception, releases what was made and turns it into a return code.
[[noreturn]] void qtvr_writer_throw(int code) { throw QtException{code}; }

// Byte offsets inside the 88-byte 'obji' block. Offsets that have no name here are not written by
// qtvr_obji_data and stay zero.
struct ObjiLayout {
    static constexpr int movie_type = 4, view_states = 6, default_state = 8, mouse_state = 10,
                         view_duration = 12, columns = 16, rows = 20, motion_scale = 24, first_pan = 28,
                         last_pan = 32, default_pan = 36, first_tilt = 40, second_tilt = 44,
                         default_tilt = 48, min_fov = 52, fov = 56, default_fov = 60, view_rate = 72,
                         frame_rate = 76, control = 84, bytes = 88;
};

// QuickTime atoms are big-endian, so the high byte goes first whatever the machine: 0x1234 is
// stored as 12 34. The vector must already reach at + 1.
void put16(std::vector<unsigned char> &b, int at, unsigned v) {
    b[(std::size_t)at] = (unsigned char)(v >> 8);
    b[(std::size_t)at + 1] = (unsigned char)v;
}
void put32(std::vector<unsigned char> &b, int at, std::uint32_t v) {
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}
// Narrows to a 32-bit float and stores its bit pattern, so 1.0 becomes 3F 80 00 00. The memcpy
// reads the bits without an invalid pointer cast.
void putf(std::vector<unsigned char> &b, int at, double v) {
    float f = (float)v;
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(b, at, bits);
}

} // namespace

// The answers are left in qt_usable and vr_usable; the return value is 0 either way. VR is asked
// for only when QuickTime itself is usable.
int qt_capabilities_check() {
    qtvr_writer.qt_usable = (std::uint8_t)(qt_available() ? 1 : 0);
    qtvr_writer.vr_usable = (std::uint8_t)(qtvr_writer.qt_usable && qt_vr_available() ? 1 : 0);
    return 0;
}

// ---- the test picture ----

void qt_codec_preview_make(int width, int height) {
    // These tests come before the old picture is freed, so a refused call leaves the current test
    // picture in place.
    if (!qt_available() || width < 1 || height < 1 || !qtvr_writer.row_source)
        return;
    // Freed first, so if the allocation below fails there is no test picture rather than an
    // outdated one.
    qt_codec_preview_free();
    auto *map = new QtPixMap{};
    std::size_t row = (std::size_t)width * 4;
    map->base = static_cast<unsigned char *>(mem_alloc(row * (std::size_t)height));
    if (!map->base) {
        delete map;
        return;
    }
    for (int i = 0; i < height; ++i) {
        const std::uint32_t *line = qtvr_writer.row_source(i);
        unsigned char *to = map->base + row * (std::size_t)(height - 1 - i);
        if (line)
            std::memcpy(to, line, row);
        else
            std::memset(to, 0, row);
    }
    qt_pixmap_fill_32(map, map->base, width, height, width);
    qtvr_writer.test_picture = map;
}

void qt_codec_preview_free() {
    if (!qtvr_writer.test_picture)
        return;
    // The pixels came from mem_alloc and the map from new, so each goes back its own way. Clearing
    // the pointer lets a second call return early.
    mem_free(qtvr_writer.test_picture->base);
    delete qtvr_writer.test_picture;
    qtvr_writer.test_picture = nullptr;
}

void qt_codec_preview_release() { qt_codec_preview_free(); }

// ---- the frames movie ----

std::string qtvr_writer_file_spec(const char *name, const char *folder) {
    // The added 1 counts the slash that may be put between the two. Null pointers are caught
    // first, before strlen reads them.
    if (!name || !name[0] || !folder || !folder[0] || std::strlen(name) + std::strlen(folder) + 1 >= path_limit)
        qtvr_writer_throw(qtvr_bad_name);
    std::string path = folder;
    if (path.back() != '/')
        path += '/';
    return path + name;
}

std::string qtvr_writer_temp_name(const char *folder) {
    std::string f = folder ? folder : "";
    if (!f.empty() && f.back() != '/')
        f += '/';
    // Only the name is returned, without the folder, and no file is created, so the name is free
    // only until someone takes it. If tmp_1000.mov exists, tmp_1001.mov is tried next.
    for (std::int64_t n = plat_clock_ms();; ++n) {
        std::string name = "tmp_" + std::to_string(n) + ".mov";
        if (!file_exists((f + name).c_str()))
            return name;
    }
}

void qtvr_writer_frames_begin(const std::string &path, int width, int height, std::int32_t time_scale,
                              const QtvrObjectCodec &codec) {
    // Codec type 0: 'raw ', quality 1023, depth 0 (the writer's own rule for no codec).
    qt_movie_set_codec((std::uint32_t)codec.type, codec.extra, codec.quality);
    // Sizes are passed as 16.16 fixed point: 320 becomes 20971520. The range test stands first, so
    // nothing is created for an empty frame.
    if (width < 1 || height < 1 ||
        !qt_movie_create(path.c_str(), 0, "", time_scale, width << 16, height << 16) ||
        !qt_movie_frames_begin(width, height))
        qtvr_writer_throw(qtvr_movie_error);
    qtvr_writer.frame_rect[0] = qtvr_writer.frame_rect[1] = 0;
    qtvr_writer.frame_rect[2] = width;
    qtvr_writer.frame_rect[3] = height;
}

void qtvr_writer_frame_add(const std::uint32_t *pixels, int row_length) {
    if (!qt_movie_frame_add(pixels, row_length))
        qtvr_writer_throw(qtvr_movie_error);
}

void qtvr_writer_frames_feed(int count) {
    for (int i = 0; i < count; ++i) {
        int w = 0, h = 0;
        const std::uint32_t *pixels = qtvr_writer.frame_source ? qtvr_writer.frame_source(i, &w, &h) : nullptr;
        // A missing frame source gives a null frame and ends here too. The size must match
        // exactly, because w is then used as the row length.
        if (!pixels || w != qtvr_writer.frame_rect[2] || h != qtvr_writer.frame_rect[3])
            qtvr_writer_throw(qtvr_bad_frame);
        qtvr_writer_frame_add(pixels, w);
        // Called after each frame with the number done, counting from 1. A false answer stops the
        // build through the same exception path as an error.
        if (qtvr_writer.progress && !qtvr_writer.progress(i + 1, count))
            qtvr_writer_throw(qtvr_stopped);
    }
}

void qtvr_writer_frames_end(int count) {
    if (count < 1 || !qt_movie_frames_end(0, count, 1))
        qtvr_writer_throw(qtvr_movie_error);
}

void qtvr_writer_release() {
    qt_movie_abort(); // the VR state of both writers, then the frames movie: no file left
    qtf_clear_error();
}

// The movie writer's abort calls this, so it must not call qt_movie_abort or qtvr_writer_release
// itself: they would lead straight back here.
void qtvr_writer_vr_release() {
    QtvrWriter &w = qtvr_writer;
    qtf_atoms_dispose(w.world);
    qtf_atoms_dispose(w.node);
    w.world = w.node = nullptr;
    w.node_parent = -1;
    qtf_movie_dispose(w.vr_movie); // unwritten: its temporary file goes
    w.vr_movie = nullptr;
    w.qtvr_track = w.obje_track = nullptr;
    w.qtvr_media = w.obje_media = nullptr;
}

int qtvr_writer_frames_movie(const char *name, const char *folder, int width, int height, int count,
                             std::int32_t time_scale, const QtvrObjectCodec &codec, std::int32_t frame_duration) {
    try {
        std::string path = qtvr_writer_file_spec(name, folder);
        qtvr_writer_frames_begin(path, width, height, time_scale, codec);
        qt_movie_set_frame_duration(frame_duration);
        qtvr_writer_frames_feed(count);
        qtvr_writer_frames_end(count);
        // Written whole and renamed into place, or not at all.
        if (!qt_movie_close())
            qtvr_writer_throw(qtvr_movie_error);
        return 0;
    } catch (const QtException &e) {
        // Releasing comes before returning the code, so a failed or stopped build holds no
        // half-made movie when the caller regains control.
        qtvr_writer_release();
        return e.code;
    }
}

// ---- the object sample ----

std::vector<unsigned char> qtvr_obji_data(std::int32_t view_duration, const QtvrObjectNode &n) {
    std::vector<unsigned char> b(ObjiLayout::bytes, 0);
    put16(b, 0, 2); // version 2.0
    put16(b, ObjiLayout::movie_type, 1);
    put16(b, ObjiLayout::view_states, 1);
    put16(b, ObjiLayout::default_state, 1);
    put16(b, ObjiLayout::mouse_state, 1);
    put32(b, ObjiLayout::view_duration, (std::uint32_t)view_duration);
    put32(b, ObjiLayout::columns, (std::uint32_t)n.columns);
    put32(b, ObjiLayout::rows, (std::uint32_t)n.rows);
    double pan = n.end_pan - n.start_pan, tilt = n.top_tilt - n.bottom_tilt;
    // The larger of the pan and tilt spans, with a pan span above 180 giving 180: a 360 degree
    // orbit gives 180, pan 90 with tilt 120 gives 120.
    putf(b, ObjiLayout::motion_scale, pan > 180 ? 180.0 : pan > tilt ? pan : tilt);
    putf(b, ObjiLayout::first_pan, n.start_pan);
    putf(b, ObjiLayout::last_pan, n.end_pan);
    putf(b, ObjiLayout::default_pan, n.initial_pan);
    putf(b, ObjiLayout::first_tilt, n.top_tilt);
    putf(b, ObjiLayout::second_tilt, n.bottom_tilt);
    putf(b, ObjiLayout::default_tilt, n.initial_tilt);
    putf(b, ObjiLayout::min_fov, 8.0);
    putf(b, ObjiLayout::fov, n.field_of_view);
    putf(b, ObjiLayout::default_fov, n.field_of_view);
    putf(b, ObjiLayout::view_rate, 1.0);
    putf(b, ObjiLayout::frame_rate, 1.0);
    // The low two bits of 0x44 are clear, so adding works like setting bits: wrap alone gives
    // 0x45, both flags give 0x47.
    put32(b, ObjiLayout::control, 0x44u + (n.wrap ? 1 : 0) + (n.second_flag ? 2 : 0));
    return b;
}

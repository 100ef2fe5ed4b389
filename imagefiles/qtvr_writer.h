// The QuickTime movie and VR object writer: one global QtvrWriter that makes a movie from frames
// a call-back delivers (sun-study movies), the VR object movie of an orbit (qtvr_object.h), the
// capability check and the codec window's test picture. Failures inside are thrown as
// QtException codes and caught at the builders, which return them; every final file is written
// through the file layer's temporary file, so a failed or stopped build leaves nothing under the
// final name. State (qtvr_writer.cpp): the one QtvrWriter. Callers: the render jobs, the render
// dialogs, the application start and shutdown. User-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imagefiles/qt_movie.h"
#include "imagefiles/qtvr_object.h"

struct QtfMovie;
struct QtfTrack;
struct QtfMedia;
struct QtfAtomContainer;

struct QtException {
    std::int32_t code;
};
constexpr int qtvr_stopped = 1;     // the progress call-back asked to stop
constexpr int qtvr_bad_name = 3;    // a name or folder empty, or together 256 characters or more
constexpr int qtvr_movie_error = 4; // the frames movie could not be made, fed or completed
constexpr int qtvr_bad_frame = 5;   // no frame, or a frame of another size
constexpr int qtvr_vr_error = 6;    // a step of the VR object movie failed

// Line i of the current picture (32-bit pixels), for the test picture.
using QtvrRowSource = std::function<const std::uint32_t *(int line)>;

class QtvrWriter {
  public:
    std::uint8_t qt_usable = 0, vr_usable = 0;
    QtPixMap *test_picture = nullptr;
    std::int32_t frame_rect[4] = {}; // 0, 0, width, height
    QtvrRowSource row_source;
    QtvrFrameProvider frame_source;
    QtvrProgress progress;
    QtvrNodeCallback object_parameters;
    // The VR object movie while it is built.
    QtfMovie *vr_movie = nullptr;
    QtfTrack *qtvr_track = nullptr, *obje_track = nullptr;
    QtfMedia *qtvr_media = nullptr, *obje_media = nullptr;
    QtfAtomContainer *world = nullptr, *node = nullptr;
    int node_parent = -1;
};
extern QtvrWriter qtvr_writer;

int qt_capabilities_check();

// The test picture: the row source's line i in row height - 1 - i, 32-bit 'BGRA'. Only while
// QuickTime is usable; nothing on a failure.
void qt_codec_preview_make(int width, int height);
void qt_codec_preview_free();
void qt_codec_preview_release();

// The path of name in folder; throws code 3.
std::string qtvr_writer_file_spec(const char *name, const char *folder);
// A free temporary movie name in folder: "tmp_" + the clock in milliseconds, raised while a file
// of that name exists.
std::string qtvr_writer_temp_name(const char *folder);
// 0, or the code: frames 0 .. count - 1 from the frame source, each lasting frame_duration units
// of the time scale.
int qtvr_writer_frames_movie(const char *name, const char *folder, int width, int height, int count,
                             std::int32_t time_scale, const QtvrObjectCodec &codec, std::int32_t frame_duration = 1);
// Steps of the builders; they throw.
void qtvr_writer_frames_begin(const std::string &path, int width, int height, std::int32_t time_scale,
                              const QtvrObjectCodec &codec);
void qtvr_writer_frame_add(const std::uint32_t *pixels, int row_length);
void qtvr_writer_frames_feed(int count);
void qtvr_writer_frames_end(int count);
// Everything the builders hold: the frames movie and the VR movie disposed (no file left).
void qtvr_writer_release();
// The VR object movie and its containers alone; the movie writer's abort calls it.
void qtvr_writer_vr_release();

// The 'obji' data of an orbit (88 bytes).
std::vector<unsigned char> qtvr_obji_data(std::int32_t view_duration, const QtvrObjectNode &node);

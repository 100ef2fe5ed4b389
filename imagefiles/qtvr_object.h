// The QuickTime VR object movie: a movie of one frame per view position of an orbit, columns by
// rows, wrapped into a VR movie whose node is an object ('obje'), built by the QuickTime VR
// writer (qtvr_writer.h), which holds the state. Callers: the object-view render.
#pragma once

#include <cstdint>
#include <functional>

// What the writer asks of the orbit, once (angles in degrees).
struct QtvrObjectNode {
    char name[32];
    double initial_pan, initial_tilt;
    int columns, rows;
    double top_tilt, bottom_tilt;
    double start_pan, end_pan;
    double field_of_view;
    int wrap, second_flag;
};

struct QtvrObjectCodec {
    int type, quality, extra;
};

// Frame i's 32-bit pixels (top row first) with its size, null when it cannot be loaded.
using QtvrFrameProvider = std::function<const std::uint32_t *(int i, int *width, int *height)>;
// Called after each frame; 0 stops the build.
using QtvrProgress = std::function<int(int done, int count)>;
using QtvrNodeCallback = std::function<void(QtvrObjectNode *node)>;

constexpr int qtvr_failed = 2; // any answer above 1 is a failure

// Builds name in folder from frames 0 to count - 1; 0 on success, 1 when stopped by the user,
// another code (qtvr_writer.h) on failure; except after 0 nothing is left under the name.
int qtvr_object_movie_build(const char *name, const char *folder, int width, int height, int count,
                            const QtvrObjectCodec &codec, const QtvrFrameProvider &frames,
                            const QtvrProgress &progress, const QtvrNodeCallback &node);

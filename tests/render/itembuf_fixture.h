// Shared set-up of the item-buffer and line-loop tests: the render fixture with a final render's
// camera, antialiasing state and buffers, the projection of every face, the face picture that
// the step functions give, and a top-down capture format of the image-file library that keeps
// the written lines in memory (and can raise the abort flag while a given line is written).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/fastmath.h"
#include "imagefiles/mif.h"
#include "render/antialias.h"
#include "render/camera.h"
#include "render/itembuf.h"
#include "render/render_output.h"
#include "render_fixture.h"

// ---- the capture format ----

struct CaptureState {
    std::vector<std::vector<std::uint32_t>> lines; // in the order written
    std::vector<std::vector<ExtPixel>> extended_lines;
    int abort_at = -1; // raise render_abort while this line (0 = first written) is written
    int fail_at = -1;  // report this write as short
    int extended = 0;  // the record takes 12-byte pixels
    int bottom_up = 0; // the record stores its bottom line first
};

inline CaptureState capture;

inline int capture_recognise(MifImage *slot, int) { return (slot->flags & mif_writing) ? 1 : 0; }
inline int capture_open_write(MifImage *slot) {
    slot->handler_state = &capture;
    slot->bottom_up = capture.bottom_up;
    return 1;
}
inline int capture_close(MifImage *slot) {
    slot->handler_state = nullptr;
    return 1;
}
inline int capture_write_line(MifImage *, const std::uint32_t *pixels, int count) {
    int index = (int)(capture.extended ? capture.extended_lines.size() : capture.lines.size());
    if (index == capture.abort_at)
        render_abort = 1;
    if (capture.extended) {
        const auto *ext = reinterpret_cast<const ExtPixel *>(pixels);
        capture.extended_lines.emplace_back(ext, ext + count);
    } else {
        capture.lines.emplace_back(pixels, pixels + count);
    }
    return index == capture.fail_at ? count - 1 : count;
}
inline int capture_extended_pixels() { return capture.extended; }

inline MifFormat capture_format = {"tstcap",
                                   "Test capture",
                                   "tstcap",
                                   32,
                                   1,
                                   capture_recognise,
                                   capture_open_write,
                                   capture_close,
                                   capture_write_line,
                                   nullptr,
                                   capture_extended_pixels};

// ---- the fixture ----

class ItembufTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        trig_tables_init();
        saved_camera = camera;
        capture = CaptureState{};
        mif_register_format(&capture_format);
    }
    void TearDown() override {
        if (render_output_image)
            mif_close(render_output_image);
        render_output_image = nullptr;
        render_buffers_free(aa_state.level);
        render_free_buffers();
        final_render_active = 0;
        render_bottom_up_output = 0;
        render_abort = 0;
        camera = saved_camera;
        RenderTest::TearDown();
    }

  public:
    // A final render's camera and buffers for an image of width x height.
    static void view(int type, std::array<double, 3> eye, std::array<double, 3> target, double fov, int width,
                     int height, int level = 0) {
        final_render_active = 1;
        camera.crop = 0;
        for (int k = 0; k < 3; ++k)
            camera.eye[k] = eye[k], camera.target[k] = target[k];
        camera.up[0] = 0, camera.up[1] = 1, camera.up[2] = 0;
        camera.roll = 0;
        camera.field_of_view = fov;
        camera_set_aspect(width, height);
        camera_setup(type);
        render_aa_setup(level, width, height);
        ASSERT_EQ(render_buffers_alloc(level), 1);
    }
    static void project_all() {
        render_line_lists_alloc();
        for (int i = 0; i < scene_root->faces.count; ++i) {
            PagedRef ref = face_ref_from_index(i);
            render_project_polygon(face_record(ref), ref);
        }
        render_line_lists_finish();
    }
    // The nearest face of every internal pixel by the step functions, as face numbers (-1 none),
    // row y at index y * W'.
    static std::vector<int> face_picture() {
        int w = aa_state.internal_width, h = aa_state.internal_height;
        std::vector<int> picture((std::size_t)w * h, -1);
        for (int y = h - 1; y >= 0; --y) {
            render_activate_line(y);
            render_line_reset(y);
            render_fill_opaque(y);
            const PagedRef *faces =
                aa_state.level ? render_aa_set(aa_state.current_set)->faces : render_plain_set(y).faces;
            for (int x = 0; x < w; ++x)
                picture[(std::size_t)y * w + x] = scene_face_index_of(faces[x]);
            if (y > 0)
                render_active_step(y);
        }
        render_active_release_all();
        return picture;
    }
    // The output goes to the capture format, or to a file of the given writer.
    static bool open_output(const char *keyword, const char *path, int width, int height) {
        render_output_image = mif_create(keyword, path, -1, width, height, 0, nullptr);
        if (!render_output_image)
            return false;
        render_bottom_up_output = render_output_image->bottom_up;
        return true;
    }
    static std::string temp_path(const char *name) { return std::string(std::getenv("HOME")) + "/" + name; }

    CameraState saved_camera;
};

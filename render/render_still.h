// The still render driver: turns the still-render settings into one or more finished picture
// files. It prepares the scene-wide state (mip-maps, shadow maps, the render's shading switches),
// loops over the views to render and for each writes a job record, opens the output, sets up the
// camera, projects every face into the item buffer, runs the line loop and closes everything
// again. It also owns the table of output types (writer keyword, extension, default name).
// State (render_still.cpp): still_settings, the kept name and render_state. Callers: the
// still-render dialog, the render queue, the frame loops of the other renders and tools/render.
// User-interface thread only.
#pragma once

#include <cstdint>

struct StillRenderSettings {
    std::int32_t header = 2;
    char output_name[256] = {};
    std::int32_t output_volume = 0;
    char output_folder[256] = {};
    std::int32_t output_type = 2;
    std::int32_t antialiasing = 0; // 0 none, 1 to 3
    std::int32_t width = 384;      // pixels
    std::int32_t height = 288;
    std::int32_t render_selected_views = 0;
    std::int32_t ray_tracing = 0;
    std::int32_t transparency = 0;
    std::int32_t shadows = 0;
    std::int32_t alpha = 0;
    std::int32_t refraction_depth = 1;
    std::int32_t reflection_depth = 1;
    std::uint32_t movie_codec = 0x72617720; // 'raw '
    std::int32_t codec_quality = 512;
    std::int32_t reserved = 0;
};

extern StillRenderSettings still_settings;
// The name under which the finished image is known when it differs from the output name.
extern char still_kept_name[256];

// StillOutputType
struct StillOutputType {
    const char *keyword;       // writer keyword
    const char *alpha_keyword; // with the alpha switch
    const char *extension;     // appended to the output name ("" none)
    const char *default_name;  // used for an empty output name (null: none)
};
constexpr StillOutputType still_output_types[9] = {
    {"tga", "tga32", ".tga", "Image (PICT)"}, // picture types: written as Targa files
    {"tga", "tga32", ".tga", "Image (PICT)"}, {"tga", "tga32", ".tga", nullptr},
    {"utga24", "utga32", ".tga", nullptr},    {"bmp", "bmp", ".bmp", "image.bmp"},
    {"jpeg", "jpeg", ".jpg", "image.jpg"},    {"vuri", "vuri", ".epx", nullptr},
    {"tiff", "tiff32", ".tif", nullptr},      {"tga", "tga32", "", "image"},
};

// The driver's render state.
struct StillRenderState {
    int resume_line;       // first line still to render, -1 when none
    int nothing_to_resume; // the resume check found nothing usable for this image
    int no_beep;
    void (*callback)();
    struct RenderJob *job; // the job record of the running interactive render
    int image_failed;      // the last image ended aborted or failed
};
extern StillRenderState render_state;

// The still-render command: views renders every selected camera view, start_view is the first
// view when resuming (-1 otherwise), batch marks a call from a frame loop, the queue or a tool.
void render_still(int batch, void (*callback)(), int views, int start_view);
void render_views(int views, int start_view);
void render_one_image(int view, int views, int start_view);
int render_image_run();
int render_project_scene();
int render_line_pass(int extra);
// The progress window, the kept lines of a resume (when resuming, from the output in volume and
// folder), then every line through lines, or lines_aa with antialiasing; 1 when all were done.
// The still render's pass and the panorama's.
int render_line_pass_through(int extra, bool resuming, int volume, const char *folder, int (*lines)(int),
                             int (*lines_aa)(int));

const char *render_writer_keyword();
void render_output_names(int view, int renumber);
// name holds 256 bytes.
void render_name_set_extension(int movie, int pad, char *name, int type);
void render_settings_reset();
void render_job_record_write(int view, int batch);
void render_job_record_update(int step_back);

// The still-render-running flag: a still render is under way.
extern int render_still_running;

// The object-view render (see view_object_render.h). State: none; the still renderer's globals
// are the frame loop base's, the picture viewer's folder is borrowed for the movie and put back.
#include "jobs/view_object_render.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/progress.h"
#include "app/viewer.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/strings.h"
#include "jobs/batch_job.h"
#include "jobs/frame_folder.h"
#include "jobs/rendering_parameter.h"
#include "jobs/view_object.h"
#include "library/billboard_manager.h"
#include "render/camera.h"
#include "render/render_progress.h"

namespace {

// The camera's up vector is fixed at 0,1,0; a line of sight along that axis would leave the
// picture's rotation undefined.
constexpr double pole_elevation = 89.99; // the camera never looks straight down or up
constexpr int message_movie_progress = 68;
constexpr int error_movie_failed = 130;
// Both formats lead to object_movie; 9 differs in that its codec type is forced to 0.
constexpr int format_object_movie = 8, format_object_movie_plain = 9;

// Elevation of a row counted from the top. With top 90 and step 10, row 0 gives 89.99 in place of
// 90 and row 1 gives 80.
double row_elevation(const ViewObject &v, int row) {
    double top = 0, bottom = 0;
    v.elevation_range(&top, &bottom);
    double g = top - (double)row * v.step_v();
    if (g >= 90.0)
        return pole_elevation;
    if (g <= -90.0)
        return -pole_elevation;
    return g;
}

// The rows the loop walks: top, top - step, ... while not below the bottom.
int row_count(const ViewObject &v) {
    double top = 0, bottom = 0;
    v.elevation_range(&top, &bottom);
    // From 90 down to 0 in steps of 30 this counts 90, 60, 30 and 0, so 4 rows. The limit of 361
    // ends the loop when the step is 0; a top below the bottom gives no rows.
    int rows = 0;
    for (double g = top; g >= bottom && rows < 361; g -= v.step_v())
        ++rows;
    return rows;
}

// A full turn closes on itself, so its last point repeats the first: a ring of 37 points makes 36
// columns. A ring of one point keeps its one column. The count is taken at elevation 0 and used
// for every row.
int column_count(const ViewObject &v) {
    int columns = v.orbit_ring(0.0, nullptr);
    return v.sweep_h() == 360 && columns > 1 ? columns - 1 : columns;
}

// Fills the renderer's global camera. The view direction is updated after the eye and target are
// set, and the billboard manager is told last, with the new position.
void place_camera(const ViewObject &v, const double eye[3]) {
    const double *t = v.target();
    for (int k = 0; k < 3; ++k) {
        camera.eye[k] = eye[k];
        camera.target[k] = t[k];
        camera.up[k] = k == 1 ? 1.0 : 0.0;
    }
    camera.roll = 0.0;
    camera.field_of_view = v.lens();
    camera_view_direction_update();
    tes_bb_mgr_camera_moved(camera.eye, camera.target, nullptr);
}

} // namespace

void view_object_frame_grid(const ViewObject &view, int *columns, int *rows) {
    if (columns)
        *columns = column_count(view);
    if (rows)
        *rows = row_count(view);
}

// Frames run along a row before going down: with 36 columns, frame 40 is row 1, column 4. The test
// for columns below 1 also protects the division. eye is written only on success.
bool view_object_frame_camera(const ViewObject &view, int frame, double eye[3], double *azimuth, double *elevation) {
    int columns = column_count(view), rows = row_count(view);
    if (frame < 0 || columns < 1 || frame >= columns * rows)
        return false;
    int row = frame / columns, column = frame % columns;
    double g = row_elevation(view, row);
    std::vector<double> ring((std::size_t)view.orbit_ring(g, nullptr) * 3);
    int n = view.orbit_ring(g, reinterpret_cast<double(*)[3]>(ring.data()));
    // The column count comes from elevation 0, so a ring with fewer points at this elevation is
    // caught here.
    if (column >= n)
        return false;
    for (int k = 0; k < 3; ++k)
        eye[k] = ring[(std::size_t)column * 3 + k];
    if (azimuth || elevation) {
        double a = 0, e = 0;
        view.snap_angles(eye, &a, &e);
        if (azimuth)
            *azimuth = a;
        if (elevation)
            *elevation = g;
    }
    return true;
}

void view_object_movie_node(const ViewObject &v, QtvrObjectNode *node) {
    std::memset(node, 0, sizeof *node);
    str_copy_bounded(node->name, v.name(), sizeof node->name);
    node->field_of_view = v.lens();
    node->columns = v.orbit_ring(0.0, nullptr);
    node->rows = row_count(v);
    v.elevation_range(&node->top_tilt, &node->bottom_tilt);
    // Pan must grow from start to end. A range from 350 to 10 becomes 350 to 370, and an initial
    // azimuth of 5 becomes 365 to fall inside it.
    double end = 0, start = 0;
    v.azimuth_range(&end, &start);
    if (end < start)
        end += 360.0;
    node->start_pan = start;
    node->end_pan = end;
    double a = 0, e = 0;
    v.angles(&a, &e);
    node->initial_pan = a < start ? a + 360.0 : a;
    node->initial_tilt = e;
    node->wrap = 0;
    node->second_flag = 0;
    // A full turn wraps and drops the repeated last column, in step with the frames rendered. A
    // sweep of 0 would give an empty pan range, so it is made one degree wide.
    if (v.sweep_h() == 360) {
        node->end_pan = start + 360.0;
        node->wrap = 1;
        node->columns -= 1;
    } else if (v.sweep_h() == 0) {
        node->initial_pan = start;
        node->end_pan = start + 1.0;
    }
}

QtvrFrameProvider view_object_frame_provider(const char *folder) {
    std::vector<std::string> files = render_frames_in_order(folder);
    // The list is captured by value, so the provider stays usable after this function returns.
    return [files](int i, int *w, int *h) -> const std::uint32_t * {
        if (i < 0 || i >= (int)files.size())
            return nullptr;
        const std::string &path = files[(std::size_t)i];
        // Only the name after the last slash is passed on, which is why the viewer's folder has to
        // be set before. A path without a slash is passed whole, as npos + 1 is 0.
        return image_load_pixels(path.c_str() + path.rfind('/') + 1, w, h);
    };
}

// ---- the job ----------------------------------------------------------------------------------

RenderViewObject::RenderViewObject(ViewObjectParameter *p) : Render(p) {}

// The setting p.render_all() shares this method's name: it picks every marked view instead of the
// current one. The running record is dropped only when nothing was aborted, so a stopped job still
// has it.
void RenderViewObject::render_all() {
    const ViewObjectParameter &p = *static_cast<ViewObjectParameter *>(parameter);
    if (p.render_all()) {
        for (int i = 0; i < view_objects_count() && !render_aborted(); ++i) {
            const ViewObject *v = view_object_at(i);
            if (!(v->flags() & view_object_marked_flag))
                continue;
            if (first_frame >= 0 && std::strcmp(v->name(), resume_view) != 0)
                continue; // a resumed job is still looking for its view
            render_view(*v, i);
        }
    } else if (view_objects_count() > 0) {
        if (const ViewObject *v = view_object_at(view_objects_current_index()))
            render_view(*v, -1);
    }
    if (!render_aborted())
        render_job_forget_running();
}

// i counts through both loops and equals the frame number view_object_frame_camera expects; the
// continue statements still advance it.
void RenderViewObject::render_view(const ViewObject &v, int sequence) {
    int format = parameter->format();
    int columns = column_count(v), rows = row_count(v);
    int total = columns * rows;
    begin_sequence(sequence, total);
    render_set_wait_after(0);
    int i = 0;
    for (int row = 0; row < rows && !render_aborted(); ++row) {
        for (int column = 0; column < columns && !render_aborted(); ++column, ++i) {
            double eye[3];
            if (!view_object_frame_camera(v, i, eye, nullptr, nullptr))
                continue;
            place_camera(v, eye);
            // A first_frame equal to total matches no frame, so all are passed over and the method
            // goes straight on to the movie.
            if (first_frame >= 0 && i != first_frame)
                continue; // the frames a resumed job has already
            // The resume point is reached: from here on frames, and later marked views in
            // render_all, are rendered normally.
            first_frame = -1;
            // Recorded before the frame is rendered, so a stop within frame i leaves i on record
            // and not the frame after it.
            render_job_record_running(*parameter, v.name(), sequence_folder, i, total);
            render_frame(i, total);
            render_progress_set(i, total);
        }
    }
    if (!render_aborted())
        render_job_record_running(*parameter, v.name(), sequence_folder, total, total);
    end_sequence();
    if (!render_aborted() && (format == format_object_movie || format == format_object_movie_plain))
        object_movie(v, total, format);
}

// The frames become one object movie. The provider takes them by their numbers, so frame 10000
// follows frame 9999. The frames are deleted only when the writer made the movie; after a
// failure or a stop they stay, so that the orbit need not be rendered again.
void RenderViewObject::object_movie(const ViewObject &v, int frames, int format) {
    // Frames are loaded through the viewer, so its folder must point at the frame folder until the
    // build is over; each way out calls put_back.
    FolderRef kept = viewer_folder();
    viewer_set_folder(frame_folder_volume, frame_folder_path);
    auto put_back = [&] { viewer_set_folder(kept.volume, kept.path); };
    if (!slideshow_collect()) {
        put_back();
        return;
    }
    if (!slideshow_scan_sizes()) {
        slideshow_delete_files();
        dirs_rmdir(frame_folder_path);
        slideshow_free();
        put_back();
        return;
    }
    int type = 0, quality = 0, extra = 0;
    parameter->codec(&type, &quality, &extra);
    if (format == format_object_movie_plain)
        type = 0;
    // Cleared first, so that the test after the build sees only a stop made during this movie.
    progress_stop_flag = 0;
    progress_open(message_movie_progress, nullptr);
    progress_bar_init(0, frames, -1, 0);
    progress_clock_start();
    char name[32] = {};
    unique_output_name(name);
    QtvrProgress progress = [](int, int) { return progress_advance_pump(0, 1); };
    QtvrNodeCallback node = [&](QtvrObjectNode *n) { view_object_movie_node(v, n); };
    int answer = qtvr_object_movie_build(name, output_folder_path, parameter->width(), parameter->height(), frames,
                                         QtvrObjectCodec{type, quality, extra},
                                         view_object_frame_provider(frame_folder_path), progress, node);
    if (answer == 0) {
        slideshow_delete_files();
        // An answer of 1 keeps the frames and shows no error; other values above or below 0 are
        // reported.
        dirs_rmdir(frame_folder_path);
    } else if (answer != 1) {
        msg_format_error(error_movie_failed);
        error_show(0);
    }
    slideshow_free();
    if (progress_stop_flag)
        render_abort(); // the job stays queued
    progress_close();
    put_back();
}

// ---- module operations --------------------------------------------------------------------------

void view_object_parameter_to_job(RenderJob *job, const char *view_name, const char *movie_name) {
    render_job_settings_fill(view_object_parameter, job, view_name, movie_name);
}

// Overwrites the global settings that view_object_render runs on, so a queued job's settings are
// loaded before it is started.
void view_object_parameter_from_job(const RenderJob &job) { view_object_parameter.load_settings(job.settings); }

void view_object_render(const char *view_name, const char *sub_folder, int first_frame, int mode) {
    RenderViewObject job(&view_object_parameter);
    job.run(view_name, sub_folder, first_frame, mode);
}

// The parallel-view render (see parallel_view_render.h). State: none; the still renderer's
// globals are the frame loop base's.
#include "jobs/parallel_view_render.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/app.h"
#include "core/dirs.h"
#include "core/paths.h"
#include "core/strings.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "library/billboard_manager.h"
#include "render/camera.h"
#include "render/render_output.h"
#include "render/render_progress.h"

namespace {

// Renders parallel views as still pictures, either the current view alone or the marked ones in
// list order. render_all picks the views and puts the parameter's size back at the end;
// render_view sizes the picture, places the camera, settles the file name, records the running job
// and then renders. A resumed job passes over views until the recorded one turns up, and clearing
// first_frame there lets the later ones through.
constexpr int last_of_render_all = 999;
constexpr int name_tries_max = 100000; // "#n" names tried before the last one is taken

// Called from the initializer list, so a null parameter throws before the Render base is
// constructed with it.
tes_parallel_view_param *checked(tes_parallel_view_param *p) {
    if (!p)
        throw std::runtime_error("tes_parallel_view_render: no parallel-view set");
    return p;
}

// The camera takes an angle, not a width, so the view's width becomes the field of view that spans
// it at the target: width 1000 seen from 500 away gives 90 degrees.
void place_camera(const ParallelView &v) {
    for (int k = 0; k < 3; ++k) {
        camera.eye[k] = v.eye[k];
        camera.target[k] = v.target[k];
        camera.up[k] = k == 1 ? 1.0 : 0.0;
    }
    camera.roll = v.roll;
    camera.field_of_view = parallel_view_equivalent_fov(v.width, v.eye, v.target);
    camera_view_direction_update();
    tes_bb_mgr_camera_moved(camera.eye, camera.target, nullptr);
}

} // namespace

tes_parallel_view_render::tes_parallel_view_render(tes_parallel_view_param *p, int mode)
    : Render(checked(p)), mode_(mode > 0 ? 1 : 0) {
    resume_image = 1;
}

void tes_parallel_view_render::render_all() {
    tes_parallel_view_param &p = *static_cast<tes_parallel_view_param *>(parameter);
    // With a scale in use render_view overwrites the parameter's size for each view it renders, so
    // the original size is kept here and restored after the loop.
    int kept_width = p.width(), kept_height = p.height();
    if (p.render_all()) {
        render_set_wait_after(0);
        for (int i = 0; i < parallel_view_count() && !render_aborted(); ++i) {
            const ParallelView &v = parallel_view_at(i);
            if (!(v.flags & parallel_view_flag_marked))
                continue;
            // The name is compared here and the index in render_view; a resumed job starts
            // rendering where both match.
            if (first_frame >= 0 && v.name != resume_view)
                continue; // a resumed job is still looking for its view
            render_view(i);
        }
    } else {
        render_set_wait_after(mode_ == 0 ? 1 : 0);
        render_view(parallel_view_current());
    }
    // An aborted render leaves its running record in place; a completed one has nothing left to
    // resume.
    if (!render_aborted())
        render_job_forget_running();
    p.set_width(kept_width);
    p.set_height(kept_height);
}

void tes_parallel_view_render::render_view(int i) {
    tes_parallel_view_param &p = *static_cast<tes_parallel_view_param *>(parameter);
    int kept_busy = app_busy;
    app_busy = 1;
    // A copy, so the steps below keep the same values even if the list changes while the picture
    // renders.
    const ParallelView v = parallel_view_at(i);
    if (p.use_scale()) {
        int w = 0, h = 0;
        parallel_view_scaled_size(p, v.width, &w, &h);
        p.set_width(w);
        p.set_height(h);
    }
    begin_sequence(-1, 0);
    place_camera(v);
    if (first_frame >= 0 && first_frame != i) {
        end_sequence();
        app_busy = kept_busy;
        return;
    }
    bool resumed = first_frame == i;
    // Ends the search for the resumed view; otherwise render_all would go on skipping the views
    // after it.
    first_frame = -1;
    bool continuing = render_has_kept_lines() != 0;
    char kept_name[32] = {};
    p.get_output(kept_name, nullptr, nullptr);
    if (!continuing) {
        // frame_name fills frame_file, which stands in as the parameter's output just while the
        // job is recorded; kept_name goes back right after.
        frame_name(i);
        p.set_output(frame_file, 0, nullptr); // the job records the picture's own name
    }
    bool all = p.render_all() != 0;
    render_job_record_running(p, v.name.c_str(), nullptr, all ? i : -1, all ? last_of_render_all : 1);
    if (!continuing)
        p.set_output(kept_name, 0, nullptr);
    render_frame(i, 0);
    // A resumed picture's base name already carries its view number. Cutting at the last
    // underscore turns "house_002" into "house", so the next view becomes "house_003" and not
    // "house_002_003".
    if (resumed)
        if (char *bar = std::strrchr(base_name, '_'))
            *bar = 0;
    end_sequence();
    app_busy = kept_busy;
}

void tes_parallel_view_render::frame_name(int i) {
    if (render_has_kept_lines()) {
        render_bounded_name(frame_file, sizeof frame_file, base_name, frame_ext);
        return;
    }
    bool all = static_cast<tes_parallel_view_param *>(parameter)->render_all() != 0;
    char suffix[48];
    if (all)
        std::snprintf(suffix, sizeof suffix, "_%03d%s", i, frame_ext);
    else
        std::snprintf(suffix, sizeof suffix, "%s", frame_ext);
    // View 2 of a series with extension ".bmp" tries "_002.bmp", then "_002#2.bmp", "_002#3.bmp"
    // and so on. The lambda reads frame_file by reference, so each test sees the name just built.
    render_bounded_name(frame_file, sizeof frame_file, base_name, suffix);
    auto exists = [&] { return file_exists(path_join(frame_folder_path, frame_file).c_str()) != 0; };
    for (int n = 2; exists() && n < name_tries_max; ++n) {
        if (all)
            std::snprintf(suffix, sizeof suffix, "_%03d#%d%s", i, n, frame_ext);
        else
            std::snprintf(suffix, sizeof suffix, "#%d%s", n, frame_ext);
        render_bounded_name(frame_file, sizeof frame_file, base_name, suffix);
    }
}

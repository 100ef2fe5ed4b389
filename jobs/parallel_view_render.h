// The parallel-view render: one still picture of the current view, or of every marked view
// ("name_000", "name_002" and so on), in parallel projection, optionally at a drawing scale that
// decides the picture's size. Lives on the stack for one render, bound to the set's parameter.
// State: none beyond the job object. Callers: the parallel-view render dialog (render now), the
// render queue's runner, the tests.
#pragma once

#include "jobs/render_frames.h"

class tes_parallel_view_param;

class tes_parallel_view_render : public Render {
  public:
    // mode 1 for a queued job, 0 from the dialog; a null parameter throws.
    tes_parallel_view_render(tes_parallel_view_param *parameter, int mode);
    void render_all() override;
    int view_type() override { return 1; }
    // frame_file := the picture name of view i that no file of the output folder has yet.
    void frame_name(int i) override;

  private:
    void render_view(int i);
    std::uint8_t mode_;
};

// The frame loop base of the job renders (object views, sun studies, parallel views): a Render
// object lives on the stack for one job, bound to its kind's RenderingParameter. The base keeps
// and restores the render options and shadow maps around the job, names the frames and their
// folder, sets the still renderer up for a sequence of frames, renders each frame through the
// still renderer's stages (output, camera, item buffer, line loops) and records the running job
// in the render queue so that an interrupted job resumes. Subclasses decide which frames exist
// and what changes between them.
//
// Every name this module and its subclasses make (sequence names, "%s#%d" folders, frame files,
// unique movie names) goes through render_bounded_name, so a long base name is shortened and the
// suffix that makes the name unique or numbered is kept whole.
//
// State: the Render object's fields; the abort flag is the still renderer's (render_output.h).
// Callers: the job render kinds (jobs/), the render dialogs. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class RenderingParameter;
struct RenderJob;

// out (size bytes) := base + suffix; when that does not fit in size - 1 bytes, base is shortened
// on a character boundary so that suffix stays whole. Returns out.
char *render_bounded_name(char *out, std::size_t size, const char *base, const char *suffix);

class Render {
  public:
    explicit Render(RenderingParameter *parameter);
    virtual ~Render() = default;
    Render(const Render &) = delete;
    Render &operator=(const Render &) = delete;

    virtual void render_all() = 0;
    virtual int view_type() = 0; // 0 perspective, 1 parallel
    // frame_file := the first 4 bytes of base_name, the frame index ("%04d") and frame_ext.
    virtual void frame_name(int frame);

    // mode -1: an interactive render; above 0: a queued job, whose view name (not null, under 32
    // bytes), sub-folder (under 32 bytes, may be null) and first frame are taken. Throws
    // std::runtime_error for a name that does not fit.
    void run(const char *view_name, const char *sub_folder, int first_frame, int mode);
    void begin_sequence(int sequence, int frame_count);
    void end_sequence();
    void render_frame(int frame, int frame_count);
    void make_frame_folder();
    // out_name (32 bytes) := a name sequence_name + output_ext that no file of the output folder has.
    void unique_output_name(char *out_name);
    void project_all_faces();

    static int render_aborted();
    static void render_abort();
    static void render_abort_clear();

    char sequence_folder[32];
    RenderingParameter *parameter;
    std::int32_t first_frame;
    char base_name[32];
    char frame_file[32];
    char frame_ext[32];
    char resume_view[32];
    std::int32_t frame_folder_volume;
    char frame_folder_path[256];
    char output_folder_path[256];
    std::uint8_t resume_image;
    std::int32_t output_folder_volume;
    char sequence_name[32];
    char output_ext[32];
    std::int32_t saved_width, saved_height;

  private:
    void setup();
    // out (32 bytes) := the sequence name with tail, the base shortened so that the sequence's
    // own suffix ("_A") and the tail ("#2", "#2.avi") stay whole.
    void sequence_variant(char *out, const char *tail) const;
    int extra_pixels_ = 0;        // the frame's writer takes extended pixels
    char sequence_suffix_[4] = {}; // "_A" and so on, or empty
};

// The running job's record in the render queue (only for a scene with faces): made for the
// running queue job's name or the interactive render's, filled, inserted at the front, written
// and saved with the whole queue.
void render_job_record_running(const RenderingParameter &parameter, const char *view_name, const char *movie_name,
                               int last_rendered, int last_to_render);
void render_job_settings_fill(const RenderingParameter &parameter, RenderJob *job, const char *view_name,
                              const char *movie_name);
// A complete run: the running job's record and file go.
void render_job_forget_running();

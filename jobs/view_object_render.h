// The object-view render: one still render per grid position of a view's orbit, rows from the
// top elevation down, each row in growing azimuth, into the frame folder of the view; for the
// QuickTime VR formats (8, 9) the frames then become an object movie. Format 10 keeps its JPEG
// frames and makes no movie. RenderViewObject lives on the stack for one job, bound to the
// global ViewObjectParameter. State: none beyond the job object. Callers: the object-view render
// dialog (render now), the render queue's runner, the tests.
#pragma once

#include "imagefiles/qtvr_object.h"
#include "jobs/render_frames.h"

class ViewObject;
class ViewObjectParameter;
struct RenderJob;

class RenderViewObject : public Render {
  public:
    explicit RenderViewObject(ViewObjectParameter *parameter);
    void render_all() override;
    int view_type() override { return 0; }

  private:
    void render_view(const ViewObject &view, int sequence);
    void object_movie(const ViewObject &view, int frames, int format);
};

// The frames of a view: columns (a full turn does not repeat its first column) and rows.
void view_object_frame_grid(const ViewObject &view, int *columns, int *rows);
// The camera of frame i of a view: the eye and its angles (the poles are moved to +-89.99 so
// that the camera never looks straight up or down); false outside 0..frames-1.
bool view_object_frame_camera(const ViewObject &view, int frame, double eye[3], double *azimuth,
                              double *elevation);
// The values the object movie's node takes from a view.
void view_object_movie_node(const ViewObject &view, QtvrObjectNode *node);

// The object movie's frames: the picture files of folder taken by their frame numbers (frame
// 10000 follows frame 9999), each loaded through the picture viewer, whose folder the caller has
// pointed at folder; null past the last one or for a file that cannot be read.
QtvrFrameProvider view_object_frame_provider(const char *folder);

// Module operations of the object-view render settings.
void view_object_parameter_to_job(RenderJob *job, const char *view_name, const char *movie_name);
void view_object_parameter_from_job(const RenderJob &job);
// Builds a RenderViewObject on the global parameter and runs it: the dialog passes (none, none,
// -1, -1), the render queue the job's view name, sub-folder, first frame and mode.
void view_object_render(const char *view_name, const char *sub_folder, int first_frame, int mode);

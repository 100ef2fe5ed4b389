// The photo-insertion dialog: interface window 40 beside the quick view that shows the
// photograph. It edits the insertion record (insertion.h), runs the pose adjustment one step per
// event turn on a period-0 timer, finds the field of view from the plane marks, puts the
// reference axes into the camera plan view as four handles and keeps a one-level undo. At most
// one dialog exists. State: the dialog object, pointed to by insertion_dialog (null when
// closed). Opened and closed by the camera palette's insertion button (cameras.h); reached by
// the quick view and the palette through the functions of insertion.h.
#pragma once

#include "app/citf_window.h"
#include "editors/camera_table.h"
#include "editors/insertion.h"

struct Control;

class UIInsertionDlog : public CITFWindow {
  public:
    // Opens window 40 on the global record with camera (null: the current camera) saved.
    explicit UIInsertionDlog(const CameraRecord *camera);
    // Closes the dialog first when it is still open.
    ~UIInsertionDlog() override;
    void close() override;
    int key(int code) override;

    // Builds the controls and toggles; throws "itf error" when window 40 lacks one.
    void build();
    void refresh();
    // The marks x the quick view's size into the quick view's overlay.
    void overlay_points();
    void display_mode();
    // After a failed build: the controls destroyed and the window closed, nothing else.
    void discard();
    void begin_edit();
    void start();
    void stop();
    void abort();
    void tick();
    void reset();
    void field_of_view();
    void undo();
    void set_fov(double fov);
    void add_axis_handles(PlanView *view);
    void remove_axis_handles(PlanView *view);
    void move_axis_handles();
    void axis_moved(PlanView *view, int id, const double *position, const double *target);
    void write_camera();

    unsigned char solved = 0;
    unsigned char needs_setup = 1;
    InsertionCamera camera;
    InsertionRecord *record;
    int timer = -1;
    InsertionRecord undo_record;
    CameraRecord saved_camera;
    unsigned char camera_edited = 0;
    int axis_handles[4] = {0, 0, 0, 0}; // the z axis, the y axis, the x axis and the origin
    Control *controls[5] = {};          // items 101, 108, 300, 310, 320
    int step_count = 0;
    double reference_frame[16] = {};

  private:
    void shut();
    void on_start_stop(Control *);
    void on_reset(Control *);
    void on_fov(Control *);
    void on_scale_axis(int value, int on);
    void on_show_axes(int value, int on);
    void on_show_scene(int value, int on);
    void on_show_planes(int value, int on);
    void set_button_text(int message);
    void destroy_controls();
    void redraw();

    PlanView *handles_view_ = nullptr; // the plan view holding the axis handles
    bool shut_ = false;
};

extern UIInsertionDlog *insertion_dialog;
// Camera writes of the adjustment since the start (tests).
extern long insertion_camera_writes;

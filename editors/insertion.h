// Photo insertion: matching the view camera to a background photograph. The user marks, in the
// quick view that shows the photograph, where the reference axes of the scene appear (the axis
// marks) and three vertical edges of a box (the plane marks); this module keeps those settings
// (InsertionRecord, saved with the document), the camera model the computations use
// (InsertionCamera), and the geometry: ordering the plane marks, the vanishing points, the field
// of view from them, the projection, one step of the pose adjustment, the pose and the write of
// the fitted camera. The dialog that runs the adjustment is insertion_dialog.h.
// State (insertion.cpp): the one record. Called by the document roads, the document reset, the
// camera palette, the quick view's overlays and handle drags, and the dialog.
#pragma once

#include <cstdint>

struct CameraRecord;
struct PlanView;

struct InsertionRecord {
    unsigned char show_scene;  // flag 0
    unsigned char show_axes;   // flag 1
    unsigned char show_planes; // flag 2
    double axis_marks[4][3];   // picture fractions, y from the bottom
    double plane_marks[6][3];
    double eye[3];
    double target[3];
    double up[3];
    double fov;
    std::int32_t scale_axis;                        // the mode: 0 x, 1 z, 2 y
    double origin[3], x_end[3], y_end[3], z_end[3]; // the reference axes, scene units
    unsigned char modified;
};

InsertionRecord *insertion_record();

int insertion_get_flag0();
void insertion_set_flag0(int value);
int insertion_get_flag1();
void insertion_set_flag1(int value);
int insertion_get_flag2();
void insertion_set_flag2(int value);
int insertion_get_mode();
void insertion_set_mode(int mode);
// Marks: axis marks i 0..3, plane marks i 0..5; other indexes are ignored (the getters give
// zeros). The setters mark the record modified.
void insertion_get_point(int i, double out[3]);
void insertion_set_point(int i, const double p[3]);
void insertion_get_point2(int i, double out[3]);
void insertion_set_point2(int i, const double p[3]);
// The reference axes: a the origin, b, c and d the ends of the x, y and z axes.
const double *insertion_line_point_a();
const double *insertion_line_point_b();
const double *insertion_line_point_c();
const double *insertion_line_point_d();
void insertion_set_line_point_a(const double p[3]);
void insertion_set_line_point_b(const double p[3]);
void insertion_set_line_point_c(const double p[3]);
void insertion_set_line_point_d(const double p[3]);
const double *insertion_eye();
const double *insertion_target();
const double *insertion_up();
double insertion_record_fov();
void insertion_set_eye(const double p[3]);
void insertion_set_target(const double p[3]);
void insertion_set_up(const double p[3]);
void insertion_set_record_fov(double fov);
int insertion_is_modified();

// The reset: flags, marks and the fitted camera to their defaults, the reference axes from the
// box of the visible materials (0 .. 100 on each axis when there is none), modified cleared.
void insertion_default_points();

// ---- The camera model --------------------------------------------------------------------------

struct InsertionCamera {
    std::int32_t width = 640, height = 480;
    float half_width = 320, half_height = 240;
    double aspect = 640.0 / 480.0;
    double fov = 37; // degrees, across the width (the height when taller than wide)
    double axis_lengths[3] = {10, 10, 10};
    double translation[3] = {0, 0, -200};
    double angles[3] = {0, 0, 0}; // about x, y and z, degrees
    double axis_marks[4][2] = {}; // pixels, y from the bottom: origin, x, y and z ends
    double plane_marks[6][2] = {};
    double vanishing_points[3][2] = {};
    unsigned char vanishing_valid[3] = {0, 0, 0};
    std::int32_t step = 0;
    double projection[16] = {};
    unsigned char projection_valid = 0;
    double move_gain = 0.1;
    double turn_gain = 0.1;
    std::int32_t scale_axis = 0; // 0 x, 1 y, 2 z
};

void insertion_camera_set_size(InsertionCamera &c, int width, int height);
void insertion_camera_set_fov(InsertionCamera &c, double fov);
void insertion_camera_set_axis_mark(InsertionCamera &c, int i, double x, double y);  // i 0..3
void insertion_camera_set_plane_mark(InsertionCamera &c, int i, double x, double y); // i 0..5
// Orders six points into the left, middle and right edges, the lower point first in each.
void insertion_order_plane_marks(double points[6][2]);
// Orders the camera's plane marks and finds the three vanishing points; the mask of those found.
int insertion_camera_vanishing_points(InsertionCamera &c);
// The field of view (degrees) the ordered plane marks give; false when there is none.
bool insertion_camera_fov_from_planes(InsertionCamera &c, double *fov);
// G: the rotations about y, x and z, then the translation (reference frame to camera space).
void insertion_camera_transform(const InsertionCamera &c, double m[16]);
// Picture point (pixels, y from the bottom) of a point of the reference frame.
void insertion_camera_project(InsertionCamera &c, const double p[3], double out[2]);
// One step of the pose adjustment toward the axis marks.
void insertion_camera_step(InsertionCamera &c);
// F: the reference frame of the record's axes (turned about +y toward x_end, moved to origin).
void insertion_reference_frame(const InsertionRecord &r, double m[16]);
// The pose of the model in the reference frame into the record's eye, target, up and fov; false
// (the record unchanged) when any value is not finite.
bool insertion_store_pose(const InsertionCamera &c, InsertionRecord &r);
// The record's pose carried into the scene by F into the camera record: roll 0, the record's
// fov, bit 0x02 set and 0x200 cleared, the other flags kept; the document is marked modified.
void insertion_write_camera(const InsertionRecord &r, const double frame[16], CameraRecord *camera);

// ---- For the other subsystems ------------------------------------------------------------------

int insertion_dialog_exists();
int insertion_is_active();  // show_axes with a dialog open
int insertion_is_enabled(); // show_planes with a dialog open
int insertion_is_solving(); // the dialog's adjustment runs
// With a dialog open: an insertion edit, then the pixel points as fractions of the quick view.
void insertion_set_points_from_image(const double points[4][2]);
void insertion_store_state(const double points[6][2]);
// Orders the six points (written to ordered) and finds the vanishing points; the mask.
int insertion_vanishing_points(const double points[6][2], double ordered[6][2], double vanishing[3][2]);
// The record's plane marks ordered at the quick view's size, written back, and the vanishing
// points handed to the quick view's overlay.
void insertion_update_from_camera();
void insertion_set_fov(double fov);
void insertion_undo();
void insertion_abort_solve();
void insertion_set_saved_camera(const CameraRecord *camera);
// Opens the dialog on the camera (null: the current camera).
void insertion_dialog_create(CameraRecord *camera);
void insertion_dialog_delete();
void insertion_add_axis_handles(PlanView *view);
void insertion_remove_axis_handles(PlanView *view);
// The quick view's size, 640 x 480 without one.
void insertion_view_size(int *width, int *height);

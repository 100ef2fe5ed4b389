// Photo insertion: the record that places the scene over a photograph, with the accessors the
// document roads use. Least real so far: the camera model, the geometry and the dialog come with
// the photo-insertion module, so recomputing the insertion from the camera does nothing yet.
// State (insertion.cpp): the one record. Called by the document roads and the document reset.
#pragma once

#include <cstdint>
#include <vector>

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
int insertion_is_modified();

// The reset: flags, marks and the fitted camera to their defaults, the reference axes from the
// box of the visible materials' faces (the unit box when there is none), modified cleared.
void insertion_default_points();
// Least real: the vanishing points have no quick view to go to yet.
void insertion_update_from_camera();

// The photo-insertion dialog. Least real: there is no dialog yet, so it never exists and its
// adjustment runs only when a test raises insertion_solving.
extern int insertion_solving;
int insertion_is_solving(); // the dialog's adjustment is running
int insertion_dialog_exists();

// The dialog's side of the camera palette and its plan view. Least real: there is no dialog, so
// the palette acts as if none were open; every call is recorded with the index of the palette's
// current camera at that moment, and the tests raise insertion_dialog_shown to stand for an open
// dialog (an abort ends the adjustment, a delete the dialog).
struct CameraRecord;
struct PlanView;
struct InsertionCall {
    const char *what;
    int current_index;          // camera_table.current_index when called
    const CameraRecord *camera; // the record given, null when none
};
extern int insertion_dialog_shown;
extern std::vector<InsertionCall> insertion_calls;
void insertion_set_fov(double fov);
void insertion_abort_solve();
void insertion_set_saved_camera(const CameraRecord *camera);
void insertion_add_axis_handles(PlanView *view);
void insertion_remove_axis_handles(PlanView *view);
void insertion_dialog_create(CameraRecord *camera);
void insertion_dialog_delete();
void insertion_undo();

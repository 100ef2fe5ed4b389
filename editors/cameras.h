// The cameras: the camera palette (panel 35) and its plan view over the camera viewpoint table
// (camera_table.h). Least real so far: the palette has no window (opening it, with faces in the
// scene, makes panel 35 current and shows the quick view in the preview window); the plan view is an open flag. State (cameras.cpp): the
// plan view's flag. Called by the command dispatcher (tool 36, commands 74, 75, 156) and the
// panel dispatch.
#pragma once

#include "editors/camera_table.h"

// Count 0, no current record; the records stay as they are.
void camera_table_reset();
int camera_count(); // the records in the table

void camera_palette_open();
void camera_palette_close();
void camera_undo();
void camera_begin_edit(int camera);

int camera_plan_is_open();
void camera_plan_open();
void camera_plan_close();

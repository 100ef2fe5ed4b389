// The object-view editor. Least real so far: it keeps its popup texts (message block 25), counts
// them when they are handed over, and gives them back.
#pragma once

#include "jobs/view_object.h" // view_objects_count

// Keeps the list and counts its texts up to the first text equal to "NULL" (the catalogue hands
// the block over while its separator is still in place) or its end.
void ui_view_object_set_messages(const char **texts);
const char **ui_view_object_messages();
int ui_view_object_message_count(); // the count made at the hand-over

// The object views and their editor (panel 38). Least real so far: there are no object views;
// the editor opens (making panel 38 current) only on a scene with faces; its close and undo do
// nothing.
void ui_view_object_open_temporary();
void ui_view_object_close();
void ui_view_object_undo();

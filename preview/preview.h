// The progressive preview: its picture size, which the camera takes as the image size of its
// rays outside final renders. Least real for now: the size stays at its start value until the
// preview module sizes it. Callers: the camera and the quick views.
#pragma once

extern int preview_width;  // pixels per line
extern int preview_height; // lines

// The panorama render driver: renders panorama pictures of the nodes with the panorama render
// settings. So far the render of one picture of the current camera (pano_render_picture), which
// the driver's loop over nodes and groups calls; render_panorama itself renders nothing yet.
// State (pano_render.cpp): none yet beyond what the picture's render holds for its length; the
// driver's names and resume state come with the driver. Called by the panorama dialog, the
// render queue and tools/render.
#pragma once

void render_panorama(int batch, int group, int node);
// What the last render_panorama call was given, and the wait-after-render flag it found. Least
// real until the driver renders: the record is all it does.
struct PanoRenderCall {
    long calls;
    int batch, group, node;
};
extern PanoRenderCall pano_render_last_call;

// In a 256-byte name: a known picture, movie or world extension (".tga", ".bmp", ".jpeg", ".jpg",
// ".mov", ".pct", ".pict", ".ivr", any case) is removed and the type's is appended: none for 0 and
// 1, ".tga" for 2 and 3, ".bmp" 4, ".jpg" 5, ".mov" 6 and 7, ".ivr" 8 and above. The base is cut
// at a character boundary when both do not fit.
void pano_name_set_extension(char *name, int type);

// Clears the driver's names and resume state (the settings' reset calls it).
void pano_driver_state_reset();

// Renders one panorama picture of the view camera into the file name in folder (volume, path)
// with the image writer keyword, the progress window showing label: P pixels by L lines by the
// settings' resolution, a full turn over the lines, shaded with the settings' options and
// antialiasing. 1 when the picture is complete (also when a resumed one already was); 0 on a
// failure or an abort, with the partial file kept for a resume. pano_render_active is set for
// its length; everything it allocates is freed again on every way out.
int pano_render_picture(const char *name, int volume, const char *folder, const char *label,
                        const char *keyword);

// The QuickTime VR panorama movie of a group of rendered nodes. Least real so far: the movie
// writer for panoramas does not exist yet, so the build reports that the movie cannot be written
// and fails, and the render driver keeps the group's pictures.
// State: none. Caller: the panorama render driver (pano_render.cpp).
#pragma once

struct PanoQtvrInputs {
    int entry_node, node_index, node_count;
    const char *base_name;
    int picture_volume;
    const char *picture_folder; // the group's sub-folder
    const char *movie_name;
    int output_volume;
    const char *output_folder;
    int window_width, window_height;
    int pixels, lines;
    int codec, quality, depth; // codec 0 for the uncompressed type
    int single;
};

// 1 when the movie was written; 0 after error text 125 in the error window.
int pano_qtvr_build(const PanoQtvrInputs &inputs);

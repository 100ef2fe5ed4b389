// The QuickTime VR panorama movie of a group of rendered nodes: every node's picture cut into 24
// tiles of the tile movie, with two or more nodes every node's hot-spot mask as 24 8-bit tiles
// in its second track, the node descriptions and hot-spot records, all handed to the VR writer
// (imagefiles/qtvr_pano.h), which writes the final movie whole or not at all. The tile movie is
// never written: its samples are copied into the VR movie and it is then disposed.
// State (pano_qtvr.cpp): the build's inputs, its open picture and its tile buffers, for one
// build. Caller: the panorama render driver (pano_render.cpp), tests. User-interface thread.
#pragma once

#include <string>

struct PanoramaNode;
struct MifImage;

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

// 1 when the movie was written; 0 after an error text in the error window, with no movie left
// under the final name and no temporary movie.
int pano_qtvr_build(const PanoQtvrInputs &inputs);

// The steps, for the tests: each 1, or 0 when the build must fail with message 123.
int pano_qtvr_node_tiles(MifImage *picture, int node_number);
int pano_qtvr_node_hotspot_mask(MifImage *picture, const PanoramaNode *node, int node_index, int node_number);
int pano_qtvr_node_info(MifImage *picture, const PanoramaNode *node, int node_index, int node_number);

// The tile movie's free name in the output folder: "tmp_" + the clock in milliseconds, raised
// while a file of that name exists.
std::string pano_qtvr_tile_name(const char *output_folder);
// The percentage of the panorama's vertical view that gives a field of view in degrees, for a
// picture of pixels by lines.
double pano_qtvr_view_percent(double vertical_fov, int pixels, int lines);

// The VRML97 world of a rendered panorama group (output type 8): one cylinder node of the
// cylindrical-panorama prototype "Vista" per picture and, for each end of every link, a script
// that turns a click inside the hot-spot bounds into a jump to the other node, with its routes.
// The header and the node entries go to a temporary file beside the world; the scripts and the
// routes are gathered in memory while the group is walked and appended in that order; the file
// is renamed over the world only when everything was written. The prototype's address is
// "proto/vistaproto15.wrl#Vista" after the server of the preference "VrmlPrototypeServer"
// (empty by default: the address is then relative to the world).
// State (pano_vrml.cpp): the one world being written (open file, gathered text, script names).
// Caller: the panorama render driver (pano_render.cpp), tests. User-interface thread.
#pragma once

#include <string>

struct PanoramaNode;

// The preference key of the prototype's server, and the address it gives.
constexpr const char *pano_vrml_server_key = "VrmlPrototypeServer";
std::string pano_vrml_prototype_address();

// Writes the world world_name into output_folder/sub_folder for the group of entry node
// node_index (of node_count nodes), or for that node alone when single is set; the picture
// numbers are the render driver's. 1 on success; 0 after error text 129 with the world name,
// with no world and no temporary file left.
int pano_vrml_export(PanoramaNode *entry, int node_index, int node_count, const char *base_name,
                     const char *world_name, const char *sub_folder, int volume, const char *output_folder,
                     int single);
// Opens the temporary file of the world in folder and writes the header: 1 when open.
int pano_vrml_open(const char *world_name, const char *base_name, int volume, const char *folder);
// Appends the gathered scripts and routes, closes and renames over the world: 1 when all
// succeeded; otherwise nothing is left.
int pano_vrml_close(const char *world_name, int volume, const char *folder);
// Writes the node entry and, for a picture number above 0, the scripts and routes of each of its
// links (table order, at most its link count).
void pano_vrml_node_write(PanoramaNode *node, int node_index, int picture, int node_count);

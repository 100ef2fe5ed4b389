// The QuickTime VR panorama writer: a VR movie of nodes, each a cylindrical panorama cut into
// 24 tiles, with link hot spots between nodes. The movie holds a 'qtvr' track (one sample a node:
// its atom container, the world's container in the sample description), a 'pano' track (one
// 'pdat' sample a node) and copies of the tile movie's picture and hot-spot tracks; it is written
// through the file layer's temporary file and renamed over the final name only when whole. The
// atoms are built by one function a table so that tests can hold them against their layouts.
// State (qtvr_pano.cpp): the VR fields beside the movie writer's (the VR movie, its two tracks,
// the world and node containers, the node count, the remembered parents). Callers: the panorama
// movie (animation/pano_qtvr.cpp), the movie writer's abort, tests. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

struct QtfTrack;

using QtvrBytes = std::vector<unsigned char>;

// ---- atom data, one function a table ----
// T: the half vertical angle in degrees of a picture W by H (W across the tiles).
double qtvr_half_angle(int width, int height);
QtvrBytes qtvr_vrsg_data(const char *text);
QtvrBytes qtvr_vrsc_data(std::int32_t name_atom);
QtvrBytes qtvr_impn_data(std::int32_t mode, std::int32_t quality, std::int32_t direct_draw);
QtvrBytes qtvr_nloc_data(std::uint32_t node_type);
QtvrBytes qtvr_ndhd_data(std::uint32_t node_type, std::int32_t node, std::int32_t name_atom);
// rect: top, left, bottom, right.
QtvrBytes qtvr_hsin_data(std::int32_t name_atom, double best_pan, double best_tilt, double best_fov,
                         const std::int16_t rect[4]);
QtvrBytes qtvr_link_data(std::int32_t target, double pan, double tilt, double fov);
QtvrBytes qtvr_pdat_data(double pan, double tilt, double percent, int width, int height, int node);
// The whole 'pdat' container as the 'pano' sample holds it.
QtvrBytes qtvr_pano_sample_bytes(double pan, double tilt, double percent, int width, int height, int node);

// ---- shared with the VR object writer ----
struct QtfAtomContainer;
// The world's 'vrsg' (its name), 'vrsc', 'imgp' and the two 'impn' atoms at the root.
int qtvr_world_atoms_add(QtfAtomContainer *world, const char *name);
// Node n's 'vrni' and 'nloc' under the world's node parent, its 'vrsg' and 'ndhd' in its own
// container.
int qtvr_node_atoms_add(QtfAtomContainer *world, int node_parent, QtfAtomContainer *node_container,
                        const char *name, int node, std::uint32_t node_type);
// A VR sample description: size, format, six reserved bytes, data reference 1, then extra.
QtvrBytes qtvr_sample_description(std::uint32_t format, const QtvrBytes &extra);

// ---- the road ----
// Each returns 1, or 0 after qt_movie_abort. width and height are 16.16.
int qt_vr_movie_create(const char *name, int volume, const char *folder, std::int32_t width,
                       std::int32_t height);
int qtvr_nodes_alloc(int count);
int qtvr_node_info_write(const char *name, int node, std::uint32_t node_type);
int qtvr_hotspot_atom_write(int node);
// rect: top, left, bottom, right.
int qtvr_node_hotspots_write(int node, int hotspot, const char *target_name, const std::int16_t rect[4],
                             int target, double best_pan, double best_tilt, double best_fov,
                             double target_pan, double target_tilt, double target_fov);
int qtvr_pano_sample_write(double pan, double tilt, double percent, int width, int height, int node);
int qtvr_world_write();
int qtvr_tracks_link();
// A copy of a tile movie's track in the VR movie; null (not aborted) when it cannot be made.
QtfTrack *qtvr_track_copy(QtfTrack *source, int enabled);
int qtvr_movie_finish();
int qtvr_temp_movie_delete();

// Releases every VR field: containers disposed, an unwritten VR movie disposed (no file left).
void qtvr_pano_release();
int qtvr_node_count();

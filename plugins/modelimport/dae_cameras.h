// The horizontal field of view of each camera of a COLLADA file, read from the file itself with
// the program's XML event parser: Debian's assimp 5.2 does not read a camera's <optics>, so its
// angle is unusable. The import (modelimport.cpp) calls it once per ".dae" that holds cameras.
// No state of its own.
#pragma once

#include <map>
#include <string>

// What a <perspective> element gives; has_* is false where the file has no such element.
struct DaeOptics {
    bool has_xfov = false, has_yfov = false, has_aspect = false;
    double xfov = 0, yfov = 0, aspect = 0; // degrees, degrees, width over height
};

// The horizontal field of view in degrees of the optics, or fallback where they give none that
// is finite and inside (0, 180).
double dae_horizontal_fov(const DaeOptics &optics, double fallback);

// Each camera node's optics, by the node's name as assimp gives it to the camera: the node's id,
// else its sid. A file that cannot be read or parsed gives what was found before the fault.
std::map<std::string, DaeOptics> dae_camera_optics(const std::string &path);

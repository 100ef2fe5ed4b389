// Built-in test scenes of the render tool, its tests and the benchmarks. Each scene is built
// through the scene's own operations (vertices, triangles), the material table with leaf and
// solid nodes, the light and camera tables, the background and the fog, on a fresh scene root.
#pragma once

#include <string>
#include <vector>

// The names the tool accepts after "scene:". In "swatch", the library's preview scene, material 0
// is the sphere's: the library tool gives it an item's tree.
std::vector<std::string> render_scene_names();
// Whether name is one of them.
bool render_scene_known(const std::string &name);
// Builds the named scene into the current (empty) scene root; false for an unknown name. folder is
// where a scene that needs files (the picture background) writes them.
bool render_scene_build(const std::string &name, const std::string &folder);

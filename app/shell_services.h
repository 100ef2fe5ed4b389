// Application shell services: the operations of the shell that other subsystems call. So far the
// names of the language's message files and the scene root's reset.
#pragma once

#include <string>

// The application folder joined with the language number and ".mes" or ".ovm". The folder is
// never part of a format: a "%" in a folder name must stay a character.
std::string path_mes(int language);
std::string path_ovm(int language);

// Destroys and deletes the scene root, then creates a new, empty one in scene_root.
void scene_recreate();

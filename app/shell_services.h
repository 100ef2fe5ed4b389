// Application shell services: the operations of the shell that other subsystems call. So far the
// names of the language's message files, the scene root's reset and the material-change
// notification.
#pragma once

#include <string>

// The application folder joined with the language number and ".mes" or ".ovm". The folder is
// never part of a format: a "%" in a folder name must stay a character.
std::string path_mes(int language);
std::string path_ovm(int language);

// Destroys and deletes the scene root, then creates a new, empty one in scene_root.
void scene_recreate();

// After an edit of the current material: marks the preview pixels to shade again, unless
// material notifications are suspended. Least real: the preview's marks do not exist yet, so the
// notification is only counted.
void material_changed();
extern int material_changed_suspended; // 1 while panels are being built or updated
extern int material_changed_calls;     // notifications that were not suspended

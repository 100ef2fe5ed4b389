// Application shell services: the operations of the shell that the document roads call. For now
// only the scene root's reset.
#pragma once

// Destroys and deletes the scene root, then creates a new, empty one in scene_root.
void scene_recreate();

// Application shell services (see shell_services.h). No state of its own: the scene root lives in
// scene/scene_document.cpp.
#include "app/shell_services.h"

#include "scene/scene_document.h"

void scene_recreate() {
    delete scene_root;
    scene_root = nullptr;
    scene_root = new CSceneDocument;
}

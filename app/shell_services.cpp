// Application shell services (see shell_services.h). State: the material notification's
// suspension flag and call count; the scene root lives in scene/scene_document.cpp.
#include "app/shell_services.h"

#include "core/dirs.h"
#include "scene/scene_document.h"

static std::string path_language_file(int language, const char *extension) {
    return dirs_app_folder() + "/" + std::to_string(language) + extension;
}

std::string path_mes(int language) { return path_language_file(language, ".mes"); }
std::string path_ovm(int language) { return path_language_file(language, ".ovm"); }

void scene_recreate() {
    delete scene_root;
    scene_root = nullptr;
    scene_root = new CSceneDocument;
}

int material_changed_suspended = 0;
int material_changed_calls = 0;

void material_changed() {
    if (material_changed_suspended) return;
    material_changed_calls++;
}

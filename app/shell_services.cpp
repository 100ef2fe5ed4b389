// Application shell services (see shell_services.h). No state of its own: the scene root lives in
// scene/scene_document.cpp.
#include "app/shell_services.h"

#include <cstring>

#include "core/dirs.h"
#include "core/strings.h"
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

// ---- Stand-ins until the shell services are complete -------------------------------------------

int keyword_lookup(const char *token, const KeywordRow *table) {
    if (!token || !table)
        return -1;
    const char *lower = str_lower(token);
    for (const KeywordRow *row = table; row->keyword; ++row) {
        if (std::strncmp(lower, row->keyword, std::strlen(row->keyword)) == 0)
            return row->code;
    }
    return -1;
}

int is_null_word(const char *text) {
    if (!text || !text[0])
        return 1;
    return str_compare_nocase(text, "NULL") == 0 || str_compare_nocase(text, "NIL") == 0;
}

std::string path_itf(int number) { return path_language_file(number, ".itf"); }

// The shader library (see shaderlib.h). State: the record of copy calls; no family is loaded.
#include "library/shaderlib.h"

#include "app/tools_panels.h"
#include "platform/message_box.h"

int shaderlib_find_item(const char *file_name, char *family, int mode) {
    (void)file_name;
    (void)family;
    (void)mode;
    return 0;
}

const char *shaderlib_current_family_name() { return nullptr; }

std::vector<ShaderlibCopyCall> shaderlib_copy_calls;

static std::string shaderlib_text(const char *text) { return text ? text : ""; }

void shaderlib_copy_renamed_file(int kind, const char *file, int source_volume, const char *source_folder,
                                 const char *prefix, int dest_volume, const char *dest_folder) {
    shaderlib_copy_calls.push_back({kind, shaderlib_text(file), source_volume, shaderlib_text(source_folder),
                                    shaderlib_text(prefix), dest_volume, shaderlib_text(dest_folder)});
}

int shaderlib_has_families() { return 0; }

int shaderlib_language_index = 1;
ShaderlibCalls shaderlib_calls;

void shaderlib_rescan(int language_index) {
    shaderlib_language_index = language_index;
    shaderlib_calls.rescans++;
}
void shaderlib_clear() { shaderlib_calls.clears++; }
void shaderlib_refresh_shader_names() { shaderlib_calls.name_refreshes++; }
void shader_pick_save() { plat_beep(); }
void family_create_from_scene() { plat_beep(); }
void shader_pick_save_as() { plat_beep(); }
void shader_from_picked_image() { plat_beep(); }
void shaderlib_convert_old_at_start() { plat_beep(); }
void shaderlib_import_list(int) { plat_beep(); }
void family_dialog_open() { current_panel_id = 58; }
void family_dialog_close() {}

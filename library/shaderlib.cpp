// The shader library (see shaderlib.h). State: none yet; no family is loaded.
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

int shaderlib_has_families() { return 0; }
void shader_pick_save() { plat_beep(); }
void family_create_from_scene() { plat_beep(); }
void shader_pick_save_as() { plat_beep(); }
void shader_from_picked_image() { plat_beep(); }
void shaderlib_convert_old_at_start() { plat_beep(); }
void shaderlib_import_list(int) { plat_beep(); }
void family_dialog_open() { current_panel_id = 58; }
void family_dialog_close() {}

// The texture placement dialog (see texmap_dialog.h). Least real until its window is built: the
// opener makes panel 4 current, the other operations do nothing.
#include "materials/texmap_dialog.h"

#include "app/tools_panels.h"

namespace {
constexpr int panel_texture_placement = 4;
}

void texmap_dialog_show() { current_panel_id = panel_texture_placement; }
void texmap_dialog_close() {}
void texmap_save() {}
void texmap_restore() {}
void texmap_dialog_refresh() {}
void texmap_dialog_rebuild_list() {}
int texmap_dialog_is_open() { return current_panel_id == panel_texture_placement; }

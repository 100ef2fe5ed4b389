// The document reset (see document_reset.h). No state of its own.
#include "preview/document_reset.h"

#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "preview/preview_control.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "render/backdrop.h"
#include "scene/document_settings.h"

void document_state_reset() {
    proptree_backup_drop();
    materials_free_trees(); // the table's clear frees masks only
    materials_clear();
    texture_free_all();
    backdrop_reset(); // the picture and its path; the colours stay
    document_settings_reset(); // render settings, panoramas, animations and views
    scene_recreate();
}

void preview_reset_for_document() {
    panel_close();
    document_state_reset();
    preview_restart(1);
    tool_select(31);
}

// The billboard preview renderer (see billboard_renderer.h). State: none.
#include "library/billboard_renderer.h"

#include "app/controls.h"
#include "app/draw.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "editors/lights.h"
#include "materials/material_table.h"
#include "materials/matlist.h"
#include "preview/preview_restart.h"
#include "preview/preview_window.h"

constexpr int matlist_state_plain = 0; // the palette row drawn plainly

void billboard_preview_reset(int f) {
    busy_reset();
    ui_set_wait_cursor(0);
    ctl_enable(preview_pixel_control, 0);
    bool tool_active = tool_current() != -1;
    if (tool_active) {
        if (f)
            tool_suspend();
        else
            panel_close();
    }
    for (int i = 0, n = materials_count(); i < n; ++i)
        matlist_row_set_state(i, matlist_state_plain);
    lights_build_all_bounce_points();
    preview_reset_all();
    if (tool_active && f)
        tool_resume();
    ctl_enable(preview_pixel_control, 1);
}

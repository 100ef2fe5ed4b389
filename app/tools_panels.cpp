// The current tool and panel (see tools_panels.h). State: the current tool and panel, the guard
// of a selection under way, the tool remembered by tool_suspend, the view-editor switching flag,
// whether the palette is suspended, and the material shader editing was last bound to.
#include "app/tools_panels.h"

#include <stdexcept>

#include "animation/anim_mode.h"
#include "animation/animation.h"
#include "animation/panorama.h"
#include "app/app.h"
#include "app/expert_menus.h"
#include "app/menu.h"
#include "app/prefs_window.h"
#include "editors/cameras.h"
#include "editors/lights.h"
#include "editors/lights_window.h"
#include "jobs/batch_window.h"
#include "jobs/parallel_view.h"
#include "jobs/ui_render.h"
#include "jobs/ui_render_heliodon.h"
#include "jobs/ui_render_view_object.h"
#include "jobs/ui_view_object.h"
#include "library/billboard_manager.h"
#include "library/browser.h"
#include "library/shaderlib.h"
#include "materials/edit_node.h"
#include "materials/material_panels.h"
#include "materials/shader_network.h"
#include "materials/smoothing.h"
#include "materials/material.h"
#include "materials/material_panels.h"
#include "materials/matlist.h"
#include "materials/proptree.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/quickview.h"
#include "render/backdrop_dialog.h"
#include "render/fog.h"
#include "render/render_dialog.h"
#include "scene/scene_document.h"

// 0 means that no panel is open. panel_close writes the 0, while panel_open only calls the opener
// and writes no id itself.
int current_panel_id = 0;
// -1 means no tool, as at the start and after tool_suspend.
int current_tool = -1;
int view_editor_switching = 0;

static struct {
    // Set while tool_select runs, so a selection started from a panel's open or close is refused.
    bool selecting;
    int remembered_tool = -1;
    bool palette_suspended;
    // Compared with the next index in tool_select_material to tell a new material from a repeated
    // one.
    int bound_material = -1;
} tools;

constexpr int tool_material = 30;
constexpr int tool_no_material = 31;
constexpr int tool_animation = 87;
constexpr int no_smoothing = 99; // the noted cosine when no material is current
constexpr int billboard_undo_kind = 6;

// ---- The tool table -------------------------------------------------------------------------------

enum class Handlers { cleared, kept, defaults };

struct ToolRow {
    int tool;
    int panel; // 0: none
    Handlers handlers;
    int keep_from; // handlers are kept when coming from this tool (0: none)
};

// Keep_from links 35 with 148, 36 with 80, 37 with 150, 38 with 149 and 87 with 155 in both
// directions, so going from one to the other and back keeps the preview handlers. Tool 30 has
// panel 0 because tool_select closes the panel for it.
constexpr ToolRow tool_table[] = {
    {14, 10, Handlers::cleared, 0},   {30, 0, Handlers::defaults, 0},   {31, 5, Handlers::defaults, 0},
    {32, 6, Handlers::cleared, 155},  {33, 7, Handlers::kept, 0},       {34, 8, Handlers::cleared, 0},
    {35, 42, Handlers::cleared, 148}, {36, 35, Handlers::cleared, 80},  {37, 37, Handlers::cleared, 150},
    {38, 38, Handlers::cleared, 149}, {52, 57, Handlers::cleared, 0},   {80, 20, Handlers::cleared, 36},
    {81, 32, Handlers::cleared, 36},  {84, 61, Handlers::kept, 0},      {87, 36, Handlers::cleared, 155},
    {104, 58, Handlers::kept, 0},     {148, 43, Handlers::cleared, 35}, {149, 39, Handlers::cleared, 38},
    {150, 50, Handlers::cleared, 37}, {155, 55, Handlers::cleared, 87},
};

// The menu items that carry a check mark for the selected tool.
constexpr int checked_tools[] = {30, 36, 87, 31, 32, 33, 34, 37, 38, 35};

static const ToolRow *tool_row(int tool) {
    for (const ToolRow &row : tool_table) {
        if (row.tool == tool)
            return &row;
    }
    return nullptr;
}

static void check_tool_items(int tool) {
    // Every listed item is written, so the previous mark goes away. A tool that is not listed,
    // such as 80, leaves them all unchecked.
    for (int t : checked_tools)
        menu_check(t, t == tool);
}

static bool handlers_kept_from(const ToolRow &row, int from) {
    if (row.keep_from != 0 && from == row.keep_from)
        return true;
    // The animation render also keeps them from the lights while its second window is up.
    return row.tool == 155 && from == 32 && anim_dlg_second_window;
}

static void set_handlers(const ToolRow &row, int from) {
    switch (row.handlers) {
    case Handlers::defaults:
        preview_default_handlers();
        break;
    case Handlers::cleared:
        if (!handlers_kept_from(row, from))
            preview_clear_handlers();
        break;
    case Handlers::kept:
        break;
    }
}

// Every tool but 30 keeps the palette closed for its duration; suspending once keeps the open
// state from before the first tool, so a second tool does not make the palette forget it.
static void set_palette(int tool) {
    // The restore runs only after a suspend made here, so selecting tool 30 twice does not restore
    // twice.
    if (tool == tool_material) {
        if (tools.palette_suspended)
            matlist_restore();
        tools.palette_suspended = false;
    } else if (!tools.palette_suspended) {
        matlist_suspend();
        tools.palette_suspended = true;
    }
}

// The destructor clears the flag on every way out of tool_select, also when an exception passes
// through. A flag left set would make all later selections return 0.
struct SelectionGuard {
    SelectionGuard() { tools.selecting = true; }
    ~SelectionGuard() { tools.selecting = false; }
    SelectionGuard(const SelectionGuard &) = delete;
    SelectionGuard &operator=(const SelectionGuard &) = delete;
};

// Returns 0 only when another selection is under way, and callers use that to skip their follow-up
// work. A tool without a row in the table still becomes current, but palette, handlers and panel
// stay as they are.
int tool_select(int tool) {
    if (tools.selecting)
        return 0;
    // Needs an open panel too, so choosing the same tool again after its panel was closed opens it
    // anew. For tool 30 with a material panel up, this returns without closing that panel.
    if (tool == current_tool && current_panel_id != 0)
        return 1;
    SelectionGuard guard;
    check_tool_items(tool);
    if (const ToolRow *row = tool_row(tool)) {
        // Taken before current_tool may change below; the handlers depend on the tool being left.
        int from = current_tool;
        set_palette(tool);
        set_handlers(*row, from);
        if (tool == tool_animation)
            current_tool = tool; // the animation mode reads it while it opens
        if (tool == tool_material)
            panel_close();
        else
            panel_open(row->panel);
    }
    // Comes after the open, since the snapshot is chosen by the panel that is current by then.
    if (tool != tool_material)
        panel_undo_snapshot();
    current_tool = tool;
    return 1;
}

int tool_current() { return current_tool; }
void tool_current_set(int tool) { current_tool = tool; }

// The tool is set to -1 before the panel closes. panel_close therefore does not see the animation
// tool and also ends a running animation mode when panel 55 is the one closing. A second call in a
// row would remember -1.
void tool_suspend() {
    tools.remembered_tool = current_tool;
    current_tool = -1;
    panel_close();
}

void tool_resume() {
    // The material tool goes through tool_material_mode, which also binds the material again and
    // falls back to tool 31 when none is current.
    if (tools.remembered_tool == tool_material) {
        tool_material_mode();
        return;
    }
    // No row of the tool table has number 0, so the remembered tool is not taken for the one
    // already selected.
    current_tool = 0;
    tool_select(tools.remembered_tool);
}

// Selects the tool and then binds shader editing to the current material, which opens its panel.
// tool_enter_material_mode does only the first half.
void tool_material_mode() {
    if (!material_has_current()) {
        tool_select(tool_no_material);
        return;
    }
    // When the selection is refused, the material is left alone as well.
    if (tool_select(tool_material))
        tool_select_material(material_current_index());
}

void tool_default() {
    if (material_table.count == 0) {
        tool_select(tool_no_material);
        return;
    }
    tool_select(tool_material);
    // Tool 30 can be selected while no material is current; this call then moves on to tool 31.
    tool_material_mode();
}

void tool_enter_material_mode() { tool_select(material_has_current() ? tool_material : tool_no_material); }

void tool_default_after_load() {
    // The current material is dropped before anything else, so the tool chosen below does not
    // start from an index that was set before the load.
    material_select(-1);
    if (material_table.count == 0) {
        tool_select(tool_no_material);
        return;
    }
    tool_select(tool_material);
    matlist_make_current(0, 1);
}

void tool_select_material(int index) {
    proptree_view_close();
    // Read before the new index is stored. Going from material 2 to 5 makes the refresh argument 1
    // and so takes a new undo snapshot; selecting 5 again passes 0 and keeps the earlier one.
    int previous = tools.bound_material;
    shader_select_material(index);
    tools.bound_material = index;
    tool_reopen_for_material(index != previous);
    smoothing_field_refresh();
}

// The kind letter of the node shader editing is bound to: the current material's tree root.
static int current_node_kind() {
    PropNode *root = material_tree(material_current_index());
    // Without a tree root the kind falls back to 'e', so proptree_panel_for_kind still gets a
    // letter.
    return root ? root->kind : 'e';
}

static void open_material_panel() {
    // The first case that holds wins: a billboard gets its dialog even with the placement open,
    // and an open placement comes before the shader's own panel. Expert mode skips panel 60 and
    // goes to the property tree's panel.
    if (material_cur_flags() & material_flag_billboard) {
        marker_stop();
        preview_redraw();
        tes_bb_mgr_open_dialog();
    } else if (material_cur_placement_open()) {
        texmap_dialog_show();
    } else if (shaderlib_applying) {
        panel_close();
    } else if (material_cur_shader_ui() && !expert_mode) {
        panel_open(60);
    } else {
        panel_open(proptree_panel_for_kind(current_node_kind()));
    }
}

void tool_reopen_for_material(int refresh) {
    shader_select_node();
    // Panel 7 stays open when the material changes: only the backup is renewed and no tool is
    // selected.
    if (current_panel_id == 7)
        proptree_backup();
    else if (tool_select(tool_material))
        open_material_panel();
    // Taken after the panel was chosen, so the snapshot is the one that this panel's undo goes
    // back to.
    if (refresh)
        panel_undo_snapshot();
}

// ---- The panel table ------------------------------------------------------------------------------

static void material_undo();
// Declared here because the panel table needs the addresses, while the bodies use functions that
// come after the table.
static void material_undo_path();
static void material_snapshot() { proptree_backup(); }
static void nothing() {}

static void open_matpanel() { matpanel_open(0); }
static void open_matpanel_form1() { matpanel_open(1); }
static void open_render_dialog() { render_dialog_open(1); }
static void open_heliodon() { ui_render_heliodon_open(1); }
static void open_view_object_render() { ui_render_view_object_open(1); }
static void open_pano_dlg() { pano_dlg_open(1); }
static void open_anim_dlg() { anim_dlg_open(1); }
static void open_batch_window() {
    if (!batch_window_is_open())
        batch_window_open();
}
// Without faces nothing opens. panel_open has already closed the previous panel by then, unless it
// is one of those that may stay open.
static void open_when_faces(void (*open)()) {
    if (scene_has_faces())
        open();
}
static void open_camera_palette() { open_when_faces(camera_palette_open); }
static void open_pano_panel() { open_when_faces(pano_panel_open); }
static void open_view_objects() { open_when_faces(ui_view_object_open_temporary); }
static void open_parallel_views() { open_when_faces(parallel_view_enter); }
static void open_parallel_render() { open_when_faces(parallel_view_render_dialog_open); }
static void light_snapshot() { light_begin_undoable_edit(-1); }
static void camera_snapshot() { camera_begin_edit(-1); }
static void prefs_snapshot() { prefs_window_snapshot(0); }

// A changed backdrop is undone first; only when it is unchanged does undo go to the billboards.
static void background_undo() {
    if (backdrop_changed())
        backdrop_restore();
    else
        tes_bb_mgr_undo_restore();
}

static void parallel_view_undo() {
    UIView *editor = parallel_view_set_editor();
    // The exception leaves through panel_undo, so whoever calls that has to catch it.
    if (!editor)
        throw std::runtime_error("undo SCREEN_VIEW_PARALLEL : Null view");
    editor->undo();
}

static void parallel_render_undo() {
    UIRender *dialog = parallel_view_set_render_dialog();
    if (!dialog)
        throw std::runtime_error("undo SCREEN_VIEW_PARALLEL_DLOG : Null view");
    dialog->revert();
}

// Only open may be null. close, undo and snapshot are called without a test, so a panel with
// nothing to undo needs the function nothing in its row.
struct PanelRow {
    int id;
    void (*close)();
    void (*open)(); // null: no opener
    void (*undo)();
    void (*snapshot)();
};

// The ids must be unique, since the first match is used. Several rows share a close function: 32,
// 39 and 43 all close through ui_render_close. Row 70 has no opener, so panel_open(70) returns
// before it closes anything.
constexpr PanelRow panel_table[] = {
    {1, matpanel_close, open_matpanel, material_undo, material_snapshot},
    {31, matpanel_close, open_matpanel_form1, material_undo, material_snapshot},
    {4, texmap_dialog_close, texmap_dialog_show, texmap_restore, texmap_save},
    {5, backdrop_dialog_close, backdrop_dialog_show, background_undo, backdrop_snapshot},
    {6, lights_window_close, lights_window_open, lights_undo, light_snapshot},
    {7, facepick_close, facepick_open, facepick_undo, material_snapshot},
    {8, fog_panel_close, fog_panel_open, fog_compare_toggle, fog_save_copy},
    {10, prefs_window_close, prefs_window_open, prefs_window_undo, prefs_snapshot},
    {20, render_dialog_close, open_render_dialog, render_dialog_refresh, material_snapshot},
    {32, ui_render_close, open_heliodon, ui_render_heliodon_revert, material_snapshot},
    {35, camera_palette_close, open_camera_palette, camera_undo, camera_snapshot},
    {36, anim_mode_leave, anim_mode_enter, anim_undo, anim_backup_current},
    {37, pano_panel_close, open_pano_panel, pano_panel_undo, pano_snapshot},
    {38, ui_view_object_close, open_view_objects, ui_view_object_undo, material_snapshot},
    {39, ui_render_close, open_view_object_render, ui_render_view_object_revert, material_snapshot},
    {42, parallel_view_dlog_close, open_parallel_views, parallel_view_undo, material_snapshot},
    {43, ui_render_close, open_parallel_render, parallel_render_undo, material_snapshot},
    {50, pano_dlg_close, open_pano_dlg, pano_dlg_refresh, material_snapshot},
    {55, anim_dlg_close, open_anim_dlg, anim_dlg_refresh, material_snapshot},
    {57, shader_list_panel_close, shader_list_panel_open, nothing, nothing},
    {58, family_dialog_close, family_dialog_open, material_undo_path, material_snapshot},
    {60, shader_panel_close, shader_panel_enter, material_undo_path, material_snapshot},
    {61, batch_window_close, open_batch_window, material_undo_path, material_snapshot},
    {70, tes_bb_mgr_close_dialog, nullptr, tes_bb_mgr_undo_restore, material_snapshot},
};

constexpr int quickview_panels[] = {35, 36, 37, 38};
static bool is_quickview_panel(int id) {
    for (int p : quickview_panels)
        if (p == id)
            return true;
    return false;
}

static const PanelRow *panel_row(int id) {
    for (const PanelRow &row : panel_table) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

void panel_close() {
    // The id is kept because current_panel_id is cleared before the test for panel 55. The row's
    // close still runs with the old id in place.
    int closing = current_panel_id;
    if (const PanelRow *row = panel_row(closing))
        row->close();
    current_panel_id = 0;
    // The animation render dialog opened over the animation mode: unless the animation tool
    // comes back, the mode ends with the dialog.
    if (closing == 55 && anim_mode_on() && current_tool != tool_animation)
        anim_mode_leave();
}

// The animation and panorama render dialogs see the panel they are opened over (their editor's,
// which they close back to; the animation mode stays on beneath its dialog) and close any other
// one themselves.
constexpr int panels_closing_current[] = {55, 50};
static bool opener_closes_current(int id) {
    for (int p : panels_closing_current)
        if (p == id)
            return true;
    return false;
}

// A different panel open now is closed first, so every panel's close runs before the next opens.
void panel_open(int id) {
    // An unknown id or a missing opener leaves the open panel untouched.
    const PanelRow *row = panel_row(id);
    if (!row || !row->open)
        return;
    // A switch between two quick-view panels keeps the quick view's caches and mip-maps.
    bool keep = is_quickview_panel(current_panel_id) && is_quickview_panel(id) && current_panel_id != id;
    // Declared at function level so that it covers both the close of the old panel and the open of
    // the new one. If keep is false, the flag keeps the value it had.
    ScopedValue keep_caches(&quickview_keep_caches, keep ? 1 : quickview_keep_caches);
    // The object-view and parallel-view render dialogs open over their editors, to which they return.
    bool over_editor = (current_panel_id == 38 && id == 39) || (current_panel_id == 42 && id == 43);
    // Opening the panel that is already current does not close it first; its opener is simply
    // called again.
    if (current_panel_id != 0 && current_panel_id != id && !opener_closes_current(id) && !over_editor)
        panel_close();
    row->open();
}

void panel_undo() {
    // With no panel open, undo applies to the material, matching panel_undo_snapshot, which falls
    // back to the material snapshot.
    if (current_panel_id == 0) {
        material_undo_path();
        return;
    }
    if (const PanelRow *row = panel_row(current_panel_id))
        row->undo();
}

void panel_undo_snapshot() {
    // Tools other than 30 and 31 memorize the billboards as well, in addition to the panel's own
    // snapshot. Within tool_select this usually still sees the tool being left, as current_tool is
    // set afterwards.
    if (current_tool != tool_material && current_tool != tool_no_material)
        tes_bb_mgr_memorize_for_undo(billboard_undo_kind);
    const PanelRow *row = panel_row(current_panel_id);
    if (row)
        row->snapshot();
    else
        material_snapshot();
}

// ---- Material undo --------------------------------------------------------------------------------

static void material_undo() {
    // Noted before the restore, which can change the value. A cosine lies between -1 and 1, so 99
    // differs from any real one, and a material that is current only after the undo counts as
    // changed.
    double before = material_has_current() ? material_cur_smooth_cos() : no_smoothing;
    proptree_backup_restore();
    // Panel 4 is refreshed in place. Otherwise material mode is entered again, which can choose
    // another panel to suit the restored material.
    if (current_panel_id == 4)
        texmap_dialog_refresh();
    else
        tool_material_mode();
    if (material_has_current() && material_cur_smooth_cos() != before) {
        preview_rehit_current();
        material_update_seethrough();
    }
    // Asked for again after the restore, so the widgets follow the material that is current now.
    if (ShaderDesc *ui = material_cur_shader_ui())
        shader_ui_refresh_widgets(ui);
}

// A billboard edit of kind 2 is undone by the billboard manager, in material mode.
static void material_undo_path() {
    // Checked before the material's own undo and ends the call, so one undo step never does both.
    if (tes_bb_mgr_undo_kind_is_2()) {
        tool_select(tool_material);
        tes_bb_mgr_undo_restore();
        return;
    }
    material_undo();
}

// Takes a new undo snapshot for the current panel; it does not reopen the panel or change the
// tool.
void panel_refresh() { panel_undo_snapshot(); }

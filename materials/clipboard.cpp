// The material clipboard (see clipboard.h). State: the kind held, the copied tree and the copied
// material's shader file and shader display names, in one struct.
#include "materials/clipboard.h"

#include <cstring>

#include "app/text_edit.h"
#include "app/tools_panels.h"
#include "core/strings.h"
#include "materials/block_map.h"
#include "materials/custom_picker.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "materials/shader_panel.h"

namespace {

constexpr int tool_material = 30;
constexpr int panel_billboard_dialog = 70;
constexpr int plain_grey = 127;

struct Clipboard {
    ClipKind kind = clip_nothing;
    PropNode *tree = nullptr; // owned; its kept maps hold their own texture references
    char shader_file[material_name_bytes] = "";
    char shader_name[material_name_bytes] = "";
};
Clipboard clip;

// The material tool with another panel than the billboard dialog.
bool material_mode() { return current_tool == tool_material && current_panel_id != panel_billboard_dialog; }

bool editing_a_material() { return edit_tree && material_has_current(); }

void drop_copy() {
    if (clip.tree)
        proptree_safe_free(clip.tree);
    clip.tree = nullptr;
    clip.shader_file[0] = clip.shader_name[0] = '\0';
}

// The current material's tree without the maps that are not the shader's own, and its names.
void copy_shader() {
    if (!editing_a_material())
        return;
    drop_copy();
    clip.tree = proptree_clone(material_tree(material_current_index()), 0, 0);
    str_copy_bounded(clip.shader_file, material_cur_shader_file(), sizeof clip.shader_file);
    str_copy_bounded(clip.shader_name, material_cur_shader_name(), sizeof clip.shader_name);
}

// The current material becomes plain mid-grey without shader, description or custom picker.
void clear_current_shader() {
    proptree_backup();
    auto *leaf = reinterpret_cast<PropLeaf *>(proptree_new_node('e'));
    for (int k = 0; k < 3; ++k)
        leaf->surface.diffuse[k] = plain_grey;
    leaf->surface.channels = surface_channel_diffuse;
    proptree_replace_current(leaf, 1);
    material_cur_set_shader_file("");
    material_cur_set_shader_name("");
    if (ShaderDesc *desc = material_cur_shader_ui()) {
        shader_panel_close_if(desc);
        shader_desc_free(desc);
        material_cur_set_shader_ui(nullptr);
    }
    if (CustomPicker *picker = material_cur_picker()) {
        cpk_free(picker);
        material_cur_set_picker(nullptr);
    }
    tool_material_mode();
}

void paste_shader() {
    if (!editing_a_material() || !clip.tree)
        return;
    proptree_backup();
    proptree_replace_current(proptree_clone(clip.tree, 0, 1), 1);
    material_cur_set_shader_file(clip.shader_file);
    material_cur_set_shader_name(clip.shader_name);
    traite_block_map(0);
    tool_material_mode();
}

} // namespace

void edit_copy() {
    if (ctl_text_copy()) {
        clip.kind = clip_text;
    } else if (material_mode()) {
        clip.kind = clip_shader;
        copy_shader();
    } else {
        clip.kind = clip_nothing;
    }
}

void edit_cut() {
    if (ctl_text_cut()) {
        clip.kind = clip_text;
        return;
    }
    if (!material_mode()) {
        clip.kind = clip_nothing;
        return;
    }
    copy_shader();
    if (editing_a_material())
        clear_current_shader();
    clip.kind = clip_shader;
}

void edit_paste() {
    if (clip.kind == clip_text)
        ctl_text_paste();
    else if (clip.kind == clip_shader && current_panel_id != panel_billboard_dialog)
        paste_shader();
}

void shader_clipboard_reset() {
    drop_copy();
    clip.kind = clip_nothing;
}

ClipKind clip_kind() { return clip.kind; }
const PropNode *clip_tree() { return clip.tree; }
const char *clip_shader_file() { return clip.shader_file; }
const char *clip_shader_name() { return clip.shader_name; }

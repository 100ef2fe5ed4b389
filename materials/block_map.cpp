// Block maps (see block_map.h). No state.
#include "materials/block_map.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "library/shaderlib.h"
#include "materials/custom_picker.h"
#include "materials/material_panels.h"
#include "materials/material_table.h"
#include "materials/matfile.h"
#include "materials/proptree.h"
#include "materials/shader_file.h"
#include "materials/texture_search.h"
#include "platform/files.h"

constexpr int error_shader_misfit = 158;

namespace {

bool no_shader_name(const char *file) {
    return strncasecmp(file, "noshad", 6) == 0 || std::strcmp(file, ":") == 0;
}

// The file in the current folder, its name without regard to case.
bool exists_here(const char *name) { return name[0] && plat_resolve_nocase(name).has_value(); }

// The shader's custom picker file: its base name with ".CPK", beside it in the current folder.
bool has_picker_file(const char *shader_file) {
    std::string name = shader_file;
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return exists_here((name + ".CPK").c_str());
}

TextureRef *reference_of(const PropMapping *map) {
    for (int i = 0; i < texture_refs.count; ++i)
        if (texture_refs.refs[i].node == map)
            return &texture_refs.refs[i];
    return nullptr;
}

PropNode *first_child(PropNode *node) {
    switch (node->kind) {
    case 'm':
        return static_cast<PropMapping *>(node)->child;
    case 'c':
        return static_cast<PropSolid *>(node)->child;
    case 't':
        return static_cast<PropTurbulence *>(node)->child;
    default:
        return nullptr;
    }
}

// The node after the first n image maps of the first-child chain; false when a leaf, a null
// child or another kind letter comes first.
bool skip_maps(PropNode *root, int n, PropNode **out) {
    PropNode *node = root;
    for (int skipped = 0; skipped < n;) {
        if (!node || (node->kind != 'm' && node->kind != 'c' && node->kind != 't'))
            return false;
        if (node->kind == 'm')
            ++skipped;
        node = first_child(node);
    }
    *out = node;
    return true;
}

// The image maps from node in pre-order (subtree A of a solid before B), by number.
template <typename F> void each_map(PropNode *node, int &k, F &&visit) {
    for (int depth = 0; node && depth <= PROPTREE_MAX_DEPTH * 4; ++depth) {
        switch (node->kind) {
        case 'm':
            visit(static_cast<PropMapping *>(node), k++);
            node = static_cast<PropMapping *>(node)->child;
            break;
        case 't':
            node = static_cast<PropTurbulence *>(node)->child;
            break;
        case 'c':
            each_map(static_cast<PropSolid *>(node)->child, k, visit);
            node = static_cast<PropSolid *>(node)->child2;
            break;
        default:
            return;
        }
    }
}

// The hand-over of the block-map names to the tree's own maps. Everything is checked before
// anything changes: a shader that does not fit the tree (a document or library file) must not
// end the program. False when it does not fit.
bool hand_over_names(PropNode *tree, const char *shader_file, const char *family) {
    const BlockMapNames &names = matfile_block_maps;
    int maps = 0;
    proptree_count_maps(tree, &maps);
    int n = maps - names.count;
    PropNode *start = nullptr;
    if (n < 0 || !skip_maps(tree, n, &start))
        return false;
    bool fits = true;
    int k = 0;
    each_map(start, k, [&](PropMapping *map, int number) {
        if (number >= names.count || !reference_of(map))
            fits = false;
    });
    if (!fits)
        return false;
    bool own_names = !has_picker_file(shader_file);
    std::string path = dirs_folders.user.path;
    if (family && family[0]) {
        if (path.empty() || path.back() != '/')
            path += '/';
        path += family;
    }
    k = 0;
    each_map(start, k, [&](PropMapping *map, int number) {
        TextureRef *ref = reference_of(map);
        if (own_names)
            std::snprintf(ref->name, sizeof ref->name, "%s", names.names[number]);
        std::snprintf(ref->path, sizeof ref->path, "%s", path.c_str());
        ref->volume = dirs_folders.user.volume;
        map->map_flags |= map_flag_own;
    });
    return true;
}

void show_misfit(const Material &m) {
    msg_format_error(error_shader_misfit, m.shader_file, m.name);
    error_show(0);
}

void description_drop(Material &m) {
    if (!m.shader_desc)
        return;
    shader_panel_close_if(m.shader_desc);
    shader_desc_free(m.shader_desc);
    m.shader_desc = nullptr;
}

void picker_replace(Material &m) {
    CustomPicker *picker = cpk_load_for_shader(m.shader_file);
    cpk_free(m.picker);
    m.picker = picker;
}

} // namespace

void traite_block_map(int transfer) {
    int current = material_current_index();
    if (current < 0)
        return;
    Material &m = material_table.records[current];
    // 1, 2. No shader.
    if (no_shader_name(m.shader_file))
        m.shader_file[0] = '\0';
    if (!m.shader_file[0]) {
        description_drop(m);
        return;
    }
    // 3. The library, with disk search; 4. the family name before the first "_".
    char family[32] = "";
    bool found = shaderlib_find_item(m.shader_file, family, 1) && dirs_chdir_user_sub(family) == 1 &&
                 exists_here(m.shader_file);
    if (!found) {
        const char *underscore = std::strchr(m.shader_file, '_');
        if (!underscore) {
            description_drop(m);
            return;
        }
        std::string base(m.shader_file, (std::size_t)(underscore - m.shader_file));
        base += ".SDR";
        if (!exists_here(base.c_str())) {
            description_drop(m);
            return;
        }
        std::snprintf(m.shader_file, sizeof m.shader_file, "%s", base.c_str());
    }
    // 5. The family's folder, when the library knows the file.
    PropNode *tree = m.tree;
    family[0] = '\0';
    if (shaderlib_find_item(m.shader_file, family, 0))
        dirs_chdir_user_sub(family);
    // 6. The interface part, with the block-map names of the file's tree.
    ShaderDesc *desc = shader_file_read(m.shader_file, nullptr, -1);
    bool reached_bind = false;
    if (desc) {
        // 7. The hand-over.
        bool fits = true;
        if (matfile_block_maps.count > 0 && transfer == 1) {
            int maps = 0;
            proptree_count_maps(tree, &maps);
            if (maps < matfile_block_maps.count) {
                fits = false; // more names than maps: no description, no message
            } else if (!hand_over_names(tree, m.shader_file, family)) {
                fits = false;
                show_misfit(m);
            }
        }
        matfile_block_maps_free();
        if (!fits) {
            shader_desc_free(desc);
        } else {
            // 8. The bind.
            reached_bind = true;
            description_drop(m);
            m.shader_desc = desc;
            if (!shader_desc_bind(desc, tree)) {
                if (transfer == 1)
                    show_misfit(m);
                description_drop(m);
            }
        }
    }
    matfile_block_maps_free();
    // 9. The picker.
    picker_replace(m);
    if (reached_bind)
        return;
    // 10. No shader.
    description_drop(m);
}

// Per-read tables and the tree writer's numbers (see matfile.h). State: the scene-wide surface
// summary and the block-map names below.
#include "materials/matfile.h"

#include <cmath>

#include "core/errors.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/strings.h"
#include "library/shaderlib.h"
#include "materials/block_map.h"
#include "materials/material_table.h"
#include "materials/texture_search.h"
#include "scene/scene_document.h"

SurfaceSummary surface_summary_scene = {0, 0, 0};
BlockMapNames matfile_block_maps = {{}, 0};

// ---- Surface summaries ------------------------------------------------------------------------

void surface_summary_init(SurfaceSummary *summary) {
    if (summary)
        *summary = SurfaceSummary{0, 0, 0};
}

void surface_summary_reset() { surface_summary_init(&surface_summary_scene); }

void material_apply_summary(const SurfaceSummary *summary, int i) {
    if (!summary || !material_index_valid(i))
        return;
    material_clear_flags(i, material_flag_transparent | material_flag_refractive | material_flag_reflective);
    MaterialFlags bits = 0;
    if (summary->transmits)
        bits |= material_flag_transparent;
    if (summary->reflects)
        bits |= material_flag_reflective;
    if (summary->refracts)
        bits |= material_flag_refractive;
    if (bits)
        material_set_flags(i, bits);
}

void material_apply_scene_summary(int i) { material_apply_summary(&surface_summary_scene, i); }

// ---- Block-map names --------------------------------------------------------------------------

void matfile_block_map_add(const char *name) {
    char *copy = str_dup(name);
    if (!copy)
        return;
    BlockMapNames &b = matfile_block_maps;
    if (b.count < matfile_block_map_max) {
        b.names[b.count++] = copy;
        return;
    }
    mem_free(b.names[matfile_block_map_max - 1]);
    b.names[matfile_block_map_max - 1] = copy;
}

void matfile_block_maps_free() {
    BlockMapNames &b = matfile_block_maps;
    for (int i = 0; i < b.count; ++i)
        b.names[i] = (char *)mem_free(b.names[i]);
    b.count = 0;
}

// ---- Numbers of the tree writer ---------------------------------------------------------------

void matfile_print_real(FILE *file, double x) {
    std::fprintf(file, std::isfinite(x) && x == std::floor(x) ? "%5.1f  " : "%7.6f  ", x);
}

void matfile_print_vec3(FILE *file, const double v[3]) {
    std::fprintf(file, "%7.6f  %7.6f  %7.6f      ", v[0], v[1], v[2]);
}

void matfile_print_ints(FILE *file, const std::int32_t rgb[3]) {
    std::fprintf(file, "%d  %d  %d      ", (int)rgb[0], (int)rgb[1], (int)rgb[2]);
}

// ---- After a document read --------------------------------------------------------------------

constexpr int error_library_unreadable = 159;

void matfile_apply_all() {
    if (!shaderlib_scan_folders()) {
        msg_format_error(error_library_unreadable);
        error_show(0);
    } else {
        int previous = material_current_index();
        int first = scene_root ? scene_root->read_material_start : 0;
        if (first < 0)
            first = 0;
        for (int i = first; i < materials_count(); ++i) {
            material_select(i);
            traite_block_map(1);
        }
        material_select(previous);
        matfile_resolve_shader_names();
    }
    texture_refs_resolve();
}

int matfile_resolve_shader_names() {
    if (!shaderlib_has_families())
        return 0;
    int count = materials_count();
    for (int i = 0; i < count; ++i) {
        const char *file = material_shader_file(i);
        if (!file || !file[0])
            continue;
        char family[32];
        const ShaderlibEntry *entry = shaderlib_find_item_by_file(file, family);
        if (const char *name = shaderlib_entry_name(entry))
            material_set_shader_name(i, name);
    }
    return count;
}

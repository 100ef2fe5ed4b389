// Per-read tables and the tree writer's numbers (see matfile.h). State: the scene-wide surface
// summary and the block-map names below.
#include "materials/matfile.h"

#include <cmath>

#include "core/memory.h"
#include "core/strings.h"
#include "materials/material_table.h"

// Turns what a tree read found out about light into flags on a material, keeps a bounded list of
// copied picture names, and prints numbers for the tree writer. The scene-wide summary persists
// between calls, so it has to be reset before the next tree is read, or flags applied later would
// still show what an earlier tree set. The name list owns its strings until
// matfile_block_maps_free.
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
    // Setting flags can add bits but not drop them, so without this step a material would stay
    // reflective after its tree stopped reflecting.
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
    // Copied before the list is touched, so a failed copy leaves the held names as they were.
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
    // 2 prints as "  2.0  " and 0.25 as "0.250000  ". Infinity equals its own floor, so the finite
    // test is what sends it to the second format.
    std::fprintf(file, std::isfinite(x) && x == std::floor(x) ? "%5.1f  " : "%7.6f  ", x);
}

void matfile_print_vec3(FILE *file, const double v[3]) {
    std::fprintf(file, "%7.6f  %7.6f  %7.6f      ", v[0], v[1], v[2]);
}

void matfile_print_ints(FILE *file, const std::int32_t rgb[3]) {
    std::fprintf(file, "%d  %d  %d      ", (int)rgb[0], (int)rgb[1], (int)rgb[2]);
}

void matfile_apply_all(int) {}
void matfile_resolve_shader_names() {}

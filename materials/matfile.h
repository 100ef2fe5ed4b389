// Per-read tables of the shading-tree readers, and the number printers of the tree writer. The
// surface summaries record whether a tree read transmits, reflects or refracts light, and set the
// transparency flags of its material from that; the block-map names are the picture names that
// a shader file's tree names, collected when only its interface part is read, and handed to the
// material's own image maps when the shader is applied. State: the scene-wide summary and the
// block-map name list, in matfile.cpp. Called by the tree reader and writer, the shader-file
// reader, the document conversions and the shader application. User-interface thread only.
#pragma once

#include <cstdint>
#include <cstdio>

// Three bytes set by surface_normalise; zeroed by surface_summary_init.
struct SurfaceSummary {
    unsigned char transmits;
    unsigned char reflects;
    unsigned char refracts;
};

extern SurfaceSummary surface_summary_scene; // zeroed at start and at every tree read

void surface_summary_init(SurfaceSummary *summary);
void surface_summary_reset(); // the scene-wide summary

// Flags 0x01, 0x02 and 0x08 of material i are cleared, then set again from the summary: 0x01 when
// it transmits, 0x08 when it reflects, 0x02 when it refracts. Nothing for an index not valid.
void material_apply_summary(const SurfaceSummary *summary, int i);
void material_apply_scene_summary(int i);

// The block-map names: at most 20 owned picture names, in file order; a name met when 20 are
// held replaces the twentieth.
constexpr int matfile_block_map_max = 20;
struct BlockMapNames {
    char *names[matfile_block_map_max];
    int count;
};
extern BlockMapNames matfile_block_maps;

void matfile_block_map_add(const char *name); // copied; a refused copy is reported and dropped
void matfile_block_maps_free();               // every name freed, count 0

// The tree writer's numbers: a real as "%5.1f  " when it is whole, else "%7.6f  "; a vector as
// three "%7.6f  " and four blanks; a colour as three "%d  " and four blanks.
void matfile_print_real(FILE *file, double x);
void matfile_print_vec3(FILE *file, const double v[3]);
void matfile_print_ints(FILE *file, const std::int32_t rgb[3]);

// Re-applies the shader file of every material from first to the last. Least real: the shader
// application comes with the shader-file issue, so nothing is applied.
void matfile_apply_all(int first);
// Each material's shader display name from the library. Least real: no library is loaded.
void matfile_resolve_shader_names();

// The shadow buffer (see shadow_buffer.h). No module state.
#include "render/shadow_buffer.h"

#include <cmath>
#include <cstring>

#include "core/memory.h"
#include "core/pages.h"
#include "materials/material_table.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {
// Indexed by size mode. From entry 1 on, each step divides the side by about the square root of
// two: mode 1 gives 1024, mode 3 gives 512 and mode 13 gives 16. Entry 0 is not reached, because
// shadow_buffer_side sends 0 to the default.
constexpr int shadow_side_ladder[14] = {128, 1024, 724, 512, 362, 256, 181, 128, 90, 64, 45, 32, 23, 16};
constexpr int shadow_default_side = 128;
constexpr double shadow_default_bias = 0.3;
// This and the face size must match the page layout of the scene's face array, since
// FaceMaterialMemo addresses records with them directly: face 1500 is record 11 of page 1, at byte
// 484.
constexpr int shadow_faces_per_page = 1489;
constexpr int shadow_face_size = 44;
constexpr std::int32_t shadow_white = 0xFFFFFF;

// The FaceIndex of a face reference, -1 for none or for an offset that is no face's: the cells'
// faces are compared with it as the references they stand for.
int shadow_face_index_of_ref(PagedRef ref) {
    if (ref == paged_ref_none_value) return -1;
    int offset = paged_ref_offset(ref);
    if (offset % shadow_face_size != 0 || offset / shadow_face_size >= shadow_faces_per_page) return -1;
    // Page 2 at offset 88 gives 2 * 1489 + 2 = 2980, the numbering that FaceMaterialMemo::of takes
    // apart again.
    return paged_ref_page(ref) * shadow_faces_per_page + offset / shadow_face_size;
}

int shadow_face_material_of_ref(PagedRef ref) {
    if (!scene_root || ref == paged_ref_none_value) return -1;
    PagedCursor c = paged_array_resolve(&scene_root->faces, ref);
    return c.empty() ? -1 : reinterpret_cast<const SceneFace *>(c.address)->material;
}

// The scene's faces as one lookup sees them, and the last face looked up with its material:
// neighbouring cells often name the same face, so it is resolved once.
struct FaceMaterialMemo {
    int count = 0; // faces in the scene, 0 without one
    int page_count = 0;
    SwapPage *const *pages = nullptr;
    int face = -1;
    int material = -1;
    // The counts and the page table pointer are copied once, so a memo must not outlive a change
    // to the face array. Here each one lives for a single lookup or noting pass.
    FaceMaterialMemo() {
        if (!scene_root) return;
        count = scene_root->faces.count;
        page_count = scene_root->faces.page_count;
        pages = scene_root->faces.pages;
    }
    int of(int f) {
        if (f != face) {
            // The key is stored before the tests, so a face that fails them is remembered with -1
            // too.
            face = f;
            int page = f / shadow_faces_per_page;
            material = -1;
            if (f >= 0 && f < count && page < page_count && pages[page]) {
                const unsigned char *record =
                    pages[page]->buffer.memory + (f % shadow_faces_per_page) * shadow_face_size;
                material = reinterpret_cast<const SceneFace *>(record)->material;
            }
        }
        return material;
    }
};

// Step 1 for one cell inside the grid. Only a cell near the point's depth needs its face's
// material: a farther one is lit and a much nearer one shadows under both rules.
double shadow_cell_value(const ShadowBuffer *buffer, int index, float a, int face_shaded, int shaded_material,
                         FaceMaterialMemo *memo) {
    int f = buffer->faces[index];
    // No face, or one the scene no longer has.
    if (f < 0 || f >= memo->count) return 0;
    double b = buffer->bias;
    // Depths are reciprocal, so a positive d means the point is nearer to the light than the
    // cell's face. With a = 0.5 and bias 0.3, n is 0.03 and the wide limit 0.15: a stored 0.4
    // gives d = 0.1, lit, and a stored 0.7 gives -0.2, shadowed unless it is the shaded face
    // itself.
    double d = (double)a - buffer->depths[index];
    double n = a * b * 0.2;
    if (d > n) return 0;
    // When the bias is 0 both limits are 0 and this line takes what is left, so the division by n
    // below is not reached with n at 0.
    if (!(d > -a * b)) return f == face_shaded ? 0 : 1;
    int m = buffer->materials ? buffer->materials[index] : memo->of(f);
    if (m < 0 || m == shaded_material) return 0;
    // A linear ramp across the narrow band: 0 at d = n, 0.5 at equal depth, 1 at d = -n. In the
    // example above a stored 0.51 gives d = -0.01 and about 0.67.
    if (d > -n) return (1 - d / n) * 0.5;
    return 1;
}
} // namespace

void shadow_buffer_init(ShadowBuffer *buffer) {
    std::memset(buffer, 0, sizeof *buffer);
    buffer->bias = shadow_default_bias;
}

int shadow_buffer_side(int size_mode) {
    return size_mode >= 1 && size_mode <= 13 ? shadow_side_ladder[size_mode] : shadow_default_side;
}

void shadow_buffer_side_for_mode(const ShadowBuffer *buffer, int *width, int *height) {
    *width = *height = shadow_buffer_side(buffer->size_mode);
}

// Earlier arrays are overwritten, not freed, and materials is left as it stands, so the record
// must be initialised or freed before.
void shadow_buffer_alloc(ShadowBuffer *buffer, int width, int height) {
    std::size_t n = (std::size_t)width * (std::size_t)height;
    buffer->width = width;
    buffer->height = height;
    buffer->depths = static_cast<float *>(mem_alloc(n * sizeof(float)));
    buffer->faces = static_cast<std::int32_t *>(mem_alloc(n * sizeof(std::int32_t)));
    buffer->colours = static_cast<std::int32_t *>(mem_alloc(n * sizeof(std::int32_t)));
    for (std::size_t i = 0; i < n; ++i) {
        buffer->depths[i] = 0;
        buffer->faces[i] = 0;
        buffer->colours[i] = shadow_white;
    }
    buffer->owned = 1;
}

// Frees without looking at owned. A record that may share its arrays goes through
// shadow_buffer_free_owned instead.
void shadow_buffer_free(ShadowBuffer *buffer) {
    mem_free(buffer->depths);
    mem_free(buffer->faces);
    mem_free(buffer->colours);
    mem_free(buffer->materials);
    shadow_buffer_detach(buffer);
    buffer->width = buffer->height = 0;
}

void shadow_buffer_free_owned(ShadowBuffer *buffer) {
    if (buffer->owned) shadow_buffer_free(buffer);
}

void shadow_buffer_note_materials(ShadowBuffer *buffer) {
    if (!buffer->owned || !buffer->faces) return;
    std::size_t n = (std::size_t)buffer->width * (std::size_t)buffer->height;
    if (!buffer->materials)
        buffer->materials = static_cast<std::int32_t *>(mem_alloc(n * sizeof(std::int32_t)));
    FaceMaterialMemo memo;
    for (std::size_t i = 0; i < n; ++i) {
        int f = buffer->faces[i];
        buffer->materials[i] = f >= 0 && f < memo.count ? memo.of(f) : -1;
    }
}

void shadow_buffer_forget_materials(ShadowBuffer *buffer) {
    if (buffer->owned) buffer->materials = static_cast<std::int32_t *>(mem_free(buffer->materials));
}

// Width and height stay. The null depths make a later lookup answer 0, and the cleared owned flag
// makes shadow_buffer_free_owned do nothing.
void shadow_buffer_detach(ShadowBuffer *buffer) {
    buffer->depths = nullptr;
    buffer->faces = nullptr;
    buffer->colours = nullptr;
    buffer->materials = nullptr;
    buffer->owned = 0;
}

float *shadow_buffer_depths(ShadowBuffer *buffer) { return buffer->depths; }
std::int32_t *shadow_buffer_faces(ShadowBuffer *buffer) { return buffer->faces; }
std::int32_t *shadow_buffer_colours(ShadowBuffer *buffer) { return buffer->colours; }

void shadow_buffer_weights(double fx, double fy, double *w) {
    double gx = 1 - fx, gy = 1 - fy;
    // The sum of three boxes of 5 x 5, 3 x 3 and 1 x 1 cells, each slid by the fractions and so
    // spread over one more row and column: 25 + 9 + 1 = 35. At fx = fy = 0 the last row and column
    // are 0 and the peak is 3.
    const double table[36] = {
        gx * gy, gy,          gy,          gy,          gy,          fx * gy, //
        gx,      gx * gy + 1, gy + 1,      gy + 1,      fx * gy + 1, fx,      //
        gx,      gx + 1,      gx * gy + 2, fx * gy + 2, fx + 1,      fx,      //
        gx,      gx + 1,      gx * fy + 2, fx * fy + 2, fx + 1,      fx,      //
        gx,      gx * fy + 1, fy + 1,      fy + 1,      fx * fy + 1, fx,      //
        gx * fy, fy,          fy,          fy,          fy,          fx * fy,
    };
    std::memcpy(w, table, sizeof table);
}

double shadow_buffer_lookup(const ShadowBuffer *buffer, float point_depth, PagedRef face_shaded,
                            std::int32_t *colour, double column, double row, int mode) {
    // This early answer leaves colour unwritten, so the caller must have set it.
    if ((mode != 1 && mode != 2) || !buffer->depths) return 0;
    int x = (int)column, y = (int)row;
    int shaded_material = shadow_face_material_of_ref(face_shaded);
    bool want_colour = colour != nullptr;
    bool white = want_colour && shaded_material >= 0 &&
                 (material_flags(shaded_material) & material_flag_transparent) != 0;
    // First the value of every cell. A neighbourhood inside the grid that is wholly lit under one
    // colour needs no weights: it is lit (0) and passes that colour exactly.
    double values[36];
    FaceMaterialMemo memo;
    int shaded_index = shadow_face_index_of_ref(face_shaded);
    bool inside = x - 3 >= 0 && y - 3 >= 0 && x + 2 < buffer->width && y + 2 < buffer->height;
    bool lit = inside;
    // Read only when the whole neighbourhood is inside; near an edge the index could fall outside
    // the array.
    std::int32_t first_colour = inside ? buffer->colours[(x - 3) + (y - 3) * buffer->width] : 0;
    for (int j = 0; j < 6; ++j) {
        int cy = y - 3 + j;
        for (int i = 0; i < 6; ++i) {
            int cx = x - 3 + i;
            double &v = values[j * 6 + i];
            if (cx < 0 || cy < 0 || cx >= buffer->width || cy >= buffer->height) {
                v = 1; // outside the grid: shadowed and black
                continue;
            }
            int index = cx + cy * buffer->width;
            v = shadow_cell_value(buffer, index, point_depth, shaded_index, shaded_material, &memo);
            // The colours are compared even when no colour is wanted. A difference then costs just
            // the weighted pass, whose sum is 0 as well.
            lit = lit && v == 0 && buffer->colours[index] == first_colour;
        }
    }
    if (lit) {
        if (want_colour) *colour = white ? shadow_white : first_colour;
        return 0;
    }
    double weights[36];
    shadow_buffer_weights(column - x, row - y, weights);
    double sum = 0, rgb[3] = {0, 0, 0};
    for (int j = 0; j < 6; ++j) {
        int cy = y - 3 + j;
        for (int i = 0; i < 6; ++i) {
            int cx = x - 3 + i;
            double w = weights[j * 6 + i], v = values[j * 6 + i];
            sum += w * v;
            if (cx < 0 || cy < 0 || cx >= buffer->width || cy >= buffer->height) continue;
            // A fully shadowed cell passes no colour, while a partly shadowed one passes all of
            // its own. As the divisor stays 35, the colour darkens with the shadow: white cells
            // with weight 14 of 35 in full shadow give 0.4 and channels of 255 * 21 / 35 = 153.
            if (want_colour && !white && v != 1) {
                std::int32_t c = buffer->colours[cx + cy * buffer->width];
                rgb[0] += w * (c & 0xFF);
                rgb[1] += w * ((c >> 8) & 0xFF);
                rgb[2] += w * ((c >> 16) & 0xFF);
            }
        }
    }
    if (want_colour) {
        if (white) *colour = shadow_white;
        else
            *colour = (int)(rgb[0] / 35) | ((int)(rgb[1] / 35) << 8) | ((int)(rgb[2] / 35) << 16);
    }
    return sum / 35;
}

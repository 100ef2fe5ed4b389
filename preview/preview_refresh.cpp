// The preview's refresh engine (see preview_refresh.h). State: the preview size, the planes and
// masks, the pixel's use notes (per shading thread), the mask bits waiting for their masks and
// the loop's flags.
#include "preview/preview_refresh.h"

#include <bit>
#include <cstring>
#include <vector>

#include "app/shell_services.h"
#include "core/threads.h"
#include "core/memory.h"
#include "materials/material.h"
#include "materials/matlist.h"

int preview_width = 320;
int preview_height = 240;
PreviewPlanes preview_planes{nullptr, nullptr, nullptr, nullptr, nullptr, 0};
// A reference to the pointer inside preview_planes, not a copy: freeing or replacing the plane
// under either name shows under both.
std::uint32_t *&preview_background_mask = preview_planes.background;
int preview_editor_view = 0;
int preview_refresh_requested = 0;
// Starts raised so that the loop's first turn moves to the top line before it shades anything.
int preview_restart_pending = 1;
int preview_display_held = 0;
// Raised by the loop for a pixel whose C bit is set and lowered by preview_record_dependencies on
// the same thread, so one worker's pixel never makes another's record.
constinit thread_local int preview_record_deps = 0;

// The use notes of the pixel in hand on this thread.
static thread_local std::vector<int> pixel_materials;
static constinit thread_local bool pixel_background = false;

// A mask bit of a material that had no mask yet: masks are made on the user-interface thread
// after the batch (making one also changes the material list's row), one list per worker.
struct PendingMaskBit {
    int material;
    int word;
    // A ready-shifted mask, not a bit number: bit 5 is held as 0x20.
    std::uint32_t bit;
};
static std::vector<std::vector<PendingMaskBit>> pending_mask_bits(1);

constexpr int matlist_state_has_mask = 1;

static int plane_words() { return preview_geometry.plane_words; }

// Gives null when the geometry has no words, which is why the marking functions test their plane
// before writing.
static std::uint32_t *plane_new(std::uint32_t fill) {
    int n = plane_words();
    if (n <= 0)
        return nullptr;
    auto *plane = static_cast<std::uint32_t *>(mem_alloc(sizeof(std::uint32_t) * (std::size_t)n));
    for (int i = 0; i < n; ++i)
        plane[i] = fill;
    return plane;
}

static void plane_free(std::uint32_t *&plane) {
    mem_free(plane);
    plane = nullptr;
}

static void plane_or(std::uint32_t *plane, const std::uint32_t *mask) {
    if (!plane || !mask)
        return;
    for (int i = 0, n = plane_words(); i < n; ++i)
        plane[i] |= mask[i];
}

// ---- Marking ---------------------------------------------------------------------------------------

void preview_invalidate_all() {
    std::uint32_t *a = preview_planes.recompute;
    if (!a)
        return;
    for (int i = 0, n = plane_words(); i < n; ++i)
        a[i] = ~0u;
    preview_refresh_requested = 1;
    scene_set_modified();
}

// Only a bit that A lacks counts as a change: merging 0001 into 0011 raises nothing, merging 0100
// does. The first such word raises the refresh request and marks the scene modified; that ends the
// comparing loop, and the second loop merges the remaining words plainly.
void preview_invalidate_mask(const std::uint32_t *mask) {
    std::uint32_t *a = preview_planes.recompute;
    if (!a || !mask)
        return;
    int i = 0, n = plane_words();
    for (; i < n && !preview_refresh_requested; ++i) {
        std::uint32_t merged = a[i] | mask[i];
        if (merged != a[i]) {
            preview_refresh_requested = 1;
            scene_set_modified();
        }
        a[i] = merged;
    }
    for (; i < n; ++i)
        a[i] |= mask[i];
}

void preview_invalidate_current() { preview_invalidate_mask(material_cur_preview_mask()); }
void preview_invalidate_union() { preview_invalidate_mask(preview_planes.union_mask); }
void preview_invalidate_background() { preview_invalidate_mask(preview_planes.background); }
// Sets B bits only. The loop visits pixels by their A bits, so the hit is rebuilt when the pixel
// is also marked in A.
void preview_rehit_current() { plane_or(preview_planes.rebuild, material_cur_preview_mask()); }
void preview_mark_deps_mask(const std::uint32_t *mask) { plane_or(preview_planes.dependency, mask); }
void preview_mark_deps_current() { preview_mark_deps_mask(material_cur_preview_mask()); }

void preview_plane_c_fill() {
    std::uint32_t *c = preview_planes.dependency;
    if (!c)
        return;
    for (int i = 0, n = plane_words(); i < n; ++i)
        c[i] = ~0u;
}

// A snapshot of the material masks: bits recorded in them later are missing here until the next
// build. Materials without a mask are skipped by plane_or.
void preview_masks_union_build() {
    plane_free(preview_planes.union_mask);
    preview_planes.union_mask = plane_new(0);
    for (int i = 0, n = materials_count(); i < n; ++i)
        plane_or(preview_planes.union_mask, material_preview_mask(i));
}

// Besides allocating, this changes the material's list row and flags, so shading workers queue a
// PendingMaskBit instead of calling it.
std::uint32_t *preview_material_mask_get(int i) {
    if (std::uint32_t *mask = material_preview_mask(i))
        return mask;
    std::uint32_t *mask = material_alloc_preview_mask(i, plane_words());
    if (!mask)
        return nullptr;
    matlist_row_set_state(i, matlist_state_has_mask);
    material_set_flags(i, material_flag_imported);
    return mask;
}

// ---- Plane life ------------------------------------------------------------------------------------

void preview_planes_reset() {
    plane_free(preview_planes.recompute);
    plane_free(preview_planes.rebuild);
    plane_free(preview_planes.dependency);
    // A and C start full and B empty: every pixel gets shaded and records its materials afresh,
    // with no hit rebuilt from its face.
    preview_planes.recompute = plane_new(~0u);
    preview_planes.rebuild = plane_new(0);
    preview_planes.dependency = plane_new(~0u);
    preview_planes.words = plane_words();
    preview_restart_pending = 1;
    preview_refresh_requested = 1;
    preview_stamp_reset();
}

void preview_planes_free() {
    plane_free(preview_planes.background);
    plane_free(preview_planes.union_mask);
    plane_free(preview_planes.recompute);
    plane_free(preview_planes.rebuild);
    plane_free(preview_planes.dependency);
    materials_free_preview_masks();
    preview_planes.words = 0;
}

// Planes are indexed by the current geometry's word count, so ones of another size must go before
// any use. Nothing is allocated here; preview_planes_reset does that.
void preview_planes_fit_geometry() {
    if (preview_planes.recompute && preview_planes.words != plane_words())
        preview_planes_free();
}

void preview_stamp_reset() {
    preview_stamp_advance();
    materials_clear_marks();
}

// Runs before each pixel is shaded; otherwise the notes of the thread's previous pixel would be
// recorded for this one.
void preview_stamp_advance() {
    pixel_materials.clear();
    pixel_background = false;
}

void preview_note_material(int material) {
    for (int m : pixel_materials) {
        if (m == material)
            return;
    }
    pixel_materials.push_back(material);
}

void preview_note_background() { pixel_background = true; }

static bool pixel_used(int material) {
    for (int m : pixel_materials) {
        if (m == material)
            return true;
    }
    return false;
}

// Must run before the workers start: each appends to its own list without a lock, and a resize
// meanwhile would move the lists under them.
void preview_mask_bits_prepare(int workers) {
    if ((int)pending_mask_bits.size() < workers)
        pending_mask_bits.resize((std::size_t)workers);
}

void preview_mask_bits_settle() {
    for (auto &list : pending_mask_bits) {
        for (const PendingMaskBit &p : list) {
            // The first queued bit of a material makes its mask and later ones find it. If no mask
            // can be made, the bit is dropped.
            if (std::uint32_t *mask = preview_material_mask_get(p.material))
                mask[p.word] |= p.bit;
        }
        list.clear();
    }
}

static void mask_put(std::uint32_t *mask, int word, std::uint32_t bit, bool on) {
    if (on)
        mask[word] |= bit;
    else
        mask[word] &= ~bit;
}

void preview_record_dependencies(int word, int bit) {
    std::uint32_t b = 1u << bit;
    for (int i = 0, n = materials_count(); i < n; ++i) {
        std::uint32_t *mask = material_preview_mask(i);
        if (pixel_used(i)) {
            if (mask)
                mask[word] |= b;
            else
                pending_mask_bits[(std::size_t)Quenor::outils::batch_pool::current_worker()].push_back({i, word, b});
        } else if (mask) {
            mask[word] &= ~b;
        }
    }
    // Lowered here so that the thread's next pixel records only if its own C bit asks for it.
    preview_record_deps = 0;
    if (preview_planes.background)
        mask_put(preview_planes.background, word, b, pixel_background);
}

// Reads as many words as the current geometry has, so the plane must have been made for that size.
int preview_plane_count(const std::uint32_t *plane) {
    if (!plane)
        return 0;
    int count = 0;
    for (int i = 0, n = plane_words(); i < n; ++i)
        count += std::popcount(plane[i]);
    return count;
}

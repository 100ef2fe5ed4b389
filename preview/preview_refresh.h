// The preview's refresh engine: the preview size, the three bit planes that say what the main loop
// must redo (A: shade again, B: rebuild the hit from its face first, C: record the dependencies
// again), the dependency masks (one per material in its record, their union, the background
// mask), the use stamps that tell which materials and whether the background the pixel being
// shaded used, the loop's flags, and the marking operations through which every edit asks for
// pixels to be redone. Pixel (x, L) is word L x (W / 32) + x / 32, bit x mod 32 (bit 0 the
// leftmost pixel); lines count from the bottom. A null mask or an absent plane makes every
// marking operation do nothing. State (preview_refresh.cpp): the size, the planes and masks, the
// stamps and the flags. Called by the shell's material notification, the command dispatcher, the
// materials, the renderer's dialogs, the main loop and the restart. User-interface thread only.
#pragma once

#include <cstdint>

extern int preview_width;  // pixels, a multiple of 32; 320 at start
extern int preview_height; // lines; 240 at start

struct PreviewPlanes {
    std::uint32_t *recompute;  // A
    std::uint32_t *rebuild;    // B
    std::uint32_t *dependency; // C
    std::uint32_t *union_mask; // the OR of every material's mask; null until built
    std::uint32_t *background; // pixels whose shading reached the background
    int words;                 // the plane words A, B and C were made with
};
extern PreviewPlanes preview_planes;
extern std::uint32_t *&preview_background_mask; // preview_planes.background


extern int preview_editor_view;       // an editor drives the view: as preview_suspended
extern int preview_refresh_requested; // raised by the marking operations
extern int preview_restart_pending;   // the next pass starts at the top line; 1 at start
extern int preview_display_held;      // lines are refined and stored, neither tick-marked nor shown
// The pixel's dependencies are recorded after its shading; one flag per shading thread.
extern constinit thread_local int preview_record_deps;

// ---- Marking ---------------------------------------------------------------------------------------

// Every bit of A; the request and the document's modified flag raised.
void preview_invalidate_all();
// ORs the mask into A. While the request is clear, the first word that gains a bit raises it and
// sets the document's modified flag; after that the words are merged without comparing.
void preview_invalidate_mask(const std::uint32_t *mask);
void preview_invalidate_current();    // with the current material's mask
void preview_invalidate_union();      // with the union mask
void preview_invalidate_background(); // with the background mask
void preview_rehit_current();         // the current material's mask into B; no request
void preview_mark_deps_mask(const std::uint32_t *mask); // the mask into C; no request
void preview_mark_deps_current();                       // the current material's mask into C
void preview_plane_c_fill();                            // every bit of C; no request
// Frees the union mask and builds it anew (plane words, zeroed) from every material's mask.
void preview_masks_union_build();
// Material i's mask; when it has none, a zeroed one is made, its palette row drawn in its
// has-a-mask style and its flag 0x20 set. Null for a bad index or without a geometry.
std::uint32_t *preview_material_mask_get(int i);

// ---- Plane life ------------------------------------------------------------------------------------

// A all ones, B all zeros, C all ones (each made anew), the restart and the request raised, the
// stamps reset.
void preview_planes_reset();
// Frees the background mask, the union mask, A, B and C (each set to null) and every material's
// mask.
void preview_planes_free();
// After the preview geometry changed: planes and masks of another size are freed, so that no
// marking reads or writes past them before the restart makes them anew.
void preview_planes_fit_geometry();
// The use notes of the pixel being shaded, kept per shading thread so that workers shading other
// pixels at the same time never see each other's: which materials and whether the background the
// pixel's shading used. Reset clears the calling thread's notes and every material's mark.
void preview_stamp_reset();
// The notes start empty for the next pixel.
void preview_stamp_advance();
void preview_note_material(int material);
void preview_note_background();
// After a pixel (word index, bit) is shaded: its bit set in the mask of every material it used
// and cleared in the others', the record-dependencies flag lowered, and the bit set or cleared in
// the background mask by its background note. Workers call it for the pixels of their own words;
// the masks made on first use are made under a lock.
void preview_record_dependencies(int word, int bit);
// Before a batch of workers records dependencies: one waiting list per worker. After it (on the
// user-interface thread): the masks made and the waiting bits set in them.
void preview_mask_bits_prepare(int workers);
void preview_mask_bits_settle();

// Helpers of the planes' bit layout.
inline bool preview_plane_bit(const std::uint32_t *plane, int word, int bit) {
    return plane && ((plane[word] >> bit) & 1u);
}
int preview_plane_count(const std::uint32_t *plane); // set bits over plane words; 0 for null

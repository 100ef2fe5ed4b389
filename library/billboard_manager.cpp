// The billboard manager (see billboard_manager.h): the entry table, what the manager answers to
// its billboards, turning them toward the camera, removing billboards and materials, the
// material slot, the drag's state, the marker, the undo hand-over and the document roads. The
// dialog's hand-over lies in billboard_dialog.cpp, the drag in billboard_drag.cpp. State: the
// manager object of the scene root, and the counts tests read.
#include "library/billboard_manager.h"

#include <cmath>
#include <unistd.h>
#include <stdexcept>
#include <vector>

#include "app/tools_panels.h"
#include "core/dirs.h"
#include "editors/camera_table.h"
#include "editors/lights.h"
#include "editors/planview.h"
#include "imagefiles/mif.h"
#include "library/billboard.h"
#include "library/billboard_dialog.h"
#include "library/billboard_renderer.h"
#include "materials/edit_node.h"
#include "materials/material_panels.h"
#include "materials/material_table.h"
#include "platform/files.h"
#include "platform/qdl/qdl.h"
#include "preview/marker.h"
#include "preview/preview_draw.h"
#include "preview/preview_window.h"
#include "preview/preview_restart.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "app/commands.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

// Ties each billboard to a material number and to the first face of each of its quads, and answers
// lookups by searching that table from the front. These are plain indexes into the scene's faces
// and materials, so whatever removes or inserts one must also run the matching renumbering step
// here, and rebuild the edges when material numbers moved. The free functions reach the manager
// through the scene root and do nothing, or give a neutral answer, when there is none. Loading and
// unloading quads works through the entry, so a billboard is added before it is loaded and
// unloaded before it is removed.
BillboardUndoCounts tes_bb_mgr_undo_counts;


// ---- Construction ------------------------------------------------------------------------------

tes_bb_mgr::tes_bb_mgr(CSceneDocument *doc) : document(doc), undo(this, 6) {}

tes_bb_mgr::~tes_bb_mgr() {
    while (!entries.empty()) {
        try {
            // The other billboards are still in the table while this one is destroyed, but its own
            // entry already holds null, so a lookup of it by pointer finds nothing.
            entries.back().bb.reset();
        } catch (...) {
        }
        entries.pop_back();
    }
    billboard_dialog_delete(dialog);
    dialog = nullptr;
}

// ---- The entry table ---------------------------------------------------------------------------

BillboardEntry *tes_bb_mgr::entry_of(const billboard *bb) {
    // The null test matters because an entry can hold a null pointer while its billboard is being
    // destroyed, and a null argument would match it. The result points into the vector, so adding
    // or removing an entry invalidates it.
    for (BillboardEntry &e : entries)
        if (bb && e.bb.get() == bb)
            return &e;
    return nullptr;
}

const BillboardEntry *tes_bb_mgr::entry_of(const billboard *bb) const {
    return const_cast<tes_bb_mgr *>(this)->entry_of(bb);
}

void tes_bb_mgr::add_entry(billboard *bb) {
    BillboardEntry e;
    // Ownership is taken before the vector grows: if push_back throws, the local entry deletes the
    // billboard, so a caller must not delete it again.
    e.bb.reset(bb);
    entries.push_back(std::move(e));
}

bool tes_bb_mgr::remove_entry(const billboard *bb) {
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (bb && it->bb.get() == bb) {
            // Erasing destroys the billboard and shifts later entries down by one, so item indexes
            // above it change. The iterator is invalid afterwards, hence the immediate return.
            entries.erase(it);
            return true;
        }
    return false;
}

billboard *tes_bb_mgr::item(int i) const {
    return i >= 0 && i < count() ? entries[(std::size_t)i].bb.get() : nullptr;
}

// A held billboard without a material answers -3 and an absent one -1, so callers test for a
// negative number rather than for -1.
int tes_bb_mgr::material_of(const billboard *bb) const {
    const BillboardEntry *e = entry_of(bb);
    return e ? e->material : -1;
}

// Negative numbers are refused even when an entry holds them; otherwise a search for -3 would
// return a billboard that has no material yet.
billboard *tes_bb_mgr::find(int material) const {
    for (const BillboardEntry &e : entries)
        if (e.material == material && material >= 0)
            return e.bb.get();
    return nullptr;
}

bool tes_bb_mgr::set_material(const billboard *bb, int material) {
    BillboardEntry *e = entry_of(bb);
    if (e)
        e->material = material;
    return e != nullptr;
}

// Quads count from 1 while the vector counts from 0: with first faces 10, 12 and 20, quad 2
// answers 12, and quads 0 and 4 answer -1.
int tes_bb_mgr::face_of_quad(const billboard *bb, int quad) const {
    const BillboardEntry *e = entry_of(bb);
    if (!e || quad < 1 || quad > (int)e->quad_faces.size())
        return -1;
    return e->quad_faces[(std::size_t)(quad - 1)];
}

// Zero means held but without quads, which differs from -1 for a billboard not in the table.
int tes_bb_mgr::quad_count(const billboard *bb) const {
    const BillboardEntry *e = entry_of(bb);
    return e ? (int)e->quad_faces.size() : -1;
}

bool tes_bb_mgr::append_face(const billboard *bb, int face) {
    BillboardEntry *e = entry_of(bb);
    if (e)
        e->quad_faces.push_back(face);
    return e != nullptr;
}

bool tes_bb_mgr::remove_facet(const billboard *bb, int quad) {
    BillboardEntry *e = entry_of(bb);
    if (!e || quad < 1 || quad > (int)e->quad_faces.size())
        return false;
    // Later quads move down one number: removing quad 2 from 10, 12, 20 makes 20 the new quad 2.
    // The face numbers themselves stay; faces_removed adjusts those.
    e->quad_faces.erase(e->quad_faces.begin() + (quad - 1));
    return true;
}

// Faces f and f + 1, the two triangles of one quad, have left the scene, so the numbers behind
// them drop by two in the entries of all billboards. With f = 10, a first face of 12 becomes 10
// and 20 becomes 18, while 8 stays.
void tes_bb_mgr::faces_removed(int f) {
    for (BillboardEntry &e : entries)
        for (std::int32_t &face : e.quad_faces)
            if (face > f + 1)
                face -= 2;
}

// Only numbers above m move; an entry that holds m itself is left as it is.
void tes_bb_mgr::material_removed(int m) {
    for (BillboardEntry &e : entries)
        if (e.material > m)
            e.material--;
}

// No comparison is needed, because the new ordinary material goes in front of the billboard
// materials and so shifts them all.
void tes_bb_mgr::material_inserted() {
    for (BillboardEntry &e : entries)
        e.material++;
}

// ---- What the manager answers to its billboards ------------------------------------------------

int tes_bb_mgr::get_texture_size(const char *name, const char *folder, std::int32_t *width, std::int32_t *height) {
    if (!dirs_chdir(0, folder))
        throw std::runtime_error("");
    // The texture loader finds the picture without regard to case; the size must come from
    // the same file.
    int fd = plat_open_regular_nocase(name ? name : "");
    int ok = fd >= 0 && mif_get_size(nullptr, name, fd, 0, nullptr, width, height);
    if (fd >= 0 && !ok)
        ::close(fd);
    // Comes before the failure check, so the working directory is the library again whether or not
    // the picture could be read.
    dirs_chdir_library(); // as the texture loader leaves it
    if (!ok)
        throw std::runtime_error("tes_bb_mgr::get_texture_size:Lecture de l'image impossible");
    return 1;
}

// The camera record the preview shows; without one, the camera state stands in.
static void active_viewpoint(double eye[3], double target[3]) {
    const double *e = current_camera ? current_camera->eye : camera.eye;
    const double *t = current_camera ? current_camera->target : camera.target;
    for (int k = 0; k < 3; ++k) {
        eye[k] = e[k];
        target[k] = t[k];
    }
}

vec3f tes_bb_mgr::eye_position() const {
    double e[3], t[3];
    active_viewpoint(e, t);
    return {(float)e[0], (float)e[1], (float)e[2]};
}

vec3f tes_bb_mgr::view_direction() const {
    double e[3], t[3];
    active_viewpoint(e, t);
    // The subtraction is done in double and narrowed once. Near 100000 neighbouring floats are
    // about 0.008 apart, so narrowing first would lose a small distance between eye and target.
    return {(float)(t[0] - e[0]), (float)(t[1] - e[1]), (float)(t[2] - e[2])};
}

// The view type comes from the camera state even when a camera record supplies the eye and target.
bool tes_bb_mgr::is_parallel_view() const { return camera.view_type == view_parallel; }

// ---- Removing billboards and materials ---------------------------------------------------------

// Faces above material m go down by one; the edge array is grouped by material number, so it
// is rebuilt.
static void faces_material_removed(int m) {
    if (!scene_root)
        return;
    for (int f = 0; f < scene_root->faces.count; ++f) {
        auto *face = (SceneFace *)paged_array_resolve(&scene_root->faces, face_ref_from_index(f)).address;
        // The test for material_none keeps a face without material from being counted down into a
        // real material number. Faces of m itself are not touched.
        if (face->material > m && face->material != material_none)
            face->material--;
    }
}

// The editing context follows its material, and never keeps the freed tree.
void tes_bb_mgr_remove_material(int m) {
    // Read before the removal, because the comparisons below need the old numbering: with material
    // 4 current and 2 removed, the same material is selected again as 3.
    int current = material_current_index();
    material_remove_keep(2, m);
    material_spare_free(2);
    faces_material_removed(m);
    // The count is taken after the removal, so deleting the last remaining material selects -1.
    if (current == m)
        shader_select_material(materials_count() > 0 ? 0 : -1);
    else if (current > m)
        shader_select_material(current - 1);
}

// Faces are renumbered first, then the entries, and the edges come last because they are grouped
// by the final material numbers. A billboard that is absent or has no material yet gives a
// negative number and nothing happens.
void tes_bb_mgr::delete_property(billboard *bb) {
    try {
        int m = material_of(bb);
        if (m < 0)
            return;
        tes_bb_mgr_remove_material(m);
        material_removed(m);
        smoothing_build_edges();
    } catch (const std::exception &) {
    }
}

void tes_bb_mgr::delete_billboard(billboard *bb, bool refresh) {
    try {
        // Must run while the entry exists, since the quads' faces and the material are found
        // through it. A failure here does not stop the removal below.
        bb->unload_quads();
    } catch (const std::exception &) {
    }
    // This destroys the billboard; bb must not be used from here on.
    remove_entry(bb);
    try {
        proptree_view_close();
        shader_select_material(0);
        shader_select_node();
        smoothing_field_refresh();
        if (refresh)
            refresh_scene(0);
    } catch (const std::exception &) {
    }
}

// The tool reset flag is held at 0 while the ray structures, any shadow maps and the preview are
// renewed, and set to 1 at the end. The argument has no effect.
void tes_bb_mgr::refresh_scene(int) {
    preview_set_tool_reset_flag(0);
    raycast_grid_free();
    rayscene_octree_build();
    if (shadow_maps_enabled)
        light_build_all_shadow_maps();
    billboard_preview_reset(1);
    preview_set_tool_reset_flag(1);
}

// ---- Operations of the scene root's manager ------------------------------------------------------

static tes_bb_mgr *manager() { return scene_root ? scene_root->billboards : nullptr; }

int tes_bb_mgr_count() { return manager() ? manager()->count() : 0; }
billboard *tes_bb_mgr_get_item_safe(int i) { return manager() ? manager()->item(i) : nullptr; }
int tes_bb_mgr_index_of(const billboard *bb) { return manager() ? manager()->material_of(bb) : -1; }
billboard *tes_bb_mgr_find(int material) { return manager() ? manager()->find(material) : nullptr; }
billboard *tes_bb_mgr_current_billboard() { return tes_bb_mgr_find(material_current_index()); }

PagedRef tes_bb_mgr_triangle_ref(const billboard *bb, int t) {
    tes_bb_mgr *mgr = manager();
    // Two triangles make a quad, so triangle 5 belongs to quad 3 (5 / 2 + 1) and is its second
    // face, f + 1. A missing manager gives -1, which also keeps the scene root from being read
    // below.
    int f = mgr && t >= 0 ? mgr->face_of_quad(bb, t / 2 + 1) : -1;
    if (f < 0 || f >= scene_root->faces.count)
        throw std::runtime_error("tes_bb_mgr::modif_quad: l'index de smooth n'appartient pas a un bb");
    return face_ref_from_index(f + t % 2);
}

bool tes_bb_mgr_any_uniface() {
    try {
        tes_bb_mgr *mgr = manager();
        if (!mgr)
            return false;
        for (const BillboardEntry &e : mgr->entries)
            if (e.bb && e.bb->is_uniface())
                return true;
    } catch (...) {
    }
    return false;
}

void tes_bb_mgr_camera_moved(const double *eye, const double *target, PlanView *plan) {
    tes_bb_mgr *mgr = manager();
    if (mgr && eye && target) {
        vec3f e{(float)eye[0], (float)eye[1], (float)eye[2]};
        for (std::size_t i = 0; i < mgr->entries.size(); ++i) {
            billboard *bb = mgr->entries[i].bb.get();
            // In a parallel view each billboard gets the same vector; otherwise it depends on
            // where the billboard stands. With the eye at (0, 0, 10), one at (3, 0, 0) gets (3, 0,
            // -10).
            vec3f v = camera.view_type == view_parallel
                          ? vec3f{(float)(target[0] - eye[0]), (float)(target[1] - eye[1]), (float)(target[2] - eye[2])}
                          : bb->position() - e;
            bb->camera_moved(v);
        }
    }
    // Outside the manager test, so the plan view is redrawn even when there are no billboards to
    // turn.
    if (plan)
        planview_redraw_background(plan, plan->projection, 0);
}

// Faces and samples of material k - 1 or more move up with the billboard materials.
static void renumber_from(int first) {
    // Reads the scene root unchecked; the caller has already found a manager, which implies a
    // scene root.
    for (int f = 0; f < scene_root->faces.count; ++f) {
        auto *face = (SceneFace *)paged_array_resolve(&scene_root->faces, face_ref_from_index(f)).address;
        if (face->material >= first && face->material != material_none)
            face->material++;
    }
    if (!scene_root->hits)
        return;
    for (int n = 0; n < scene_root->hits->count; ++n) {
        PreviewSample *s = preview_sample_at(hitrec_handle_from_index(n));
        if (s && s->material >= first && s->material != material_none)
            s->material++;
    }
}

void tes_bb_mgr_insert_material_slot() {
    tes_bb_mgr *mgr = manager();
    if (!mgr)
        return;
    int count = materials_count(), k = 0;
    // k counts the ordinary materials, including the new one still standing at the end of the
    // table.
    for (int i = 0; i < count; ++i)
        if (!(material_flags(i) & material_flag_billboard))
            ++k;
    if (k < 1 || k >= count)
        return; // no billboard material stands after the new one
    // Runs from the end downward so that no material is overwritten before it is copied. With two
    // old ordinary materials, two billboard ones and the new one, count is 5 and k is 3: 3 goes to
    // 4, 2 goes to 3, and slot 2 becomes free.
    for (int i = count - 1; i >= k; --i)
        material_copy(i - 1, i);
    material_reset(k - 1);
    // Faces, samples and entries must all shift before the edges are rebuilt, or billboards would
    // point at their neighbours' materials.
    renumber_from(k - 1);
    mgr->material_inserted();
    smoothing_build_edges();
}

void tes_bb_mgr_reinsert(billboard *bb, bool refresh) {
    tes_bb_mgr *mgr = manager();
    if (!mgr || !bb)
        return;
    mgr->add_entry(bb);
    try {
        // Loading needs the entry just added, which records the quads' faces and the material. If
        // it fails, removing the entry deletes the billboard.
        bb->load_quads(refresh);
    } catch (const std::exception &) {
        mgr->remove_entry(bb);
        return;
    }
    try {
        // The material is looked up only now, because a fresh entry starts without one.
        shader_select_material(mgr->material_of(bb));
    } catch (...) {
        mgr->delete_billboard(bb, false);
        throw;
    }
}

// ---- The drag's state -------------------------------------------------------------------------------

void tes_bb_mgr_set_mode(int mode) {
    if (tes_bb_mgr *mgr = manager())
        mgr->drag_mode = mode;
}
int tes_bb_mgr_get_mode() { return manager() ? manager()->drag_mode : 0; }
void tes_bb_mgr_set_saved_position(const double *p) {
    if (tes_bb_mgr *mgr = manager())
        for (int k = 0; k < 3; ++k)
            mgr->grab_offset[k] = p[k];
}
void tes_bb_mgr_get_saved_position(double *p) {
    tes_bb_mgr *mgr = manager();
    // Without a manager the caller still gets zeros, never an unset array.
    for (int k = 0; k < 3; ++k)
        p[k] = mgr ? mgr->grab_offset[k] : 0.0;
}
void tes_bb_mgr_drag_position(double *p) {
    tes_bb_mgr *mgr = manager();
    vec3f d = mgr ? mgr->drag_start_position : vec3f{0, 0, 0};
    p[0] = d.x;
    p[1] = d.y;
    p[2] = d.z;
}
void tes_bb_mgr_set_drag_position(const double *p) {
    if (tes_bb_mgr *mgr = manager())
        mgr->drag_start_position = {(float)p[0], (float)p[1], (float)p[2]};
}

void tes_bb_mgr_clear_for_test() {
    if (tes_bb_mgr *mgr = manager()) {
        mgr->drag_mode = 0;
        for (double &c : mgr->grab_offset)
            c = 0;
        mgr->drag_start_position = {0, 0, 0};
        mgr->drag_start_normal = {0, 0, 1};
        // With no drag running, later moves and drop-done calls ignore whatever id they are given.
        mgr->dragging = bb_material_none;
    }
    tes_bb_mgr_drag_calls = {};
    tes_bb_mgr_drop_calls = {};
}

BillboardDropCalls tes_bb_mgr_drop_calls;

// ---- The preview marker ------------------------------------------------------------------------------

void tes_bb_mgr_locate_current(int show) {
    tes_bb_mgr_drop_calls.locates++;
    if (!show) {
        marker_stop();
        return;
    }
    billboard *bb = tes_bb_mgr_current_billboard();
    if (!bb)
        return;
    double p[3] = {bb->position().x, bb->position().y, bb->position().z};
    int x = 0, y = 0;
    // A nonzero answer means there is no usable preview point, so the marker is stopped rather
    // than set from x and y.
    if (project_to_preview(p, &x, &y) != 0) {
        marker_stop();
        return;
    }
    // The marker is placed in window coordinates, while the projection gives preview coordinates.
    preview_to_window_xy(&x, &y);
    marker_start(marker_mode_hook_picture);
    marker_set_point(x, y);
}

// ---- The undo hand-over ------------------------------------------------------------------------------

constexpr int undo_kind_none = 6;

int tes_bb_mgr_memorize_for_undo(int kind) {
    // Counted before anything can fail, so calls without a manager or with an error are included.
    tes_bb_mgr_undo_counts.memorize_calls++;
    tes_bb_mgr_undo_counts.last_kind_given = kind;
    try {
        tes_bb_mgr *mgr = manager();
        if (!mgr)
            return 0;
        return mgr->undo.memorize_billboard(kind == undo_kind_none ? nullptr : tes_bb_mgr_current_billboard(), kind);
    } catch (...) {
        return 0;
    }
}

void tes_bb_mgr_undo_restore() {
    try {
        if (tes_bb_mgr *mgr = manager())
            mgr->undo.restore_property();
    } catch (...) {
    }
}

bool tes_bb_mgr_undo_kind_is_2() { return manager() && manager()->undo.kind() == 2; }

// Equal to bb_document_quads_max in the document adapter, and the error text below spells out the
// number too, so the three change together.
constexpr int billboard_quads_max = 19;

// Every record whole and every quad on faces of this read, before anything is loaded, so that
// a damaged record refuses the whole document while the scene is still as it was.
void tes_bb_mgr_check_all(const QnQdl::CQdlCollection<QnQdl::CQdlBillboard> *collection, int face_base) {
    if (!collection)
        throw std::runtime_error("tes_bb_mgr_load_all: no billboard collection");
    // The faces of this read are already in the scene and included here. Without a scene the count
    // is 0.
    long faces = scene_root ? scene_root->faces.count : 0;
    for (int i = 0; i < collection->count(); ++i) {
        const QnQdl::CQdlBillboard *item = collection->get(i);
        if (!item)
            throw std::runtime_error("tes_bb_mgr_load_all: missing billboard");
        const auto *quads = item->getQuads();
        if (quads->count() > billboard_quads_max)
            throw std::runtime_error("tes_bb_mgr_load_all: a billboard with more than 19 quads");
        for (int j = 0; j < quads->count(); ++j) {
            const QnQdl::CQdlBillboardQuad *quad = quads->get(j);
            if (!quad)
                throw std::runtime_error("tes_bb_mgr_load_all: missing quad");
            // Both triangles of the quad, f and f + 1, must be faces of this read.
            long f = quad->getFirstFace();
            // With 100 faces before the read and 12 read, the count is 112: first face 10 passes
            // because its second triangle is 111, and 11 is refused because it would need face
            // 112.
            if (f < 0 || (long)face_base + f + 1 >= faces)
                throw std::runtime_error(
                    "tes_bb_mgr::tes_load_billboard: l'index de smooth n'appartient pas a un bb");
        }
    }
}

// Billboards placed and moved from the preview: a dropped description file becomes a billboard
// standing on the face under the drop point; a press on a billboard drags it (or a clone of it)
// through the platform's drag loop while the preview's drop target moves it under the pointer,
// and a drag that does not land puts it back or deletes the clone. A drag cannot leave the
// program's windows: ending outside them is no drop. State: the manager's drag members and the
// billboard-drop flag. Called by the preview's press handler and drop target.
#include <cstdio>
#include <stdexcept>

#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "core/xml/xml.h"
#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "library/xml_dnd.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "scene/scene_document.h"

bool tes_bb_mgr_billboard_dropped = false;
BillboardDragCalls tes_bb_mgr_drag_calls;

constexpr int undo_kind_none = 6;

static tes_bb_mgr *manager() { return scene_root ? scene_root->billboards : nullptr; }

// Parallel view: target minus eye, the same for every billboard; otherwise position minus eye.
static vec3f view_vector(const tes_bb_mgr *mgr, const vec3f &position) {
    return mgr->is_parallel_view() ? mgr->view_direction() : position - mgr->eye_position();
}

void tes_bb_mgr_add_from_file(const PreviewSample *pick, const char *path) {
    tes_bb_mgr *mgr = scene_root ? scene_root->billboards : nullptr;
    if (!mgr || !pick)
        throw std::runtime_error("");
    billboard *bb = billboard_create_from_file(path, mgr);
    if (!bb)
        throw std::runtime_error("");
    mgr->add_entry(bb);
    vec3f position{pick->point[0], pick->point[1], pick->point[2]};
    vec3f normal{pick->normal[0], pick->normal[1], pick->normal[2]};
    try {
        bb->place(position, normal, view_vector(mgr, position), false, true);
    } catch (...) {
        mgr->remove_entry(bb);
        throw;
    }
    try {
        tes_bb_mgr_open_dialog();
    } catch (...) {
        mgr->delete_billboard(bb, false);
        throw;
    }
}

// ---- The drag ------------------------------------------------------------------------------------

[[noreturn]] static void unknown_material() {
    throw std::runtime_error("tes_bb_mgr::drop_bb:la propriete passee est inconnue");
}

// The clone stands exactly over the source with its own material and the source's photo
// settings, and becomes current; a failure deletes it.
static billboard *clone_over(tes_bb_mgr *mgr, billboard *source) {
    billboard *clone = source->clone();
    if (!clone)
        throw std::runtime_error("tes_bb_mgr::drop_bb:le bb n'a put etre clone");
    mgr->add_entry(clone);
    try {
        vec3f p = source->position();
        clone->place(p, source->normal(), view_vector(mgr, p), true, false);
        set_luminosity(clone, luminosity(source));
        set_specular(clone, specular(source));
        set_reflection(clone, reflection(source));
        set_exponent(clone, exponent(source));
        set_map_flags(clone, map_flags(source), true, true);
        shader_select_material(mgr->material_of(clone));
        tes_bb_mgr_refresh_dialog();
    } catch (...) {
        mgr->delete_billboard(clone, false);
        throw;
    }
    return clone;
}

static void put_attribute(Quenor::CXMLDnD &payload, QuenorXML::CXMLElementNode *e, const char *name, int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    xml_add_attribute(e, payload.key(name), text);
}

// The copy goes, and the source is current again.
static void discard_copy(tes_bb_mgr *mgr, billboard *clone, int source) {
    mgr->delete_billboard(clone, true);
    tes_bb_mgr_memorize_for_undo(undo_kind_none);
    shader_select_material(source);
    shader_select_node();
    tes_bb_mgr_refresh_dialog();
}

// A drag that did not land: the billboard goes back to where it stood, or the clone goes.
static void undo_drag(tes_bb_mgr *mgr, billboard *bb, int copy, int source) {
    if (copy)
        discard_copy(mgr, bb, source);
    else
        bb->move(mgr->drag_start_position, mgr->drag_start_normal, true);
}

static bool run_drag(tes_bb_mgr *mgr, billboard *bb, int id, int copy, int source) {
    Quenor::CXMLDnD payload;
    QuenorXML::CXMLElementNode *e = xml_add_element(payload.add_item(), payload.key("Qdl-Billboard"));
    put_attribute(payload, e, "Id", id);
    put_attribute(payload, e, "Copy", copy ? 1 : 0);
    if (copy)
        put_attribute(payload, e, "IdSource", source);
    mgr->drag_start_position = bb->position();
    mgr->drag_start_normal = bb->normal();
    tes_bb_mgr_billboard_dropped = false;
    mgr->dragging = id;
    mgr->drag_copy = copy;
    mgr->drag_source = source;
    bool dropped = false;
    try {
        dropped = payload.drag();
    } catch (...) {
        mgr->dragging = bb_material_none;
        throw;
    }
    mgr->dragging = bb_material_none;
    return dropped && tes_bb_mgr_billboard_dropped;
}

void tes_bb_mgr::drop_bb(int a, int copy) {
    tes_bb_mgr_drag_calls.drops++;
    tes_bb_mgr_drag_calls.drop_index = a;
    tes_bb_mgr_drag_calls.drop_copy = copy;
    try {
        billboard *source = find(a);
        if (!source)
            unknown_material();
        billboard *bb = copy ? clone_over(this, source) : source;
        int id = copy ? material_of(bb) : a;
        if (!run_drag(this, bb, id, copy, a) && find(id) == bb)
            undo_drag(this, bb, copy, a);
        // The dragged picture's buffers go without a second restart: the drop or the put-back
        // refreshed already.
        tes_bb_renderer_release();
        scene_set_modified();
        menu_update_all();
    } catch (...) {
        tes_bb_renderer_release();
        throw;
    }
}

// The running drag's billboard, or null for any other material (a payload named from outside).
static billboard *dragged(int id) {
    tes_bb_mgr *mgr = manager();
    return mgr && id >= 0 && id == mgr->dragging ? mgr->find(id) : nullptr;
}

void tes_bb_mgr_drop_bb_at(const TesBillboardPlacement &placement, int id) {
    tes_bb_mgr_drop_calls.moves++;
    tes_bb_mgr_drop_calls.placement = placement;
    tes_bb_mgr_drop_calls.moved_id = id;
    try {
        billboard *bb = dragged(id);
        if (!bb)
            return;
        const double *p = placement.position, *n = placement.direction;
        bb->move({(float)p[0], (float)p[1], (float)p[2]}, {(float)n[0], (float)n[1], (float)n[2]}, false);
    } catch (...) {
    }
}

void tes_bb_mgr_drop_done(int id, int copy, int source) {
    (void)copy;
    (void)source;
    tes_bb_mgr_drop_calls.drops_done++;
    tes_bb_mgr_drop_calls.done_billboard = id;
    tes_bb_mgr_drop_calls.done_copy = copy;
    tes_bb_mgr_drop_calls.done_source = source;
    try {
        billboard *bb = dragged(id);
        if (!bb)
            return;
        tes_bb_mgr *mgr = manager();
        // What the running drag carries, not what the payload says.
        undo_drag(mgr, bb, mgr->drag_copy, mgr->drag_source);
        tes_bb_renderer_release();
    } catch (...) {
        tes_bb_renderer_release();
    }
}

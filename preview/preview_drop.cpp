// The preview's drop target (see preview_drop.h). State: the billboard payload flag and the
// reference placement point of each object.
#include "preview/preview_drop.h"

#include <stdexcept>
#include <string>
#include <strings.h>

#include "app/draw.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/msg.h"
#include "core/paths.h"
#include "core/vecmath.h"
#include "core/xml/xml.h"
#include "library/billboard_manager.h"
#include "library/shaderlib.h"
#include "library/xml_dnd.h"
#include "materials/material_table.h"
#include "preview/picking.h"
#include "preview/preview_window.h"
#include "preview/samples.h"

using Quenor::CXMLDnD;

// The panels in which drops are taken: the material, texture placement, background, lights,
// shader and library panels and the billboard dialog.
constexpr int drop_panels[] = {1, 4, 5, 6, 8, 31, 57, 58, 60, 70};
constexpr int hint_no_face = 20;          // nothing under the pointer
constexpr int error_billboard_shader = 29; // a billboard's material takes no shader
constexpr int hover_cell_kind = 3;
constexpr int undo_add = 6;
constexpr int tool_material = 30;
constexpr int effect_copy = 1, effect_move = 2;

static bool panel_takes_drops(int panel) {
    for (int p : drop_panels) {
        if (p == panel)
            return true;
    }
    return false;
}

static void hint_no_face_under_pointer() {
    msg_format_hint(hint_no_face);
    status_show_pending(0, 1, 1);
}

static CXMLElementNode *child(CXMLDnD &payload, CXMLElementNode *element, const char *name) {
    return xml_find_element(element, payload.key(name));
}

static CXMLAttribute *attribute(CXMLDnD &payload, CXMLElementNode *element, const char *name) {
    return xml_find_attribute(element, payload.key(name));
}

static int scan_int(CXMLAttribute *attr) {
    int value = 0;
    xml_attribute_scan(attr, "%d", &value);
    return value;
}

// The face under the stored point: shaders walk through surfaces with Shift or Alt, billboards
// take the first.
static PreviewSample *pick_under(PlatPoint point, PagedRef *reference, int walk) {
    int x = point.x, y = point.y;
    return pick_at(&x, &y, reference, 0, walk);
}

// ---- The payload test and the drag -----------------------------------------------------------------

bool CPreviewRecepteur::accepts_payload() {
    if (!panel_takes_drops(current_panel_id))
        return false;
    billboard_payload_ = false;
    try {
        CXMLDnD payload(data_object());
        bool billboards = true;
        for (int i = 0; i < payload.item_count() && billboards; ++i) {
            CXMLElementNode *item = payload.item(i);
            billboards = child(payload, item, "Qdl-Billboard") || child(payload, item, "Billboard") ||
                         xml_find_element(item, payload.file_key());
        }
        if (billboards) {
            billboard_payload_ = true;
            return true;
        }
        for (int i = 0; i < payload.item_count(); ++i) {
            CXMLElementNode *item = payload.item(i);
            if (!child(payload, item, "Qdl-Shader") && !child(payload, item, "Shader") &&
                !xml_find_element(item, payload.file_key()))
                return false;
        }
        return true;
    } catch (...) {
        return false; // a payload that cannot be read
    }
}

bool CPreviewRecepteur::accepts_drag() {
    if (!CRecepteurTexture::accepts_drag())
        return false;
    if (preview_window_record)
        win_activate(preview_window_record);
    pump_message();
    return true;
}

// A billboard under drag follows the pointer: on the scene, or on the horizontal plane through
// the drag anchor in the manager's mode 1.
static bool place_billboard(PlatPoint point, const PreviewSample *sample, const float *reference, int id,
                            double *placed) {
    int mode = tes_bb_mgr_get_mode();
    double through[3];
    for (int k = 0; k < 3; ++k)
        through[k] = mode == 1 ? preview_mouse().anchor[k] : sample->point[k];
    double at[3], normal[3];
    if (!preview_pick_ray(point.x, point.y, through, mode == 1, at, normal))
        return false;
    if (vec3d(at[0], at[1], at[2]).vec3d_near_equal(vec3d(reference[0], reference[1], reference[2])))
        return false;
    TesBillboardPlacement placement{};
    double saved[3];
    tes_bb_mgr_get_saved_position(saved);
    if (mode == 1 && ray_plane_behind()) {
        tes_bb_mgr_drag_position(placement.position);
        ray_plane_behind_clear();
    } else {
        for (int k = 0; k < 3; ++k)
            placement.position[k] = mode == 1 ? saved[k] + at[k] : at[k];
    }
    for (int k = 0; k < 3; ++k) {
        placement.direction[k] = normal[k];
        placed[k] = at[k];
    }
    tes_bb_mgr_drop_bb_at(placement, id);
    tes_bb_renderer_show();
    return true;
}

bool CPreviewRecepteur::Dessus() {
    PagedRef reference;
    PreviewSample *sample = pick_under(point(), &reference, 0);
    if (!sample)
        return false;
    CXMLDnD payload(data_object());
    CXMLElementNode *billboard = child(payload, payload.item(0), "Qdl-Billboard");
    CXMLAttribute *id = attribute(payload, billboard, "Id");
    if (!id) {
        shaderlib_hover_cell(hover_cell_kind, sample->material);
        return true;
    }
    CXMLAttribute *copy = attribute(payload, billboard, "Copy");
    if (!copy)
        throw std::runtime_error("CPreviewRecepteur::Dessus:les infos du drag ne sont pas completes");
    int billboard_id = scan_int(id);
    set_effect_kind(scan_int(copy) ? effect_copy : effect_move);
    double placed[3];
    if (place_billboard(point(), sample, reference_point_, billboard_id, placed)) {
        for (int k = 0; k < 3; ++k)
            reference_point_[k] = (float)placed[k];
    }
    return true;
}

void CPreviewRecepteur::leave() { shaderlib_hover_cell(-1, -1); }

// ---- The drop --------------------------------------------------------------------------------------

void CPreviewRecepteur::Depose() {
    preview_press_point_clear();
    try {
        if (!billboard_payload_) {
            CRecepteurTexture::Depose();
            return;
        }
        CXMLDnD payload(data_object());
        if (!billboard_item(payload))
            file_item(payload);
    } catch (...) {
        // an incomplete payload ends the drop without effect
    }
}

// The first item's billboard: a drag of the preview's own billboard ending, or a file to add.
bool CPreviewRecepteur::billboard_item(CXMLDnD &payload) {
    CXMLElementNode *first = payload.item(0);
    CXMLElementNode *library = child(payload, first, "Qdl-Billboard");
    CXMLElementNode *billboard = library ? library : child(payload, first, "Billboard");
    if (!billboard)
        return false;
    if (CXMLAttribute *id = library ? attribute(payload, library, "Id") : nullptr) {
        CXMLAttribute *copy = attribute(payload, library, "Copy");
        if (!copy)
            throw std::runtime_error("CPreviewRecepteur::Depose:les infos du drag ne sont pas completes");
        int billboard_id = scan_int(id), copying = scan_int(copy);
        int source = copying ? scan_int(attribute(payload, library, "IdSource")) : -1;
        tes_bb_mgr_billboard_dropped = true;
        finish_billboard_drag(billboard_id, copying, source);
        if (!preview_mouse().dragged)
            throw std::runtime_error("CPreviewRecepteur::pas de bb actif");
        tes_bb_renderer_free(1);
        tes_bb_mgr_locate_current(1);
        return true;
    }
    CXMLAttribute *url = attribute(payload, billboard, "URL");
    if (!url || !url->value()) {
        if (library)
            throw std::runtime_error("CPreviewRecepteur::Depose:index du bb drage introuvable");
        return true;
    }
    if (add_billboard_file(file_url_to_path(url->value()).c_str()))
        tes_bb_mgr_locate_current(1);
    return true;
}

static bool ends_in_bb(const std::string &path) {
    return path.size() >= 2 && strcasecmp(path.c_str() + path.size() - 2, "bb") == 0;
}

// The first item's file: a billboard file is added; any other file, or one whose address cannot
// be read, goes to the shader drop.
bool CPreviewRecepteur::file_item(CXMLDnD &payload) {
    CXMLDataNode *text = xml_data(xml_find_element(payload.item(0), payload.file_key()));
    if (!text || !text->text())
        return false;
    std::string path;
    try {
        path = file_url_to_path(text->text());
    } catch (...) {
        CRecepteurTexture::Depose();
        return true;
    }
    if (!ends_in_bb(path)) {
        CRecepteurTexture::Depose();
        return true;
    }
    if (add_billboard_file(path.c_str()))
        tes_bb_mgr_locate_current(1);
    return true;
}

// The drag has already moved the billboard when it ended over a face; off the scene the manager
// puts it back or discards the copy.
bool CPreviewRecepteur::finish_billboard_drag(int id, int copy, int source) {
    PagedRef reference;
    PreviewSample *sample = pick_under(point(), &reference, 0);
    for (float &c : reference_point_)
        c = 0.0f;
    if (sample)
        return true;
    hint_no_face_under_pointer();
    tes_bb_mgr_drop_done(id, copy, source);
    return false;
}

bool CPreviewRecepteur::add_billboard_file(const char *path) {
    PagedRef reference;
    PreviewSample *sample = pick_under(point(), &reference, 0);
    if (!sample) {
        hint_no_face_under_pointer();
        return false;
    }
    for (float &c : reference_point_)
        c = 0.0f;
    tes_bb_mgr_memorize_for_undo(undo_add);
    tool_select(tool_material);
    try {
        tes_bb_mgr_add_from_file(sample, path);
    } catch (const std::exception &) {
        ui_beep(); // the file gives no billboard; the scene is as it was
        return false;
    }
    scene_set_modified();
    menu_update_all();
    return true;
}

// ---- What the queue applies ------------------------------------------------------------------------

// The material of the face under the drop point, or -1 after the hint (no face) or the error (a
// billboard's material).
static int shader_target(PlatPoint point) {
    PagedRef reference;
    PreviewSample *sample = pick_under(point, &reference, 1);
    if (!sample) {
        hint_no_face_under_pointer();
        return -1;
    }
    int m = sample->material;
    if (material_flags(m) & material_flag_billboard) {
        status_error_msg(error_billboard_shader);
        return -1;
    }
    material_set_picked_face(m, reference);
    return m;
}

void CPreviewRecepteur::apply_file(const char *path) {
    int m = shader_target(point());
    if (m >= 0)
        shaderlib_item_load_sdr(m, path);
}

void CPreviewRecepteur::apply_index(int index) {
    int m = shader_target(point());
    if (m >= 0)
        shaderlib_item_apply(m, index);
}

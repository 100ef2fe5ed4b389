// The billboard undo (see billboard_undo.h). State: the members of the manager's undo object.
#include "library/billboard_undo.h"

#include <stdexcept>

#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "materials/edit_node.h"

constexpr int undo_photo = 0, undo_turn = 1, undo_delete = 2, undo_deleted = 3, undo_move = 4, undo_copy = 5,
              undo_none = 6;

[[noreturn]] static void no_current() {
    throw std::runtime_error("tes_bb_undo::memorize_billboard:pas de billboard courant");
}

void billboard_photo_read(billboard *b, BillboardPhoto *out) {
    if (!b || !out)
        return;
    out->luminosity = luminosity(b);
    out->specular = specular(b);
    out->reflection = reflection(b);
    out->exponent = exponent(b);
    out->map_flags = map_flags(b);
}

void billboard_photo_apply(billboard *b, const BillboardPhoto &photo) {
    if (!b)
        return;
    set_luminosity(b, photo.luminosity);
    set_specular(b, photo.specular);
    set_reflection(b, photo.reflection);
    set_exponent(b, photo.exponent);
    set_map_flags(b, photo.map_flags, true, true);
}

tes_bb_undo::tes_bb_undo(tes_bb_mgr *manager, int kind) : manager_(manager), kind_(kind) {}

tes_bb_undo::~tes_bb_undo() = default;

int tes_bb_undo::memorize_billboard(billboard *b, int kind) {
    kind_ = kind;
    if (kind == undo_photo) {
        if (b)
            billboard_photo_read(b, &photo_);
        return 0;
    }
    if (kind == undo_none) {
        kept_.reset();
        return 0;
    }
    if (b) {
        kept_.reset();
        billboard_photo_read(b, &photo_);
        kept_.reset(b->clone());
    }
    return 0;
}

void tes_bb_undo::restore_property() {
    if (!manager_)
        throw std::runtime_error("tes_bb_undo::restore_property:manager nul");
    billboard *c = tes_bb_mgr_current_billboard();
    switch (kind_) {
    case undo_photo:
        restore_photo();
        return;
    case undo_turn:
        if (kept_)
            restore_turn(c);
        return;
    case undo_delete:
        if (kept_)
            restore_deleted();
        return;
    case undo_deleted:
        delete_again(c);
        return;
    case undo_move:
        restore_move(c);
        return;
    case undo_copy:
        restore_copy(c);
        return;
    default:
        return;
    }
}

// The kept settings go onto the billboard, and its present ones are kept, so a second undo redoes.
void tes_bb_undo::restore_photo() {
    billboard *c = tes_bb_mgr_current_billboard();
    if (!c)
        no_current();
    BillboardPhoto now;
    billboard_photo_read(c, &now);
    billboard_photo_apply(c, photo_);
    material_changed();
    tes_bb_mgr_refresh_dialog();
    photo_ = now;
}

// The billboard is swapped for the kept copy, and a copy of it becomes the kept one.
void tes_bb_undo::restore_turn(billboard *c) {
    if (!c)
        no_current();
    std::unique_ptr<billboard> n(c->clone());
    if (!n)
        throw std::runtime_error("tes_bb_undo::memorize_billboard:mém tampon échouée");
    manager_->delete_billboard(c, false);
    billboard *back = kept_.release();
    tes_bb_mgr_reinsert(back, false);
    if (tes_bb_mgr_index_of(back) >= 0) {
        billboard_photo_apply(back, photo_);
        tes_bb_mgr_refresh_dialog();
    }
    manager_->refresh_scene(0);
    kept_ = std::move(n);
}

void tes_bb_undo::restore_deleted() {
    billboard *back = kept_->clone();
    if (!back)
        throw std::runtime_error("tes_bb_undo::memorize_billboard:mém tampon échouée");
    tes_bb_mgr_reinsert(back, false);
    if (tes_bb_mgr_index_of(back) < 0)
        return; // could not be loaded; the reinsertion deleted it
    billboard_photo_apply(back, photo_);
    tes_bb_mgr_open_dialog();
    manager_->refresh_scene(0);
    kind_ = undo_deleted;
}

// Material 0 for shader editing, and the tool that the dialog suspended back. The material
// change tells the undo to forget its copy (kind 6); the copy kept for the next undo is held
// aside meanwhile, and the undo stays a deletion.
void tes_bb_undo::leave_billboard() {
    std::unique_ptr<billboard> keep = std::move(kept_);
    try {
        tes_bb_mgr_close_dialog();
        shader_select_material(0);
        shader_select_node();
        tool_resume();
    } catch (...) {
        kept_ = std::move(keep);
        kind_ = undo_delete;
        throw;
    }
    kept_ = std::move(keep);
    kind_ = undo_delete;
}

void tes_bb_undo::delete_again(billboard *c) {
    if (!c)
        no_current();
    std::unique_ptr<billboard> keep = std::move(kept_);
    manager_->delete_billboard(c, true); // its material change may tell the undo to forget
    kept_ = std::move(keep);
    kind_ = undo_delete;
    leave_billboard();
}

// The billboard goes where the kept copy stands; a copy of it as it stood is kept, so a second
// undo moves it back.
void tes_bb_undo::restore_move(billboard *c) {
    if (!c)
        no_current();
    if (!kept_)
        return;
    std::unique_ptr<billboard> before(c->clone());
    vec3f p = kept_->position(), n = kept_->normal();
    c->move(p, n, true);
    tes_bb_mgr_locate_current(1);
    if (before)
        kept_ = std::move(before);
}

void tes_bb_undo::restore_copy(billboard *c) {
    if (!c)
        no_current();
    std::unique_ptr<billboard> copy(c->clone());
    kept_.reset();
    manager_->delete_billboard(c, true); // its material change may tell the undo to forget
    kept_ = std::move(copy);
    tes_bb_mgr_locate_current(0);
    leave_billboard();
}

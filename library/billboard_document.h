// Billboards in the scene document: the adapter that presents the stored values of one
// billboard item to a billboard object, and the helpers of the load, import and save roads
// (declared in billboard_manager.h: tes_bb_mgr_load_all, tes_bb_mgr_import_all,
// tes_bb_mgr_save_all). State: none; an adapter lives for one billboard of one road. Called by
// the document build, the settings import, the document writer and the billboard objects.
#pragma once

#include <vector>

#include "core/vecmath.h"
#include "library/bb_reader.h"

namespace QnQdl {
class CQdlBillboardData;
} // namespace QnQdl

// The stored values of one billboard item (not owned), with the normal kept as floats.
class tes_bb2Qdl {
  public:
    explicit tes_bb2Qdl(QnQdl::CQdlBillboardData *data);

    std::vector<nom_bb> names() const;
    // Empties the name collection from the end, then appends one item a name.
    void set_names(const std::vector<nom_bb> &names);
    int behaviour() const;
    void set_behaviour(int b);
    int face_count() const;
    void set_face_count(int n);
    bool turn() const;
    void set_turn(bool on);
    double scale() const;
    void set_scale(double s);
    const vec3f &normal() const { return normal_; }
    void set_normal(const vec3f &n);

  private:
    QnQdl::CQdlBillboardData *data_;
    vec3f normal_;
};

// Documents keep at most this many quads a billboard.
constexpr int bb_document_quads_max = 19;
// The largest texture side an imported billboard may claim, in pixels.
constexpr double bb_document_texture_side_max = 32768;

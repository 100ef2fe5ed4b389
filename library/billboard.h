// Billboard objects: a cut-out picture standing in the scene on one or more quadrilaterals. A
// billboard knows its names, size, position, normal, behaviour (flat, uniface, multifaces) and
// the corners of its faces; it keeps no scene geometry and asks its manager (tes_bb_mgr) to load,
// update or remove its quads and maps. State: each object's fields only. Built by the manager
// from a dropped description file or as a clone; called by the manager, the preview and the
// billboard dialog. User-interface thread only; failures are std::runtime_error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/vecmath.h"
#include "library/bb_reader.h"

class tes_bb_mgr;
class tes_bb2Qdl;

constexpr int bb_behaviour_flat = 0;
constexpr int bb_behaviour_uniface = 1;
constexpr int bb_behaviour_multifaces = 2;

// A multifaces billboard gets at most this many faces, so that a document holding it opens
// again (a document billboard of 20 quads or more is refused at load).
constexpr int bb_faces_max = 19;

// Four corners p0, p1, p2, p3 (p2 opposite p0).
struct BillboardFace {
    vec3f p[4];
};

// Normalises in place unless the length is 1.1920929e-7 or less (then unchanged): the one rule
// every billboard vector follows.
vec3f bb_normalize(vec3f v);
// normalize(v x (0, 1, 0)); (-1, 0, 0) when that is too short to normalise.
vec3f bb_right_vector(const vec3f &v);
// p turned by angle (radians) about the unit axis through centre.
vec3f bb_rotate(const vec3f &p, const vec3f &axis, float angle, const vec3f &centre);

// The computed faces of one billboard.
class bb_behavior {
  public:
    // The first face from its vertical and horizontal extents and its origin (the middle of its
    // bottom edge, or its centre), with one face.
    bb_behavior(const vec3f &V, const vec3f &H, const vec3f &origin, bool centred, const vec3f &axis);
    // The first face as given (a billboard read from the document), with one face.
    bb_behavior(const BillboardFace &first, const vec3f &axis);
    // Rebuilds the faces after the first for count n (half a turn spread evenly).
    void further_faces(int n);
    // Throws when the first face is not flat enough.
    void coplanarity_test() const;
    const BillboardFace &get_face(int i) const; // from 1
    int face_count() const { return count_; }
    const vec3f &centre() const { return centre_; }

  private:
    BillboardFace first_;
    vec3f centre_;
    std::vector<BillboardFace> further_;
    int count_ = 1;
    vec3f axis_;
};

// The map record a billboard hands to its manager for one quad.
struct BillboardMap {
    class billboard *bb;
    BillboardTexture texture;
    int quad; // 1..20
    double height, width;
};

class billboard {
  public:
    billboard(tes_bb_mgr *manager) : manager_(manager) {}
    virtual ~billboard() = default;
    billboard(const billboard &) = default;
    billboard &operator=(const billboard &) = delete;

    virtual double get_angle() const = 0;
    virtual int get_nb_faces() const { return 0; }
    virtual int get_behavior() const { return bb_behaviour_uniface; }
    virtual bool is_uniface() const { return false; }
    virtual void modif_scale(double s) { scale_ = s; }
    virtual void modif_angle(float degrees) = 0;
    virtual void modif_nb_faces(int) {}
    virtual void modif_behavior(int, bool) {}
    virtual void camera_moved(vec3f &) {}
    virtual void set_uniface(bool) {}
    // Writes the billboard's stored values through the adapter; throws on a null writer.
    virtual void save(tes_bb2Qdl *writer) const;
    virtual billboard *clone() const { return nullptr; }
    virtual const BillboardFace &get_face(int i) const = 0;
    virtual void place(const vec3f &p, const vec3f &n, const vec3f &view, bool keep_direction, bool refresh) = 0;
    virtual void move(const vec3f &p, const vec3f &n, bool refresh) = 0;
    virtual void load_quads(bool refresh) = 0;
    virtual void unload_quads() = 0;

    // The text of the first name; empty without names.
    std::string get_name() const { return names_.empty() ? std::string() : names_.front().text; }
    const std::vector<nom_bb> &names() const { return names_; }
    double height() const { return height_; }
    double width() const { return width_; }
    double scale() const { return scale_; }
    const vec3f &position() const { return position_; }
    const vec3f &normal() const { return normal_; }
    tes_bb_mgr *manager() const { return manager_; }

  protected:
    std::vector<nom_bb> names_;
    tes_bb_mgr *manager_; // never null
    double height_ = 0, width_ = 0;
    double scale_ = 1.0;
    vec3f position_{0, 0, 0};
    vec3f normal_{0, 0, 1};
};

class bb_unitexture : public billboard {
  public:
    // From a description: throws the texts of construction.
    bb_unitexture(const bb_reader *reader, tes_bb_mgr *manager);
    bb_unitexture(const bb_unitexture &other);
    // From the document: the stored values through the loader, the corners of the stored first
    // face and the texture read from the billboard's material.
    bb_unitexture(tes_bb2Qdl *loader, const vec3f corners[4], tes_bb_mgr *manager, const BillboardTexture &texture);

    double get_angle() const override;
    int get_nb_faces() const override { return nb_faces_; }
    int get_behavior() const override { return behaviour_; }
    bool is_uniface() const override { return turns_; }
    void modif_angle(float degrees) override;
    void camera_moved(vec3f &view) override;
    void set_uniface(bool on) override;
    void modif_scale(double s) override;
    void modif_nb_faces(int n) override;
    void modif_behavior(int b, bool refresh) override;
    void save(tes_bb2Qdl *writer) const override;
    billboard *clone() const override { return new bb_unitexture(*this); }
    const BillboardFace &get_face(int i) const override;
    void place(const vec3f &p, const vec3f &n, const vec3f &view, bool keep_direction, bool refresh) override;
    void move(const vec3f &p, const vec3f &n, bool refresh) override;
    void load_quads(bool refresh) override;
    void unload_quads() override;

    const BillboardTexture &texture() const { return texture_; }
    const vec3f &horizontal_direction() const { return horizontal_; }
    // The turn-toward-the-camera flag alone (set_uniface also turns the faces).
    void set_turns_to_camera(bool on) { turns_ = on; }
    // Cut-out colours with a component outside 0..255 become none (-1, -1, -1).
    void settle_cutouts();

  private:
    void calcul_faces(int n);
    void upright_face();
    void flat_face();
    void orient_normal();
    void update_quads(bool refresh);
    void resize_faces(double h, double w, bool centred);
    vec3f viewer_vector() const;
    BillboardMap map_record(int i);

    std::unique_ptr<bb_behavior> faces_;
    int behaviour_ = bb_behaviour_uniface;
    BillboardTexture texture_;
    int nb_faces_ = 1;
    int remembered_ = 2;
    vec3f horizontal_{0, 0, 0};
    bool turns_ = false;
};

// The billboard's position widened to doubles into out; answers out.
inline const double *billboard_position(const billboard *bb, double out[3]) {
    out[0] = bb->position().x;
    out[1] = bb->position().y;
    out[2] = bb->position().z;
    return out;
}

// A billboard from a description file (path or file URL), or null: any failure, another type,
// no texture, or description values that are not safe to use (see billboard.cpp). Nothing is
// left behind when none comes back.
billboard *billboard_create_from_file(const char *path, tes_bb_mgr *manager);
// A billboard from the document's stored values, or null: a flag other than 0 or any failure.
billboard *billboard_create_from_document(tes_bb2Qdl *loader, int flag, const vec3f corners[4], tes_bb_mgr *manager,
                                          const BillboardTexture &texture);
// One plain file name that the texture table keys without sharing: not empty, "." or "..", no
// folder separator, control character or ':', at most 31 bytes.
bool bb_plain_image_name(const std::string &name);

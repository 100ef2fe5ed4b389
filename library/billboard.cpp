// Billboard objects (see billboard.h): building from a description, the faces of each behaviour,
// turning toward the camera and the hand-over of quads and maps to the manager. State: none
// beyond the objects. Called by the billboard manager and, through it, the preview.
#include "library/billboard.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "library/billboard_document.h"
#include "library/billboard_manager.h"

namespace {

constexpr float normalize_floor = 1.1920929e-7f; // shorter vectors are left as they are
constexpr vec3f world_up{0, 1, 0};
constexpr double pi = 3.14159265358979323846;
constexpr double radians_to_degrees = 57.29577951308232;
constexpr double degrees_to_radians = 0.017453292519943295;
constexpr float upright_lift = 0.001f; // an upright face starts this much of its height up

vec3f without_y(vec3f v) { return {v.x, 0, v.z}; }

BillboardFace face_from(const vec3f &V, const vec3f &H, const vec3f &o, bool centred) {
    vec3f h = H * 0.5f;
    vec3f base = centred ? o - V * 0.5f : o;
    return {{base - h, base + h, base + h + V, base - h + V}};
}

vec3f mean_of(const BillboardFace &f) { return (f.p[0] + f.p[1] + f.p[2] + f.p[3]) * 0.25f; }

} // namespace

vec3f bb_normalize(vec3f v) {
    float length = v.vec3f_length();
    if (length > normalize_floor)
        v = v * (1.0f / length);
    return v;
}

vec3f bb_right_vector(const vec3f &v) {
    vec3f r = v.vec3f_cross(world_up);
    if (r.vec3f_length() <= normalize_floor)
        return {-1, 0, 0};
    return bb_normalize(r);
}

// The rows of the rotation matrix are those of the usual right-handed one transposed, so that
// 90 degrees about +Y takes +X to +Z.
vec3f bb_rotate(const vec3f &p, const vec3f &a, float angle, const vec3f &centre) {
    float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    float x = a.x, y = a.y, z = a.z;
    vec3f d = p - centre;
    vec3f r0{t * x * x + c, t * x * y + s * z, t * x * z - s * y};
    vec3f r1{t * x * y - s * z, t * y * y + c, t * y * z + s * x};
    vec3f r2{t * x * z + s * y, t * y * z - s * x, t * z * z + c};
    return centre + vec3f{r0.vec3f_dot(d), r1.vec3f_dot(d), r2.vec3f_dot(d)};
}

// ---- bb_behavior -------------------------------------------------------------------------------

bb_behavior::bb_behavior(const vec3f &V, const vec3f &H, const vec3f &origin, bool centred, const vec3f &axis)
    : first_(face_from(V, H, origin, centred)), centre_(mean_of(first_)), axis_(axis) {}

bb_behavior::bb_behavior(const BillboardFace &first, const vec3f &axis)
    : first_(first), centre_(mean_of(first_)), axis_(axis) {}

void bb_behavior::further_faces(int n) {
    if (count_ < 1)
        throw std::runtime_error("bb_behavior::calcul_faces:ne peut creer la 1er face");
    axis_ = bb_normalize(axis_);
    further_.clear();
    float angle = (float)(pi / n);
    BillboardFace previous = first_;
    for (int k = 2; k <= n; ++k) {
        BillboardFace next;
        for (int i = 0; i < 4; ++i)
            next.p[i] = bb_rotate(previous.p[i], axis_, angle, centre_);
        further_.push_back(next);
        previous = next;
    }
    count_ = std::max(n, 1);
}

void bb_behavior::coplanarity_test() const {
    const vec3f *p = first_.p;
    vec3f a = bb_normalize(p[0] - p[1]), b = bb_normalize(p[0] - p[3]), c = bb_normalize(p[0] - p[2]);
    float d = c.vec3f_dot(a.vec3f_cross(b));
    if (!(d >= -0.5f && d <= 0.5f))
        throw std::runtime_error("bb_behavior::calcul_faces:les points du quadrilatere ne sont pas coplanaires");
}

const BillboardFace &bb_behavior::get_face(int i) const {
    if (i < 1 || i > count_)
        throw std::runtime_error("bb_behavior::get_face:la face demandee est inaccessible");
    return i == 1 ? first_ : further_[(std::size_t)(i - 2)];
}

// ---- bb_unitexture: building -------------------------------------------------------------------

bb_unitexture::bb_unitexture(const bb_reader *reader, tes_bb_mgr *manager) : billboard(manager) {
    if (!manager)
        throw std::runtime_error("billboard::billboard manager inexistant");
    if (!reader)
        throw std::runtime_error("billboard::billboard reader inexistant");
    names_ = reader->names();
    texture_ = reader->get_texture(1);
    behaviour_ = reader->behaviour();
    nb_faces_ = reader->number_of_faces() > 0 ? std::min(reader->number_of_faces(), bb_faces_max) : -1;
    std::int32_t w = 0, h = 0;
    manager->get_texture_size(texture_.image_name.c_str(), texture_.folder.c_str(), &w, &h);
    texture_.image_width = w;
    texture_.image_height = h;
    double m = reader->metric_size();
    if (h > w) {
        height_ = m;
        width_ = m * w / h;
    } else {
        width_ = m;
        height_ = m * h / w;
    }
}

bb_unitexture::bb_unitexture(const bb_unitexture &other)
    : billboard(other), faces_(other.faces_ ? std::make_unique<bb_behavior>(*other.faces_) : nullptr),
      behaviour_(other.behaviour_), texture_(other.texture_), nb_faces_(other.nb_faces_),
      remembered_(other.remembered_), horizontal_(other.horizontal_), turns_(other.turns_) {}

// ---- bb_unitexture: faces ----------------------------------------------------------------------

void bb_unitexture::calcul_faces(int n) {
    switch (behaviour_) {
    case bb_behaviour_flat:
        flat_face();
        turns_ = false;
        nb_faces_ = 1;
        break;
    case bb_behaviour_multifaces:
        upright_face();
        n = n <= 0 ? 2 : std::min(n, bb_faces_max);
        faces_->further_faces(n);
        turns_ = false;
        nb_faces_ = n;
        break;
    default:
        upright_face();
        nb_faces_ = 1;
        break;
    }
    texture_.centre = faces_->centre();
}

void bb_unitexture::upright_face() {
    vec3f d = bb_normalize(without_y(horizontal_));
    texture_.horizontal_axis = d;
    texture_.vertical_axis = world_up;
    vec3f V{0, (float)height_, 0};
    vec3f H = d * (float)width_;
    vec3f origin = position_ + V * upright_lift;
    faces_ = std::make_unique<bb_behavior>(V, H, origin, false, bb_normalize(V));
    try {
        faces_->coplanarity_test();
    } catch (...) {
        faces_.reset();
        throw;
    }
}

void bb_unitexture::flat_face() {
    vec3f n = normal_, d = horizontal_;
    vec3f v = n.vec3f_cross(d).vec3f_cross(n);
    if (v.vec3f_length() <= normalize_floor)
        v = n.vec3f_cross(vec3f{d.z, d.x, d.y}).vec3f_cross(n);
    v = bb_normalize(v);
    vec3f w = bb_normalize(n.vec3f_cross(v));
    texture_.horizontal_axis = v;
    texture_.vertical_axis = w;
    vec3f V = w * (float)height_;
    vec3f H = v * (float)width_;
    vec3f origin = position_ - V * 0.5f + n; // one normal length in front, on the camera side
    faces_ = std::make_unique<bb_behavior>(V, H, origin, false, bb_normalize(V));
    try {
        faces_->coplanarity_test();
    } catch (...) {
        faces_.reset();
        throw;
    }
}

void bb_unitexture::orient_normal() {
    vec3f eye = manager_->eye_position();
    if (normal_.vec3f_dot(eye - position_) < 0)
        normal_ = -normal_;
}

const BillboardFace &bb_unitexture::get_face(int i) const {
    if (!faces_)
        throw std::runtime_error("bb_behavior::get_face:la face demandee est inaccessible");
    return faces_->get_face(i);
}

// The direction the viewer looks at the billboard along: the view direction in a parallel view,
// from the eye to the billboard otherwise.
vec3f bb_unitexture::viewer_vector() const {
    return manager_->is_parallel_view() ? manager_->view_direction() : position_ - manager_->eye_position();
}

double bb_unitexture::get_angle() const {
    vec3f v = bb_normalize(without_y(viewer_vector()));
    const BillboardFace &f = get_face(1);
    vec3f e = bb_normalize(f.p[0] - f.p[1]);
    vec3f A, B;
    if (behaviour_ != bb_behaviour_flat) {
        A = e.vec3f_cross(normal_);
        B = v;
    } else {
        vec3f w = bb_right_vector(v);
        A = e;
        B = -bb_normalize(normal_.vec3f_cross(w).vec3f_cross(normal_));
    }
    double c = std::clamp((double)A.vec3f_dot(B), -1.0, 1.0);
    double alpha = std::acos(c);
    if (B.vec3f_dot(normal_.vec3f_cross(A)) < 0)
        alpha = 2 * pi - alpha;
    return alpha * radians_to_degrees;
}

void bb_unitexture::modif_angle(float degrees) {
    float delta = (float)((degrees - get_angle()) * degrees_to_radians);
    bool flat = behaviour_ == bb_behaviour_flat;
    vec3f axis = flat ? normal_ : world_up;
    vec3f centre = faces_ ? faces_->centre() : position_;
    // The faces are rebuilt from the turned first face, so that they stay one family about the axis.
    BillboardFace f = get_face(1);
    for (vec3f &p : f.p)
        p = bb_rotate(p, axis, delta, centre);
    horizontal_ = bb_normalize(f.p[1] - f.p[0]);
    vec3f V = f.p[3] - f.p[0], H = f.p[1] - f.p[0];
    faces_ = std::make_unique<bb_behavior>(V, H, (f.p[0] + f.p[1]) * 0.5f, false, flat ? bb_normalize(V) : world_up);
    if (nb_faces_ > 1)
        faces_->further_faces(nb_faces_);
    if (flat) {
        texture_.horizontal_axis = horizontal_;
        texture_.vertical_axis = bb_normalize(normal_.vec3f_cross(horizontal_));
    } else {
        texture_.horizontal_axis = bb_normalize(without_y(horizontal_));
    }
    update_quads(false);
}

// ---- bb_unitexture: placing and turning -----------------------------------------------------------

void bb_unitexture::place(const vec3f &p, const vec3f &n, const vec3f &view, bool keep_direction, bool refresh) {
    position_ = p;
    normal_ = n;
    orient_normal();
    if (!keep_direction)
        horizontal_ = bb_right_vector(view);
    calcul_faces(nb_faces_);
    load_quads(refresh);
}

void bb_unitexture::move(const vec3f &p, const vec3f &n, bool refresh) {
    position_ = p;
    normal_ = n;
    orient_normal();
    faces_.reset();
    calcul_faces(nb_faces_);
    update_quads(refresh);
}

void bb_unitexture::camera_moved(vec3f &view) {
    if (!turns_)
        return;
    if (behaviour_ != bb_behaviour_uniface)
        throw std::runtime_error("bb_unitexture::camera_moved: le bb n'est pas uniface");
    horizontal_ = bb_right_vector(view);
    faces_.reset();
    upright_face();
    texture_.centre = faces_->centre();
    update_quads(false);
}

void bb_unitexture::set_uniface(bool on) {
    turns_ = on;
    if (!on)
        return;
    horizontal_ = bb_right_vector(viewer_vector());
    faces_.reset();
    upright_face();
    texture_.centre = faces_->centre();
    update_quads(true);
}

// ---- bb_unitexture: edits ------------------------------------------------------------------------

// Face 1 rebuilt at height h and width w along its own edges, about its centre or about the
// middle of its bottom edge; the further faces follow.
void bb_unitexture::resize_faces(double h, double w, bool centred) {
    BillboardFace f = get_face(1);
    vec3f H = bb_normalize(f.p[1] - f.p[0]) * (float)w;
    vec3f V = bb_normalize(f.p[3] - f.p[0]) * (float)h;
    vec3f origin = centred ? (f.p[0] + f.p[2]) * 0.5f : (f.p[0] + f.p[1]) * 0.5f;
    bool flat = behaviour_ == bb_behaviour_flat;
    faces_ = std::make_unique<bb_behavior>(V, H, origin, centred, flat ? bb_normalize(V) : world_up);
    if (nb_faces_ > 1)
        faces_->further_faces(nb_faces_);
}

void bb_unitexture::modif_scale(double s) {
    height_ = height_ / scale_ * s;
    width_ = width_ / scale_ * s;
    resize_faces(height_, width_, behaviour_ == bb_behaviour_flat);
    scale_ = s;
    texture_.centre = faces_->centre();
    update_quads(false);
}

// At most bb_faces_max faces, so that the document that keeps the billboard opens again.
void bb_unitexture::modif_nb_faces(int n) {
    if (n < 1 || n > bb_faces_max)
        throw std::runtime_error("bb_unitexture::modif_nb_faces: nombre de faces incorrect");
    if (!faces_)
        throw std::runtime_error("bb_behavior::calcul_faces:ne peut creer la 1er face");
    faces_->further_faces(n);
    // The map of each face takes the axis of its own face; with one face left, the axis the
    // last face of the former count left behind would turn the picture off its face.
    const BillboardFace &f = faces_->get_face(1);
    vec3f across = f.p[1] - f.p[0];
    texture_.horizontal_axis = bb_normalize(behaviour_ == bb_behaviour_flat ? across : without_y(across));
    int old = nb_faces_;
    nb_faces_ = n;
    manager_->modif_nb_quads(this, old, n);
    manager_->modif_nb_maps(this, old, n);
    update_quads(true);
}

void bb_unitexture::modif_behavior(int b, bool refresh) {
    if (b < bb_behaviour_flat || b > bb_behaviour_multifaces)
        throw std::runtime_error("bb_unitexture::modif_behavior: comportement incorrect");
    behaviour_ = b;
    if (nb_faces_ > 1)
        remembered_ = nb_faces_;
    int old = nb_faces_;
    faces_.reset();
    calcul_faces(remembered_);
    manager_->modif_nb_quads(this, old, nb_faces_);
    manager_->modif_nb_maps(this, old, nb_faces_);
    update_quads(refresh);
}

// ---- Saving ----------------------------------------------------------------------------------------

void billboard::save(tes_bb2Qdl *writer) const {
    if (!writer)
        throw std::runtime_error(" billboard::save:writer nul");
    writer->set_names(names_);
    writer->set_scale(scale_);
    writer->set_normal(normal_);
}

void bb_unitexture::save(tes_bb2Qdl *writer) const {
    billboard::save(writer);
    writer->set_face_count(nb_faces_);
    writer->set_turn(turns_);
    writer->set_behaviour(behaviour_);
}

// ---- bb_unitexture: quads and maps through the manager ------------------------------------------

BillboardMap bb_unitexture::map_record(int i) {
    if (nb_faces_ > 1) {
        const BillboardFace &f = get_face(i);
        texture_.horizontal_axis = bb_normalize(without_y(f.p[1] - f.p[0]));
    }
    return {this, texture_, i, height_, width_};
}

void bb_unitexture::update_quads(bool refresh) {
    try {
        for (int i = 1; i <= nb_faces_; ++i) {
            manager_->modif_quad(this, get_face(i).p, i);
            manager_->modif_map(map_record(i));
        }
        if (refresh)
            manager_->refresh_scene(0);
    } catch (const std::exception &) {
        // The scene keeps the quads as far as they were updated.
    }
}

// A failure takes back every quad loaded so far, also the one whose map failed, so that no quad
// of the billboard stays in the scene.
void bb_unitexture::load_quads(bool refresh) {
    int loaded = 0;
    try {
        for (int i = 1; i <= nb_faces_; ++i) {
            manager_->load_quad(this, get_face(i).p);
            ++loaded;
            manager_->map(map_record(i));
        }
    } catch (...) {
        nb_faces_ = loaded;
        unload_quads();
        throw;
    }
    if (refresh)
        manager_->refresh_scene(0);
}

// Each quad goes even when the one before it failed (a quad whose map was never put has no
// map to remove), so that no geometry of the billboard stays behind.
void bb_unitexture::unload_quads() {
    for (int i = 0; i < nb_faces_; ++i) {
        try {
            manager_->delete_quad_and_map(this, 1);
        } catch (const std::exception &) {
        }
    }
    manager_->delete_property(this);
}

// ---- Creation from a description file -------------------------------------------------------------

bool bb_plain_image_name(const std::string &name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 31)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':')
            return false;
    return true;
}

namespace {

bool colour_valid(const std::int32_t *c) {
    for (int k = 0; k < 3; ++k)
        if (c[k] < 0 || c[k] > 255)
            return false;
    return true;
}

// A colour with a component outside 0..255 counts as none.
void settle_colour(std::int32_t *c) {
    if (!colour_valid(c))
        c[0] = c[1] = c[2] = -1;
}

} // namespace

// The texture is checked before anything is built: the billboard object holds no scene record,
// so a refusal here leaves nothing behind.
billboard *billboard_create_from_file(const char *path, tes_bb_mgr *manager) {
    try {
        if (!path || !manager)
            return nullptr;
        bb_reader reader(path);
        if (reader.type() != 0 || reader.number_of_textures() < 1)
            return nullptr;
        const BillboardTexture &t = reader.get_texture(1);
        double m = reader.metric_size();
        if (!bb_plain_image_name(t.image_name) || !std::isfinite(m) || !(m > 0))
            return nullptr;
        auto bb = std::make_unique<bb_unitexture>(&reader, manager);
        if (bb->texture().image_width <= 0 || bb->texture().image_height <= 0)
            return nullptr;
        bb->settle_cutouts();
        return bb.release();
    } catch (const std::exception &) {
        return nullptr;
    }
}

void bb_unitexture::settle_cutouts() {
    settle_colour(texture_.cutout1);
    settle_colour(texture_.cutout2);
}

// ---- Creation from the document ------------------------------------------------------------------

bb_unitexture::bb_unitexture(tes_bb2Qdl *loader, const vec3f q[4], tes_bb_mgr *manager, const BillboardTexture &t)
    : billboard(manager) {
    if (!manager)
        throw std::runtime_error("billboard::billboard manager inexistant");
    if (!loader)
        throw std::runtime_error("billboard::billboard loader inexistant");
    names_ = loader->names();
    width_ = (q[1] - q[0]).vec3f_length();
    height_ = (q[3] - q[0]).vec3f_length();
    scale_ = loader->scale();
    behaviour_ = loader->behaviour();
    // An upright face starts upright_lift of its height above the position; taking that back
    // keeps a billboard from rising at every open when its faces are built again.
    position_ = behaviour_ != bb_behaviour_flat ? (q[0] + q[1]) * 0.5f - (q[3] - q[0]) * upright_lift
                                                : (q[0] + q[2]) * 0.5f;
    normal_ = loader->normal();
    nb_faces_ = loader->face_count();
    remembered_ = 2;
    turns_ = loader->turn();
    faces_ = std::make_unique<bb_behavior>(BillboardFace{{q[0], q[1], q[2], q[3]}}, world_up);
    if (nb_faces_ > 1)
        faces_->further_faces(nb_faces_);
    horizontal_ = bb_normalize(q[1] - q[0]);
    texture_ = t;
    texture_.horizontal_axis = horizontal_;
    texture_.vertical_axis = bb_normalize(q[3] - q[0]);
    texture_.centre = faces_->centre();
}

billboard *billboard_create_from_document(tes_bb2Qdl *loader, int flag, const vec3f corners[4], tes_bb_mgr *manager,
                                          const BillboardTexture &texture) {
    if (flag != 0)
        return nullptr;
    try {
        return new bb_unitexture(loader, corners, manager, texture);
    } catch (const std::exception &) {
        return nullptr;
    }
}

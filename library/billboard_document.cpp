// Billboards in the scene document (see billboard_document.h): the adapter, and the three roads
// between the document's billboard collection and the billboard manager of the scene root:
// the load after a document read (onto the faces and materials that read brought in), the
// import from a settings document (with new geometry and materials) and the save. A document's
// billboards are outside input: every value that later edits rely on is checked before a
// billboard is built, and repairable values are repaired. State: none of its own.
#include "library/billboard_document.h"

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

#include "core/errors.h"
#include "core/msg.h"
#include "core/paths.h"
#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texture.h"
#include "platform/qdl/qdl.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

using namespace QnQdl;

namespace {

constexpr int error_billboard_import = 169;
constexpr float normal_floor = 1.1920929e-7f; // a shorter normal has no direction
const char *const face_refused = "tes_bb_mgr::tes_load_billboard: l'index de smooth n'appartient pas a un bb";

template <class T> T *need(T *object, const char *what) {
    if (!object)
        throw std::runtime_error(what);
    return object;
}

vec3f to_vec3f(const CQdlPoint &p) { return {(float)p.x, (float)p.y, (float)p.z}; }
CQdlPoint to_point(const double *d) { return {d[0], d[1], d[2]}; }
CQdlPoint to_point(const vec3f &v) { return {v.x, v.y, v.z}; }
bool finite(const CQdlPoint &p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const vec3f &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

SceneFace *face_at(int f) {
    return (SceneFace *)paged_array_resolve(&scene_root->faces, face_ref_from_index(f)).address;
}

CQdlPoint vertex_point(PagedRef ref) {
    return to_point(((SceneVertex *)scene_vertex_at(scene_vertex_index_of(ref)).address)->position);
}

vec3f vertex_position(PagedRef ref) {
    const double *p = ((SceneVertex *)scene_vertex_at(scene_vertex_index_of(ref)).address)->position;
    return {(float)p[0], (float)p[1], (float)p[2]};
}

const PropMapping *as_map(const PropNode *node) {
    return node && node->kind == 'm' ? static_cast<const PropMapping *>(node) : nullptr;
}

int chain_length(const PropNode *node) {
    int n = 0;
    for (const PropMapping *map = as_map(node); map; map = as_map(map->child))
        ++n;
    return n;
}

bool colour_in_bytes(const std::int32_t *c) {
    for (int k = 0; k < 3; ++k)
        if (c[k] < 0 || c[k] > 255)
            return false;
    return true;
}

// ---- Values shared by the load and the import ------------------------------------------------

// The values that later edits rely on; throws when one is outside what a billboard can be.
void check_values(const CQdlBillboardData *data, int quads) {
    int b = data->getBehaviour();
    if (b < bb_behaviour_flat || b > bb_behaviour_multifaces)
        throw std::runtime_error("billboard: behaviour out of range");
    if (b != bb_behaviour_multifaces && quads > 1)
        throw std::runtime_error("billboard: a flat or uniface billboard with more than one quad");
    if (data->getFaceCount() != quads)
        throw std::runtime_error("billboard: the face count differs from the quad count");
}

// A scale of 0 (the stored default) would divide the next resize by zero; a normal without a
// direction becomes the first face's; only a uniface billboard may follow the camera.
void repair_values(CQdlBillboardData *data, const vec3f q[4], const tes_bb_mgr *mgr) {
    double s = data->getScale();
    if (!std::isfinite(s) || !(s > 0))
        data->setScale(1.0);
    vec3f n = to_vec3f(data->getNormal());
    if (!finite(n) || !(n.vec3f_length() > normal_floor)) {
        n = bb_normalize((q[1] - q[0]).vec3f_cross(q[3] - q[0]));
        bool flat = data->getBehaviour() == bb_behaviour_flat;
        vec3f position = flat ? (q[0] + q[2]) * 0.5f : (q[0] + q[1]) * 0.5f;
        if (n.vec3f_dot(mgr->eye_position() - position) < 0)
            n = -n;
        data->setNormal(to_point(n));
    }
    if (data->getTurn() && data->getBehaviour() != bb_behaviour_uniface)
        data->setTurn(false);
}

// ---- The load ------------------------------------------------------------------------------------

// Faces and materials that billboards hold, so that no two claim one.
struct Claims {
    std::set<int> faces, materials;
    explicit Claims(const tes_bb_mgr *mgr) {
        for (const BillboardEntry &e : mgr->entries) {
            materials.insert(e.material);
            for (int f : e.quad_faces) {
                faces.insert(f);
                faces.insert(f + 1);
            }
        }
    }
};

// Faces f and f + 1 laid out as load_quad lays them: on vertices V, V+1, V+3 and V+1, V+2, V+3,
// carrying material m. Otherwise a later move or delete would edit another object's geometry.
void check_quad_faces(int f, int m, Claims &claims) {
    if (f < 0 || f + 1 >= scene_root->faces.count)
        throw std::runtime_error(face_refused);
    const SceneFace *a = face_at(f), *b = face_at(f + 1);
    if (a->material != m || b->material != m)
        throw std::runtime_error("tes_bb_mgr_load_all: a quad's faces carry another material");
    int V = scene_vertex_index_of(a->vertices[0]);
    const int want_a[3] = {V, V + 1, V + 3}, want_b[3] = {V + 1, V + 2, V + 3};
    if (V < 0 || V + 3 >= scene_root->vertices.count)
        throw std::runtime_error("tes_bb_mgr_load_all: a quad's vertices lie outside the read");
    for (int k = 0; k < 3; ++k)
        if (scene_vertex_index_of(a->vertices[k]) != want_a[k] || scene_vertex_index_of(b->vertices[k]) != want_b[k])
            throw std::runtime_error("tes_bb_mgr_load_all: a quad's faces are not laid out as a billboard's");
    if (!claims.faces.insert(f).second || !claims.faces.insert(f + 1).second)
        throw std::runtime_error("tes_bb_mgr_load_all: a face claimed twice");
}

// The checked face numbers of one item (scene numbers, first face of each quad).
std::vector<std::int32_t> check_item(const CQdlBillboard *item, int F, int M, Claims &claims) {
    const auto *quads = need(item->getQuads(), "");
    int n = quads->count();
    if (n < 1 || n > bb_document_quads_max)
        throw std::runtime_error("tes_bb_mgr_load_all: a billboard without quads or with more than 19");
    check_values(need(item->getData(), ""), n);
    int raw = item->getMaterial();
    int m = M + raw;
    if (raw < 0 || m >= materials_count() || !(claims.materials.insert(m).second))
        throw std::runtime_error("tes_bb_mgr_load_all: a billboard material outside this read or claimed twice");
    const PropMapping *root = as_map(material_tree(m));
    if (!root || chain_length(root) < n || !texture_record(root->texture))
        throw std::runtime_error("tes_bb_mgr_load_all: a billboard material without its image maps");
    std::vector<std::int32_t> faces;
    for (int j = 0; j < n; ++j) {
        const CQdlBillboardQuad *quad = need(quads->get(j), "");
        if (quad->getFirstFace() < 0)
            throw std::runtime_error(face_refused);
        int f = F + quad->getFirstFace();
        check_quad_faces(f, m, claims);
        faces.push_back(f);
    }
    return faces;
}

// The texture description of a billboard from the root map of its material.
BillboardTexture texture_of_material(int m) {
    const PropMapping *root = as_map(material_tree(m));
    const Texture *t = root ? texture_record(root->texture) : nullptr;
    if (!t)
        throw std::runtime_error("tes_bb_mgr::tes_load_billboard: no image map");
    BillboardTexture d;
    d.image_name = t->name;
    d.folder = t->folder_path;
    d.image_width = t->width;
    d.image_height = t->height;
    for (int k = 0; k < 3; ++k) {
        d.cutout1[k] = root->key_colour[k];
        d.cutout2[k] = root->key_colour2[k];
    }
    d.colours_flag = 0;
    return d;
}

tes_bb_mgr *root_manager() { return scene_root ? scene_root->billboards : nullptr; }

// ---- The import --------------------------------------------------------------------------------

// The texture description of an imported item; throws for a texture that is not one plain
// local file, or sizes outside what a picture can be.
BillboardTexture texture_of_settings(const CQdlBillboardMap *s) {
    const std::string &url = s->getTexture();
    if (url.compare(0, 8, "file:///") != 0)
        throw std::runtime_error("billboard import: the texture is not a local file");
    std::string path = file_url_to_path(url.c_str());
    BillboardTexture d;
    d.image_name = path_file_name(path);
    d.folder = path_parent(path); // as a dropped description names it: without the last "/"
    if (!bb_plain_image_name(d.image_name))
        throw std::runtime_error("billboard import: the texture's name is not a plain file name");
    double w = s->getWidth(), h = s->getHeight();
    for (double side : {w, h})
        if (!std::isfinite(side) || side < 1 || side > bb_document_texture_side_max)
            throw std::runtime_error("billboard import: texture size out of range");
    d.image_width = (std::int32_t)w;
    d.image_height = (std::int32_t)h;
    // A colour counts only where its flag says it is used.
    if (s->getFirstCutOutUsed()) {
        CQdlColor c = s->getFirstCutOut();
        d.cutout1[0] = c.r, d.cutout1[1] = c.g, d.cutout1[2] = c.b;
    }
    if (s->getSecondCutOutUsed()) {
        CQdlColor c = s->getSecondCutOut();
        d.cutout2[0] = c.r, d.cutout2[1] = c.g, d.cutout2[2] = c.b;
    }
    d.colours_flag = 0;
    return d;
}

void import_item(tes_bb_mgr *mgr, CQdlBillboard *item) {
    need(item, "");
    const auto *quads = need(item->getQuads(), "");
    int n = quads->count();
    if (n < 1 || n > bb_document_quads_max)
        throw std::runtime_error("billboard import: a billboard without quads or with more than 19");
    CQdlBillboardData *data = need(item->getData(), "");
    check_values(data, n);
    vec3f q[4];
    for (int j = n - 1; j >= 0; --j) {
        const CQdlBillboardQuad *quad = need(quads->get(j), "");
        if (!finite(quad->getP0()) || !finite(quad->getP1()) || !finite(quad->getP3()))
            throw std::runtime_error("billboard import: a corner is not finite");
        vec3f A = to_vec3f(quad->getP0()), B = to_vec3f(quad->getP1()), C = to_vec3f(quad->getP3());
        q[0] = A, q[1] = B, q[2] = B + C - A, q[3] = C; // ends on the first quad
    }
    if (!finite(q[2]))
        throw std::runtime_error("billboard import: a corner is not finite");
    BillboardTexture texture = texture_of_settings(need(item->getMap(), ""));
    repair_values(data, q, mgr);
    tes_bb2Qdl adapter(data);
    billboard *bb = need(billboard_create_from_document(&adapter, 0, q, mgr, texture), "");
    mgr->add_entry(bb);
    try {
        bb->load_quads(false);
    } catch (...) {
        mgr->remove_entry(bb);
        throw;
    }
}

// ---- The save ----------------------------------------------------------------------------------

CQdlColor colour_bytes(const std::int32_t *c) {
    return {0, (std::uint8_t)c[0], (std::uint8_t)c[1], (std::uint8_t)c[2]};
}

void save_map(CQdlBillboardMap *s, int m) {
    const PropMapping *root = need(as_map(material_tree(m)), "tes_bb_mgr_save_all: no image map");
    const Texture *t = need(texture_record(root->texture), "tes_bb_mgr_save_all: no texture");
    s->setTexture(path_to_file_url(path_join(t->folder_path, t->name)));
    s->setOrigin(to_point(root->origin));
    s->setUAxis(to_point(root->axis_u));
    s->setVAxis(to_point(root->axis_v));
    s->setWidth(t->width);
    s->setHeight(t->height);
    // A billboard without cut-out colours keeps flag 0x200 with (-1, -1, -1): written as used,
    // that would read back as white.
    bool first = (root->map_flags & map_flag_key_colour) && colour_in_bytes(root->key_colour);
    bool second = (root->map_flags & map_flag_key_colour2) && colour_in_bytes(root->key_colour2);
    s->setFirstCutOutUsed(first);
    s->setFirstCutOut(first ? colour_bytes(root->key_colour) : CQdlColor{});
    s->setSecondCutOutUsed(second);
    s->setSecondCutOut(second ? colour_bytes(root->key_colour2) : CQdlColor{});
    s->setThirdFlag((root->map_flags & map_flag_key_range) != 0);
}

} // namespace

// ---- The adapter ---------------------------------------------------------------------------------

tes_bb2Qdl::tes_bb2Qdl(CQdlBillboardData *data) : data_(need(data, "")), normal_(to_vec3f(data->getNormal())) {}

std::vector<nom_bb> tes_bb2Qdl::names() const {
    std::vector<nom_bb> out;
    const auto *names = data_->getNames();
    for (int i = 0; i < names->count(); ++i) {
        const CQdlBillboardName *item = need(names->get(i), "");
        out.push_back({item->getLanguage(), item->getText()});
    }
    return out;
}

void tes_bb2Qdl::set_names(const std::vector<nom_bb> &list) {
    auto *names = data_->getNames();
    while (names->count() > 0)
        names->remove(-1);
    for (const nom_bb &name : list) {
        CQdlBillboardName *item = need(names->append(-1), "");
        item->setLanguage(name.code);
        item->setText(name.text);
    }
}

int tes_bb2Qdl::behaviour() const { return data_->getBehaviour(); }
void tes_bb2Qdl::set_behaviour(int b) { data_->setBehaviour(b); }
int tes_bb2Qdl::face_count() const { return data_->getFaceCount(); }
void tes_bb2Qdl::set_face_count(int n) { data_->setFaceCount(n); }
bool tes_bb2Qdl::turn() const { return data_->getTurn(); }
void tes_bb2Qdl::set_turn(bool on) { data_->setTurn(on); }
double tes_bb2Qdl::scale() const { return data_->getScale(); }
void tes_bb2Qdl::set_scale(double s) { data_->setScale(s); }
void tes_bb2Qdl::set_normal(const vec3f &n) {
    normal_ = n;
    data_->setNormal(to_point(n));
}

// ---- The roads -----------------------------------------------------------------------------------

void tes_bb_mgr::tes_load_billboard(CQdlBillboardData *data, int flag, int m, const std::vector<std::int32_t> &faces,
                                    int n) {
    int f = faces.empty() ? -1 : faces[0];
    if (f < 0)
        throw std::runtime_error(face_refused);
    const SceneFace *a = face_at(f), *b = face_at(f + 1);
    vec3f q[4] = {vertex_position(a->vertices[0]), vertex_position(a->vertices[1]), vertex_position(b->vertices[1]),
                  vertex_position(a->vertices[2])};
    BillboardTexture texture = texture_of_material(m);
    repair_values(data, q, this);
    tes_bb2Qdl adapter(data);
    billboard *bb = billboard_create_from_document(&adapter, flag, q, this, texture);
    if (!bb)
        return;
    add_entry(bb);
    try {
        set_material(bb, m);
        for (int j = 0; j < n; ++j)
            append_face(bb, faces[(std::size_t)j]);
        // The flags of a material the manager makes: the document keeps neither see-through
        // flag, and without them the cut-out texels render black.
        material_set_flags(m, material_flag_billboard | material_flag_transparent | material_flag_seethrough);
    } catch (...) {
        remove_entry(bb);
        throw;
    }
}

// Every item is checked against the read before it is built; a failure takes back the
// billboards this road built, so that the opener's refusal leaves no entry behind.
void tes_bb_mgr_load_all(CQdlCollection<CQdlBillboard> *collection, int face_base, int material_base) {
    need(collection, "tes_bb_mgr_load_all: no billboard collection");
    tes_bb_mgr *mgr = need(root_manager(), "tes_bb_mgr_load_all: no billboard manager");
    std::size_t before = mgr->entries.size();
    try {
        Claims claims(mgr);
        for (int i = 0; i < collection->count(); ++i) {
            CQdlBillboard *item = need(collection->get(i), "");
            std::vector<std::int32_t> faces = check_item(item, face_base, material_base, claims);
            mgr->tes_load_billboard(need(item->getData(), ""), 0, material_base + item->getMaterial(), faces,
                                    (int)faces.size());
        }
    } catch (...) {
        while (mgr->entries.size() > before) {
            material_clear_flags(mgr->entries.back().material, material_flag_billboard | material_flag_seethrough);
            mgr->entries.pop_back();
        }
        throw;
    }
}

int tes_bb_mgr_import_all(CQdlCollection<CQdlBillboard> *collection) {
    tes_bb_mgr *mgr = root_manager();
    if (!collection || !mgr)
        return 0;
    bool shown = false;
    for (int i = 0; i < collection->count(); ++i) {
        try {
            import_item(mgr, collection->get(i));
        } catch (const std::exception &) {
            if (!shown) {
                msg_format_error(error_billboard_import);
                error_show(0);
                shown = true;
            }
        }
    }
    return collection->count();
}

void tes_bb_mgr_save_all(CQdlCollection<CQdlBillboard> *collection) {
    need(collection, "tes_bb_mgr_save_all: no billboard collection");
    tes_bb_mgr *mgr = root_manager();
    if (!mgr)
        return;
    for (const BillboardEntry &e : mgr->entries) {
        CQdlBillboard *item = need(collection->append(-1), "");
        item->setMaterial(e.material);
        auto *quads = need(item->getQuads(), "");
        for (int f : e.quad_faces) {
            CQdlBillboardQuad *quad = need(quads->append(-1), "");
            quad->setFirstFace(f);
            const SceneFace *face = face_at(f);
            quad->setP0(vertex_point(face->vertices[0]));
            quad->setP1(vertex_point(face->vertices[1]));
            quad->setP3(vertex_point(face->vertices[2]));
        }
        save_map(need(item->getMap(), ""), e.material);
        tes_bb2Qdl adapter(need(item->getData(), ""));
        e.bb->save(&adapter);
    }
}

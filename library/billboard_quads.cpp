// The billboard manager's quad operations (see billboard_manager.h): a quad is faces f and f + 1
// on four vertex records of its own, P0..P3, with f = (P0, P1, P3) and f + 1 = (P1, P2, P3).
// Creating the first quad of a billboard creates its material. State: none of its own; the
// geometry lives in the scene root's arrays, the face numbers in the manager's entries.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// The maps side in billboard_maps.cpp has its own constant of the same value, so the two limits
// must change together. load_quad does not test it; modif_nb_quads does.
constexpr int quad_number_max = 20;
// The transparent flag also reaches the preview: add_triangles in billboard_renderer.cpp copies it
// to each triangle, which is then drawn only on a checkerboard of render pixels.
constexpr MaterialFlags billboard_material_flags[] = {material_flag_billboard, material_flag_transparent,
                                                      material_flag_seethrough};

SceneFace *face_at(int f) {
    return (SceneFace *)paged_array_resolve(&scene_root->faces, face_ref_from_index(f)).address;
}

SceneVertex *vertex_at(int v) { return (SceneVertex *)scene_vertex_at(v).address; }

SceneVertex *vertex_of_ref(PagedRef ref) { return vertex_at(scene_vertex_index_of(ref)); }

void set_position(PagedRef ref, const vec3f &p) {
    double *d = vertex_of_ref(ref)->position;
    d[0] = p.x;
    d[1] = p.y;
    d[2] = p.z;
}

bool same_position(PagedRef a, PagedRef b) {
    const double *p = vertex_of_ref(a)->position, *q = vertex_of_ref(b)->position;
    return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}

// The name cut to 31 bytes without splitting a UTF-8 sequence.
std::string material_name_of(const std::string &name) {
    // With 30 ASCII bytes and then a two-byte letter, n starts at 31 on the letter's second byte
    // and steps back to 30, so the whole letter is dropped. A name that fits is never indexed at
    // n.
    std::size_t n = std::min<std::size_t>(name.size(), material_name_bytes - 1);
    while (n > 0 && n < name.size() && ((unsigned char)name[n] & 0xC0) == 0x80)
        --n;
    return name.substr(0, n);
}

// What a failed load_quad made is taken back, newest first.
struct QuadRollback {
    // load_quad raises each count only after its step succeeded, so run removes exactly what
    // exists.
    int triangles = 0, vertices = 0, first_vertex = 0;
    int material = -1;
    bool created = false;
    void run(tes_bb_mgr *mgr, const billboard *bb) const {
        // The new triangles are the last faces: with 12 faces and 2 triangles this is 10. Removing
        // the same index again takes the next one, because the later elements move down.
        int first_face = scene_root->faces.count - triangles;
        for (int i = 0; i < triangles; ++i)
            scene_face_remove(first_face);
        for (int i = 0; i < vertices; ++i)
            scene_vertex_remove(first_vertex);
        if (created) {
            tes_bb_mgr_remove_material(material);
            mgr->set_material(bb, bb_material_none);
        }
    }
};

} // namespace

int tes_bb_mgr::create_property(const std::string &name) {
    const char *refused = "tes_bb_mgr:create_property:erreur lors de la creation d'une nouvelle propriete";
    // The count must grow by exactly one, since the new material's index is taken as the last one.
    int before = materials_count();
    if (materials_add(1) != 1 || materials_count() != before + 1)
        throw std::runtime_error(refused);
    int m = materials_count() - 1;
    material_set_tree(m, proptree_new_node('e'));
    material_set_name(m, material_name_of(name).c_str());
    material_set_use_count(m, 0);
    for (MaterialFlags flag : billboard_material_flags)
        material_set_flags(m, flag);
    PropNode *root = material_tree(m);
    // Without a surface leaf there is nowhere to write the transmission, so the new material is
    // removed again and the caller gets -1 instead of an exception.
    if (!root || root->kind != 'e') {
        tes_bb_mgr_remove_material(m);
        return -1;
    }
    Surface *s = &static_cast<PropLeaf *>(root)->surface;
    s->transmission[0] = s->transmission[1] = s->transmission[2] = 255;
    s->channels |= surface_channel_transmission;
    return m;
}

void tes_bb_mgr::load_quad(billboard *bb, const vec3f corners[4]) {
    // Index of the last vertex before the quad, so the corners become h + 1 to h + 4.
    int h = scene_root->vertices.count - 1;
    if (!entry_of(bb))
        throw std::runtime_error("tes_bb_mgr::load_quad:pas de billboard d'adresse bb trouve");
    int m = material_of(bb);
    QuadRollback undo;
    undo.first_vertex = h + 1;
    try {
        // Only a value below -1 creates a material; -1 itself goes on to scene_add_triangle
        // unchanged.
        if (m < -1) {
            m = create_property(bb->get_name());
            if (m < 0)
                throw std::runtime_error("tes_bb_mgr::load_quad: la creation de la propriete a echoue");
            set_material(bb, m);
            // Set only once the billboard holds the new material. When create_property returns -1
            // it has already removed its own, and the rollback must not do so again.
            undo.created = true;
            undo.material = m;
        }
        for (int i = 0; i < 4; ++i) {
            const double p[3] = {corners[i].x, corners[i].y, corners[i].z};
            if (scene_vertex_append(p) == paged_ref_none_value)
                throw std::runtime_error("tes_bb_mgr::load_quad: triangle refuse");
            undo.vertices++;
        }
        // Offsets from h, starting at 1. With 8 vertices before the call h is 7, and the faces are
        // (8, 9, 11) and (9, 10, 11): both share the edge P1-P3.
        static constexpr int triangles[2][3] = {{1, 2, 4}, {2, 3, 4}};
        for (const auto &t : triangles) {
            if (scene_add_triangle(m, h + t[0], h + t[1], h + t[2], false) == paged_ref_none_value)
                throw std::runtime_error("tes_bb_mgr::load_quad: triangle refuse");
            undo.triangles++;
        }
    } catch (...) {
        undo.run(this, bb);
        throw;
    }
    smoothing_build_edges();
    // The entry keeps the number of the first face of the pair; with 12 faces now in the scene
    // that is 10.
    append_face(bb, scene_root->faces.count - 2);
}

void tes_bb_mgr::update_smooth(int face) {
    if (!face_compute_normal(face))
        throw std::runtime_error("tes_bb_mgr::update_smooth: triangle fou");
}

// Moves the quad in place, so face and vertex numbers stay valid. The first face carries P0, P1
// and P3, which is why corners[3] goes to its third vertex; only P2 is left for the second face.
void tes_bb_mgr::modif_quad(billboard *bb, const vec3f corners[4], int quad) {
    if (quad < 1 || quad > quad_number_max)
        throw std::runtime_error("tes_bb_mgr::modif_quad: numero de quad incorrect");
    int f = face_of_quad(bb, quad);
    if (f < 0 || f + 1 >= scene_root->faces.count)
        throw std::runtime_error("tes_bb_mgr::modif_quad: l'index de smooth n'appartient pas a un bb");
    SceneFace *first = face_at(f);
    set_position(first->vertices[0], corners[0]);
    set_position(first->vertices[1], corners[1]);
    set_position(first->vertices[2], corners[3]);
    update_smooth(f);
    SceneFace *second = face_at(f + 1);
    set_position(second->vertices[1], corners[2]);
    // The second normal needs P2 as well as the shared corners, so it is computed after all four
    // are written.
    update_smooth(f + 1);
    first = face_at(f);
    second = face_at(f + 1);
    // Exact comparison works because both faces should refer to the same records for P1 and P3. If
    // they do not, the second face still has its old corners there.
    if (!same_position(second->vertices[0], first->vertices[1]) ||
        !same_position(second->vertices[2], first->vertices[2]))
        throw std::runtime_error("tes_bb_mgr::modif_quad:le quad a plus de 4 points !!");
}

// Geometry is only ever appended, so the references held by the vertices from V on and by the
// faces from f on are all those that the removal shifts.
static void shift_references(int f, int V) {
    // Runs after the removal, while the references still hold the old numbers, and must run once
    // per removed quad. With f = 4 and V = 8, a reference to face 6 becomes 4 and one to vertex 12
    // becomes 8.
    for (int v = V; v < scene_root->vertices.count; ++v) {
        FaceListBlock *block = &vertex_at(v)->first_faces;
        while (block) {
            for (PagedRef &ref : block->faces) {
                // An empty slot counts as -1 and so stays empty.
                int n = ref == paged_ref_none_value ? -1 : scene_face_index_of(ref);
                if (n > f + 1)
                    ref = face_ref_from_index(n - 2);
            }
            if (block->next_block == paged_ref_none_value)
                break;
            block = (FaceListBlock *)paged_array_resolve(&scene_root->face_list_blocks, block->next_block).address;
        }
    }
    for (int i = f; i < scene_root->faces.count; ++i)
        for (PagedRef &ref : face_at(i)->vertices) {
            int n = scene_vertex_index_of(ref);
            if (n > V + 3)
                ref = scene_vertex_ref_of(n - 4);
        }
}

void tes_bb_mgr::delete_quad(billboard *bb, int quad) {
    if (quad < 1 || quad > quad_number_max)
        throw std::runtime_error("tes_bb_mgr::modif_map: numro de quad incorrect");
    int f = face_of_quad(bb, quad);
    if (f < 0 || f + 1 >= scene_root->faces.count)
        throw std::runtime_error("tes_bb_mgr::delete_quad: quad introuvable");
    // Read before anything is removed. load_quad appends the corners in a row, so P0 has the
    // lowest index and removing V four times takes P0 to P3.
    int V = scene_vertex_index_of(face_at(f)->vertices[0]);
    for (int i = 0; i < 4; ++i)
        scene_vertex_remove(V);
    for (int i = 0; i < 2; ++i)
        scene_face_remove(f);
    shift_references(f, V);
    smoothing_build_edges();
    if (!remove_facet(bb, quad))
        throw std::runtime_error("tes_bb_mgr::remove_facet:le quad n'a pas put etre supprime");
    faces_removed(f);
}

// Takes one map off along with the quad, so a chain with one map per quad keeps that match.
// delete_map gets the material only, not the quad number.
void tes_bb_mgr::delete_quad_and_map(billboard *bb, int quad) {
    delete_quad(bb, quad);
    delete_map(material_of(bb));
}

// Changes the geometry only; modif_nb_maps does the same for the maps. Going from 2 to 4 loads two
// quads on the corners of face 1, and equal counts change nothing. If a load fails, the quads
// loaded before it stay.
void tes_bb_mgr::modif_nb_quads(billboard *bb, int old_count, int new_count) {
    if (new_count < 1 || new_count > quad_number_max)
        throw std::runtime_error("nb de quads < 0");
    if (old_count < 1 || old_count > quad_number_max)
        throw std::runtime_error("tes_bb_mgr::modif_nb_quads: pas de quad deja cree");
    for (int i = old_count; i < new_count; ++i)
        load_quad(bb, bb->get_face(1).p);
    // Each removal takes the quad that now has number new_count + 1.
    for (int i = new_count; i < old_count; ++i)
        delete_quad(bb, new_count + 1);
}

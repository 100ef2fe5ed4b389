// The smoothing edges: per material, every distinct vertex pair of its faces once, with the first
// face (in array order) that has it, grouped by material and ordered by lower vertex number.
#include <deque>
#include <random>

#include "app/draw.h"
#include "core/memory.h"
#include "scene_fixture.h"

namespace {

struct EdgeRow {
    int lower;
    int higher;
    int face;
    bool operator==(const EdgeRow &) const = default;
};

std::ostream &operator<<(std::ostream &out, const EdgeRow &e) {
    return out << "{" << e.lower << ", " << e.higher << ", face " << e.face << "}";
}

std::vector<EdgeRow> rows(const std::vector<SceneEdge> &edges) {
    std::vector<EdgeRow> out;
    for (const SceneEdge &e : edges)
        out.push_back({scene_vertex_index_of(e.lower), scene_vertex_index_of(e.higher), scene_face_index_of(e.face)});
    return out;
}

class EdgesTest : public SceneTest {
  protected:
    void vertices(int n) {
        for (int i = 0; i < n; ++i) vertex(i, (i * 7) % 13, (i * 5) % 11);
    }
};

TEST_F(EdgesTest, SharedEdgeCountsOncePerMaterial) {
    vertices(4);
    materials_add(2);
    raw_face(0, 0, 1, 2);
    raw_face(0, 2, 1, 3);
    smoothing_build_edges();
    EXPECT_EQ(rows(edges()), (std::vector<EdgeRow>{{0, 1, 0}, {0, 2, 0}, {1, 2, 0}, {1, 3, 1}, {2, 3, 1}}));
    EXPECT_EQ(material_edge_counts[0], 5);
    EXPECT_EQ(material_edge_counts[1], 0);
    EXPECT_EQ(edge_total, 5);
    EXPECT_EQ(ui_cursor_index(), 1); // the pass leaves the busy cursor on

    // The same two triangles in two materials: three edges each, material 0 first.
    auto *second = (SceneFace *)paged_array_face_cursor(&scene_root->faces, 1).address;
    second->material = 1;
    smoothing_build_edges();
    EXPECT_EQ(rows(edges()),
              (std::vector<EdgeRow>{{0, 1, 0}, {0, 2, 0}, {1, 2, 0}, {1, 2, 1}, {1, 3, 1}, {2, 3, 1}}));
    EXPECT_EQ(material_edge_counts[0], 3);
    EXPECT_EQ(material_edge_counts[1], 3);
    EXPECT_EQ(edge_total, 6);
}

TEST_F(EdgesTest, BucketOrderIsHeadThenNewestToOldest) {
    vertices(5);
    materials_add(1);
    raw_face(0, 0, 1, 2); // records (0, 1) as the head of bucket 0, then (0, 2)
    raw_face(0, 0, 2, 3); // (0, 3)
    raw_face(0, 4, 0, 3); // (0, 4)
    smoothing_build_edges();
    EXPECT_EQ(rows(edges()), (std::vector<EdgeRow>{
                                 {0, 1, 0}, {0, 4, 2}, {0, 3, 1}, {0, 2, 0}, {1, 2, 0}, {2, 3, 1}, {3, 4, 2}}));
    EXPECT_EQ(edge_total, 7);
}

TEST_F(EdgesTest, NothingHappensWithoutMaterialsOrFaces) {
    vertices(3);
    materials_add(1);
    raw_face(0, 0, 1, 2);
    smoothing_build_edges();
    ASSERT_EQ(scene_root->edges.count, 3);
    std::int32_t *counts = material_edge_counts;

    ui_set_wait_cursor(0);
    materials_clear();
    smoothing_build_edges();
    EXPECT_EQ(scene_root->edges.count, 3);
    EXPECT_EQ(material_edge_counts, counts);
    EXPECT_EQ(edge_total, 3);
    EXPECT_EQ(ui_cursor_index(), 0);

    scene_recreate();
    materials_add(1);
    smoothing_build_edges();
    EXPECT_EQ(material_edge_counts, counts);
    EXPECT_EQ(ui_cursor_index(), 0);
}

TEST_F(EdgesTest, CallersArenaIsCurrentAgainAfterThePass) {
    vertices(3);
    materials_add(1);
    raw_face(0, 0, 1, 2);
    MemArena *before = arena_begin();
    MemArena *mine = arena_current();
    smoothing_build_edges();
    EXPECT_EQ(arena_current(), mine);
    arena_free_all();
    arena_select(before);
}

// The edge pass written out the slow, plain way: each material visits the faces from position 0
// to its last face, bucket nodes are linked right after the head, and the buckets are emitted for
// every lower vertex number from 0 to the material's largest.
struct ReferenceEdges {
    std::vector<EdgeRow> rows;
    std::vector<int> counts;
    int total = 0;
};

ReferenceEdges reference_edges(int materials) {
    struct Node {
        int lower, higher, face;
        Node *next;
    };
    ReferenceEdges out;
    int faces = scene_root->faces.count;
    auto face_at = [](int position) {
        return (const SceneFace *)paged_array_face_cursor(&scene_root->faces, position).address;
    };
    std::vector<int> three(materials, 0), largest(materials, -1), last_face(materials, -1);
    for (int position = 0; position < faces; ++position) {
        const SceneFace *f = face_at(position);
        if (f->material >= materials) continue;
        three[f->material] += 3;
        for (PagedRef v : f->vertices) largest[f->material] = std::max(largest[f->material], scene_vertex_index_of(v));
        last_face[f->material] = position;
    }
    out.counts.assign(materials, 0);
    for (int m = 0; m < materials; ++m) {
        if (last_face[m] < 0) continue;
        std::vector<Node> buckets(largest[m] + 1, Node{0, 0, 0, nullptr});
        std::deque<Node> arena;
        int recorded = 0;
        for (int position = 0; position <= last_face[m]; ++position) {
            const SceneFace *f = face_at(position);
            if (f->material != m) continue;
            int v[3];
            for (int k = 0; k < 3; ++k) v[k] = scene_vertex_index_of(f->vertices[k]);
            const int pairs[3][2] = {{v[0], v[1]}, {v[1], v[2]}, {v[2], v[0]}};
            for (const auto &pair : pairs) {
                if (pair[0] == pair[1]) continue;
                int lower = std::min(pair[0], pair[1]), higher = std::max(pair[0], pair[1]);
                Node *head = &buckets[lower];
                bool found = false;
                for (Node *n = head; n; n = n->next) found = found || n->higher == higher;
                if (found) continue;
                if (head->higher == 0 && !head->next) {
                    *head = {lower, higher, position, nullptr};
                } else {
                    arena.push_back({lower, higher, position, head->next});
                    head->next = &arena.back();
                }
                ++recorded;
            }
        }
        out.counts[m] = recorded;
        out.total += recorded;
        for (int lower = 0; lower <= largest[m]; ++lower) {
            Node *head = &buckets[lower];
            if (head->higher == 0 && !head->next) continue;
            for (Node *n = head; n; n = n->next) out.rows.push_back({n->lower, n->higher, n->face});
        }
    }
    return out;
}

TEST_F(EdgesTest, SinglePassMatchesThePlainPass) {
    struct Case {
        unsigned seed;
        int materials;
        int vertices;
        int faces;
    };
    const Case cases[] = {
        {1, 1, 12, 40},
        {2, 4, 30, 300},
        {3, 17, 300, 3000},
        {4, 6, 2500, 6000}, // vertices, faces and edges on several pages
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        scene_recreate();
        materials_clear();
        materials_add(c.materials);
        vertices(c.vertices);
        std::mt19937 random(c.seed);
        auto pick = [&](int n) { return (int)(random() % (unsigned)n); };
        for (int f = 0; f < c.faces; ++f) {
            // Materials interleave; vertices come from a small window so that edges are shared,
            // some faces repeat an earlier face (also reversed) and some have equal corners.
            int material = pick(16) == 0 ? c.materials : pick(c.materials); // some not in the table
            int a = pick(c.vertices), b = (a + 1 + pick(3)) % c.vertices, cc = (a + pick(5)) % c.vertices;
            if (f > 0 && pick(8) == 0) {
                auto *earlier = (const SceneFace *)paged_array_face_cursor(&scene_root->faces, pick(f)).address;
                a = scene_vertex_index_of(earlier->vertices[0]);
                b = scene_vertex_index_of(earlier->vertices[1]);
                cc = scene_vertex_index_of(earlier->vertices[2]);
                if (pick(2)) std::swap(a, cc);
            }
            raw_face(material, a, b, cc);
        }
        ReferenceEdges expected = reference_edges(c.materials);
        smoothing_build_edges();
        EXPECT_EQ(rows(edges()), expected.rows);
        EXPECT_EQ(edge_total, expected.total);
        EXPECT_EQ(scene_root->edges.count, expected.total);
        for (int m = 0; m < c.materials; ++m) EXPECT_EQ(material_edge_counts[m], expected.counts[m]) << "material " << m;
        // A second pass rebuilds the same edges.
        smoothing_build_edges();
        EXPECT_EQ(rows(edges()), expected.rows);
    }
}

} // namespace

// The scene root's life cycle and pools, the document's save test, and the scene bounds.
#include <fstream>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "scene_fixture.h"

namespace {

using RootTest = SceneTest;

// Walks the provider's linked list of pools. The tests expect 1 for a fresh root, which has its
// stable pool, and 2 once the hits pool exists as well.
int pool_count() {
    int n = 0;
    for (TListable *p = app_swapper->pools.first; p; p = p->next()) ++n;
    return n;
}

// Adds (columns + 1) x (rows + 1) vertices row by row, then two triangles per cell, all on
// material 0. The triangles number the vertices from 0, so the vertex array must be empty on
// entry.
void fill_grid(int columns, int rows) {
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= columns; ++i) SceneTest::vertex(i, (i * j) % 3, j);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            // The four corners of a cell. With 3 columns, the cell i = 2, j = 1 has a = 6, b = 7,
            // c = 10 and d = 11; its two triangles share the edge b-c and are wound the same way.
            int a = j * (columns + 1) + i, b = a + 1, c = a + columns + 1, d = c + 1;
            scene_add_triangle(0, a, b, c, true);
            scene_add_triangle(0, b, d, c, true);
        }
}

TEST_F(RootTest, FilledRootGivesEveryPageBack) {
    materials_add(1);
    fill_grid(60, 40); // 4800 faces on four pages
    // Edges, a hit record and pixel heads are added to the vertices and faces, so that the
    // destructor has each kind of storage to release.
    smoothing_build_edges();
    scene_hits_pool_create();
    paged_array_append(scene_root->hits, 56);
    scene_pixel_hits_alloc(64);
    ASSERT_EQ(scene_root->faces.count, 4800);
    ASSERT_GT(scene_root->edges.count, 0);
    EXPECT_EQ(pool_count(), 2);
    delete scene_root;
    // TearDown deletes scene_root too, so the pointer must be cleared here to avoid a second
    // delete.
    scene_root = nullptr;
    EXPECT_EQ(app_swapper->pools.first, nullptr); // both pools closed and gone
}

TEST_F(RootTest, RecreateGivesAnEmptyStore) {
    materials_add(1);
    fill_grid(3, 3);
    // These fields get values other than those a fresh root has, so the checks below fail if
    // scene_recreate carries any of them over.
    scene_root->multi_ray_switch = 1;
    scene_root->read_only = 0;
    scene_root->modified = 1;
    scene_root->path = "/tmp/x.tes";
    scene_root->content_snapshot[1] = 18;
    scene_recreate();
    ASSERT_NE(scene_root, nullptr);
    // Bound only after scene_recreate, because the earlier root no longer exists by then.
    const CSceneDocument &doc = *scene_root;
    for (const PagedArray *a : {&doc.vertices, &doc.faces, &doc.face_list_blocks, &doc.edges}) {
        EXPECT_EQ(a->count, 0);
        EXPECT_EQ(a->page_count, 0);
        EXPECT_EQ(a->last, paged_ref_none_value);
        EXPECT_EQ(a->pool, doc.stable_pool);
    }
    // A new document starts read-only, so tests that expect it to be saveable have to clear the
    // flag themselves.
    EXPECT_EQ(doc.read_only, 1);
    EXPECT_EQ(doc.multi_ray_switch, 0);
    EXPECT_EQ(doc.modified, 0);
    EXPECT_EQ(doc.answer, 0);
    EXPECT_TRUE(doc.path.empty());
    for (std::uint32_t count : doc.content_snapshot) EXPECT_EQ(count, 0u);
    EXPECT_EQ(doc.hits_pool, nullptr);
    EXPECT_EQ(doc.hits, nullptr);
    EXPECT_EQ(doc.pixel_heads, nullptr);
    for (const PagedCursor &c : doc.vertex_cursors) EXPECT_TRUE(c.empty());
    EXPECT_FALSE(scene_has_faces());
    EXPECT_EQ(pool_count(), 1);
}

TEST_F(RootTest, HitsPoolAndPixelHeads) {
    scene_hits_pool_create();
    // Records are put in the first pool so that the second create has pages to free; the count of
    // 0 and the two pools below show that the old pool was replaced and not kept beside the new
    // one.
    for (int i = 0; i < 2000; ++i) paged_array_append(scene_root->hits, 56);
    scene_hits_pool_create(); // frees the first pool with its pages
    ASSERT_NE(scene_root->hits, nullptr);
    EXPECT_EQ(scene_root->hits->count, 0);
    EXPECT_EQ(scene_root->hits->pool, scene_root->hits_pool);
    EXPECT_EQ(pool_count(), 2);
    scene_hits_pool_free();
    EXPECT_EQ(scene_root->hits, nullptr);
    EXPECT_EQ(scene_root->hits_pool, nullptr);
    EXPECT_EQ(pool_count(), 1);
    scene_hits_pool_free(); // twice is harmless

    scene_pixel_hits_alloc(0);
    EXPECT_EQ(scene_root->pixel_heads, nullptr);
    scene_pixel_hits_alloc(100);
    ASSERT_NE(scene_root->pixel_heads, nullptr);
    EXPECT_EQ(scene_root->pixel_head_count, 100);
    // Each head starts as the "none" reference, which marks a pixel without hits.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(scene_root->pixel_heads[i], paged_ref_none_value);
    // A count of 0 releases the existing heads and allocates none; the negative count below also
    // leaves the pointer null.
    scene_pixel_hits_alloc(0);
    EXPECT_EQ(scene_root->pixel_heads, nullptr);
    EXPECT_EQ(scene_root->pixel_head_count, 0);
    scene_pixel_hits_alloc(-5);
    EXPECT_EQ(scene_root->pixel_heads, nullptr);
}

std::string error_log_text() {
    std::ifstream in(error_log_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts matches of what in text. The search resumes one character after each match, so
// overlapping matches count too.
int occurrences(const std::string &text, const std::string &what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Texture tiles share "Stable": a root deleted while another owner still holds a page there
// must not throw, logs it once and leaves the pool to the provider.
TEST_F(RootTest, ForeignPageInStableDoesNotThrow) {
    materials_add(1);
    fill_grid(4, 4);
    // Kept in a local because the pool outlives the root here and is still needed after the
    // delete.
    CFicSwap *stable = scene_root->stable_pool;
    PagedArray tiles;
    paged_array_init(&tiles, stable);
    paged_array_append(&tiles, 1024);
    // The log isn't cleared in this test and may hold earlier lines, so the count is taken before
    // the delete and compared as a difference.
    int logged = occurrences(error_log_text(), "CFicSwap");
    EXPECT_NO_THROW(delete scene_root);
    scene_root = nullptr;
    EXPECT_EQ(occurrences(error_log_text(), "CFicSwap"), logged + 1);
    EXPECT_EQ(app_swapper->pools.first, stable); // still known to the provider
    EXPECT_EQ(tiles.page_count, 1);
    paged_array_destroy(&tiles); // the tiles go later; the provider then frees the pool
}

TEST_F(RootTest, DocumentCanSaveNeedsFacesPathAndWritable) {
    struct Case {
        bool faces;
        const char *path;
        unsigned char read_only;
        bool can_save;
    };
    // The first row meets all three conditions; each other row breaks exactly one, so a failure
    // points to the condition that was missed.
    const Case cases[] = {
        {true, "/tmp/a.tes", 0, true},
        {false, "/tmp/a.tes", 0, false},
        {true, "", 0, false},
        {true, "/tmp/a.tes", 1, false},
    };
    for (const Case &c : cases) {
        scene_recreate();
        materials_clear();
        materials_add(1);
        if (c.faces) fill_grid(1, 1);
        scene_root->path = c.path;
        // Set in each case, because scene_recreate leaves the flag at 1 and even the saveable row
        // would fail without it.
        scene_root->read_only = c.read_only;
        EXPECT_EQ(scene_has_faces(), c.faces);
        EXPECT_EQ(document_can_save(), c.can_save) << c.path << " read-only " << int(c.read_only);
    }
}

using BoundsTest = SceneTest;

// The box starts with its minimum above its maximum, so the first point added replaces both. With
// no material boxes to join, it stays that way, and callers can tell an empty scene by xmin >
// xmax.
TEST_F(BoundsTest, EmptySceneKeepsTheInvertedBox) {
    scene_bounds_update();
    EXPECT_EQ(scene_bounds.xmin, 1e30);
    EXPECT_EQ(scene_bounds.xmax, -1e30);
    EXPECT_EQ(scene_bounds.ymin, 1e30);
    EXPECT_EQ(scene_bounds.ymax, -1e30);
    EXPECT_EQ(scene_bounds.zmin, 1e30);
    EXPECT_EQ(scene_bounds.zmax, -1e30);
}

TEST_F(BoundsTest, UnionOfMaterialBoxesAndTheFarFallback) {
    materials_add(2);
    // Points a and b give material 0 the range 3 to 6 on z, and c alone puts material 1 at -7, so
    // the union on z is -7 to 6. Neither material has faces yet: the boxes alone decide the
    // bounds.
    double a[3] = {-1, 2, 3}, b[3] = {4, -5, 6}, c[3] = {0, 0, -7};
    material_box_extend(0, a);
    material_box_extend(0, b);
    material_box_extend(1, c);
    scene_bounds_update();
    EXPECT_EQ(scene_bounds.xmin, -1.0);
    EXPECT_EQ(scene_bounds.xmax, 4.0);
    EXPECT_EQ(scene_bounds.ymin, -5.0);
    EXPECT_EQ(scene_bounds.ymax, 2.0);
    EXPECT_EQ(scene_bounds.zmin, -7.0);
    EXPECT_EQ(scene_bounds.zmax, 6.0);

    // One material spanning 2e10 on x: a fixed box of ±10000 on every axis.
    for (double x : {-1e10, 1e10}) {
        vertex(x, 0, 0);
    }
    // The third corner, off the x axis so that the triangle has an area. The vertex array was
    // empty, so the three vertices are numbers 0, 1 and 2.
    vertex(0, 0, 1);
    scene_add_triangle(1, 0, 1, 2, false);
    scene_bounds_update();
    // The fallback replaces all three axes, including y and z, whose extents were small.
    for (double v : {scene_bounds.xmin, scene_bounds.ymin, scene_bounds.zmin}) EXPECT_EQ(v, -10000.0);
    for (double v : {scene_bounds.xmax, scene_bounds.ymax, scene_bounds.zmax}) EXPECT_EQ(v, 10000.0);
}

TEST_F(BoundsTest, UnsetCosinesAreSettledOnlyForMaterialsWithFaces) {
    materials_add(3);
    vertex(0, 0, 0);
    vertex(1, 0, 0);
    vertex(0, 1, 0);
    scene_add_triangle(0, 0, 1, 2, false);
    scene_add_triangle(2, 0, 1, 2, true); // smoothed: the cosine becomes 0.5 and stays
    scene_bounds_update();
    // Material 0 has only a flat face, so its unset -1 becomes 1.0, the cosine of a zero angle.
    // Material 1 has no faces and keeps -1, and the 0.5 that the smoothed face gave material 2
    // isn't overwritten.
    EXPECT_EQ(material_smooth_cos(0), 1.0);
    EXPECT_EQ(material_smooth_cos(1), -1.0);
    EXPECT_EQ(material_smooth_cos(2), 0.5);
}

} // namespace

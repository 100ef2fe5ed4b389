// Record numbers and references of the four record kinds, and the iterators that walk the
// arrays page by page.
#include <cstring>

#include "scene_fixture.h"

namespace {

enum class Kind { face, vertex, block, edge };

// The paged array is handed the record size on each append, so the two travel together.
struct KindInfo {
    PagedArray *array;
    int bytes;
};

// Looks the array up through scene_root at the time of the call, so it must be called while the
// fixture's scene exists.
KindInfo kind_info(Kind kind) {
    switch (kind) {
    case Kind::face: return {&scene_root->faces, scene_face_bytes};
    case Kind::vertex: return {&scene_root->vertices, scene_vertex_bytes};
    case Kind::block: return {&scene_root->face_list_blocks, face_list_block_bytes};
    case Kind::edge: return {&scene_root->edges, scene_edge_bytes};
    }
    return {nullptr, 0};
}

using NumbersTest = SceneTest;

// Checks the number arithmetic against where the paged array really puts each record, in both
// directions.
TEST_F(NumbersTest, NumbersMatchTheReferencesOfAppendedRecords) {
    struct Case {
        Kind kind;
        int number;
        int page;
        int offset;
    };
    // The cases sit around page borders. Records don't straddle pages: a face takes 44 bytes, so
    // number 1488 starts at 1488 × 44 = 65472 and number 1489 opens page 1. Face 3000 is 3000 - 2
    // × 1489 = 22 records into page 2, at offset 22 × 44 = 968.
    const Case cases[] = {
        {Kind::face, 0, 0, 0},       {Kind::face, 1488, 0, 65472}, {Kind::face, 1489, 1, 0},
        {Kind::face, 3000, 2, 968},  {Kind::vertex, 1023, 0, 65472}, {Kind::vertex, 1025, 1, 64},
        {Kind::block, 1819, 0, 65484}, {Kind::block, 1820, 1, 0},  {Kind::edge, 5460, 0, 65520},
        {Kind::edge, 5461, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " number " << c.number);
        KindInfo info = kind_info(c.kind);
        // The paged array's own placement of record n is the reference that the numbers name
        // (the cases of each kind are in ascending order).
        while (info.array->count <= c.number) paged_array_append(info.array, info.bytes);
        PagedRef expected = paged_ref_make(c.page, c.offset);
        // Holds only because the loop above stops with the wanted record as the last one. A
        // smaller number after a larger one would append nothing and compare the wrong record.
        EXPECT_EQ(info.array->last, expected);
        switch (c.kind) {
        case Kind::face:
            EXPECT_EQ(face_ref_from_index(c.number), expected);
            EXPECT_EQ(scene_face_index_of(expected), c.number);
            break;
        case Kind::vertex:
            EXPECT_EQ(scene_vertex_ref_of(c.number), expected);
            EXPECT_EQ(scene_vertex_index_of(expected), c.number);
            break;
        case Kind::edge:
            EXPECT_EQ(scene_edge_ref_of(c.number), expected);
            EXPECT_EQ(scene_edge_index_of(expected), c.number);
            break;
        // For blocks only the placement is checked, with no conversion between number and
        // reference.
        case Kind::block: break;
        }
        EXPECT_EQ(scene_ref_page(expected), c.page);
        EXPECT_EQ(scene_ref_offset(expected), c.offset);
    }
}

TEST_F(NumbersTest, MinusOneAndNoneMapToEachOther) {
    // Only the page half decides: page 0xFFFF with offset 0 is none as well.
    for (PagedRef none : {paged_ref_none_value, paged_ref_make(0xFFFF, 0)}) {
        EXPECT_EQ(scene_face_index_of(none), -1);
        EXPECT_EQ(scene_vertex_index_of(none), -1);
        EXPECT_EQ(scene_edge_index_of(none), -1);
    }
    EXPECT_EQ(face_ref_from_index(-1), paged_ref_none_value);
    EXPECT_EQ(scene_vertex_ref_of(-1), paged_ref_none_value);
    EXPECT_EQ(scene_edge_ref_of(-1), paged_ref_none_value);
    // Numbers beyond the last page a reference can name are none too, never a wrapped page.
    EXPECT_EQ(face_ref_from_index(0xFFFF * faces_per_page), paged_ref_none_value);
    EXPECT_EQ(scene_vertex_ref_of(0xFFFF * vertices_per_page), paged_ref_none_value);
    // The first record of page 0xFFFE, the last page a reference can name, must still survive the
    // round trip. No record has been appended in this test, so the conversion rests on arithmetic
    // alone.
    EXPECT_EQ(scene_face_index_of(face_ref_from_index(0xFFFE * faces_per_page)), 0xFFFE * faces_per_page);
    PagedRef ref;
    paged_ref_init_none(&ref);
    EXPECT_EQ(ref, paged_ref_none_value);
}

// Each iterator walks its array across pages, visits exactly the record count in number order
// and ends at the empty cursor.
TEST_F(NumbersTest, IteratorsCrossPagesInNumberOrder) {
    struct Case {
        const char *name;
        PagedArray *array;
        int bytes;
        int records;
        void (*next)(PagedIter *);
    };
    // Each count needs three pages, so every iterator crosses two borders: 3000 faces at 1489 a
    // page, 2100 vertices at 1024, 11000 edges at 5461.
    const Case cases[] = {
        {"faces", &scene_root->faces, scene_face_bytes, 3000, scene_face_iter_next},
        {"vertices", &scene_root->vertices, scene_vertex_bytes, 2100, scene_vertex_iter_next},
        {"edges", &scene_root->edges, scene_edge_bytes, 11000, scene_edge_iter_next},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Writes each record's own number at byte 4, where the walk below reads it back. The other
        // fields are not set, so these records serve only for walking.
        for (int i = 0; i < c.records; ++i) std::memcpy(paged_array_append(c.array, c.bytes).address + 4, &i, 4);
        PagedIter iter;
        paged_iter_init(&iter, paged_array_resolve(c.array, paged_ref_make(0, 0)));
        int visits = 0;
        // The bound on visits ends the loop one step past the record count if an iterator never
        // becomes empty; the count check afterwards then fails instead of the test hanging.
        for (; !iter.empty() && visits <= c.records; c.next(&iter)) {
            int stored;
            std::memcpy(&stored, iter.address + 4, 4);
            ASSERT_EQ(stored, visits);
            ++visits;
        }
        EXPECT_EQ(visits, c.records);
        EXPECT_EQ(iter.address, nullptr);
    }
    // The typed forms start where they are told and read the records.
    PagedIter faces;
    // Face 1488 is the last on page 0, so a single step must land on the first record of page 1.
    scene_face_iter_init(&faces, paged_array_face_cursor(&scene_root->faces, 1488));
    scene_face_iter_next(&faces);
    EXPECT_EQ(faces.page->index, 1);
    EXPECT_EQ((unsigned char *)scene_face_iter_get(&faces), faces.page->buffer.memory);
    PagedIter edges;
    // Edge 10999 is the last of the 11000 appended by the loop above, so the step after it gives
    // the empty cursor, which reads as a null record.
    scene_edge_iter_init(&edges, scene_edge_at(10999));
    EXPECT_EQ(scene_edge_iter_get(&edges)->higher, 10999u); // the stored number at byte 4
    scene_edge_iter_next(&edges);
    EXPECT_EQ(scene_edge_iter_get(&edges), nullptr);
    EXPECT_EQ(scene_vertex_at(1025).address, scene_root->vertices.pages[1]->buffer.memory + 64);
}

TEST_F(NumbersTest, CursorFormsResolveLikeThePagedArray) {
    // More than the 1024 vertices of one page, so page 1 exists. Each x equals the vertex number,
    // which lets the position identify the record.
    for (int i = 0; i < 1100; ++i) vertex(i, 0, 0);
    PagedRef ref = scene_vertex_ref_of(1030);
    // Vertex 1030 is 1030 - 1024 = 6 records into page 1.
    unsigned char *expected = scene_root->vertices.pages[1]->buffer.memory + 6 * 64;
    PagedCursor a = paged_cursor_make(&scene_root->vertices, ref);
    PagedCursor b, c, d, e;
    paged_cursor_assign_ref(&b, &scene_root->vertices, ref);
    // This form fills the cursor and returns the page; the next one fills its cursor and returns a
    // cursor too, so both results are checked.
    EXPECT_EQ(paged_cursor_from_ref(&c, &scene_root->vertices, ref), scene_root->vertices.pages[1]);
    d = paged_cursor_set_ref(&e, &scene_root->vertices, ref);
    for (const PagedCursor *cursor : {&a, &b, &c, &d, &e}) EXPECT_EQ(paged_cursor_address(cursor), expected);
    EXPECT_DOUBLE_EQ(((SceneVertex *)expected)->position[0], 1030.0);
    paged_cursor_init(&a, scene_root->vertices.pages[0], scene_root->vertices.pages[0]->buffer.memory);
    EXPECT_EQ(a.page, scene_root->vertices.pages[0]);
    paged_cursor_clear(&a);
    EXPECT_TRUE(a.empty());
}

} // namespace

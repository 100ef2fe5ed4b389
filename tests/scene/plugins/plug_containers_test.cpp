// tableau_dyn: construction, growth by its rule, removal, checked indexes and refused resizes;
// resource_focus and the engine's cursor.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/heap.h"
#include "scene/plugins/plug_containers.h"

namespace {

// Array ties a tableau_dyn to a scope, so a test's block is released however the test ends. The
// tests run a few steps on it and compare the block size, the bytes in use and the record count.
// add() stores each record's own index as its value, which lets a test see which records moved.
// Heap failures are staged with plat_heap_refuse_after and must be undone with plat_heap_reset
// before later steps need memory.
struct Array {
    tableau_dyn t;
    Array() { tableau_dyn_init_default(&t); }
    ~Array() { tableau_dyn_destroy(&t); }
    void add(int n) {
        for (int i = 0; i < n; ++i) {
            int32_t v = (int32_t)t.count;
            // ASSERT_EQ returns from add() only; the calling test goes on.
            ASSERT_EQ(tableau_dyn_add_elem(&t, &v), 1);
        }
    }
};

struct Shape {
    uint32_t taille, taille_prise, count;
};

void expect_shape(const tableau_dyn &t, Shape s) {
    EXPECT_EQ(t.taille, s.taille);
    EXPECT_EQ(t.taille_prise, s.taille_prise);
    EXPECT_EQ(t.count, s.count);
}

// The default block of 1024 bytes holds 256 records of 4 bytes. The next add asks for 1024 + 4 +
// 1024 = 2052. A deletion trims the block to the bytes in use, so three records less one leave 8,
// and an array emptied by deletion grows again to 0 + 4 + 1024 = 1028.
TEST(TableauDyn, GrowthAndRemovalTable) {
    struct Case {
        const char *what;
        void (*steps)(Array &);
        Shape shape;
    } cases[] = {
        {"default", [](Array &) {}, {1024, 0, 0}},
        {"256 records fit", [](Array &a) { a.add(256); }, {1024, 1024, 256}},
        // The growth rule gives taille_prise + len + 1024.
        {"the 257th grows the block", [](Array &a) { a.add(257); }, {2052, 1028, 257}},
        {"a longer record",
         [](Array &a) {
             int64_t v = 1;
             // One call adds one to the count whatever the length: 8 bytes give 1 record, not 8 /
             // 4 = 2.
             tableau_dyn_add_info(&a.t, &v, 8);
         },
         {1024, 8, 1}},
        {"deleting the only record",
         [](Array &a) {
             a.add(1);
             tableau_dyn_delete_info(&a.t, 0);
         },
         {0, 0, 0}},
        {"then adding again",
         [](Array &a) {
             a.add(1);
             tableau_dyn_delete_info(&a.t, 0);
             a.add(1);
         },
         {1028, 4, 1}},
        {"clear keeps the block",
         [](Array &a) {
             a.add(300);
             tableau_dyn_clear_all_info(&a.t);
         },
         {2052, 0, 0}},
        {"an index past the records",
         [](Array &a) {
             a.add(3);
             // With three records the last valid index is 2, so nothing changes and the block is
             // not trimmed.
             tableau_dyn_delete_info(&a.t, 3);
         },
         {1024, 12, 3}},
        {"deleting in the middle",
         [](Array &a) {
             a.add(3);
             tableau_dyn_delete_info(&a.t, 1);
         },
         {8, 8, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Array a;
        EXPECT_EQ(a.t.taille_elem, 4);
        c.steps(a);
        expect_shape(a.t, c.shape);
    }
}

TEST(TableauDyn, RecordsAndIndexes) {
    Array a;
    a.add(3);
    tableau_dyn_delete_info(&a.t, 1);
    int32_t v = -1;
    tableau_dyn_get_info(&a.t, 1, &v);
    EXPECT_EQ(v, 2); // the record after the deleted one moved down
    EXPECT_EQ(*(int32_t *)tableau_dyn_get_adresse_elem(&a.t, 0), 0);
    EXPECT_EQ(tableau_dyn_get_adresse_elem(&a.t, 2), nullptr);
    // Adding one to this index would wrap to 0, so a bounds check must not rely on that sum.
    EXPECT_EQ(tableau_dyn_get_adresse_elem(&a.t, UINT32_MAX), nullptr);
    v = 99;
    tableau_dyn_get_info(&a.t, 2, &v);
    EXPECT_EQ(v, 99); // nothing copied
    EXPECT_EQ(tableau_dyn_get_count(&a.t), 2u);
    EXPECT_EQ(tableau_dyn_get_taille_prise(&a.t), 8u);
    EXPECT_EQ(tableau_dyn_get_tab(&a.t), a.t.tab);
}

TEST(TableauDyn, OnAGivenBlock) {
    tableau_dyn t;
    void *block = plat_heap_alloc(10);
    ASSERT_NE(block, nullptr);
    tableau_dyn_init(&t, block, 10, 4);
    // 10 / 4 gives two whole records; the two bytes left over still count as in use.
    expect_shape(t, {10, 10, 2});
    EXPECT_EQ(t.tab, block);
    tableau_dyn_destroy(&t);
    EXPECT_EQ(t.tab, nullptr);

    void *other = plat_heap_alloc(8);
    tableau_dyn_init(&t, other, 8, 0); // a record size of 0 holds no records
    EXPECT_EQ(t.count, 0u);
    EXPECT_EQ(tableau_dyn_get_adresse_elem(&t, 0), nullptr);
    tableau_dyn_destroy(&t);
}

TEST(TableauDyn, RefusedHeapLeavesTheArrayAsItWas) {
    Array a;
    a.add(256);
    // A plain copy of the pointer and sizes, kept for comparison and never destroyed, so the block
    // has one owner.
    tableau_dyn before = a.t;
    plat_heap_refuse_after(0);
    int32_t v = 5;
    // The 256 records fill the block exactly, which forces this add to ask the heap.
    EXPECT_EQ(tableau_dyn_add_elem(&a.t, &v), 0);
    plat_heap_reset();
    EXPECT_EQ(a.t.tab, before.tab);
    expect_shape(a.t, {before.taille, before.taille_prise, before.count});

    tableau_dyn none;
    plat_heap_refuse_after(0);
    tableau_dyn_init_default(&none);
    plat_heap_reset();
    EXPECT_EQ(none.tab, nullptr);
    EXPECT_EQ(none.taille, 0u);
    // The heap works again here, so the refusal comes from the array itself: a failed construction
    // stays unusable, unlike an array emptied by deletion.
    EXPECT_EQ(tableau_dyn_add_elem(&none, &v), 0);
}

TEST(TableauDyn, LengthsThatOverflow32BitsAreRefused) {
    Array a;
    a.add(1);
    char byte = 0;
    // With 4 bytes in use the 32-bit sum would wrap to 1, and to 3 for the next length. Both would
    // seem to fit in 1024, and the copy would read far past the single byte.
    EXPECT_EQ(tableau_dyn_add_info(&a.t, &byte, UINT32_MAX - 2), 0);
    EXPECT_EQ(tableau_dyn_add_info(&a.t, &byte, UINT32_MAX), 0);
    expect_shape(a.t, {1024, 4, 1});
}

TEST(TableauDyn, AssignShares) {
    Array a;
    a.add(2);
    // b borrows the block of a and is not destroyed, since destroying both would release it twice.
    tableau_dyn b;
    tableau_dyn_assign(&b, &a.t);
    EXPECT_EQ(b.tab, a.t.tab);
    EXPECT_EQ(b.count, 2u);
    EXPECT_EQ(b.taille_elem, 4);
}

TEST(TableauCursor, WalksTheRecords) {
    Array a;
    TableauCursor c;
    int32_t v = -1;
    // Starting on an empty array leaves the output untouched.
    tableau_cursor_start(&c, &a.t, &v);
    EXPECT_FALSE(tableau_cursor_more(&c));
    EXPECT_EQ(v, -1);
    a.add(3);
    int seen = 0;
    // start and next both load the current record into v, and more tells whether there was one, so
    // it has to be asked before v is used.
    for (tableau_cursor_start(&c, &a.t, &v); tableau_cursor_more(&c); tableau_cursor_next(&c, &v))
        EXPECT_EQ(v, seen++);
    EXPECT_EQ(seen, 3);
}

TEST(ResourceFocus, OperationsAndCopies) {
    resource_focus r;
    resource_focus_init(&r, nullptr);
    EXPECT_EQ(r.ops, &resource_focus_vtable);
    EXPECT_EQ(r.ops->has_resource(&r, 12, -3), 1);
    r.word_a = 3;
    r.word_b = 4;
    resource_focus c;
    // The copy is made into raw storage and sets ops itself, while the target of the assignment
    // below is initialised first.
    resource_focus_copy(&c, &r);
    EXPECT_EQ(c.ops, &resource_focus_vtable);
    EXPECT_EQ(c.word_a, 3);
    resource_focus d;
    resource_focus_init(&d, nullptr);
    resource_focus_assign(&d, &r);
    EXPECT_EQ(d.word_b, 4);
    r.ops->destroy(&r);
}

} // namespace

// Paged arrays: reference layout and numbering, growth, pops, page-wise walks and lookups that
// find nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/app.h"
#include "core/paged_array.h"

namespace {

// Fixture whose arrays share one page pool. The arrays vector lists what must be destroyed and the
// owned vector holds the structs' memory. The structs are freed only with the fixture object,
// after TearDown, so paged_array_destroy still works on live memory.
class PagedArrayTest : public ::testing::Test {
  protected:
    // The swapper comes first because the pool's constructor is handed app_swapper.
    void SetUp() override {
        swapper_create(app_memory_alert);
        pool = new CFicSwap(app_swapper, "Test");
    }
    // Undoes the setup in reverse: the arrays let go of their pages while the pool is open, and
    // the pool goes before the swapper it was built on.
    void TearDown() override {
        for (PagedArray *a : arrays) paged_array_destroy(a);
        pool->close();
        delete pool;
        swapper_destroy();
    }
    // Makes an empty array with records of s bytes and registers it for TearDown. The vectors hold
    // pointers, so the returned address stays good when later calls make them grow.
    PagedArraySized *sized(int s) {
        auto *a = new PagedArraySized;
        owned.emplace_back(a);
        paged_array_init_sized(a, pool, s);
        arrays.push_back(a);
        return a;
    }
    CFicSwap *pool = nullptr;
    std::vector<PagedArray *> arrays;
    std::vector<std::unique_ptr<PagedArraySized>> owned;
};

// A record never straddles two pages, so a page holds 65536 / s records rounded down. For 44 bytes
// that is 1489, and the last 20 bytes of the page stay unused.
TEST_F(PagedArrayTest, ReferenceLayoutAndNumbering) {
    struct Case {
        int s;
        int per_page;
    } cases[] = {{64, 1024}, {44, 1489}, {36, 1820}, {12, 5461}, {56, 1170}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.s);
        PagedArraySized *a = sized(c.s);
        ASSERT_EQ(paged_records_per_page(c.s), c.per_page);
        std::vector<unsigned char *> addresses;
        // Goes ten records past the first page, so that both sides of the page boundary are
        // covered.
        for (int i = 0; i < c.per_page + 10; ++i) {
            PagedCursor cur = paged_array_append_sized(a);
            ASSERT_FALSE(cur.empty());
            // Stamps each record with its own index. The smallest record here has 12 bytes, so an
            // int fits.
            std::memcpy(cur.address, &i, sizeof i);
            addresses.push_back(cur.address);
            // The last record of page 0 starts at (per_page - 1) * s, which is 1488 * 44 = 65472
            // for 44 bytes. The next append must open page 1 at offset 0.
            if (i == c.per_page - 1) {
                EXPECT_EQ(paged_ref_page(a->last), 0);
                EXPECT_EQ(paged_ref_offset(a->last), (c.per_page - 1) * c.s);
            }
            if (i == c.per_page) {
                EXPECT_EQ(paged_ref_page(a->last), 1);
                EXPECT_EQ(paged_ref_offset(a->last), 0);
            }
        }
        // Both ends of page 0, the first record of page 1 and the last record appended.
        for (int i : {0, 1, c.per_page - 1, c.per_page, c.per_page + 9}) {
            PagedCursor cur = paged_array_at(a, i);
            EXPECT_EQ(cur.address, addresses[i]);
            PagedRef ref = paged_ref_from_index(a, i);
            // Turns the reference back into an index. With 44-byte records, index 1498 is page 1,
            // offset 396, and 1 * 1489 + 396 / 44 gives 1498 again.
            EXPECT_EQ(paged_ref_page(ref) * c.per_page + paged_ref_offset(ref) / c.s, i);
            int stored;
            std::memcpy(&stored, paged_array_resolve(a, ref).address, sizeof stored);
            EXPECT_EQ(stored, i);
        }
    }
    // The array is empty here: the reference is worked out from the index and the record size
    // without asking whether the record exists. 1025 is one page of 1024 plus 1, so the offset is
    // one record of 64 bytes.
    PagedRef r1025 = paged_ref_from_index(sized(64), 1025);
    EXPECT_EQ(paged_ref_page(r1025), 1);
    EXPECT_EQ(paged_ref_offset(r1025), 64);
}

TEST_F(PagedArrayTest, AtGrowMarksSkippedPagesFull) {
    PagedArraySized *a = sized(64);
    // Growing straight to index 2000 makes every record up to it count, hence 2001 records. 2000 -
    // 1024 = 976 puts it on page 1, where 976 * 64 + 64 = 62528 bytes are then in use.
    PagedCursor cur = paged_array_at_grow(a, 2000);
    ASSERT_FALSE(cur.empty());
    EXPECT_EQ(a->page_count, 2);
    EXPECT_EQ(a->count, 2001);
    // Page 0 was only skipped over but must read as full, because page-wise walks take the number
    // of records from bytes_used.
    EXPECT_EQ(a->pages[0]->bytes_used, 65536);
    EXPECT_EQ(a->pages[1]->bytes_used, (2000 - 1024) * 64 + 64);
    // Skipped records keep whatever bytes their page held, and stay addressable.
    std::memset(paged_array_at(a, 1500).address, 0x5A, 64);
    // Index 1999 already exists, so this call must neither grow nor shrink the array, nor touch
    // the bytes of record 1500.
    paged_array_at_grow(a, 1999);
    EXPECT_EQ(paged_array_at(a, 1500).address[10], 0x5A);
    EXPECT_EQ(a->count, 2001);
}

TEST_F(PagedArrayTest, PopsAcrossAPageAndOfTheOnlyRecord) {
    PagedArraySized *a = sized(44);
    // 1490 is one more than a page of 44-byte records holds, so the last record stands alone on
    // page 1.
    for (int i = 0; i < 1490; ++i) paged_array_append_sized(a);
    EXPECT_EQ(paged_ref_page(a->last), 1);
    // Pop returns a cursor on the record that is now last, not on the one removed. Here it has to
    // step back from page 1 to the end of page 0.
    PagedCursor cur = paged_array_pop(a, 44);
    EXPECT_EQ(a->count, 1489);
    EXPECT_EQ(paged_ref_page(a->last), 0);
    EXPECT_EQ(paged_ref_offset(a->last), 1488 * 44);
    EXPECT_EQ(cur.address, paged_array_at(a, 1488).address);
    // The next append lands where the popped record was: page 1, offset 0.
    paged_array_append_sized(a);
    EXPECT_EQ(paged_ref_page(a->last), 1);
    EXPECT_EQ(paged_ref_offset(a->last), 0);

    PagedArraySized *one = sized(12);
    paged_array_append_sized(one);
    // Popping the only record leaves no last one, so the cursor is empty and last is none, while
    // next goes back to page 0, offset 0 for the append below.
    EXPECT_TRUE(paged_array_pop(one, 12).empty());
    EXPECT_EQ(one->count, 0);
    EXPECT_EQ(one->last, paged_ref_none_value);
    EXPECT_EQ(one->next, paged_ref_make(0, 0));
    ASSERT_FALSE(paged_array_append_sized(one).empty());
    EXPECT_EQ(one->last, paged_ref_make(0, 0));
}

TEST_F(PagedArrayTest, PageWiseWalkEndsOnAnEmptyCursor) {
    PagedArraySized *a = sized(56);
    // Two full pages and seven records on a third, so the walk also meets a page that is partly
    // used.
    const int n = 2 * 1170 + 7;
    for (int i = 0; i < n; ++i) std::memcpy(paged_array_append_sized(a).address, &i, sizeof i);

    PagedCursor cur = paged_array_at(a, 0);
    int seen = 0, page = 0;
    while (!cur.empty()) {
        // The bound is bytes_used, not the page size. 1170 records of 56 bytes fill 65520 bytes,
        // and going on to 65536 would read a false record from the 16 left over.
        for (int off = 0; off < cur.page->bytes_used; off += 56) {
            int v;
            std::memcpy(&v, cur.page->buffer.memory + off, sizeof v);
            EXPECT_EQ(v, seen);
            ++seen;
        }
        // Seeking past the last page empties the cursor, and this alone ends the loop.
        paged_cursor_seek(&cur, ++page, 0);
    }
    EXPECT_EQ(seen, n);

    PagedCursor last = paged_array_at(a, 0);
    paged_cursor_seek(&last, paged_ref_page(a->last), paged_ref_offset(a->last));
    EXPECT_EQ(last.address, paged_array_at(a, n - 1).address);
    // Starts from a filled cursor, so the emptiness checked below can only come from the seek.
    PagedCursor after = paged_array_at(a, 0);
    paged_cursor_seek(&after, paged_ref_page(a->last) + 1, 0);
    EXPECT_TRUE(after.empty());
}

TEST_F(PagedArrayTest, LookupsThatFindNothingGiveTheEmptyCursor) {
    PagedArraySized *a = sized(44);
    // Ten records make 0 to 9 the valid indexes, and -1 and 10 the nearest ones outside.
    for (int i = 0; i < 10; ++i) paged_array_append_sized(a);
    EXPECT_TRUE(paged_array_at(a, -1).empty());
    EXPECT_TRUE(paged_array_at(a, 10).empty());
    EXPECT_TRUE(paged_array_face_cursor(a, -1).empty());
    EXPECT_TRUE(paged_array_face_cursor(a, 10).empty());
    EXPECT_FALSE(paged_array_face_cursor(a, 9).empty());
    EXPECT_TRUE(paged_array_resolve(a, paged_ref_none).empty());
    // All ten records lie on page 0, so page 3 was never made.
    EXPECT_TRUE(paged_array_resolve(a, paged_ref_make(3, 0)).empty());
    EXPECT_EQ(paged_ref_from_index(a, -1), paged_ref_none_value);
    EXPECT_EQ(paged_ref_none, paged_ref_none_value);
}

// With the page table reserved whole, appends never move it, and the shared look-up finds what
// the ordinary one finds without touching the cursor; pages not made, none and pages dropped by a
// clear give null (a cleared slot never names a freed page).
TEST_F(PagedArrayTest, ReservedTableStaysAndSharedLookupsMatch) {
    PagedArraySized *a = sized(56);
    paged_array_reserve_pages(a, paged_array_max_pages);
    // Remembers where the table is, to show after four pages of appends that it was not
    // reallocated.
    SwapPage **table = a->pages;
    EXPECT_EQ(a->capacity, paged_array_max_pages);
    std::vector<PagedRef> refs;
    // 3 * 1170 + 5 records fill three pages and start a fourth.
    for (int i = 0; i < 3 * paged_records_per_page(56) + 5; ++i) {
        paged_array_append_sized(a);
        refs.push_back(a->last);
    }
    EXPECT_EQ(a->pages, table) << "the reserved table never moved";
    EXPECT_EQ(a->page_count, 4);
    PagedCursor kept = a->cursor;
    for (PagedRef r : {refs.front(), refs[1170], refs[2 * 1170 + 7], refs.back()})
        EXPECT_EQ(paged_array_resolve_shared(a, r), paged_array_resolve(a, r).address);
    // Puts the cursor on the first record and then looks up the last one, three pages away. A
    // shared look-up that moved the cursor would show as a changed address.
    paged_array_resolve(a, refs.front());
    kept = a->cursor;
    paged_array_resolve_shared(a, refs.back());
    EXPECT_EQ(a->cursor.address, kept.address) << "the shared look-up leaves the cursor alone";
    EXPECT_EQ(paged_array_resolve_shared(a, paged_ref_none), nullptr);
    // The pages made are 0 to 3, so page 4 is the first empty slot, and the next check takes the
    // last slot of the table.
    EXPECT_EQ(paged_array_resolve_shared(a, paged_ref_make(4, 0)), nullptr) << "a page not made";
    EXPECT_EQ(paged_array_resolve_shared(a, paged_ref_make(paged_array_max_pages - 1, 0)), nullptr);
    paged_array_clear(a);
    for (PagedRef r : {refs.front(), refs.back()})
        EXPECT_EQ(paged_array_resolve_shared(a, r), nullptr) << "dropped pages are gone from the table";
    // The capacity is still the full one after the clear, so clearing drops the pages but keeps
    // the table.
    paged_array_reserve_pages(a, 8);
    EXPECT_EQ(a->capacity, paged_array_max_pages) << "a smaller reserve never shrinks the table";
}

// Ordinary growth leaves the new slots null too, so a shared look-up past the pages made is null.
TEST_F(PagedArrayTest, GrownTableSlotsPastThePagesAreNull) {
    PagedArraySized *a = sized(64);
    // Exactly three full pages: the fourth is not made until a record needs it, although the table
    // already has four slots.
    for (int i = 0; i < 3 * paged_records_per_page(64); ++i) paged_array_append_sized(a);
    ASSERT_EQ(a->page_count, 3);
    ASSERT_EQ(a->capacity, 4);
    EXPECT_EQ(a->pages[3], nullptr);
    EXPECT_EQ(paged_array_resolve_shared(a, paged_ref_make(3, 0)), nullptr);
}

TEST_F(PagedArrayTest, Ref8ListStopsAtTheFirstNone) {
    PagedArraySized *a = sized(64);
    for (int i = 0; i < 5; ++i) paged_array_append_sized(a);
    PagedCursor list[8];
    ref8_list_init(list);
    // Every entry starts as a valid cursor, so the entries after the none reference must be
    // emptied actively, not just left alone.
    for (auto &c : list) c = paged_array_at(a, 0);
    // The none reference is at index 3 with valid ones behind it. Those are not resolved: entries
    // 3 to 7 all come out empty.
    PagedRef refs[8] = {paged_ref_from_index(a, 2), paged_ref_from_index(a, 0), paged_ref_from_index(a, 4),
                        paged_ref_none, paged_ref_from_index(a, 1), paged_ref_from_index(a, 1),
                        paged_ref_from_index(a, 1), paged_ref_from_index(a, 1)};
    ref8_list_resolve(list, a, refs);
    EXPECT_EQ(list[0].address, paged_array_at(a, 2).address);
    EXPECT_EQ(list[1].address, paged_array_at(a, 0).address);
    EXPECT_EQ(list[2].address, paged_array_at(a, 4).address);
    for (int k = 3; k < 8; ++k) EXPECT_TRUE(list[k].empty()) << k;
}

TEST_F(PagedArrayTest, ClearGivesPagesBackAndTheArrayRefills) {
    PagedArraySized *a = sized(64);
    // 3000 = 2 * 1024 + 952, which takes three pages.
    for (int i = 0; i < 3000; ++i) paged_array_append_sized(a);
    EXPECT_EQ(a->page_count, 3);
    paged_array_clear(a);
    EXPECT_EQ(a->page_count, 0);
    EXPECT_EQ(a->count, 0);
    // The cleared pages leave the pool's list and are counted in the swapper's cache. The append
    // below takes one back from there, so the cache falls from 3 to 2.
    EXPECT_EQ(pool->pages.first, nullptr);
    EXPECT_EQ(app_swapper->cached, 3);
    paged_array_append_sized(a);
    EXPECT_EQ(a->count, 1);
    EXPECT_EQ(app_swapper->cached, 2);
}

} // namespace

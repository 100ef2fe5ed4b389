// Checked allocation, the bump arena, the page provider and its pools, and the out-of-memory
// roads, driven through the platform's heap seam.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "app/app.h"
#include "core/errors.h"
#include "core/memory.h"
#include "core/paged_array.h"
#include "platform/heap.h"

namespace {

// Drives the allocator, the arena and the page pools into success and failure by telling the heap
// seam which requests to refuse, then checks return values, exceptions, counters and the error
// log. The fixture gives each test an empty log, a heap that refuses nothing and fatal failure
// mode; tests that want to survive a refusal clear mem_fail_fatal first. Pool tests create the
// global provider, attach a pool to it and let arrays take pages from that pool. Cleanup runs the
// other way: array, pool, then provider in TearDown.
std::string read_error_log() {
    std::ifstream in(error_log_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts newline characters, so a last line without one is not counted; the tests use it as the
// number of reports logged.
int count_lines(const std::string &text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

class MemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::remove(error_log_path());
        plat_heap_reset();
        mem_fail_fatal = 1;
    }
    void TearDown() override {
        // The refusal limits are lifted before the provider goes, so a test that stopped halfway
        // cannot disturb the cleanup or the next test.
        plat_heap_reset();
        mem_fail_fatal = 1;
        // Also runs after tests that made no provider or destroyed it themselves.
        swapper_destroy();
    }
};

using MemoryDeathTest = MemoryTest;

TEST_F(MemoryTest, FreeAndReallocOfNull) {
    EXPECT_EQ(mem_free(nullptr), nullptr);
    void *block = mem_realloc(nullptr, 32);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mem_free(block), nullptr);
}

TEST_F(MemoryTest, OptionalAllocationReportsOnceAndReturnsNull) {
    mem_fail_fatal = 0;
    plat_heap_refuse_above(1 << 20);
    // 2 MiB is over the 1 MiB limit and is refused, while the 64 bytes below still fit; the
    // failure leaves the allocator usable.
    EXPECT_EQ(mem_alloc(2 << 20), nullptr);
    EXPECT_EQ(count_lines(read_error_log()), 1);
    void *small = mem_alloc(64);
    EXPECT_NE(small, nullptr);
    mem_free(small);
}

TEST_F(MemoryTest, ShrinkSucceedsWhileFreshBlocksAreRefused) {
    void *block = mem_alloc(4096);
    ASSERT_NE(block, nullptr);
    static_cast<char *>(block)[0] = 'x';
    // One more heap call succeeds: the resize itself. A probe block first would use it up.
    plat_heap_refuse_after(1);
    void *shrunk = mem_realloc(block, 64);
    ASSERT_NE(shrunk, nullptr);
    // The marker byte shows that the contents survive the resize.
    EXPECT_EQ(static_cast<char *>(shrunk)[0], 'x');
    EXPECT_EQ(read_error_log(), "");
    mem_free(shrunk);
}

TEST_F(MemoryTest, AvailableMemoryIsSixtyFourBit) {
    // Starts at -1 so that a call that writes nothing fails the check below.
    long long bytes = -1;
    mem_available(&bytes);
    EXPECT_GT(bytes, 0);
    mem_available(nullptr);
}

TEST_F(MemoryDeathTest, FatalFailureWithProviderShowsTextAndQuits) {
    // The threadsafe style starts the test program anew for the child, which runs SetUp again
    // before the statement. The parent then reads the log the child left behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            swapper_create(app_memory_alert);
            plat_heap_refuse_above(1 << 20);
            mem_alloc(2 << 20);
            std::exit(3); // not reached
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(count_lines(read_error_log()), 1);
}

TEST_F(MemoryDeathTest, FatalFailureWithoutProviderQuits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Here no provider exists, so the failure has to end the program without one. Exit status 3
    // would mean that mem_alloc had returned.
    EXPECT_EXIT(
        {
            plat_heap_refuse_above(1 << 20);
            mem_alloc(2 << 20);
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(MemoryTest, RefusedPageReachesTheCallerOfTheAppend) {
    mem_fail_fatal = 0;
    swapper_create(app_memory_alert);
    auto *pool = new CFicSwap(app_swapper, "Test");
    PagedArraySized array;
    paged_array_init_sized(&array, pool, 64);
    paged_array_append_sized(&array); // the page table and page 0

    plat_heap_refuse_above(32768); // pages refused, the page table's growth still fits
    // Page 0 holds 1024 items, so these 1023 appends fill it without needing a new page. The next
    // append asks for page 1, which is refused.
    for (int i = 1; i < 1024; ++i) paged_array_append_sized(&array);
    try {
        paged_array_append_sized(&array);
        FAIL() << "the refused page was not reported";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "La mémoire est saturée");
    }
    EXPECT_EQ(count_lines(read_error_log()), 1);
    // The failed append must leave both counts as they were, or the array would claim an item that
    // has no page.
    EXPECT_EQ(array.count, 1024);
    EXPECT_EQ(array.page_count, 1);
    plat_heap_reset();
    paged_array_destroy(&array);
    // The array gives its pages back first, because closing a pool that still owns pages throws.
    pool->close();
    delete pool;
}

TEST_F(MemoryTest, RefusedPageTableGrowthIsNeverANullTable) {
    mem_fail_fatal = 0;
    swapper_create(app_memory_alert);
    auto *pool = new CFicSwap(app_swapper, "Test");
    PagedArraySized array;
    paged_array_init_sized(&array, pool, 64);
    for (int i = 0; i < 2 * 1024; ++i) paged_array_append_sized(&array); // table of 2 is full

    plat_heap_refuse_after(0); // the table's growth is the next heap call
    try {
        paged_array_append_sized(&array);
        FAIL() << "the refused growth was not reported";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "La mémoire est saturée");
    }
    plat_heap_reset();
    EXPECT_EQ(count_lines(read_error_log()), 1);
    // The table keeps its two pages and 2048 items after the failure, so the same append succeeds
    // once the heap accepts requests again.
    EXPECT_EQ(array.page_count, 2);
    EXPECT_EQ(array.count, 2048);
    paged_array_append_sized(&array); // a later growth works
    EXPECT_EQ(array.page_count, 3);
    paged_array_destroy(&array);
    pool->close();
    delete pool;
}

TEST_F(MemoryTest, ArenaBumpsNestsAndFrees) {
    // Without a current arena a request gives null.
    EXPECT_EQ(arena_alloc(8), nullptr);
    MemArena *outer_prev = arena_begin();
    EXPECT_EQ(outer_prev, nullptr);
    MemArena *outer = arena_current();
    auto *a = static_cast<unsigned char *>(arena_alloc(1));
    auto *b = static_cast<unsigned char *>(arena_alloc(4));
    // One byte takes up four, so the next request starts 4 bytes further on.
    EXPECT_EQ(b - a, 4);
    EXPECT_EQ(a[0], 0);

    // A request that would end exactly at the block's end goes to a new block.
    MemArenaBlock *first = outer->current;
    // Asks for exactly what is left in the block, the boundary case.
    std::size_t left = (std::size_t)(first->end - first->cursor);
    auto *c = static_cast<unsigned char *>(arena_alloc(left));
    EXPECT_NE(outer->current, first);
    EXPECT_EQ(c, outer->current->base);

    MemArena *prev = arena_begin();
    EXPECT_EQ(prev, outer);
    void *inner = arena_alloc(16);
    EXPECT_NE(inner, nullptr);
    // Larger than an ordinary block; reading its last byte shows that the block is full size and
    // zeroed to the end.
    void *big = arena_alloc(200000);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(static_cast<unsigned char *>(big)[199999], 0);
    EXPECT_NE(arena_alloc(16), nullptr); // the arena goes on after the oversized block
    arena_free_all();
    // Freeing leaves no arena current and does not return to the outer one by itself, hence the
    // explicit arena_select with the value arena_begin gave.
    EXPECT_EQ(arena_alloc(4), nullptr);
    arena_select(prev);
    EXPECT_EQ(arena_current(), outer);
    EXPECT_NE(arena_alloc(4), nullptr);
    arena_free_all();
    EXPECT_EQ(arena_current(), nullptr);
}

TEST_F(MemoryTest, ProviderCachesEightPagesLastReleasedFirst) {
    swapper_create(app_memory_alert);
    auto *pool = new CFicSwap(app_swapper, "Test");
    PagedArray owner;
    paged_array_init(&owner, pool);
    SwapPage *pages[9];
    for (auto &p : pages) p = swap_page_create(&owner, 0);
    // Only the difference counts, since earlier work may have freed blocks too.
    long frees_before = plat_heap_free_count();
    for (auto &p : pages) swap_page_drop(p);
    EXPECT_EQ(app_swapper->cached, 8);
    EXPECT_EQ(plat_heap_free_count() - frees_before, 1); // the ninth went back to the heap
    // Slot 7 holds the last page the cache accepted, and the next page created must reuse that
    // memory.
    unsigned char *released_last = app_swapper->cache[7].memory;
    SwapPage *again = swap_page_create(&owner, 0);
    EXPECT_EQ(again->buffer.memory, released_last);
    swap_page_drop(again);

    EXPECT_EQ(swapper_spare_bytes(), 0);
    app_swapper->set_mode(2);
    // An unknown mode is ignored and the earlier one stays.
    app_swapper->set_mode(100);
    EXPECT_EQ(app_swapper->mode, 2);
    pool->close();
    delete pool;
}

TEST_F(MemoryTest, ClosingAPoolThatOwnsPagesThrowsAndUnlistsIt) {
    swapper_create(app_memory_alert);
    auto *pool = new CFicSwap(app_swapper, "Test");
    PagedArraySized array;
    paged_array_init_sized(&array, pool, 64);
    paged_array_append_sized(&array);
    try {
        pool->close();
        FAIL() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "CFicSwap détruit ayant encore des pages");
    }
    // The pool has left the provider's list even though close threw, so the provider no longer
    // refers to it.
    EXPECT_FALSE(pool->listed());
    EXPECT_EQ(app_swapper->pools.first, nullptr);
    // The pages are released while their pool object still exists; deleting the pool first would
    // leave the array with a dangling pointer.
    paged_array_destroy(&array);
    delete pool;
}

TEST_F(MemoryTest, ListedMemberCheckThrows) {
    TListHead head;
    TListable a, b;
    tlist_push(head, &a);
    tlist_push(head, &b);
    EXPECT_THROW(a.check_unlisted(), std::logic_error);
    EXPECT_TRUE(tlist_unlink(head, &a));
    // A second unlink of the same member reports false and changes nothing.
    EXPECT_FALSE(tlist_unlink(head, &a));
    EXPECT_NO_THROW(a.check_unlisted());
    EXPECT_TRUE(tlist_unlink(head, &b));
    EXPECT_EQ(head.first, nullptr);
}

TEST_F(MemoryTest, DeletingAProviderWithPoolsLeftEndsCleanly) {
    swapper_create(app_memory_alert);
    // The pools are deliberately left open and listed, so destroying the provider has to cope with
    // both.
    new CFicSwap(app_swapper, "Left1");
    new CFicSwap(app_swapper, "Left2");
    swapper_destroy();
    EXPECT_EQ(app_swapper, nullptr);
}

} // namespace

// The batch pool and the shading worker count: every item of a batch is handed out exactly once
// in whole chunks, whatever the worker count; the caller is worker 0 and a pool of one makes no
// thread; the first exception of a chunk reaches the caller and stops the chunks not started;
// cancel skips what is left; a batch inside a batch runs on its caller; the idle callback runs
// on the caller while it waits; the caller's lead runs once on it, overlapping the other
// workers' chunks, and its exception fails the batch; the worker count follows the environment,
// then the preference, then the cores. Labelled "threads": scripts/test also runs these under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/threads.h"

namespace {

using Quenor::outils::batch_pool;

TEST(BatchPool, EveryItemRunsOnceInWholeChunksForEveryWorkerCount) {
    struct Case {
        int workers, count, grain;
    };
    const Case cases[] = {{1, 100, 7}, {2, 100, 7}, {7, 1000, 16}, {4, 3, 16}, {4, 16, 16},
                          {4, 17, 16}, {3, 1, 1},   {0, 5, 2},     {4, 0, 4},  {5, 64, 0}};
    for (const Case &c : cases) {
        batch_pool pool(c.workers);
        EXPECT_EQ(pool.workers(), c.workers < 1 ? 1 : c.workers);
        std::vector<std::atomic<int>> hits((std::size_t)(c.count > 0 ? c.count : 1));
        std::mutex lock;
        std::set<int> workers_seen;
        int grain = c.grain < 1 ? 1 : c.grain;
        pool.run(c.count, c.grain, [&](int worker, int begin, int end) {
            EXPECT_EQ(begin % grain, 0) << "chunks start at multiples of the grain";
            EXPECT_LE(end - begin, grain);
            EXPECT_EQ(batch_pool::current_worker(), worker);
            for (int i = begin; i < end; ++i)
                hits[(std::size_t)i]++;
            std::lock_guard<std::mutex> hold(lock);
            workers_seen.insert(worker);
        });
        for (int i = 0; i < c.count; ++i)
            EXPECT_EQ(hits[(std::size_t)i].load(), 1) << c.workers << " workers, item " << i;
        for (int w : workers_seen) {
            EXPECT_GE(w, 0);
            EXPECT_LT(w, pool.workers());
        }
        EXPECT_EQ(batch_pool::current_worker(), 0) << "the caller is worker 0 outside a batch";
    }
}

TEST(BatchPool, OneWorkerRunsTheBatchOnTheCallerInOrder) {
    batch_pool pool(1);
    std::vector<int> order;
    std::thread::id caller = std::this_thread::get_id();
    pool.run(10, 3, [&](int worker, int begin, int end) {
        EXPECT_EQ(worker, 0);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        for (int i = begin; i < end; ++i)
            order.push_back(i);
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(BatchPool, AllWorkersTakePartInALongBatch) {
    batch_pool pool(4);
    std::mutex lock;
    std::set<std::thread::id> threads;
    pool.run(64, 1, [&](int, int, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
    });
    EXPECT_GE(threads.size(), 2u) << "the chunks are spread over the threads";
}

TEST(BatchPool, AnExceptionReachesTheCallerAndStopsTheChunksNotStarted) {
    for (int workers : {1, 3}) {
        batch_pool pool(workers);
        std::atomic<int> ran{0};
        bool caught = false;
        try {
            // Each chunk takes a little time, so that the workers cannot run out of chunks before
            // the failure has stopped the batch, however the threads are scheduled.
            pool.run(1000, 1, [&](int, int begin, int) {
                ran++;
                if (begin == 5)
                    throw std::runtime_error("shading failed");
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            });
        } catch (const std::runtime_error &e) {
            caught = std::string(e.what()) == "shading failed";
        }
        EXPECT_TRUE(caught) << workers << " workers";
        EXPECT_LT(ran.load(), 1000) << "the rest was skipped";
        // The pool works on after a failed batch.
        std::atomic<int> after{0};
        pool.run(50, 4, [&](int, int begin, int end) { after += end - begin; });
        EXPECT_EQ(after.load(), 50);
    }
}

TEST(BatchPool, CancelSkipsWhatIsLeft) {
    batch_pool pool(3);
    std::atomic<int> ran{0};
    pool.run(1000, 1, [&](int, int begin, int) {
        ran++;
        if (begin == 10)
            pool.cancel();
    });
    EXPECT_LT(ran.load(), 1000);
    std::atomic<int> after{0};
    pool.run(20, 1, [&](int, int, int) { after++; });
    EXPECT_EQ(after.load(), 20) << "a cancel ends with its batch";
}

TEST(BatchPool, ABatchInsideABatchRunsOnItsCaller) {
    batch_pool pool(3);
    std::atomic<int> inner{0};
    pool.run(6, 1, [&](int worker, int, int) {
        std::thread::id here = std::this_thread::get_id();
        pool.run(5, 1, [&](int w, int b, int e) {
            EXPECT_EQ(w, worker);
            EXPECT_EQ(std::this_thread::get_id(), here);
            inner += e - b;
        });
    });
    EXPECT_EQ(inner.load(), 30);
}

TEST(BatchPool, TheIdleCallbackRunsOnTheCallerWhileItWaits) {
    batch_pool pool(2);
    std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> release{false};
    int idles = 0;
    pool.run(
        2, 1,
        [&](int worker, int, int) {
            if (worker != 0)
                while (!release.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&] {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            if (++idles == 3)
                release.store(true);
        },
        5);
    // Worker 0 may take both chunks, and then it never waits.
    EXPECT_TRUE(idles == 0 || idles >= 3);
    release.store(true);
}

// The caller's lead runs once, on the caller, for every batch size (none too); with other
// workers it overlaps their chunks: it waits here until another worker has run one.
TEST(BatchPool, TheLeadRunsOnceOnTheCallerWhileTheOthersTakeChunks) {
    struct Case {
        int workers, count;
    };
    const Case cases[] = {{1, 0}, {1, 50}, {3, 0}, {3, 1}, {3, 200}};
    for (const Case &c : cases) {
        batch_pool pool(c.workers);
        std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> others{0}, items{0};
        int leads = 0;
        bool overlapped = false;
        pool.run(
            c.count, 1,
            [&](int worker, int begin, int end) {
                if (worker != 0)
                    others++;
                items += end - begin;
            },
            {}, 50,
            [&] {
                EXPECT_EQ(std::this_thread::get_id(), caller);
                ++leads;
                auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (c.workers > 1 && c.count > 1 && others.load() == 0 &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                overlapped = others.load() > 0;
            });
        EXPECT_EQ(leads, 1) << c.workers << " workers, " << c.count << " items";
        EXPECT_EQ(items.load(), c.count);
        if (c.workers > 1 && c.count > 1) {
            EXPECT_TRUE(overlapped) << "the others shade while the caller leads";
        }
    }
}

TEST(BatchPool, ALeadsExceptionReachesTheCallerAfterTheChunks) {
    for (int workers : {1, 3}) {
        batch_pool pool(workers);
        std::atomic<int> running{0};
        bool caught = false;
        try {
            pool.run(
                100, 1,
                [&](int, int, int) {
                    running++;
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    running--;
                },
                {}, 50, [] { throw std::runtime_error("lead failed"); });
        } catch (const std::runtime_error &e) {
            caught = std::string(e.what()) == "lead failed";
        }
        EXPECT_TRUE(caught) << workers << " workers";
        EXPECT_EQ(running.load(), 0) << "no chunk runs on after the batch returned";
        std::atomic<int> after{0};
        pool.run(20, 2, [&](int, int begin, int end) { after += end - begin; });
        EXPECT_EQ(after.load(), 20);
    }
}

TEST(ShadingWorkers, TheCountFollowsTheEnvironmentThenThePreferenceThenTheCores) {
    int cores = Quenor::outils::cores_available();
    EXPECT_GE(cores, 1);
    struct Case {
        const char *env;
        int preference;
        int expected; // 0: the cores
    };
    const Case cases[] = {{nullptr, 0, 0}, {nullptr, 3, 3}, {"5", 3, 5},   {"0", 2, 2},
                          {"x", 0, 0},     {"-4", 0, 0},    {"999", 0, 256}, {"7", 0, 7}};
    for (const Case &c : cases) {
        if (c.env)
            setenv("TESSARINE_WORKERS", c.env, 1);
        else
            unsetenv("TESSARINE_WORKERS");
        Quenor::outils::shading_worker_preference_set(c.preference);
        EXPECT_EQ(Quenor::outils::shading_worker_count(), c.expected ? c.expected : cores)
            << (c.env ? c.env : "(none)") << " / " << c.preference;
        EXPECT_EQ(Quenor::outils::shading_pool().workers(), Quenor::outils::shading_worker_count());
    }
    unsetenv("TESSARINE_WORKERS");
    Quenor::outils::shading_worker_preference_set(-3);
    EXPECT_EQ(Quenor::outils::shading_worker_preference(), 0);
    Quenor::outils::shading_pool_release();
}

} // namespace

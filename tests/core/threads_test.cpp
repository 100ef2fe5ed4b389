// Threads and task pools: the hand-over order, failing tasks, start and stop in every state,
// pool destruction with busy workers and pending tasks, idle workers that sleep rather than spin,
// and a clean exit with a pool left to static destruction. Waits are on condition variables
// with generous limits, so a fault fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/threads.h"
#include "platform/heap.h"

using namespace Quenor::outils;
using namespace std::chrono_literals;

namespace {

// Drives real worker threads through pools and single thread objects, and checks what they did
// from the main thread. Gate tasks report their start, run and destruction to a shared board and
// then block until their gate is opened, which lets a test hold workers busy and free them one at
// a time. Other tests poll atomics, thread states or the kernel's list of threads. Boards, locks
// and flags are declared before the pools and threads that use them, because tasks keep references
// and may still report while a pool is being destroyed.
constexpr auto patience = 20s;

// What the tasks of one test report, under one lock.
struct Board {
    // Guards the other fields. A test reads them without it only when no task can still change
    // them, for instance after the pool has been destroyed.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> started;
    std::set<int> open_gates;
    int destroyed = 0;
    int ran = 0;

    // The condition runs with the lock held, so it may read the fields directly but must not call
    // open() or started(), which would lock the same mutex again. Returns false if the condition
    // still fails after 20 seconds.
    bool wait_until(const std::function<bool()> &done) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, patience, done);
    }
    // A gate stays open once opened, so opening it before its task has started is fine: the task
    // then passes straight through.
    void open(int gate) {
        std::lock_guard<std::mutex> hold(lock);
        open_gates.insert(gate);
        changed.notify_all();
    }
};

class GateTask : public i_task {
  public:
    GateTask(Board &board, int id) : board_(board), id_(id) {}
    // Reports the release of the last reference. It takes the board's lock, so a thread must not
    // drop that reference while holding it.
    ~GateTask() override {
        std::lock_guard<std::mutex> hold(board_.lock);
        board_.destroyed++;
        board_.changed.notify_all();
    }
    void run() override {
        std::unique_lock<std::mutex> hold(board_.lock);
        board_.started.push_back(id_);
        board_.ran++;
        board_.changed.notify_all();
        // Waiting releases the lock, so other tasks can report and the test can open gates. The
        // time limit lets the worker go on even if a failed test never opens this gate.
        board_.changed.wait_for(hold, patience, [this] { return board_.open_gates.count(id_) > 0; });
    }
    void failed() override {}

  private:
    Board &board_;
    int id_;
};

// Returns the kernel's one-letter state of a thread, or '?' if its entry cannot be read, as when
// the thread is gone. The name in parentheses may itself hold spaces or ')', so the search is for
// the last one: in "12 (a) b) S 1" the state is two characters after it.
char thread_state(long tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
}

std::vector<int> started(Board &b) {
    std::lock_guard<std::mutex> hold(b.lock);
    return b.started;
}

TEST(Threads, TasksGoToIdleWorkersThenNewestPendingFirst) {
    Board board;
    {
        task_pool pool(3);
        for (int id = 1; id <= 5; ++id)
            pool.add_task(counted_ptr<i_task>(new GateTask(board, id)));
        // Three workers hold tasks 1 to 3 at their gates, so 4 and 5 have to wait in the pending
        // list. The order among the first three is up to the scheduler, hence the comparison as
        // sets.
        ASSERT_TRUE(board.wait_until([&] { return board.started.size() == 3; }));
        std::vector<int> first = started(board);
        EXPECT_EQ(std::set<int>(first.begin(), first.end()), (std::set<int>{1, 2, 3}));
        EXPECT_TRUE(pool.has_pending());

        board.open(1);
        ASSERT_TRUE(board.wait_until([&] { return board.started.size() == 4; }));
        // Opening gate 1 frees exactly one worker, so the fourth start shows which pending task is
        // preferred: 5, the newest, and then 4.
        EXPECT_EQ(started(board)[3], 5);
        board.open(2);
        ASSERT_TRUE(board.wait_until([&] { return board.started.size() == 5; }));
        EXPECT_EQ(started(board)[4], 4);
        // With nothing pending the call throws instead of returning false.
        EXPECT_THROW(pool.has_pending(), task_list<i_task>::NoMoreElements);
        // The remaining gates must open before the pool leaves its scope, or its workers would
        // still be waiting in run().
        for (int id = 3; id <= 5; ++id)
            board.open(id);
    }
    EXPECT_EQ(board.destroyed, 5);
}

class FailingTask : public i_task {
  public:
    explicit FailingTask(std::atomic<int> &stage) : stage_(stage) {}
    void run() override {
        run_thread = std::this_thread::get_id();
        throw std::runtime_error("download failed");
    }
    void failed() override {
        failed_thread = std::this_thread::get_id();
        stage_ = 1;
    }
    // Plain fields, written on the worker before the same worker stores 2 in the atomic stage.
    // Seeing 2 therefore makes them readable from the test's thread.
    std::thread::id run_thread, failed_thread;

  private:
    std::atomic<int> &stage_;
};

class FlagTask : public i_task {
  public:
    explicit FlagTask(std::atomic<int> &stage) : stage_(stage) {}
    void run() override { stage_ = 2; }
    void failed() override {}

  private:
    std::atomic<int> &stage_;
};

TEST(Threads, AFailingTaskIsToldOnItsWorkerAndTheWorkerGoesOn) {
    std::atomic<int> stage{0};
    auto *failing = new FailingTask(stage);
    // This second reference keeps the task alive after the pool has dropped its own, so the raw
    // pointer can still be read at the end.
    counted_ptr<i_task> keep(failing);
    task_pool pool(1);
    pool.add_task(keep);
    pool.add_task(counted_ptr<i_task>(new FlagTask(stage)));
    for (auto until = std::chrono::steady_clock::now() + patience;
         stage != 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    // Only the second task stores 2, and the pool has a single worker, so that worker survived the
    // exception of the first.
    EXPECT_EQ(stage, 2);
    EXPECT_EQ(failing->failed_thread, failing->run_thread);
    EXPECT_NE(failing->failed_thread, std::this_thread::get_id());
}

class Body : public CThread {
  public:
    explicit Body(std::function<void(Body &)> body) : body_(std::move(body)) {}
    // Stopping here, and not in the base class, ends the thread while body_ and runs still exist;
    // they are destroyed before the base destructor runs.
    ~Body() override { stop(); }
    void run() override {
        runs++;
        body_(*this);
    }
    std::atomic<int> runs{0};

  private:
    std::function<void(Body &)> body_;
};

// The assertion leaves only this helper, so after a timeout the calling test records the failure
// and carries on.
void wait_state(CThread &t, int state) {
    for (auto until = std::chrono::steady_clock::now() + patience;
         t.get_state() != state && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(t.get_state(), state);
}

TEST(Threads, StartAndStopInEveryState) {
    Body never([](Body &) {});
    EXPECT_EQ(never.get_state(), 0);
    never.stop(); // never started: returns at once
    EXPECT_FALSE(never.is_running());

    // The loop has no exit of its own, so a stop can end it only through yield_point().
    Body looping([](Body &self) {
        for (;;)
            self.yield_point();
    });
    looping.start();
    EXPECT_TRUE(looping.is_running());
    EXPECT_THROW(looping.start(), std::exception);
    looping.suspend();
    EXPECT_EQ(looping.get_state(), 2);
    EXPECT_THROW(looping.start(), std::exception);
    looping.stop(); // suspended: resumed, stopped, joined
    EXPECT_EQ(looping.get_state(), 3);

    Body quick([](Body &) {});
    quick.start();
    wait_state(quick, 3);
    quick.start(); // a finished thread starts again
    wait_state(quick, 3);
    EXPECT_EQ(quick.runs, 2);
    quick.stop();

    std::atomic<bool> self_check{false};
    // The flag is set before end_here() and cleared after it, so it stays true only if the call
    // does not return.
    Body ending([&](Body &self) {
        self_check = self.is_current_thread();
        self.end_here();
        self_check = false; // never reached
    });
    ending.start();
    wait_state(ending, 3);
    EXPECT_TRUE(self_check);
    EXPECT_FALSE(ending.is_current_thread());
    ending.end_here(); // not on that thread: nothing
}

TEST(Threads, AStopEndsASleepEarly) {
    std::atomic<bool> woke_by_stop{false};
    Body sleeper([&](Body &self) {
        try {
            self.sleep_checked(600000);
        } catch (const CSuicideThread &) {
            woke_by_stop = true;
            // Rethrown so that the stop request still reaches the code that called run().
            throw;
        }
    });
    sleeper.start();
    auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(5ms);
    sleeper.stop();
    EXPECT_TRUE(woke_by_stop);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, patience);
    try {
        thread_not_stopped_error();
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Vous devez stopper votre thread avant de le detruire");
    }
}

TEST(Threads, DestroyingAPoolStopsBusyWorkersAndReleasesPendingTasksUnrun) {
    Board board;
    auto *pool = new task_pool(1);
    pool->add_task(counted_ptr<i_task>(new GateTask(board, 1)));
    ASSERT_TRUE(board.wait_until([&] { return board.started.size() == 1; }));
    for (int id = 2; id <= 4; ++id)
        pool->add_task(counted_ptr<i_task>(new GateTask(board, id)));

    std::atomic<long> deleter_tid{0};
    std::thread deleter([&] {
        deleter_tid = syscall(SYS_gettid);
        delete pool;
    });
    // Once the deleter blocks, the pool is closing: the worker must not take a pending task.
    for (auto until = std::chrono::steady_clock::now() + patience;
         (deleter_tid == 0 || thread_state(deleter_tid) != 'S') && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    // Opening the gate earlier would let the worker take a pending task quite properly, and the
    // count of one run would no longer hold.
    board.open(1);
    deleter.join();
    EXPECT_EQ(board.ran, 1);
    EXPECT_EQ(board.destroyed, 4);
}

TEST(Threads, NullTasksAndPoolsWithoutWorkers) {
    Board board;
    {
        task_pool pool(0);
        EXPECT_THROW(pool.add_task(counted_ptr<i_task>()), std::exception);
        EXPECT_THROW(pool.has_pending(), task_list<i_task>::NoMoreElements);
        pool.add_task(counted_ptr<i_task>(new GateTask(board, 1)));
        // Takes a bare pointer, and the pool becomes responsible for the task: both tasks are
        // destroyed with it although neither ran.
        task_list_push(&pool, new GateTask(board, 2));
        EXPECT_TRUE(pool.has_pending());
    }
    EXPECT_EQ(board.ran, 0);
    EXPECT_EQ(board.destroyed, 2);
    EXPECT_THROW(task_pool(-1), std::exception);

    task_pool *created = nullptr;
    task_pool_create(created, 2);
    ASSERT_NE(created, nullptr);
    task_list_push(created, new GateTask(board, 3));
    board.open(3);
    // The count goes on from 2. Reaching 3 before the pool is deleted shows that a worker releases
    // a task once it has finished.
    ASSERT_TRUE(board.wait_until([&] { return board.destroyed == 3; }));
    delete created;
}

class TidTask : public i_task {
  public:
    TidTask(std::mutex &lock, std::vector<long> &tids) : lock_(lock), tids_(tids) {}
    void run() override {
        std::lock_guard<std::mutex> hold(lock_);
        // The kernel's thread number is recorded because it names the entry under /proc/self/task
        // that thread_state() reads.
        tids_.push_back(syscall(SYS_gettid));
    }
    void failed() override {}

  private:
    std::mutex &lock_;
    std::vector<long> &tids_;
};

TEST(Threads, IdleWorkersSleep) {
    task_pool pool(3);
    std::mutex lock;
    std::vector<long> tids;
    // Three tasks given while every worker is idle go to three different workers.
    for (int i = 0; i < 3; ++i)
        pool.add_task(counted_ptr<i_task>(new TidTask(lock, tids)));
    for (auto until = std::chrono::steady_clock::now() + patience;
         std::chrono::steady_clock::now() < until;) {
        std::lock_guard<std::mutex> hold(lock);
        if (tids.size() == 3)
            break;
    }
    ASSERT_EQ(tids.size(), 3u);
    std::set<long> workers(tids.begin(), tids.end());
    // A worker may still be returning from its task here, so the test first waits until all of
    // them sleep.
    for (auto until = std::chrono::steady_clock::now() + patience;
         std::chrono::steady_clock::now() < until;) {
        bool all_asleep = true;
        for (long tid : workers)
            all_asleep = all_asleep && thread_state(tid) == 'S';
        if (all_asleep)
            break;
        std::this_thread::sleep_for(1ms);
    }
    // Fifty samples 2 ms apart watch the workers for about 100 ms; one that spun while idle would
    // show up as running.
    for (int sample = 0; sample < 50; ++sample) {
        for (long tid : workers)
            EXPECT_EQ(thread_state(tid), 'S') << "worker " << tid << " sample " << sample;
        std::this_thread::sleep_for(2ms);
    }
}

// Entries starting with '.' are the directory's own links, not threads. The result is 0 if the
// directory cannot be opened.
int thread_count() {
    int n = 0;
    if (DIR *dir = opendir("/proc/self/task")) {
        while (struct dirent *entry = readdir(dir))
            n += entry->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

TEST(Threads, AFailedPoolConstructionStopsTheWorkersItStarted) {
    // A pool made and destroyed first lets any helper thread of the runtime (ThreadSanitizer
    // starts one with the first thread) appear before the count is taken.
    { task_pool warm_up(1); }
    int before = thread_count();
    // Heap calls: the idle list, the list of all workers, then three per worker (the worker and
    // its two list entries). The ninth, the third worker, is refused.
    plat_heap_refuse_after(8);
    try {
        task_pool pool(3);
        ADD_FAILURE() << "made";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Plus de memoire !");
    }
    // Ends the refusal before anything else needs the heap.
    plat_heap_reset();
    // A joined thread can stay listed for a moment after the join returns, while the kernel
    // finishes its exit; wait for the list to settle.
    for (int i = 0; i < 200 && thread_count() > before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(thread_count(), before);

    plat_heap_refuse_after(2); // the pending list of a pool without workers
    try {
        task_pool pool(0);
        ADD_FAILURE() << "made";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "Plus de memoire");
    }
    plat_heap_reset();
}

TEST(ThreadsDeathTest, ExitWithAnIdlePoolInAStaticVariable) {
    // This style runs the test program afresh for the child instead of continuing from a fork,
    // which would copy only the calling thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static task_pool pool(3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

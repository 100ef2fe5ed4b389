// The thread classes (see threads.h). State: per thread its state record; per pool its lock, its
// lists and its closing flag; per batch pool its threads, its lock and the running batch; the
// shading pool and the worker-count preference. Lock order: a pool's lock before a thread's own
// lock.
#include "core/threads.h"

#include <sched.h>

#include <chrono>

#include <cstdlib>
#include <stdexcept>

#include "core/errors.h"
#include "platform/locale.h"

namespace Quenor::outils {

// ---- CThread ----

CThread::CThread() : state_(std::make_unique<CThreadState>()) { state_->owner = this; }

CThread::~CThread() {
    try {
        if (is_current_thread()) {
            // A thread cannot join itself. It runs on to its end, so its state record stays.
            if (state_->thread.joinable())
                state_->thread.detach();
            state_.release();
            error_log_append("CThread: thread object destroyed on its own thread");
            return;
        }
        stop();
    } catch (...) {
    }
}

void CThread::thread_routine(CThreadState *state) {
    state->id.store(std::this_thread::get_id());
    plat_pin_c_locale();
    try {
        state->owner->run();
    } catch (...) {
        // CSuicideThread and everything else end the thread quietly.
    }
    std::lock_guard<std::mutex> hold(state->lock);
    state->state.store(3);
    state->changed.notify_all();
}

void CThread::join_if_needed() {
    std::thread &t = state_->thread;
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
        t.join();
}

void CThread::start() {
    int before = state_->state.load();
    if (before == 1 || before == 2)
        throw std::exception();
    join_if_needed();
    state_->stop.store(false);
    // Running before the thread exists, so that a thread that ends at once is never overwritten.
    state_->state.store(1);
    try {
        state_->thread = std::thread(thread_routine, state_.get());
    } catch (...) {
        state_->state.store(before);
        throw std::exception();
    }
    state_->id.store(state_->thread.get_id());
}

void CThread::request_stop() {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->stop.store(true);
    state_->changed.notify_all();
}

void CThread::stop() {
    int state = state_->state.load();
    if (state == 0 || state == 3) {
        join_if_needed();
        return;
    }
    if (state == 2)
        resume();
    if (is_current_thread())
        throw CSuicideThread();
    request_stop();
    {
        std::unique_lock<std::mutex> hold(state_->lock);
        state_->changed.wait(hold, [this] { return state_->state.load() == 3; });
    }
    join_if_needed();
}

void CThread::yield_point() {
    std::this_thread::yield();
    if (!is_current_thread())
        return;
    if (state_->state.load() == 2) {
        std::unique_lock<std::mutex> hold(state_->lock);
        state_->changed.wait(hold, [this] { return state_->state.load() != 2 || state_->stop.load(); });
    }
    if (state_->stop.load())
        throw CSuicideThread();
}

void CThread::sleep_checked(long long ms) {
    if (is_current_thread()) {
        std::unique_lock<std::mutex> hold(state_->lock);
        state_->changed.wait_for(hold, std::chrono::milliseconds(ms > 0 ? ms : 0),
                                 [this] { return state_->stop.load(); });
    } else if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    yield_point();
}

void CThread::end_here() {
    if (is_current_thread())
        throw CSuicideThread();
}

void CThread::suspend() {
    std::lock_guard<std::mutex> hold(state_->lock);
    int running = 1;
    state_->state.compare_exchange_strong(running, 2);
}

void CThread::resume() {
    std::lock_guard<std::mutex> hold(state_->lock);
    int suspended = 2;
    if (state_->state.compare_exchange_strong(suspended, 1))
        state_->changed.notify_all();
}

bool CThread::is_running() const {
    int state = state_->state.load();
    return state == 1 || state == 2;
}

bool CThread::is_current_thread() const { return state_->id.load() == std::this_thread::get_id(); }

int CThread::get_state() const { return state_->state.load(); }

void thread_not_stopped_error() {
    throw std::runtime_error("Vous devez stopper votre thread avant de le detruire");
}

// ---- task_thread ----

void *task_thread::operator new(std::size_t size) noexcept { return plat_heap_alloc(size); }
void task_thread::operator delete(void *block) noexcept { plat_heap_free(block); }

task_thread::task_thread(task_pool *pool) : pool_(pool), self_(this) {}

task_thread::~task_thread() {
    // Stopped here, while the members that run uses still exist.
    try {
        if (!is_current_thread())
            stop_worker();
    } catch (...) {
    }
}

// The stop flag is set under the pool's lock, so that a worker about to wait for its slot sees
// it, and the slot's wait is woken too.
void task_thread::stop_worker() {
    {
        std::lock_guard<std::mutex> hold(pool_->lock_);
        request_stop();
    }
    wakeup_.notify_all();
    stop();
}

void task_thread::assign(const counted_ptr<i_task> &task) {
    if (!self_)
        self_ = counted_ptr<task_thread>(this);
    if (!task)
        throw std::exception();
    if (task_)
        throw std::runtime_error("Il y a deja une tache en cours...");
    task_ = task;
    wakeup_.notify_one();
}

void task_thread::shut_down() {
    counted_ptr<task_thread> keep(this); // the caller's references may be the last ones
    {
        std::lock_guard<std::mutex> hold(pool_->lock_);
        self_ = nullptr;
    }
    stop_worker();
}

// Blocks until a task is in the slot (true, the task in task) or a stop came (false).
bool task_thread::wait_for_task(counted_ptr<i_task> &task) {
    std::unique_lock<std::mutex> hold(pool_->lock_);
    wakeup_.wait(hold, [this] { return task_ || stop_requested(); });
    if (!task_)
        return false;
    task = task_;
    return true;
}

void task_thread::run() {
    for (;;) {
        counted_ptr<i_task> task;
        if (!wait_for_task(task))
            return;
        try {
            task->run();
        } catch (...) {
            try {
                task->failed();
            } catch (...) {
            }
        }
        {
            std::lock_guard<std::mutex> hold(pool_->lock_);
            task_ = nullptr;
        }
        task = nullptr; // outside the lock: a task's destructor may add tasks
        pool_->worker_idle(counted_ptr<task_thread>(this));
        try {
            yield_point();
        } catch (...) {
            return;
        }
    }
}

// ---- task_pool ----

task_pool::task_pool(int n) {
    if (n < 0)
        throw std::exception();
    idle_ = new task_list<task_thread>;
    workers_ = new task_list<task_thread>;
    if (!idle_ || !workers_) {
        delete idle_;
        delete workers_;
        throw std::exception();
    }
    try {
        for (int i = 0; i < n; ++i) {
            auto *worker = new task_thread(this);
            if (!worker)
                throw std::runtime_error("Plus de memoire !");
            counted_ptr<task_thread> ref(worker);
            workers_->push(ref);
            worker->start();
            std::lock_guard<std::mutex> hold(lock_);
            idle_->push(ref);
        }
        pending_ = new task_list<i_task>;
        if (!pending_)
            throw std::runtime_error("Plus de memoire");
    } catch (...) {
        stop_all();
        delete idle_;
        delete workers_;
        throw;
    }
}

void task_pool::stop_all() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
    }
    for (;;) {
        counted_ptr<task_thread> worker;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (idle_->empty())
                break;
            worker = idle_->pop();
        }
        worker->shut_down();
    }
    // The busy ones: each stops after the task it is running has returned.
    while (!workers_->empty())
        workers_->pop()->shut_down();
}

task_pool::~task_pool() {
    stop_all();
    delete pending_; // pending tasks are released without being run
    delete idle_;
    delete workers_;
}

void task_pool::add_task(const counted_ptr<i_task> &task) {
    if (!task)
        throw std::exception();
    counted_ptr<task_thread> worker;
    std::lock_guard<std::mutex> hold(lock_);
    if (!closing_ && !idle_->empty())
        worker = idle_->pop();
    if (worker)
        worker->assign(task);
    else
        pending_->push(task);
}

void task_pool::worker_idle(const counted_ptr<task_thread> &worker) {
    counted_ptr<i_task> task; // released after the lock
    std::lock_guard<std::mutex> hold(lock_);
    if (closing_)
        return; // the pool is being destroyed: the worker waits for its stop
    if (pending_->empty()) {
        idle_->push(worker);
        return;
    }
    task = pending_->pop();
    worker->assign(task);
}

bool task_pool::has_pending() {
    std::lock_guard<std::mutex> hold(lock_);
    counted_ptr<i_task> task = pending_->pop();
    pending_->push(task);
    return true;
}

// ---- batch_pool ----

// The batch being run: the caller's arguments, the next chunk to hand out, the chunks done
// and the first exception. It is shared: a worker that wakes after the batch has ended finds no
// chunk left and only drops its reference, so the caller never waits for a late wake-up.
struct batch_pool::Batch {
    const batch_fn *fn; // called only for a chunk handed out, which the caller waits for
    int count;
    int grain;
    int chunks;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<bool> stopped{false};
    std::mutex failure_lock;
    std::exception_ptr failure;
};

batch_pool::batch_pool(int workers) : worker_count_(workers < 1 ? 1 : workers) {
    try {
        for (int w = 1; w < worker_count_; ++w)
            threads_.emplace_back([this, w] { worker_loop(w); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            closing_ = true;
            closing_seen_.store(true);
        }
        start_.notify_all();
        for (std::thread &t : threads_)
            t.join();
        throw std::exception();
    }
}

batch_pool::~batch_pool() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        closing_ = true;
        closing_seen_.store(true);
    }
    start_.notify_all();
    for (std::thread &t : threads_)
        if (t.joinable())
            t.join();
}

// Takes chunks until none is left; after a stop the chunks still taken are counted done
// without running. An exception stops the batch. The chunk that completes the batch wakes the
// caller.
void batch_pool::work_on(Batch &batch, int worker) {
    worker_number_ = worker;
    inside_batch_ = true;
    for (;;) {
        int chunk = batch.next.fetch_add(1);
        if (chunk >= batch.chunks)
            break;
        if (!batch.stopped.load(std::memory_order_relaxed)) {
            int begin = chunk * batch.grain;
            int end = begin + batch.grain < batch.count ? begin + batch.grain : batch.count;
            try {
                (*batch.fn)(worker, begin, end);
            } catch (...) {
                std::lock_guard<std::mutex> hold(batch.failure_lock);
                if (!batch.failure)
                    batch.failure = std::current_exception();
                batch.stopped.store(true);
            }
        }
        if (batch.done.fetch_add(1) + 1 == batch.chunks) {
            bool wake;
            {
                std::lock_guard<std::mutex> hold(lock_); // the caller is asleep or sees done
                wake = caller_sleeps_;
            }
            if (wake)
                done_.notify_all();
        }
    }
    inside_batch_ = false;
    worker_number_ = 0;
}

namespace {

// Calls ready until it answers true or about batch_pool_watch_us have passed; its last answer.
template <class Ready> bool watch_briefly(Ready ready) {
    auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(batch_pool_watch_us);
    for (unsigned turn = 0;; ++turn) {
        if (ready())
            return true;
        if ((turn & 63) == 63 && std::chrono::steady_clock::now() >= until)
            return ready();
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

} // namespace

// Whether a batch after seen (or the end) came while the worker watched; false when it should
// sleep.
bool batch_pool::wait_for_batch(unsigned long long seen) {
    return watch_briefly([&] {
        return closing_seen_.load(std::memory_order_acquire) || published_.load(std::memory_order_acquire) != seen;
    });
}

void batch_pool::worker_loop(int worker) {
    plat_pin_c_locale();
    unsigned long long seen = 0;
    for (;;) {
        wait_for_batch(seen);
        std::shared_ptr<Batch> batch;
        {
            std::unique_lock<std::mutex> hold(lock_);
            if (!closing_ && generation_ == seen) {
                ++sleepers_;
                start_.wait(hold, [&] { return closing_ || generation_ != seen; });
                --sleepers_;
            }
            if (closing_)
                return;
            seen = generation_;
            batch = batch_;
        }
        if (batch)
            work_on(*batch, worker);
    }
}

// The caller's wait for the last chunk: watched briefly, then asleep, with idle called about
// every idle_ms milliseconds when given.
void batch_pool::wait_for_done(Batch &batch, const std::function<void()> &idle, int idle_ms) {
    auto finished = [&] { return batch.done.load() == batch.chunks; };
    if (watch_briefly(finished))
        return;
    std::unique_lock<std::mutex> hold(lock_);
    caller_sleeps_ = true;
    while (!finished()) {
        if (!idle) {
            done_.wait(hold, finished);
            break;
        }
        if (done_.wait_for(hold, std::chrono::milliseconds(idle_ms > 0 ? idle_ms : 1), finished))
            break;
        hold.unlock();
        try {
            idle();
        } catch (...) {
            std::lock_guard<std::mutex> keep(batch.failure_lock);
            if (!batch.failure)
                batch.failure = std::current_exception();
            batch.stopped.store(true);
        }
        hold.lock();
    }
    caller_sleeps_ = false;
}

void batch_pool::run(int count, int grain, const batch_fn &fn, const std::function<void()> &idle, int idle_ms,
                     const std::function<void()> &lead) {
    if (count <= 0) {
        if (lead)
            lead();
        return;
    }
    if (grain < 1)
        grain = 1;
    // A batch of one chunk is not worth waking the pool for.
    bool alone = threads_.empty() || count <= grain || inside_batch_ || running_.exchange(true);
    if (alone) {
        // One worker, or a batch inside a batch: the caller runs every chunk in order.
        if (lead)
            lead();
        for (int begin = 0; begin < count; begin += grain)
            fn(worker_number_, begin, begin + grain < count ? begin + grain : count);
        return;
    }
    auto batch = std::make_shared<Batch>();
    batch->fn = &fn;
    batch->count = count;
    batch->grain = grain;
    batch->chunks = (count + grain - 1) / grain;
    bool wake;
    {
        std::lock_guard<std::mutex> hold(lock_);
        batch_ = batch;
        ++generation_;
        published_.store(generation_, std::memory_order_release);
        wake = sleepers_ > 0;
    }
    if (wake)
        start_.notify_all();
    if (lead) {
        try {
            lead();
        } catch (...) {
            std::lock_guard<std::mutex> keep(batch->failure_lock);
            if (!batch->failure)
                batch->failure = std::current_exception();
            batch->stopped.store(true);
        }
    }
    work_on(*batch, 0);
    wait_for_done(*batch, idle, idle_ms);
    {
        std::lock_guard<std::mutex> hold(lock_);
        batch_.reset();
    }
    running_.store(false);
    // The failure leaves the batch here, so the exception object lives and dies on this thread
    // alone: a worker may still drop the last reference to the batch after this returns.
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> keep(batch->failure_lock);
        failure = std::move(batch->failure);
    }
    if (failure)
        std::rethrow_exception(failure);
}

void batch_pool::cancel() {
    std::lock_guard<std::mutex> hold(lock_);
    if (batch_)
        batch_->stopped.store(true);
}

// ---- the shading pool ----

namespace {
constexpr int shading_workers_max = 256;
std::atomic<int> shading_preference{0};
std::unique_ptr<batch_pool> shading_pool_object;

// A whole number of 1 or more from the environment, else 0.
int environment_workers() {
    const char *text = std::getenv("TESSARINE_WORKERS");
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    long n = std::strtol(text, &end, 10);
    if (*end || n < 1)
        return 0;
    return n > shading_workers_max ? shading_workers_max : (int)n;
}
} // namespace

int cores_available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    int n = CPU_COUNT(&set);
    return n < 1 ? 1 : n;
}

int shading_worker_count() {
    int n = environment_workers();
    if (n < 1)
        n = shading_preference.load();
    if (n < 1) {
        // Asked once: the count is read before every batch.
        static const int cores = cores_available();
        n = cores;
    }
    return n > shading_workers_max ? shading_workers_max : n;
}

int shading_worker_preference() { return shading_preference.load(); }

void shading_worker_preference_set(int workers) {
    shading_preference.store(workers < 0 ? 0 : (workers > shading_workers_max ? shading_workers_max : workers));
}

batch_pool &shading_pool() {
    int n = shading_worker_count();
    if (!shading_pool_object || shading_pool_object->workers() != n) {
        shading_pool_object.reset();
        shading_pool_object = std::make_unique<batch_pool>(n);
    }
    return *shading_pool_object;
}

void shading_pool_release() { shading_pool_object.reset(); }

} // namespace Quenor::outils

void task_pool_create(Quenor::outils::task_pool *&pool, int n) { pool = new Quenor::outils::task_pool(n); }

void task_list_push(Quenor::outils::task_pool *pool, Quenor::outils::i_task *task) {
    if (!pool)
        throw std::exception();
    pool->add_task(Quenor::outils::counted_ptr<Quenor::outils::i_task>(task));
}

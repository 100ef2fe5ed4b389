// The thread classes (see threads.h). State: per thread its state record; per pool its lock, its
// lists and its closing flag. Lock order: a pool's lock before a thread's own lock.
#include "core/threads.h"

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
            if (state_->thread.joinable()) state_->thread.detach();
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
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

void CThread::start() {
    int before = state_->state.load();
    if (before == 1 || before == 2) throw std::exception();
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
    if (state == 2) resume();
    if (is_current_thread()) throw CSuicideThread();
    request_stop();
    {
        std::unique_lock<std::mutex> hold(state_->lock);
        state_->changed.wait(hold, [this] { return state_->state.load() == 3; });
    }
    join_if_needed();
}

void CThread::yield_point() {
    std::this_thread::yield();
    if (!is_current_thread()) return;
    if (state_->state.load() == 2) {
        std::unique_lock<std::mutex> hold(state_->lock);
        state_->changed.wait(hold, [this] { return state_->state.load() != 2 || state_->stop.load(); });
    }
    if (state_->stop.load()) throw CSuicideThread();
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
    if (is_current_thread()) throw CSuicideThread();
}

void CThread::suspend() {
    std::lock_guard<std::mutex> hold(state_->lock);
    int running = 1;
    state_->state.compare_exchange_strong(running, 2);
}

void CThread::resume() {
    std::lock_guard<std::mutex> hold(state_->lock);
    int suspended = 2;
    if (state_->state.compare_exchange_strong(suspended, 1)) state_->changed.notify_all();
}

bool CThread::is_running() const {
    int state = state_->state.load();
    return state == 1 || state == 2;
}

bool CThread::is_current_thread() const { return state_->id.load() == std::this_thread::get_id(); }

int CThread::get_state() const { return state_->state.load(); }

void thread_not_stopped_error() { throw std::runtime_error("Vous devez stopper votre thread avant de le detruire"); }

// ---- task_thread ----

void *task_thread::operator new(std::size_t size) noexcept { return plat_heap_alloc(size); }
void task_thread::operator delete(void *block) noexcept { plat_heap_free(block); }

task_thread::task_thread(task_pool *pool) : pool_(pool), self_(this) {}

task_thread::~task_thread() {
    // Stopped here, while the members that run uses still exist.
    try {
        if (!is_current_thread()) stop_worker();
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
    if (!self_) self_ = counted_ptr<task_thread>(this);
    if (!task) throw std::exception();
    if (task_) throw std::runtime_error("Il y a deja une tache en cours...");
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
    if (!task_) return false;
    task = task_;
    return true;
}

void task_thread::run() {
    for (;;) {
        counted_ptr<i_task> task;
        if (!wait_for_task(task)) return;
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
    if (n < 0) throw std::exception();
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
            if (!worker) throw std::runtime_error("Plus de memoire !");
            counted_ptr<task_thread> ref(worker);
            workers_->push(ref);
            worker->start();
            std::lock_guard<std::mutex> hold(lock_);
            idle_->push(ref);
        }
        pending_ = new task_list<i_task>;
        if (!pending_) throw std::runtime_error("Plus de memoire");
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
            if (idle_->empty()) break;
            worker = idle_->pop();
        }
        worker->shut_down();
    }
    // The busy ones: each stops after the task it is running has returned.
    while (!workers_->empty()) workers_->pop()->shut_down();
}

task_pool::~task_pool() {
    stop_all();
    delete pending_; // pending tasks are released without being run
    delete idle_;
    delete workers_;
}

void task_pool::add_task(const counted_ptr<i_task> &task) {
    if (!task) throw std::exception();
    counted_ptr<task_thread> worker;
    std::lock_guard<std::mutex> hold(lock_);
    if (!closing_ && !idle_->empty()) worker = idle_->pop();
    if (worker) worker->assign(task);
    else pending_->push(task);
}

void task_pool::worker_idle(const counted_ptr<task_thread> &worker) {
    counted_ptr<i_task> task; // released after the lock
    std::lock_guard<std::mutex> hold(lock_);
    if (closing_) return; // the pool is being destroyed: the worker waits for its stop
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

} // namespace Quenor::outils

void task_pool_create(Quenor::outils::task_pool *&pool, int n) { pool = new Quenor::outils::task_pool(n); }

void task_list_push(Quenor::outils::task_pool *pool, Quenor::outils::i_task *task) {
    if (!pool) throw std::exception();
    pool->add_task(Quenor::outils::counted_ptr<Quenor::outils::i_task>(task));
}

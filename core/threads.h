// The thread classes, the only place where the program makes threads. CThread wraps one thread
// with start, a cooperative stop (a flag the thread checks at its yield points, where it throws
// CSuicideThread and unwinds), and a cooperative suspend; CAutoPointe and counted_ptr share
// objects between threads by atomic reference counts; i_task is a unit of work; task_thread is a
// worker that runs one task at a time; task_pool owns a fixed set of workers, hands each task to
// the most recently idle one or keeps it pending (newest first), and joins every worker when it
// is destroyed. Waiting is done on condition variables, never by spinning. The task pool's one
// user is the shader downloader, with a pool of three workers; worker code uses absolute paths
// only. batch_pool runs a batch of independent items (the pixels of a line, the marked pixels of
// a refresh) on every worker and returns when all are done; shading_pool is the process's one
// batch pool, sized by the worker-count setting, for the renderer and the preview.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/heap.h"

namespace QnBr {

// The base of every shared object: the count starts at 0, and the decrement that reaches 0
// calls release, which deletes the object.
class CAutoPointe {
  public:
    CAutoPointe() = default;
    CAutoPointe(const CAutoPointe &) = delete;
    CAutoPointe &operator=(const CAutoPointe &) = delete;
    virtual ~CAutoPointe() = default;
    virtual void release() { delete this; }

    void add_reference() { count_.fetch_add(1, std::memory_order_relaxed); }
    void drop_reference() {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            release();
    }
    int reference_count() const { return count_.load(); }

  private:
    std::atomic<int> count_{0};
};

// One reference to a shared object; a null one throws a plain exception when dereferenced.
template <class T> class counted_ptr {
  public:
    counted_ptr() = default;
    counted_ptr(std::nullptr_t) {}
    counted_ptr(T *object) : object_(object) { take(); }
    counted_ptr(const counted_ptr &other) : object_(other.object_) { take(); }
    counted_ptr(counted_ptr &&other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    ~counted_ptr() { drop(); }

    counted_ptr &operator=(const counted_ptr &other) {
        if (other.object_ != object_) {
            T *old = object_;
            object_ = other.object_;
            take();
            if (old)
                static_cast<CAutoPointe *>(old)->drop_reference();
        }
        return *this;
    }
    counted_ptr &operator=(counted_ptr &&other) noexcept {
        if (&other != this) {
            drop();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }

    T *operator->() const {
        if (!object_)
            throw std::exception();
        return object_;
    }
    T &operator*() const { return *operator->(); }
    T *get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    void take() {
        if (object_)
            static_cast<CAutoPointe *>(object_)->add_reference();
    }
    void drop() {
        T *old = object_;
        object_ = nullptr;
        if (old)
            static_cast<CAutoPointe *>(old)->drop_reference();
    }
    T *object_ = nullptr;
};

} // namespace QnBr

namespace Quenor::outils {

using QnBr::CAutoPointe;
using QnBr::counted_ptr;

// Thrown inside a thread to end it; the thread routine catches it.
class CSuicideThread {};

class CThread;

// The state record of a thread, owned by its CThread.
struct CThreadState {
    std::atomic<int> state{0}; // 0 never started, 1 running, 2 suspended, 3 finished
    std::atomic<bool> stop{false};
    std::thread thread;
    std::atomic<std::thread::id> id{};
    CThread *owner = nullptr;
    std::mutex lock; // with changed: the waits for a stop, a resume and the finish
    std::condition_variable changed;
};

class CThread {
  public:
    CThread();
    CThread(const CThread &) = delete;
    CThread &operator=(const CThread &) = delete;
    // Never throws. Stops and joins the thread; on the thread itself, which cannot join itself,
    // the thread is detached and the fault logged. A derived class whose run uses its own
    // members stops the thread in its own destructor.
    virtual ~CThread();

    virtual void run() = 0;

    void start();                     // a plain exception in states 1 and 2, or when no thread can be made
    void stop();                      // returns when the thread has finished; joins it
    void yield_point();               // blocks while suspended; throws CSuicideThread on a stop
    void sleep_checked(long long ms); // a stop ends the sleep early; then as yield_point
    void end_here();                  // CSuicideThread on this thread
    void suspend();                   // state 2: the thread blocks at its next yield point
    void resume();
    bool is_running() const;
    bool is_current_thread() const;
    int get_state() const;
    bool stop_requested() const { return state_->stop.load(); }

  protected:
    // Sets the stop flag and wakes the thread's own waits (sleep, suspension).
    void request_stop();

  private:
    static void thread_routine(CThreadState *state);
    void join_if_needed();
    std::unique_ptr<CThreadState> state_;
};

// Throws runtime_error "Vous devez stopper votre thread avant de le detruire". Unused.
[[noreturn]] void thread_not_stopped_error();

// A unit of work. run is called on a worker thread; failed too, when run threw.
class i_task : public CAutoPointe {
  public:
    virtual void run() = 0;
    virtual void failed() = 0;
};

// A singly linked list pushed and popped at its head (last in, first out).
template <class T> class task_list {
  public:
    class NoMoreElements {};

    static void *operator new(std::size_t size) noexcept;
    static void operator delete(void *block) noexcept;

    task_list() = default;
    task_list(const task_list &) = delete;
    task_list &operator=(const task_list &) = delete;
    ~task_list() {
        while (head_) {
            Node *node = head_;
            head_ = node->next;
            delete node;
        }
    }

    void push(const counted_ptr<T> &element); // a plain exception for null or without memory
    counted_ptr<T> pop();                     // NoMoreElements when empty
    bool empty() const { return head_ == nullptr; }

  private:
    struct Node {
        static void *operator new(std::size_t size) noexcept;
        static void operator delete(void *block) noexcept;
        counted_ptr<T> element;
        Node *next;
    };
    Node *head_ = nullptr;
};

class task_pool;

class task_thread : public CThread, public CAutoPointe {
  public:
    static void *operator new(std::size_t size) noexcept;
    static void operator delete(void *block) noexcept;

    explicit task_thread(task_pool *pool);
    ~task_thread() override;

    void run() override;
    // The caller holds the pool's lock. A plain exception for a null task; runtime_error
    // "Il y a deja une tache en cours..." when the worker has one.
    void assign(const counted_ptr<i_task> &task);
    void shut_down(); // drops the self reference, then stops the thread

  private:
    friend class task_pool;
    bool wait_for_task(counted_ptr<i_task> &task);
    void stop_worker();

    counted_ptr<i_task> task_;       // guarded by the pool's lock
    std::condition_variable wakeup_; // with the pool's lock: a task came, or a stop
    task_pool *pool_;
    counted_ptr<task_thread> self_; // keeps the worker alive until the pool shuts it down
};

class task_pool {
  public:
    // n workers, started at once. A plain exception for a negative n; runtime_error "Plus de
    // memoire !" or "Plus de memoire" when a worker or a list cannot be made, after stopping
    // the workers already started.
    explicit task_pool(int n);
    task_pool(const task_pool &) = delete;
    task_pool &operator=(const task_pool &) = delete;
    // Stops every worker (a busy one after its task) and releases the pending tasks unrun.
    ~task_pool();

    void add_task(const counted_ptr<i_task> &task); // from any thread, workers included
    void worker_idle(const counted_ptr<task_thread> &worker);
    bool has_pending(); // NoMoreElements when nothing is pending

  private:
    friend class task_thread;
    void stop_all();

    std::mutex lock_; // the two lists and every worker's task slot
    task_list<i_task> *pending_ = nullptr;
    task_list<task_thread> *idle_ = nullptr;
    task_list<task_thread> *workers_ = nullptr; // all of them, so that the destructor reaches busy ones
    bool closing_ = false;
};

// ---- batches on every core ----

// A fixed set of workers that run batches: the calling thread is worker 0 and takes part, the
// pool's own threads are workers 1 to n - 1, so a pool of one worker makes no thread and runs
// every batch on the caller as a plain loop. Items are handed out in chunks, in order; which
// worker runs which chunk varies from run to run, so callers keep per-worker state only for
// what does not change a result (caches, counters summed afterwards). One batch at a time: a
// batch started from inside a batch, or while one runs, runs on its caller alone. Between
// batches the workers (and the caller, waiting for the last chunk) watch for a short time
// (batch_pool_watch_us) before they sleep: the line loops hand over several small batches per
// line, and a wake-up from sleep costs more than a chunk.
constexpr int batch_pool_watch_us = 500;

class batch_pool {
  public:
    // fn(worker, begin, end) handles items begin to end - 1.
    using batch_fn = std::function<void(int worker, int begin, int end)>;

    explicit batch_pool(int workers); // below 1 counts as 1; a plain exception when no thread can be made
    batch_pool(const batch_pool &) = delete;
    batch_pool &operator=(const batch_pool &) = delete;
    ~batch_pool(); // joins every thread; never while a batch runs

    int workers() const { return worker_count_; }

    // Runs fn over items 0 to count - 1 in chunks of grain items and returns when every chunk
    // has returned. While the caller waits for the others, idle (when given) is called on it
    // about every idle_ms milliseconds: the user-interface thread keeps its event turn there.
    // The first exception a chunk throws stops the chunks not yet started and is thrown again
    // here once every running chunk has returned; cancel does the same without an exception.
    // lead (when given) runs on the caller once the other workers have the batch, before the
    // caller takes chunks: serial work of the caller's own that overlaps the batch. It must not
    // touch what the chunks read or write; what it throws fails the batch like a chunk's.
    void run(int count, int grain, const batch_fn &fn, const std::function<void()> &idle = {},
             int idle_ms = 50, const std::function<void()> &lead = {});
    // From inside a batch (any worker) or from idle: the chunks not yet started are skipped.
    void cancel();
    // The worker number of the calling thread within the running batch, 0 outside a batch.
    // Inline: the paged lookups of the shading ask it for every record.
    static int current_worker() { return worker_number_; }
    // Whether the calling thread runs a chunk of a batch on several threads (the caller too):
    // the paged arrays then keep no cursor, which every thread would otherwise write into the
    // records that all of them read.
    static bool inside_batch() { return inside_batch_; }

  private:
    struct Batch;
    void worker_loop(int worker);
    void work_on(Batch &batch, int worker);

    bool wait_for_batch(unsigned long long seen);
    void wait_for_done(Batch &batch, const std::function<void()> &idle, int idle_ms);

    static inline constinit thread_local int worker_number_ = 0;
    static inline constinit thread_local bool inside_batch_ = false;
    int worker_count_;
    std::vector<std::thread> threads_;
    std::mutex lock_;
    std::condition_variable start_; // a new batch or the end
    std::condition_variable done_;  // the last chunk of the batch returned
    std::shared_ptr<Batch> batch_;  // guarded by lock_; a late worker keeps its own reference
    unsigned long long generation_ = 0;
    bool closing_ = false;
    // A worker watches published_ (generation_'s copy) for a short while after each batch
    // before it sleeps, so that the next batch of a line loop finds it awake; only sleeping
    // workers (sleepers_) and a sleeping caller (caller_sleeps_) are woken, under lock_.
    std::atomic<unsigned long long> published_{0};
    std::atomic<bool> closing_seen_{false};
    int sleepers_ = 0;
    bool caller_sleeps_ = false;
    std::atomic<bool> running_{false};
};

// The number of cores this process may run on (its affinity mask), at least 1.
int cores_available();
// The shading worker count: the environment variable TESSARINE_WORKERS when it holds a number
// of 1 or more, else the preference when it is 1 or more, else every available core. Never
// above 256.
int shading_worker_count();
// The preference (0: every core); kept with the program's preferences.
int shading_worker_preference();
void shading_worker_preference_set(int workers);
// The process's batch pool for shading, remade at the next call when the count has changed.
// User-interface thread only.
batch_pool &shading_pool();
// Joins the pool's threads (at shutdown and in tests); the next call makes a new one.
void shading_pool_release();

} // namespace Quenor::outils

// The downloader's calls: a new pool of n workers, stored into pool; and a task handed over.
void task_pool_create(Quenor::outils::task_pool *&pool, int n);
void task_list_push(Quenor::outils::task_pool *pool, Quenor::outils::i_task *task);

// ---- task_list, defined here since it is a template ----

namespace Quenor::outils {

template <class T> void *task_list<T>::operator new(std::size_t size) noexcept {
    return plat_heap_alloc(size);
}
template <class T> void task_list<T>::operator delete(void *block) noexcept { plat_heap_free(block); }
template <class T> void *task_list<T>::Node::operator new(std::size_t size) noexcept {
    return plat_heap_alloc(size);
}
template <class T> void task_list<T>::Node::operator delete(void *block) noexcept { plat_heap_free(block); }

template <class T> void task_list<T>::push(const counted_ptr<T> &element) {
    if (!element)
        throw std::exception();
    Node *node = new Node{element, head_};
    if (!node)
        throw std::exception();
    head_ = node;
}

template <class T> counted_ptr<T> task_list<T>::pop() {
    if (!head_)
        throw NoMoreElements();
    Node *node = head_;
    head_ = node->next;
    counted_ptr<T> element = std::move(node->element);
    delete node;
    return element;
}

} // namespace Quenor::outils

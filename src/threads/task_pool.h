// A pool of threads: runs numbered tasks on the caller's thread and a few workers, owned by one call
// or lent to one call at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace UtilsPolygon::detail
{

// The thread count a `threads` option asks for: the option itself when positive, otherwise (0, the
// default, or a negative value) every hardware thread, at least 1.
int ResolveThreadCount(int threads);

// Threads that live as long as the pool and run one batch of tasks at a time. The caller's thread
// always takes part, so a pool of one thread starts none and runs every task inline. Workers are
// started at the first batch that can use them; if the system refuses a thread, the batch runs on
// the threads it has. A pool serves one caller at a time: a call makes its own, or leases one that
// earlier calls have left (PoolLease). A task that runs a batch on the pool that runs it gets that
// batch inline, on its own thread and worker number.
class TaskPool
{
  public:
    // `threads` as the option says (see ResolveThreadCount).
    explicit TaskPool(int threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // The number of threads a batch may use, the caller's included.
    int ThreadCount() const { return threadCount; }

    // The thread count of the batches from now on, as the option says (see ResolveThreadCount).
    // Workers an earlier, larger count started stay idle; the worker numbers stay below the new
    // count. Between batches only.
    void SetThreadCount(int threads);

    // The workers started so far.
    int StartedWorkers() const { return static_cast<int>(workers.size()); }

    // The process that made the pool (0 where the platform does not say).
    int64_t Owner() const { return owner; }

    // The worker numbers a batch of `taskCount` tasks may pass are below this: no more threads run
    // than there are tasks, apart from those an earlier, larger batch started. Per-worker scratch
    // sized by it costs nothing for a thread count far above the work (threads = 2^20 on 100 tasks).
    int WorkerSlots(int64_t taskCount) const
    {
        const int64_t wanted = taskCount < threadCount ? taskCount : threadCount;
        const int64_t started = static_cast<int64_t>(workers.size()) + 1;
        return static_cast<int>(wanted > started ? wanted : started);
    }

    // Calls fn(task, worker) or fn(task) once for every task in [0, taskCount), in no fixed order,
    // and returns when every call has returned. `worker` (0 to ThreadCount() - 1, 0 for the caller)
    // is unique among the calls running at one moment, for per-thread scratch. If a call throws,
    // no further task is started, and the first exception is rethrown here once the running calls
    // have finished.
    template <class Fn> void Run(int64_t taskCount, Fn&& fn)
    {
        auto call = [](void* context, int64_t task, int worker)
        {
            Fn& f = *static_cast<std::remove_reference_t<Fn>*>(context);
            if constexpr (std::is_invocable_v<Fn&, int64_t, int>)
                f(task, worker);
            else
                f(task);
        };
        RunTasks(taskCount, call, const_cast<void*>(static_cast<const void*>(std::addressof(fn))));
    }

  private:
    using TaskCall = void (*)(void* context, int64_t task, int worker);
    struct Batch;

    void RunTasks(int64_t taskCount, TaskCall call, void* context);
    void StartWorkers(int count);
    void WorkerLoop(int worker, uint64_t seenGeneration);
    // The worker number of the calling thread in the batch running now, or -1 if it runs none.
    int WorkerOfThisThread() const;

    int threadCount;
    int64_t owner; // the process that started the workers (POSIX), for PoolLease
    std::unique_ptr<Batch> batch;
    std::vector<std::thread> workers;
};

// A pool for the length of one call, with the thread count the option asks for. Above one thread it
// is an idle pool that an earlier call left, when there is one, so that its threads are not started
// again; at the end it is left for the next call (a few are kept, and only those whose workers do
// not outnumber the hardware threads; any other is stopped). Each lease has its pool to itself, so
// calls on several threads at once lease different pools, and a task that makes a lease of its own
// (a parallel call inside a parallel call) gets another pool than the one it runs on. One thread
// gets a pool of its own, which starts no thread, costs what a TaskPool costs and lives as long as
// the lease. A process that forks leaves the pools of its parent to the parent: their threads are
// not in the child. A lease stands for its pool: it runs batches and passes as a TaskPool&.
class PoolLease
{
  public:
    explicit PoolLease(int threads);
    ~PoolLease();
    PoolLease(const PoolLease&) = delete;
    PoolLease& operator=(const PoolLease&) = delete;

    TaskPool& Pool() { return *pool; }
    operator TaskPool&() { return *pool; }

    int ThreadCount() const { return pool->ThreadCount(); }
    int WorkerSlots(int64_t taskCount) const { return pool->WorkerSlots(taskCount); }
    template <class Fn> void Run(int64_t taskCount, Fn&& fn) { pool->Run(taskCount, std::forward<Fn>(fn)); }

  private:
    std::unique_ptr<TaskPool> kept; // above one thread: taken from the idle pools or new, left at the end
    std::optional<TaskPool> own;    // one thread
    TaskPool* pool = nullptr;
};

// One batch on a leased pool: fn for every task in [0, taskCount) on up to `threads` threads. A
// single task runs on the caller's thread and leases nothing.
template <class Fn> void ParallelFor(int threads, int64_t taskCount, Fn&& fn)
{
    PoolLease pool(taskCount > 1 ? threads : 1);
    pool.Run(taskCount, std::forward<Fn>(fn));
}

// The sum of count(task) over the tasks [0, taskCount), each counted on one of up to `threads`
// threads: what the parallel counts add up.
template <class Count> int64_t SumOverTasks(int threads, int64_t taskCount, Count&& count)
{
    std::vector<int64_t> counts(static_cast<size_t>(taskCount), 0);
    ParallelFor(threads, taskCount, [&](int64_t task) { counts[static_cast<size_t>(task)] = count(task); });
    int64_t total = 0;
    for (const int64_t n : counts)
        total += n;
    return total;
}

} // namespace UtilsPolygon::detail

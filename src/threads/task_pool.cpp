// The thread pool: one batch at a time, tasks claimed from a shared counter; idle pools kept for reuse.
#include "threads/task_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace UtilsPolygon::detail
{

int ResolveThreadCount(int threads)
{
    if (threads > 0)
        return threads;
    const unsigned hardware = std::thread::hardware_concurrency();
    // 0 means the count is not known
    return hardware == 0 ? 1 : static_cast<int>(std::min(hardware, 4096u));
}

// What the caller and the workers share. A batch owns the claim numbers [base, base + taskCount)
// of a counter that only grows, so a worker that wakes late with an old batch in hand finds the
// counter past that batch's end and claims nothing; the caller waits for the tasks that were
// claimed, never for workers that are idle or not yet awake. The fields of a batch are written
// under the mutex before its generation is announced and read under it after.
struct TaskPool::Batch
{
    std::mutex mutex;
    std::condition_variable started;
    std::condition_variable finished;
    uint64_t generation = 0;
    bool stopping = false;
    TaskCall call = nullptr;
    void* context = nullptr;
    int64_t base = 0;
    int64_t taskCount = 0;
    int participants = 0; // the caller and workers 1 .. participants - 1
    // the thread that runs the batch as worker 0, while it does (for a batch run from one of its tasks)
    std::atomic<std::thread::id> caller{};
    std::exception_ptr error;
    std::atomic<int64_t> next{0};
    std::atomic<int64_t> finishedCount{0};
    std::atomic<bool> failed{false};

    // Claims and runs tasks of the batch [batchBase, batchBase + batchTaskCount) until none is
    // left. After a failure the remaining tasks are still claimed, but not run.
    void Work(TaskCall batchCall, void* batchContext, int64_t batchBase, int64_t batchTaskCount, int worker)
    {
        const int64_t batchEnd = batchBase + batchTaskCount;
        int64_t claim = next.load(std::memory_order_relaxed);
        for (;;)
        {
            if (claim < batchBase || claim >= batchEnd)
                return;
            if (!next.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel))
                continue;
            if (!failed.load(std::memory_order_acquire))
            {
                try
                {
                    batchCall(batchContext, claim - batchBase, worker);
                }
                catch (...)
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!error)
                        error = std::current_exception();
                    failed.store(true, std::memory_order_release);
                }
            }
            if (finishedCount.fetch_add(1, std::memory_order_acq_rel) + 1 == batchTaskCount)
            {
                std::lock_guard<std::mutex> lock(mutex);
                finished.notify_one();
            }
            claim = next.load(std::memory_order_relaxed);
        }
    }
};

namespace
{

int64_t CurrentProcess()
{
#if defined(_WIN32)
    return 0;
#else
    return static_cast<int64_t>(::getpid());
#endif
}

} // namespace

TaskPool::TaskPool(int threads)
    : threadCount(ResolveThreadCount(threads)), owner(CurrentProcess()), batch(std::make_unique<Batch>())
{
}

void TaskPool::SetThreadCount(int threads) { threadCount = ResolveThreadCount(threads); }

TaskPool::~TaskPool()
{
    {
        std::lock_guard<std::mutex> lock(batch->mutex);
        batch->stopping = true;
    }
    batch->started.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void TaskPool::StartWorkers(int count)
{
    while (static_cast<int>(workers.size()) < count)
    {
        try
        {
            // the worker learns the generation it has seen now, before any batch can announce one
            workers.emplace_back(&TaskPool::WorkerLoop, this, static_cast<int>(workers.size()) + 1,
                                 batch->generation);
        }
        catch (...)
        {
            return; // no more threads to be had: the batch runs on those there are
        }
    }
}

void TaskPool::WorkerLoop(int worker, uint64_t seenGeneration)
{
    Batch& b = *batch;
    for (;;)
    {
        TaskCall call;
        void* context;
        int64_t base, taskCount;
        {
            std::unique_lock<std::mutex> lock(b.mutex);
            b.started.wait(lock, [&] { return b.stopping || b.generation != seenGeneration; });
            if (b.stopping)
                return;
            seenGeneration = b.generation;
            if (worker >= b.participants)
                continue; // started for an earlier, larger thread count
            call = b.call;
            context = b.context;
            base = b.base;
            taskCount = b.taskCount;
        }
        b.Work(call, context, base, taskCount, worker);
    }
}

int TaskPool::WorkerOfThisThread() const
{
    const std::thread::id self = std::this_thread::get_id();
    if (batch->caller.load(std::memory_order_relaxed) == self)
        return 0;
    // a worker runs code of the pool's only while it runs a task, so one that calls here is in a batch
    for (size_t i = 0; i < workers.size(); ++i)
        if (workers[i].get_id() == self)
            return static_cast<int>(i) + 1;
    return -1;
}

void TaskPool::RunTasks(int64_t taskCount, TaskCall call, void* context)
{
    if (taskCount <= 0)
        return;
    // a task of this pool's batch that runs a batch on the pool: the pool's one batch is in use, so
    // that one runs inline, on the task's thread and worker number
    if (const int worker = WorkerOfThisThread(); worker >= 0)
    {
        for (int64_t task = 0; task < taskCount; ++task)
            call(context, task, worker);
        return;
    }
    const int wanted = static_cast<int>(std::min<int64_t>(threadCount, taskCount));
    if (wanted > 1)
        StartWorkers(wanted - 1);
    if (wanted <= 1 || workers.empty())
    {
        for (int64_t task = 0; task < taskCount; ++task)
            call(context, task, 0);
        return;
    }

    Batch& b = *batch;
    int64_t base;
    {
        std::lock_guard<std::mutex> lock(b.mutex);
        base = b.next.load(std::memory_order_relaxed); // the previous batch's end
        b.call = call;
        b.context = context;
        b.base = base;
        b.taskCount = taskCount;
        b.participants = std::min(wanted, static_cast<int>(workers.size()) + 1);
        b.error = nullptr;
        b.finishedCount.store(0, std::memory_order_relaxed);
        b.failed.store(false, std::memory_order_relaxed);
        b.caller.store(std::this_thread::get_id(), std::memory_order_relaxed);
        ++b.generation;
    }
    b.started.notify_all();
    b.Work(call, context, base, taskCount, 0);

    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(b.mutex);
        b.finished.wait(lock, [&] { return b.finishedCount.load(std::memory_order_acquire) == taskCount; });
        error = b.error;
        b.error = nullptr;
        b.caller.store(std::thread::id(), std::memory_order_relaxed);
    }
    if (error)
        std::rethrow_exception(error);
}

namespace
{

// Idle pools left by earlier leases. The slots are plain atomics, so that taking and leaving a pool
// needs no lock (a lock held by another thread when the process forks would stay held in the
// child), and they need no destruction at exit: the kept pools' workers wait until the process ends.
// Windows keeps none: a library unloaded while its threads wait would leave them in unmapped code.
#if defined(_WIN32)
constexpr int kKeptPools = 0;
#else
constexpr int kKeptPools = 4;
#endif
std::atomic<TaskPool*> keptPools[kKeptPools > 0 ? kKeptPools : 1];

TaskPool* TakeKeptPool()
{
    for (int slot = 0; slot < kKeptPools; ++slot)
    {
        TaskPool* pool = keptPools[slot].exchange(nullptr, std::memory_order_acq_rel);
        if (pool == nullptr)
            continue;
        if (pool->Owner() == CurrentProcess())
            return pool;
        // a pool of the parent process: its workers are not here, and its lock may be held by one of
        // them forever. It is left as it is, unused.
    }
    return nullptr;
}

bool KeepPool(TaskPool* pool)
{
    if (pool->StartedWorkers() >= ResolveThreadCount(0))
        return false; // more workers than the hardware has threads: not worth keeping idle
    for (int slot = 0; slot < kKeptPools; ++slot)
    {
        TaskPool* empty = nullptr;
        if (keptPools[slot].compare_exchange_strong(empty, pool, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

} // namespace

PoolLease::PoolLease(int threads)
{
    if (ResolveThreadCount(threads) > 1)
    {
        kept.reset(TakeKeptPool());
        if (kept)
            kept->SetThreadCount(threads);
        else
            kept = std::make_unique<TaskPool>(threads);
        pool = kept.get();
    }
    else
        pool = &own.emplace(threads);
}

PoolLease::~PoolLease()
{
    // a pool made before a fork has no workers in the child: it is neither kept nor stopped there
    if (kept && (kept->Owner() != CurrentProcess() || KeepPool(kept.get())))
        (void)kept.release();
}

} // namespace UtilsPolygon::detail

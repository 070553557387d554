// The thread pool: every task once, the caller's thread alone at one thread, worker slots that never
// overlap, exceptions after every running task has stopped; leased pools reused by later calls and
// by calls on several threads at once, parallel calls inside parallel calls, forks. Named
// Concurrency* so that `make test-tsan` runs them under ThreadSanitizer.
#include "threads/task_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using UtilsPolygon::detail::ParallelFor;
using UtilsPolygon::detail::PoolLease;
using UtilsPolygon::detail::ResolveThreadCount;
using UtilsPolygon::detail::TaskPool;

namespace
{

TEST(ConcurrencyTaskPool, ThreadCountOption)
{
    const unsigned hardware = std::thread::hardware_concurrency();
    const int all = hardware == 0 ? 1 : static_cast<int>(hardware);
    EXPECT_EQ(all, ResolveThreadCount(0));
    EXPECT_EQ(all, ResolveThreadCount(-3));
    EXPECT_EQ(1, ResolveThreadCount(1));
    EXPECT_EQ(7, ResolveThreadCount(7));
    EXPECT_EQ(all, TaskPool(0).ThreadCount());
}

TEST(ConcurrencyTaskPool, EveryTaskRunsOnceAtEveryThreadCount)
{
    for (const int threads : {1, 2, 3, 8, 0})
        for (const int64_t taskCount : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{7}, int64_t{5000}})
        {
            SCOPED_TRACE("threads " + std::to_string(threads) + ", tasks " + std::to_string(taskCount));
            std::vector<std::atomic<int>> runs(static_cast<size_t>(taskCount));
            ParallelFor(threads, taskCount, [&](int64_t task) { runs[static_cast<size_t>(task)]++; });
            for (int64_t task = 0; task < taskCount; ++task)
                ASSERT_EQ(1, runs[static_cast<size_t>(task)].load()) << "task " << task;
        }
}

TEST(ConcurrencyTaskPool, OneThreadRunsInlineInOrder)
{
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int64_t> order;
    bool onCaller = true;
    ParallelFor(1, 100,
                [&](int64_t task, int worker)
                {
                    onCaller = onCaller && std::this_thread::get_id() == caller && worker == 0;
                    order.push_back(task);
                });
    EXPECT_TRUE(onCaller);
    ASSERT_EQ(100u, order.size());
    for (int64_t task = 0; task < 100; ++task)
        EXPECT_EQ(task, order[static_cast<size_t>(task)]);
}

// Per-worker scratch is safe: no two calls that run at the same time share a worker number.
TEST(ConcurrencyTaskPool, WorkerSlotsNeverOverlapAcrossBatches)
{
    TaskPool pool(6);
    std::vector<std::atomic<int>> busy(6);
    std::atomic<int> overlaps{0}, outOfRange{0};
    std::atomic<int64_t> sum{0};
    for (int batch = 0; batch < 20; ++batch)
        pool.Run(300,
                 [&](int64_t task, int worker)
                 {
                     if (worker < 0 || worker >= pool.ThreadCount())
                     {
                         ++outOfRange;
                         return;
                     }
                     if (busy[static_cast<size_t>(worker)]++ != 0)
                         ++overlaps;
                     sum += task;
                     std::this_thread::yield();
                     busy[static_cast<size_t>(worker)]--;
                 });
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ(0, outOfRange.load());
    EXPECT_EQ(20 * (299 * 300 / 2), sum.load());
}

// The first exception reaches the caller only once no task is running any more, and the pool
// serves the next batch as before. The batch is far longer than the few tasks that can start
// while the failure spreads, so that a thread descheduled for a while (under an emulator, on a
// loaded machine) cannot let the others finish the batch: only a pool that ignores the failure can.
TEST(ConcurrencyTaskPool, ExceptionReachesTheCallerAfterEveryTaskStopped)
{
    for (const int threads : {1, 4})
    {
        SCOPED_TRACE("threads " + std::to_string(threads));
        TaskPool pool(threads);
        constexpr int kTasks = 1000000;
        std::atomic<int> running{0}, started{0};
        int runningAtThrow = -1;
        try
        {
            pool.Run(kTasks,
                     [&](int64_t task)
                     {
                         ++running;
                         ++started;
                         std::this_thread::yield();
                         --running;
                         if (task == 50)
                             throw std::runtime_error("task 50");
                     });
            ADD_FAILURE() << "no exception";
        }
        catch (const std::runtime_error& error)
        {
            runningAtThrow = running.load();
            EXPECT_STREQ("task 50", error.what());
        }
        EXPECT_EQ(0, runningAtThrow);
        EXPECT_LT(started.load(), kTasks) << "tasks went on after the failure";

        std::atomic<int> after{0};
        pool.Run(64, [&](int64_t) { ++after; });
        EXPECT_EQ(64, after.load());
    }
}

TEST(ConcurrencyTaskPool, ParallelForResultsAreVisibleToTheCaller)
{
    std::vector<int64_t> squares(100000);
    ParallelFor(8, 100,
                [&](int64_t task)
                {
                    for (int64_t i = task * 1000; i < (task + 1) * 1000; ++i)
                        squares[static_cast<size_t>(i)] = i * i;
                });
    for (int64_t i = 0; i < 100000; ++i)
        ASSERT_EQ(i * i, squares[static_cast<size_t>(i)]);
}

// Runs `body` on a thread of its own; a body that has not returned within a minute (a deadlock)
// stops the process, since its thread could never be joined.
void WithinAMinute(const std::function<void()>& body)
{
    std::packaged_task<void()> task(body);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
        std::fprintf(stderr, "the calls did not return within 60 s\n");
        std::abort();
    }
    runner.join();
    done.get();
}

// A task that makes a parallel call of its own: every inner task once, on every pair of thread
// counts, and an inner exception reaches the outer caller. The inner calls lease other pools than
// the one they run on, which is in use.
TEST(ConcurrencyTaskPool, ParallelCallsInsideParallelCalls)
{
    constexpr int64_t kOuter = 12, kInner = 300;
    WithinAMinute(
        [&]
        {
            for (const int outerThreads : {2, 0})
                for (const int innerThreads : {1, 3, 0})
                {
                    SCOPED_TRACE("outer threads " + std::to_string(outerThreads) + ", inner threads " +
                                 std::to_string(innerThreads));
                    std::vector<std::atomic<int>> runs(static_cast<size_t>(kOuter * kInner));
                    ParallelFor(outerThreads, kOuter,
                                [&](int64_t outer)
                                {
                                    ParallelFor(innerThreads, kInner,
                                                [&](int64_t inner)
                                                { runs[static_cast<size_t>(outer * kInner + inner)]++; });
                                });
                    for (size_t i = 0; i < runs.size(); ++i)
                        ASSERT_EQ(1, runs[i].load())
                            << "outer task " << i / kInner << ", inner " << i % kInner;
                    EXPECT_THROW(ParallelFor(outerThreads, kOuter,
                                             [&](int64_t outer)
                                             {
                                                 ParallelFor(innerThreads, kInner,
                                                             [&](int64_t inner)
                                                             {
                                                                 if (outer == 5 && inner == 100)
                                                                     throw std::runtime_error("inner");
                                                             });
                                             }),
                                 std::runtime_error);
                }
        });
}

// A task that runs a batch on the very pool that runs it gets that batch on its own thread, under
// its own worker number (the pool has one batch at a time), so per-worker scratch stays unshared.
TEST(ConcurrencyTaskPool, ABatchOnThePoolThatRunsItRunsInline)
{
    constexpr int64_t kOuter = 40, kInner = 50;
    WithinAMinute(
        [&]
        {
            for (const int threads : {1, 4})
            {
                SCOPED_TRACE("threads " + std::to_string(threads));
                PoolLease lease(threads);
                TaskPool& pool = lease.Pool();
                std::vector<std::atomic<int>> runs(static_cast<size_t>(kOuter * kInner));
                std::vector<std::atomic<int>> busy(static_cast<size_t>(pool.ThreadCount()));
                std::atomic<int> elsewhere{0}, overlaps{0};
                pool.Run(kOuter,
                         [&](int64_t outer, int worker)
                         {
                             if (busy[static_cast<size_t>(worker)]++ != 0)
                                 ++overlaps;
                             const std::thread::id thread = std::this_thread::get_id();
                             pool.Run(kInner,
                                      [&](int64_t inner, int innerWorker)
                                      {
                                          if (innerWorker != worker || std::this_thread::get_id() != thread)
                                              ++elsewhere;
                                          runs[static_cast<size_t>(outer * kInner + inner)]++;
                                      });
                             busy[static_cast<size_t>(worker)]--;
                         });
                EXPECT_EQ(0, elsewhere.load());
                EXPECT_EQ(0, overlaps.load());
                for (size_t i = 0; i < runs.size(); ++i)
                    ASSERT_EQ(1, runs[i].load()) << "outer task " << i / kInner << ", inner " << i % kInner;
                std::atomic<int> after{0};
                pool.Run(64, [&](int64_t) { ++after; });
                EXPECT_EQ(64, after.load());
            }
        });
}

// One batch on a lease: every task once, and worker numbers below the lease's thread count and
// never shared by two calls at one moment, whatever thread count the pool served before.
void ExpectLeasedBatch(int threads, int64_t taskCount)
{
    PoolLease lease(threads);
    UtilsPolygon::detail::TaskPool& pool = lease.Pool();
    ASSERT_EQ(ResolveThreadCount(threads), pool.ThreadCount());
    std::vector<std::atomic<int>> runs(static_cast<size_t>(taskCount));
    std::vector<std::atomic<int>> busy(static_cast<size_t>(pool.ThreadCount()));
    std::atomic<int> overlaps{0}, outOfRange{0};
    pool.Run(taskCount,
             [&](int64_t task, int worker)
             {
                 runs[static_cast<size_t>(task)]++;
                 if (worker < 0 || worker >= pool.ThreadCount())
                 {
                     ++outOfRange;
                     return;
                 }
                 if (busy[static_cast<size_t>(worker)]++ != 0)
                     ++overlaps;
                 std::this_thread::yield();
                 busy[static_cast<size_t>(worker)]--;
             });
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ(0, outOfRange.load());
    for (int64_t task = 0; task < taskCount; ++task)
        ASSERT_EQ(1, runs[static_cast<size_t>(task)].load()) << "task " << task;
}

// A pool that served many threads serves fewer next, and more again; one thread runs inline.
TEST(ConcurrencyTaskPool, LeasesServeEveryThreadCountInTurn)
{
    for (const int threads : {8, 3, 1, 2, 8, 0, 5})
    {
        SCOPED_TRACE("threads " + std::to_string(threads));
        ExpectLeasedBatch(threads, 500);
    }
}

// Why no pool with workers is kept on this machine, or nullptr when some are.
const char* NoKeptPools()
{
#if defined(_WIN32)
    return "Windows keeps no pool";
#else
    return ResolveThreadCount(0) < 2 ? "one hardware thread: no pool with workers is kept" : nullptr;
#endif
}

// Leases of every pool kept so far, and more: while they are held, a lease finds no kept pool.
// With `started`, each has started its worker.
std::vector<std::unique_ptr<PoolLease>> HoldEveryKeptPool(bool started)
{
    std::vector<std::unique_ptr<PoolLease>> held;
    for (int i = 0; i < 8; ++i)
    {
        held.push_back(std::make_unique<PoolLease>(2));
        if (started)
            held.back()->Pool().Run(2, [](int64_t) {});
    }
    return held;
}

// A lease finds the workers an earlier one started: pools are kept with their threads.
TEST(ConcurrencyTaskPool, ALeaseFindsTheThreadsOfAnEarlierOne)
{
    if (const char* why = NoKeptPools())
        GTEST_SKIP() << why;
    for (const std::unique_ptr<PoolLease>& lease : HoldEveryKeptPool(true))
        ASSERT_GE(lease->Pool().StartedWorkers(), 1);
    // the held pools are left for later calls
    PoolLease lease(2);
    EXPECT_GE(lease.Pool().StartedWorkers(), 1) << "a fresh pool: nothing was kept";
}

// ParallelFor leases too: the next call finds the worker that it started.
TEST(ConcurrencyTaskPool, ParallelForLeavesItsThreadsForTheNextCall)
{
    if (const char* why = NoKeptPools())
        GTEST_SKIP() << why;
    const std::vector<std::unique_ptr<PoolLease>> held = HoldEveryKeptPool(false);
    std::atomic<int> runs{0};
    ParallelFor(2, 2, [&](int64_t) { ++runs; });
    EXPECT_EQ(2, runs.load());
    PoolLease next(2);
    EXPECT_EQ(1, next.Pool().StartedWorkers()) << "the call stopped its worker";
}

// Leases taken on several threads at once each get a pool of their own, and a failed batch leaves
// its pool fit for the next lease.
TEST(ConcurrencyTaskPool, LeasesOnSeveralThreadsAtOnce)
{
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 6; ++caller)
        callers.emplace_back(
            [caller]
            {
                for (int round = 0; round < 20; ++round)
                {
                    ExpectLeasedBatch(1 + (caller + round) % 6, 300);
                    if (round % 5 == 0)
                    {
                        PoolLease lease(3);
                        EXPECT_THROW(lease.Pool().Run(100,
                                                      [](int64_t task)
                                                      {
                                                          if (task == 10)
                                                              throw std::runtime_error("task 10");
                                                      }),
                                     std::runtime_error);
                    }
                }
            });
    for (std::thread& caller : callers)
        caller.join();
}

#if !defined(_WIN32)
// Whether `child` exits with 0 within a minute; a child that hangs is stopped.
::testing::AssertionResult ChildSucceeds(pid_t child)
{
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < 6000 && done == 0; ++waited)
    {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return ::testing::AssertionFailure() << "the child did not finish within 60 s";
    }
    if (!WIFEXITED(status))
        return ::testing::AssertionFailure() << "the child was stopped by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the child exited with " << WEXITSTATUS(status);
    return ::testing::AssertionSuccess();
}

// In a child: a lease and a ParallelFor on two threads, each running every task.
bool ChildBatchesRun()
{
    std::atomic<int> runs{0};
    ParallelFor(2, 1000, [&](int64_t) { ++runs; });
    PoolLease lease(2);
    lease.Pool().Run(1000, [&](int64_t) { ++runs; });
    return runs.load() == 2000;
}
#endif

// A forked child does not lease the pools its parent kept: their workers are not in the child, so
// it starts its own and its batches run on them. Not named Concurrency*: ThreadSanitizer does not
// follow a fork of a process with threads.
TEST(TaskPoolFork, AChildStartsPoolsOfItsOwn)
{
#if defined(_WIN32)
    GTEST_SKIP() << "no fork on Windows";
#else
    if (const char* why = NoKeptPools())
        GTEST_SKIP() << why;
    {
        PoolLease lease(2);
        lease.Pool().Run(2, [](int64_t) {});
    }
    ParallelFor(3, 3, [](int64_t) {});
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0)
    {
        PoolLease lease(2);
        const bool fresh = lease.Pool().StartedWorkers() == 0;
        std::atomic<int> runs{0};
        lease.Pool().Run(1000, [&](int64_t) { ++runs; });
        _exit(fresh && runs.load() == 1000 && ChildBatchesRun() ? 0 : 1);
    }
    EXPECT_TRUE(ChildSucceeds(child)) << "the child leased its parent's pool, or lost a task";
#endif
}

// A fork while another thread of the parent is inside a batch: the child runs batches of its own,
// and the parent's batch finishes.
TEST(TaskPoolFork, AForkDuringABatchOfAnotherThread)
{
#if defined(_WIN32)
    GTEST_SKIP() << "no fork on Windows";
#else
    std::atomic<int> started{0};
    std::atomic<bool> forked{false};
    std::thread busy(
        [&]
        {
            ParallelFor(4, 4,
                        [&](int64_t)
                        {
                            ++started;
                            for (int waited = 0; waited < 6000 && !forked.load(); ++waited)
                                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        });
        });
    while (started.load() == 0)
        std::this_thread::yield();
    const pid_t child = fork();
    if (child == 0)
        _exit(ChildBatchesRun() ? 0 : 1);
    forked = true;
    busy.join();
    ASSERT_NE(-1, child);
    EXPECT_TRUE(ChildSucceeds(child));
#endif
}

// A lease held across a fork ends in the child without its threads, which are the parent's: a pool
// of more workers than the hardware has threads is stopped at the end of a lease, but in the child
// it is left alone (joining threads that are not there would fail).
TEST(TaskPoolFork, ALeaseHeldAcrossAForkEndsInTheChild)
{
#if defined(_WIN32)
    GTEST_SKIP() << "no fork on Windows";
#else
    const int threads = 2 * ResolveThreadCount(0) + 1;
    pid_t child = -1;
    {
        PoolLease held(threads);
        held.Pool().Run(threads, [](int64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        ASSERT_GE(held.Pool().StartedWorkers(), ResolveThreadCount(0));
        child = fork();
        ASSERT_NE(-1, child);
    }
    if (child == 0)
        _exit(ChildBatchesRun() ? 0 : 1);
    EXPECT_TRUE(ChildSucceeds(child));
#endif
}

} // namespace

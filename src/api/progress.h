// The caller's progress callback, called on the calling thread only; the work of other threads is
// posted to counters that the calling thread reads between its own pieces of work.
#pragma once

#include "utilspolygon/utilspolygon.h"

#include <atomic>
#include <cstdint>

namespace UtilsPolygon::detail
{

// Thrown on the calling thread when the callback asks to stop. The task pool stops starting tasks
// and rethrows it once the running ones are done; every array on the way out is owned, so
// unwinding frees it. The interface turns it into UTILSPOLYGON_CANCELLED.
struct ProgressCancelled
{
};

class Progress
{
  public:
    Progress(utilspolygon_progress_callback function, void* context) : callback(function), user(context) {}

    bool Watched() const { return callback != nullptr; }

    // Calls the callback now; throws ProgressCancelled when it returns nonzero. Only the thread
    // that made the call may report.
    void Report(utilspolygon_progress_stage stage, int64_t done, int64_t total)
    {
        if (callback == nullptr)
            return;
        if (callback(user, stage, done, total) != 0)
        {
            cancelled = true;
            throw ProgressCancelled{};
        }
    }

    // Work finished on any thread: `amount` more of the stage's units.
    void Post(int64_t amount) { posted.fetch_add(amount, std::memory_order_relaxed); }
    // The calling thread's report of what every thread has posted so far in the stage.
    void ReportPosted(utilspolygon_progress_stage stage, int64_t total)
    {
        Report(stage, posted.load(std::memory_order_relaxed), total);
    }
    // What every thread has posted so far in the stage.
    int64_t Posted() const { return posted.load(std::memory_order_relaxed); }
    // A new stage counted by Post.
    void ResetPosted() { posted.store(0, std::memory_order_relaxed); }

    // Whether a search that gave up did so because the callback asked it to.
    bool Cancelled() const { return cancelled; }

  private:
    utilspolygon_progress_callback callback;
    void* user;
    std::atomic<int64_t> posted{0};
    bool cancelled = false;
};

} // namespace UtilsPolygon::detail

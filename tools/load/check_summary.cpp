// The checks through the library's API, timed.
#include "load/check_summary.h"

#include <chrono>
#include <new>

namespace meshinfo
{

CheckSummary RunChecks(const UtilsPolygon::Mesh& mesh, int32_t threads)
{
    CheckSummary out;
    try
    {
        UtilsPolygon::AnalyzeOptions options;
        options.threads = threads;
        const auto start = std::chrono::steady_clock::now();
        const UtilsPolygon::AnalysisResult result = UtilsPolygon::Analyze(mesh, options);
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.Ok())
        {
            out.notChecked = "the checks failed: " + result.error.message;
            return out;
        }
        out.available = true;
        out.summary = result.analysis.Summary();
        const auto shells = result.analysis.Shells();
        out.shells.assign(shells.begin(), shells.end());
    }
    catch (const std::bad_alloc&)
    {
        out = CheckSummary{};
        out.notChecked = "not checked: not enough memory for the shell table";
    }
    return out;
}

} // namespace meshinfo

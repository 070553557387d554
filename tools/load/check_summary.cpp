// The checks through the library's API, timed.
#include "load/check_summary.h"

#include <chrono>
#include <new>
#include <span>

namespace meshinfo
{

namespace
{

// Both ends of each edge, by the indexed mesh's vertex numbers.
void AppendEdges(std::vector<float>& out, std::span<const UtilsPolygon::Edge> edges,
                 std::span<const float> vertices)
{
    out.reserve(edges.size() * 6);
    // Coordinates lie three to a vertex, so vertex 7 is read from floats 21, 22 and 23.
    for (const UtilsPolygon::Edge& edge : edges)
        for (const int64_t v : {edge.v1, edge.v2})
            for (int c = 0; c < 3; ++c)
                out.push_back(vertices[static_cast<size_t>(v * 3 + c)]);
}

} // namespace

CheckSummary RunChecks(const UtilsPolygon::Mesh& mesh, int32_t threads, bool keepEdges)
{
    CheckSummary out;
    try
    {
        UtilsPolygon::AnalyzeOptions options;
        options.threads = threads;
        options.lists = keepEdges;
        const auto start = std::chrono::steady_clock::now();
        // the edges name vertices of the welded mesh: with them, the weld is kept to find those
        UtilsPolygon::WeldResult welded;
        if (keepEdges)
        {
            // The weld takes its tolerance from the same options as the analysis.
            welded = UtilsPolygon::Weld(mesh, {options.tolerance, threads});
            if (!welded.Ok())
            {
                out.notChecked = "the checks failed: " + welded.error.message;
                return out;
            }
        }
        // With keepEdges the analysis has to run on the mesh welded above, because the vertex
        // numbers of its edges are looked up in that mesh's vertices below. Otherwise the mesh
        // goes in directly and no welded copy is held here.
        const UtilsPolygon::AnalysisResult result =
            keepEdges ? UtilsPolygon::Analyze(welded.indexed, options) : UtilsPolygon::Analyze(mesh, options);
        // Taken before the results are copied, so the time covers the weld and the analysis but
        // not the copying.
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.Ok())
        {
            out.notChecked = "the checks failed: " + result.error.message;
            return out;
        }
        out.available = true;
        out.summary = result.analysis.Summary();
        const auto shells = result.analysis.Shells();
        // Copied because the analysis is local and ends with this call.
        out.shells.assign(shells.begin(), shells.end());
        if (keepEdges)
        {
            const std::span<const float> vertices = welded.indexed.Vertices();
            AppendEdges(out.boundaryEdges, result.analysis.Edges(UtilsPolygon::EdgeKind::Boundary), vertices);
            AppendEdges(out.nonManifoldEdges, result.analysis.Edges(UtilsPolygon::EdgeKind::NonManifold),
                        vertices);
        }
    }
    catch (const std::bad_alloc&)
    {
        // Memory can run out while the shells or edges are copied, after available was set.
        // Starting from a fresh summary drops the partial lists and makes available false again.
        out = CheckSummary{};
        out.notChecked = "not checked: not enough memory for the shell table";
    }
    return out;
}

} // namespace meshinfo

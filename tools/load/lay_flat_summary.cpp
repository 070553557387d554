// The supporting planes of the library's table, and the one its best choice would take.
#include "load/lay_flat_summary.h"

#include <chrono>

namespace meshinfo
{

LayFlatSummary FindLayFlatCandidates(const UtilsPolygon::Mesh& mesh, int32_t threads)
{
    LayFlatSummary summary;
    try
    {
        const auto start = std::chrono::steady_clock::now();
        const UtilsPolygon::OffsetPlanesResult found = UtilsPolygon::FindOffsetPlanes(
            mesh, threads, UTILSPOLYGON_TESTED_PLANES); // the candidates are among them
        summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!found.Ok())
        {
            summary.notFound = found.error.message;
            return summary;
        }
        summary.available = true;
        summary.planeCount = found.planes.Found();
        summary.tolerance = found.planes.Tolerance();
        found.planes.MassCenter(summary.massCenter, summary.solid);
        const utilspolygon_offset_plane* widest = nullptr; // the best choice's fallback: largest margin
        for (const utilspolygon_offset_plane& plane : found.planes.Table())
        {
            if (plane.supporting != 1)
                continue;
            // Copied, since the table belongs to the local result.
            summary.candidates.push_back(plane);
            // The first stable supporting plane in table order wins; later ones do not replace it.
            if (plane.stable && summary.best == 0)
                summary.best = plane.number;
            // A strict comparison keeps the earlier plane on a tie: with margins 2, 5 and 5 the
            // second one stays. It points into the table, so it is used only while the result
            // lives.
            if (widest == nullptr || plane.margin > widest->margin)
                widest = &plane;
        }
        // Reached with best at 0 when no supporting plane is stable. Without supporting planes
        // widest is null and best stays 0.
        if (summary.best == 0 && widest != nullptr)
            summary.best = widest->number;
    }
    catch (...)
    {
        // Adding a candidate can throw after available was set, so it is taken back here.
        summary.available = false;
        summary.notFound = "not enough memory for the planes";
    }
    return summary;
}

} // namespace meshinfo

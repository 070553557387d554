// Shells: numbered by their lowest facet, then measured facet by facet in ascending order.
#include "mesh/shells.h"

#include "api/api_types.h"
#include "mesh/vertex_lists.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace UtilsPolygon::detail
{

template <class Index> uint64_t NumberShells(const Index* parents, uint64_t facets, Index* shellOf)
{
    // Every parent is below its facet, so its number is known when the facet is reached.
    uint64_t shells = 0;
    for (uint64_t f = 0; f < facets; ++f)
        shellOf[f] = parents[f] == f ? static_cast<Index>(shells++) : shellOf[parents[f]];
    return shells;
}

namespace
{

struct Point
{
    double x, y, z;
};

Point Sub(Point a, Point b) { return Point{a.x - b.x, a.y - b.y, a.z - b.z}; }
Point Cross(Point a, Point b)
{
    return Point{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

} // namespace

template <class Index>
bool MeasureShells(const float* vertices, uint64_t vertexCount, const Index* faces, uint64_t facets,
                   const Index* shellOf, const FacetFaults* facetFaults,
                   std::vector<utilspolygon_shell>& shells, FacetMeasures& measures)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (size_t s = 0; s < shells.size(); ++s)
    {
        utilspolygon_shell& shell = shells[s];
        shell = utilspolygon_shell{};
        shell.first_facet = -1;
        shell.closed = 1;
        shell.oriented = 1;
        for (int axis = 0; axis < 3; ++axis)
        {
            shell.min[axis] = kInf;
            shell.max[axis] = -kInf;
        }
    }
    // Each vertex counts for the first shell that uses it; the few that several shells share (the
    // shells touch there) are counted again for each further shell.
    constexpr Index kNone = std::numeric_limits<Index>::max();
    RecordArray<Index> vertexShell =
        AllocateRecords<Index>(static_cast<int64_t>(std::max<uint64_t>(vertexCount, 1)));
    if (vertexShell == nullptr)
        return false;
    std::fill(vertexShell.get(), vertexShell.get() + vertexCount, kNone);
    std::vector<std::pair<Index, Index>> shared;

    double blockArea = 0.0, blockVolume = 0.0;
    for (uint64_t f = 0; f < facets; ++f)
    {
        utilspolygon_shell& shell = shells[shellOf[f]];
        if (shell.facet_count++ == 0)
            shell.first_facet = static_cast<int64_t>(f);
        const FacetFaults faults = facetFaults[f];
        if (faults & (1u << kBoundaryEdge | 1u << kNonManifoldEdge))
            shell.closed = 0;
        if (faults & (1u << kSameDirectionEdge))
            shell.oriented = 0;
        Point corner[3];
        for (int k = 0; k < 3; ++k)
        {
            const Index v = faces[3 * f + static_cast<uint64_t>(k)];
            const float* p = vertices + 3 * uint64_t{v};
            for (int axis = 0; axis < 3; ++axis)
            {
                shell.min[axis] = std::min(shell.min[axis], p[axis]);
                shell.max[axis] = std::max(shell.max[axis], p[axis]);
            }
            corner[k] = Point{p[0], p[1], p[2]};
            if (vertexShell[v] == kNone)
            {
                vertexShell[v] = shellOf[f];
                ++shell.vertex_count;
            }
            else if (vertexShell[v] != shellOf[f])
                shared.emplace_back(shellOf[f], v);
        }
        const Point normal = Cross(Sub(corner[1], corner[0]), Sub(corner[2], corner[0]));
        const double area = std::sqrt(Dot(normal, normal)) / 2.0;
        const double volume = Dot(corner[0], Cross(corner[1], corner[2])) / 6.0;
        shell.area += area;
        shell.signed_volume += volume;
        const Index* v = faces + 3 * f;
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2] || area == 0.0)
        {
            ++measures.degenerate;
            measures.degenerateExamples.Add(static_cast<int64_t>(f));
        }
        // The whole mesh's sums in blocks of a fixed size, as a parallel sum would add them.
        blockArea += area;
        blockVolume += volume;
        if ((f + 1) % kFacetsPerBlock == 0 || f + 1 == facets)
        {
            measures.area += blockArea;
            measures.signedVolume += blockVolume;
            blockArea = blockVolume = 0.0;
        }
    }
    std::sort(shared.begin(), shared.end());
    shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
    for (const auto& [shell, vertex] : shared)
        ++shells[shell].vertex_count;
    return true;
}

template uint64_t NumberShells<uint32_t>(const uint32_t*, uint64_t, uint32_t*);
template uint64_t NumberShells<uint64_t>(const uint64_t*, uint64_t, uint64_t*);
template bool MeasureShells<uint32_t>(const float*, uint64_t, const uint32_t*, uint64_t, const uint32_t*,
                                      const FacetFaults*, std::vector<utilspolygon_shell>&, FacetMeasures&);
template bool MeasureShells<uint64_t>(const float*, uint64_t, const uint64_t*, uint64_t, const uint64_t*,
                                      const FacetFaults*, std::vector<utilspolygon_shell>&, FacetMeasures&);

} // namespace UtilsPolygon::detail

// The checks run on an indexed mesh before it is printed or simulated, and their result.
#pragma once

#include "api/api_types.h"
#include "mesh/indexed_mesh.h"
#include "utilspolygon/utilspolygon.h"

#include <cstdint>
#include <vector>

struct utilspolygon_indexed
{
    UtilsPolygon::detail::IndexedMesh mesh;
};

struct utilspolygon_analysis
{
    utilspolygon_analysis_summary summary{};
    std::vector<utilspolygon_shell> shells;
    // with the lists only
    std::vector<int64_t> facetShells;
    std::vector<utilspolygon_edge> edges[3]; // by utilspolygon_edge_kind
};

namespace UtilsPolygon::detail
{

struct CheckSettings
{
    int threads = 0;           // 0 for every core; the result is the same for every number
    bool lists = false;        // keep the faulty edges and each facet's shell
    bool wideEdgeTags = false; // list the edges' uses as a mesh of 2^30 facets or more does (tests)
};

// Fails with UTILSPOLYGON_OUT_OF_MEMORY when the working tables cannot be had.
ApiError CheckIndexedMesh(const IndexedMesh& mesh, const CheckSettings& settings, utilspolygon_analysis& out);

} // namespace UtilsPolygon::detail

// The checks in order: edges (joining shells, finding duplicates), shells, measures, the summary.
#include "mesh/mesh_checks.h"

#include "mesh/duplicates.h"
#include "mesh/edges.h"
#include "mesh/shells.h"
#include "mesh/table_pages.h"
#include "mesh/vertex_lists.h"
#include "threads/task_pool.h"

namespace UtilsPolygon::detail
{
namespace
{

// Runs the checks on a mesh and gathers shells, lists and summary into one result. A table with an
// entry per facet carries the work: the edge pass joins its entries into sets, the numbering turns
// it in place into shell numbers, and the measuring pass reads it beside the fault bits. The
// passes must run in that order, and the summary comes last because it draws on the tallies of
// them all. The same template serves 32-bit and 64-bit vertex numbers, chosen by which face table
// the mesh holds.
void Fill(utilspolygon_check_count& out, int64_t count, const FaultExamples& examples)
{
    out = utilspolygon_check_count{};
    out.count = count;
    out.example_count = examples.Size();
    for (int i = 0; i < examples.Size(); ++i)
        out.examples[i] = examples[i];
}

template <class Index>
ApiError Check(const IndexedMesh& mesh, const Index* faces, const CheckSettings& settings,
               utilspolygon_analysis& out)
{
    const ApiError outOfMemory =
        Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the checks' tables");
    const uint64_t facets = static_cast<uint64_t>(mesh.faceCount);
    const uint64_t vertices = static_cast<uint64_t>(mesh.vertexCount);
    PoolLease pool(settings.threads);
    utilspolygon_analysis_summary& summary = out.summary;
    summary.facet_count = mesh.faceCount;
    summary.vertex_count = mesh.vertexCount;
    // An empty mesh ends here with no shells, and its watertight and orientation flags keep the
    // zeros that CheckIndexedMesh put there.
    if (facets == 0)
        return ApiError{};

    RecordArray<Index> parents = AllocateRecords<Index>(static_cast<int64_t>(facets), WritersOf(pool));
    RecordArray<FacetFaults> facetFaults =
        AllocateRecords<FacetFaults>(static_cast<int64_t>(facets), WritersOf(pool));
    if (parents == nullptr || facetFaults == nullptr)
        return outOfMemory;
    ForEachFacetBlock(pool, facets,
                      [&](size_t, uint64_t begin, uint64_t end)
                      {
                          for (uint64_t f = begin; f < end; ++f)
                          {
                              parents[f] = static_cast<Index>(f);
                              facetFaults[f] = 0;
                          }
                      });

    EdgeTally edges;
    uint64_t shellCount = 0;
    RecordArray<Index> spare; // a table per vertex that the edges leave, for the measures
    // The chain stops at the first failure and its order matters: NumberShells needs the sets that
    // ClassifyEdges has joined.
    if (!ClassifyEdges(pool, faces, facets, vertices, settings.lists, parents.get(), facetFaults.get(), edges,
                       spare, settings.wideEdgeTags) ||
        !NumberShells(pool, parents.get(), facets, shellCount) ||
        !CountRepeatedVertexDuplicates(pool, faces, facets, edges.duplicates))
        return outOfMemory;
    // the union-find's table now holds each facet's shell
    RecordArray<Index> shellOf = std::move(parents);

    // MeasureShells indexes this vector by shell number and does not resize it, so it must have
    // its full length beforehand.
    out.shells.resize(shellCount);
    FacetMeasures measures;
    if (!MeasureShells(pool, mesh.vertices.get(), vertices, faces, facets, shellOf.get(), facetFaults.get(),
                       out.shells, measures, std::move(spare)))
        return outOfMemory;
    // Measuring was the last reader of the fault bits, so they are freed before the lists below
    // take more memory.
    facetFaults.reset();
    for (uint64_t s = 0; s < shellCount; ++s)
    {
        utilspolygon_shell& shell = out.shells[s];
        // Vertices minus edges plus facets: a tetrahedron gives 4 - 6 + 4 = 2, hence genus 0
        // below, and a torus gives 0, hence genus 1.
        shell.euler_characteristic = shell.vertex_count - shell.edge_count + shell.facet_count;
        // The genus formula holds for closed, oriented shells. An odd characteristic is ruled out
        // too, as (2 - 1) / 2 would truncate to 0 and pass for a sphere; -1 marks a shell without
        // a genus.
        const bool spherelike = shell.closed && shell.oriented && shell.euler_characteristic % 2 == 0;
        shell.genus = spherelike ? (2 - shell.euler_characteristic) / 2 : -1;
        summary.closed_shell_count += shell.closed;
    }
    if (settings.lists)
    {
        out.facetShells.resize(facets);
        for (uint64_t f = 0; f < facets; ++f)
            out.facetShells[f] = static_cast<int64_t>(shellOf[f]);
        for (int kind = 0; kind < kEdgeFaults; ++kind)
            out.edges[kind] = std::move(edges.lists[kind]);
    }
    shellOf.reset();

    summary.edge_count = edges.edges;
    summary.shell_count = static_cast<int64_t>(shellCount);
    Fill(summary.boundary_edges, edges.counts[kBoundaryEdge], edges.examples[kBoundaryEdge]);
    Fill(summary.non_manifold_edges, edges.counts[kNonManifoldEdge], edges.examples[kNonManifoldEdge]);
    Fill(summary.same_direction_edges, edges.counts[kSameDirectionEdge], edges.examples[kSameDirectionEdge]);
    Fill(summary.degenerate_facets, measures.degenerate, measures.degenerateExamples);
    Fill(summary.duplicate_facets, edges.duplicates.count, edges.duplicates.examples);
    summary.area = measures.area;
    summary.signed_volume = measures.signedVolume;
    summary.watertight = edges.counts[kBoundaryEdge] == 0 && edges.counts[kNonManifoldEdge] == 0;
    summary.consistently_oriented = edges.counts[kSameDirectionEdge] == 0;
    return ApiError{};
}

} // namespace

ApiError CheckIndexedMesh(const IndexedMesh& mesh, const CheckSettings& settings, utilspolygon_analysis& out)
{
    out = utilspolygon_analysis{};
    if (mesh.faceCount > 0 && mesh.Wide())
        return Check(mesh, mesh.faces64.get(), settings, out);
    // An empty mesh comes here as well, with a null face table that Check returns before reading.
    return Check(mesh, mesh.faces32.get(), settings, out);
}

} // namespace UtilsPolygon::detail

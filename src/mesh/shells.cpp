// Shells: numbered by their lowest facet, then measured block by block of facets.
#include "mesh/shells.h"

#include "api/api_types.h"
#include "bit_count.h"
#include "mesh/table_pages.h"
#include "mesh/union_find.h"
#include "mesh/vertex_lists.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace UtilsPolygon::detail
{

// Turns the joined sets of facets into consecutive shell numbers, then measures each shell.
// NumberShells rewrites its table in place, and MeasureShells expects the rewritten table as
// shellOf. Both split the facets into blocks of a fixed size, work on the blocks in the pool and
// combine the results in block order on the calling thread, so the floating-point sums do not
// depend on the number of threads. Vertices go through one shared table of claims instead: which
// shell claims a vertex first can vary between runs, but the counts derived from it do not.
template <class Index> bool NumberShells(TaskPool& pool, Index* sets, uint64_t facets, uint64_t& shells)
{
    // Every facet's root (the lowest facet of its shell), then the roots as bits with the number of
    // roots before each word: a shell's number is its root's rank, read from the bits alone, so
    // each facet's entry can become its shell number while other threads read the bits.
    const ConcurrentUnionFind<Index> unionFind(sets, pool.ThreadCount() > 1);
    const uint64_t words = (facets + 63) / 64;
    RecordArray<uint64_t> rootBits = AllocateRecords<uint64_t>(static_cast<int64_t>(words), WritersOf(pool));
    RecordArray<uint64_t> rootsBefore =
        AllocateRecords<uint64_t>(static_cast<int64_t>(words), WritersOf(pool));
    if (rootBits == nullptr || rootsBefore == nullptr)
        return false;
    // Blocks must start on a word boundary: otherwise two blocks would write the same word of
    // rootBits, and one would lose the other's roots.
    static_assert(kFacetsPerBlock % 64 == 0);
    std::vector<uint64_t> blockRoots(BlockCount(facets, kFacetsPerBlock), 0);
    ForEachFacetBlock(pool, facets,
                      [&](size_t block, uint64_t begin, uint64_t end)
                      {
                          uint64_t roots = 0;
                          for (uint64_t w = begin / 64; w * 64 < end; ++w)
                          {
                              uint64_t bits = 0;
                              for (uint64_t f = w * 64; f < std::min(end, w * 64 + 64); ++f)
                              {
                                  const Index root = unionFind.Find(static_cast<Index>(f));
                                  // Find on another thread may be passing through this entry,
                                  // hence the atomic store. Writing the root only shortens such a
                                  // walk, which still ends at the same root.
                                  std::atomic_ref<Index>(sets[f]).store(root, std::memory_order_relaxed);
                                  bits |= static_cast<uint64_t>(root == f) << (f % 64);
                              }
                              rootBits[w] = bits;
                              // For now this counts from the start of the block; the roots of
                              // earlier blocks are added once all the blocks are done.
                              rootsBefore[w] = roots;
                              roots += CountBits(bits);
                          }
                          blockRoots[block] = roots;
                      });
    shells = 0;
    // Replaces each block's count by the sum of those before it: counts 3, 0, 2 become 0, 3, 3,
    // and shells ends at 5.
    for (uint64_t& r : blockRoots)
    {
        const uint64_t before = shells;
        shells += r;
        r = before;
    }
    ForEachFacetBlock(pool, facets,
                      [&](size_t block, uint64_t begin, uint64_t end)
                      {
                          for (uint64_t w = begin / 64; w * 64 < end; ++w)
                              rootsBefore[w] += blockRoots[block];
                      });
    ForEachFacetBlock(pool, facets,
                      [&](size_t, uint64_t begin, uint64_t end)
                      {
                          for (uint64_t f = begin; f < end; ++f)
                          {
                              const uint64_t root = sets[f];
                              // Keeps the roots of the same word that lie below this one. With
                              // roots 0, 5 and 70, root 5 masks with 31 and finds one root below,
                              // so it is shell 1; root 70 is bit 6 of word 1, with two roots
                              // before the word and none below it there, so it is shell 2.
                              const uint64_t below = rootBits[root / 64] & ((uint64_t{1} << (root % 64)) - 1);
                              sets[f] = static_cast<Index>(rootsBefore[root / 64] + CountBits(below));
                          }
                      });
    return true;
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

constexpr float kInf = std::numeric_limits<float>::infinity();

// What one block of facets adds to one shell. Folding the parts of a shell in block order gives
// what one pass in facet order gives for everything but the sums, which are the blocks' sums
// added in block order.
struct ShellPart
{
    uint64_t shell = 0;
    // Facets are visited in ascending order, so the facet that creates the part is the shell's
    // lowest in the block.
    int64_t firstFacet = 0;
    int64_t facets = 0;
    int64_t edges = 0;
    double area = 0.0;
    double volume = 0.0;
    // The box starts inside out, so the first corner sets both of its ends.
    float min[3] = {kInf, kInf, kInf};
    float max[3] = {-kInf, -kInf, -kInf};
    bool closed = true;
    bool oriented = true;
};

// Each block has its own record, written by the one worker that handles the block, so no locking
// is needed until the records are folded.
struct BlockMeasures
{
    double area = 0.0;
    double volume = 0.0;
    int64_t degenerate = 0;
    FaultExamples degenerateExamples;
    std::vector<ShellPart> parts; // by ascending shell
    std::vector<uint64_t> shared; // vertices that another shell had claimed
};

// A block's shells to their parts: open addressing over at most kFacetsPerBlock shells, reused
// from block to block by the same worker.
class PartTable
{
  public:
    // Twice as many slots as a block can have shells keeps the table at most half full, so every
    // probe ends at a match or an empty slot. The mask in PartOf needs this size to be a power of
    // two.
    PartTable() : slots(2 * kFacetsPerBlock, kEmpty) {}

    // Finds the shell's part or appends a new one. The reference lasts only until the next part is
    // appended, because the vector may then move its elements.
    ShellPart& PartOf(uint64_t shell, uint64_t facet, std::vector<ShellPart>& parts)
    {
        // Repeated requests for one shell skip the hashing. The initial value of last is larger
        // than any size, so this test also fails while there are no parts.
        if (last < parts.size() && parts[last].shell == shell)
            return parts[last];
        const uint64_t mask = slots.size() - 1;
        // The shift applies before the mask and keeps the upper 24 bits of the product; a
        // collision moves on to the next slot, wrapping at the end.
        for (uint64_t i = (shell * 0x9e3779b97f4a7c15ull) >> 40 & mask;; i = (i + 1) & mask)
        {
            if (slots[i] == kEmpty)
            {
                // The slot stores a position rather than a pointer, so it stays right when parts
                // grows.
                slots[i] = static_cast<uint32_t>(parts.size());
                used.push_back(i);
                ShellPart part;
                part.shell = shell;
                part.firstFacet = static_cast<int64_t>(facet);
                parts.push_back(part);
                last = parts.size() - 1;
                return parts.back();
            }
            if (parts[slots[i]].shell == shell)
            {
                last = slots[i];
                return parts[last];
            }
        }
    }

    // Empties only the slots in use, so the cost follows the number of shells in the block and not
    // the table's size. It must run before the worker's next block, since the old positions refer
    // to the finished block's parts.
    void Clear()
    {
        for (uint64_t i : used)
            slots[i] = kEmpty;
        used.clear();
        last = std::numeric_limits<size_t>::max();
    }

  private:
    static constexpr uint32_t kEmpty = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> slots;
    std::vector<uint64_t> used;
    size_t last = std::numeric_limits<size_t>::max();
};

} // namespace

// The caller sizes shells to the number of shells and passes measures with zero sums, as the
// results are added to them. A spare table must have an entry for each vertex; its old contents do
// not matter. On a false return, shells and measures are untouched.
template <class Index>
bool MeasureShells(TaskPool& pool, const float* vertices, uint64_t vertexCount, const Index* faces,
                   uint64_t facets, const Index* shellOf, const FacetFaults* facetFaults,
                   std::vector<utilspolygon_shell>& shells, FacetMeasures& measures, RecordArray<Index> spare)
{
    // A vertex counts once for each shell that uses it. Each vertex keeps the first shell that
    // claims it; the few that another shell uses too (the shells touch there) are gathered and
    // counted on their own.
    constexpr Index kNone = std::numeric_limits<Index>::max();
    RecordArray<Index> vertexShell =
        spare != nullptr ? std::move(spare)
                         : AllocateRecords<Index>(static_cast<int64_t>(std::max<uint64_t>(vertexCount, 1)),
                                                  WritersOf(pool));
    if (vertexShell == nullptr)
        return false;
    Index* claimed = vertexShell.get();
    // kNone cannot be mistaken for a shell, because there are no more shells than facets and even
    // the corner numbers, three per facet, fit in Index.
    ForEachVertexBlock(pool, vertexCount,
                       [&](size_t, uint64_t begin, uint64_t end)
                       { std::fill(claimed + begin, claimed + end, kNone); });
    const bool manyThreads = pool.ThreadCount() > 1;
    // False when another shell has claimed vertex v.
    auto claim = [claimed, manyThreads](Index v, Index shell)
    {
        if (!manyThreads)
        {
            Index& at = claimed[v];
            if (at == kNone)
                at = shell;
            return at == shell;
        }
        std::atomic_ref<Index> at(claimed[v]);
        Index seen = at.load(std::memory_order_relaxed);
        // When the exchange fails, seen receives the value that another thread stored. The
        // comparison below then still gives true if that thread claimed the vertex for the same
        // shell.
        if (seen == kNone && at.compare_exchange_strong(seen, shell, std::memory_order_relaxed))
            return true;
        return seen == shell;
    };
    const uint64_t blocks = BlockCount(facets, kFacetsPerBlock);
    std::vector<BlockMeasures> perBlock(blocks);
    std::vector<PartTable> tables(static_cast<size_t>(pool.WorkerSlots(static_cast<int64_t>(blocks))));
    ForEachFacetBlock(pool, facets,
                      [&](size_t block, uint64_t begin, uint64_t end, int worker)
                      {
                          BlockMeasures& out = perBlock[block];
                          PartTable& table = tables[static_cast<size_t>(worker)];
                          // The part of the shell whose facets come now, held here while they come
                          // in a row (a shell's facets mostly do) and stored back when another
                          // shell's facet comes: the same sums in the same order.
                          ShellPart run;
                          ShellPart* runPart = nullptr;
                          uint64_t runShell = 0;
                          double area = 0.0, volume = 0.0;
                          for (uint64_t f = begin; f < end; ++f)
                          {
                              const uint64_t s = shellOf[f];
                              // The null test is needed for the first facet, since the initial
                              // runShell of 0 is also a real shell number.
                              if (runPart == nullptr || s != runShell)
                              {
                                  // The store must come before PartOf, which may move the parts
                                  // and leave runPart dangling.
                                  if (runPart != nullptr)
                                      *runPart = run;
                                  runPart = &table.PartOf(s, f, out.parts);
                                  run = *runPart;
                                  runShell = s;
                              }
                              ++run.facets;
                              const FacetFaults faults = facetFaults[f];
                              run.edges += OwnedEdges(faults);
                              if (faults & (1u << kBoundaryEdge | 1u << kNonManifoldEdge))
                                  run.closed = false;
                              if (faults & (1u << kSameDirectionEdge))
                                  run.oriented = false;
                              Point corner[3];
                              for (int k = 0; k < 3; ++k)
                              {
                                  const Index v = faces[3 * f + static_cast<uint64_t>(k)];
                                  const float* p = vertices + 3 * uint64_t{v};
                                  for (int axis = 0; axis < 3; ++axis)
                                  {
                                      // The order of the arguments matters: std::min and std::max
                                      // return the first one when a comparison with a NaN is
                                      // false, so a NaN coordinate leaves the box as it was.
                                      run.min[axis] = std::min(run.min[axis], p[axis]);
                                      run.max[axis] = std::max(run.max[axis], p[axis]);
                                  }
                                  corner[k] = Point{p[0], p[1], p[2]};
                                  if (!claim(v, static_cast<Index>(s)))
                                      out.shared.push_back(v);
                              }
                              const Point normal =
                                  Cross(Sub(corner[1], corner[0]), Sub(corner[2], corner[0]));
                              // The cross product of two sides is twice the triangle's area in
                              // length: (0,0,0), (1,0,0), (0,1,0) gives (0,0,1) and so 0.5.
                              const double facetArea = std::sqrt(Dot(normal, normal)) / 2.0;
                              // Signed volume of the tetrahedron between the origin and the facet:
                              // (1,0,0), (0,1,0), (0,0,1) gives 1/6, and swapping two corners
                              // gives -1/6. Over a closed, oriented shell these add up to the
                              // enclosed volume, positive when the corners run counterclockwise
                              // seen from outside; for an open shell the sum depends on where the
                              // origin lies.
                              const double facetVolume = Dot(corner[0], Cross(corner[1], corner[2])) / 6.0;
                              run.area += facetArea;
                              run.volume += facetVolume;
                              area += facetArea;
                              volume += facetVolume;
                              const Index* v = faces + 3 * f;
                              // Three different vertices on one line are caught by the zero area.
                              // The repeated numbers are compared as well, so such a facet counts
                              // even when infinite coordinates make its area a NaN, which is not
                              // equal to 0.
                              if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2] || facetArea == 0.0)
                              {
                                  ++out.degenerate;
                                  out.degenerateExamples.Add(static_cast<int64_t>(f));
                              }
                          }
                          // No later facet triggers the store of the last run, so it is done here.
                          if (runPart != nullptr)
                              *runPart = run;
                          out.area = area;
                          out.volume = volume;
                          table.Clear();
                          std::sort(out.parts.begin(), out.parts.end(),
                                    [](const ShellPart& a, const ShellPart& b) { return a.shell < b.shell; });
                      });
    tables.clear();

    for (utilspolygon_shell& shell : shells)
    {
        // The fold below relies on these starting values: a facet_count of 0 marks a shell that
        // has had no part yet, and closed and oriented can only be cleared from 1.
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
    // The vertices that several shells use: each counts for every shell of its facets, and not
    // below for the shell that claimed it.
    std::vector<uint64_t> shared;
    for (BlockMeasures& b : perBlock)
    {
        shared.insert(shared.end(), b.shared.begin(), b.shared.end());
        b.shared = {};
    }
    if (!shared.empty())
    {
        // A vertex is reported once for each corner that failed to claim it, possibly from several
        // blocks, so repeats are removed first.
        std::sort(shared.begin(), shared.end());
        shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
        std::vector<uint64_t> isShared((vertexCount + 63) / 64, 0);
        for (uint64_t v : shared)
            isShared[v / 64] |= uint64_t{1} << (v % 64);
        std::vector<std::vector<std::pair<uint64_t, uint64_t>>> pairs(blocks);
        ForEachFacetBlock(pool, facets,
                          [&](size_t block, uint64_t begin, uint64_t end)
                          {
                              // Goes through all the corners again, because the shell that holds
                              // the claim did not report the vertex but must be counted too.
                              // Corner c belongs to facet c / 3, so corner 7 belongs to facet 2.
                              for (uint64_t c = 3 * begin; c < 3 * end; ++c)
                              {
                                  const uint64_t v = faces[c];
                                  if (isShared[v / 64] >> (v % 64) & 1)
                                      pairs[block].emplace_back(shellOf[c / 3], v);
                              }
                          });
        std::vector<std::pair<uint64_t, uint64_t>> all;
        for (std::vector<std::pair<uint64_t, uint64_t>>& p : pairs)
            all.insert(all.end(), p.begin(), p.end());
        // Leaves each pair of shell and vertex once: if four facets of shell 2 and one of shell 5
        // use vertex 9, then (2, 9) and (5, 9) remain and each shell gains one vertex.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (const auto& [shell, vertex] : all)
            ++shells[shell].vertex_count;
        // Without this the pass below would count these vertices a second time for the shell that
        // claimed them.
        for (uint64_t v : shared)
            claimed[v] = kNone;
    }
    // Every other vertex, for the one shell that claimed it, counted in runs of one shell.
    ForEachVertexBlock(pool, vertexCount,
                       [&](size_t, uint64_t begin, uint64_t end)
                       {
                           uint64_t v = begin;
                           while (v < end)
                           {
                               const Index s = claimed[v];
                               uint64_t w = v + 1;
                               while (w < end && claimed[w] == s)
                                   ++w;
                               // Vertices without a claim are skipped: those just counted as
                               // shared, and those that no facet uses. The addition is atomic
                               // because blocks on different threads can hold vertices of the same
                               // shell; claims 0, 0, 0, 1 take two additions, of 3 and of 1.
                               if (s != kNone)
                                   std::atomic_ref<int64_t>(shells[s].vertex_count)
                                       .fetch_add(static_cast<int64_t>(w - v), std::memory_order_relaxed);
                               v = w;
                           }
                       });
    vertexShell.reset();

    // Blocks in order: the parts into their shells, the whole mesh's sums, the faults.
    for (BlockMeasures& b : perBlock)
    {
        for (const ShellPart& part : b.parts)
        {
            utilspolygon_shell& shell = shells[part.shell];
            // Blocks come in ascending order, so the first part that reaches a shell holds its
            // lowest facet.
            if (shell.facet_count == 0)
                shell.first_facet = part.firstFacet;
            shell.facet_count += part.facets;
            shell.edge_count += part.edges;
            shell.area += part.area;
            shell.signed_volume += part.volume;
            for (int axis = 0; axis < 3; ++axis)
            {
                shell.min[axis] = std::min(shell.min[axis], part.min[axis]);
                shell.max[axis] = std::max(shell.max[axis], part.max[axis]);
            }
            // One open or inconsistent part clears the flag for the whole shell, and no later part
            // can set it again.
            shell.closed &= part.closed;
            shell.oriented &= part.oriented;
        }
        measures.area += b.area;
        measures.signedVolume += b.volume;
        measures.degenerate += b.degenerate;
        measures.degenerateExamples.Merge(b.degenerateExamples);
        // Frees the block's parts as soon as they are folded, rather than keeping them all until
        // the end.
        b = BlockMeasures{};
    }
    return true;
}

// The template bodies are in this source file, so other files can link only against the two index
// types instantiated here.
template bool NumberShells<uint32_t>(TaskPool&, uint32_t*, uint64_t, uint64_t&);
template bool NumberShells<uint64_t>(TaskPool&, uint64_t*, uint64_t, uint64_t&);
template bool MeasureShells<uint32_t>(TaskPool&, const float*, uint64_t, const uint32_t*, uint64_t,
                                      const uint32_t*, const FacetFaults*, std::vector<utilspolygon_shell>&,
                                      FacetMeasures&, RecordArray<uint32_t>);
template bool MeasureShells<uint64_t>(TaskPool&, const float*, uint64_t, const uint64_t*, uint64_t,
                                      const uint64_t*, const FacetFaults*, std::vector<utilspolygon_shell>&,
                                      FacetMeasures&, RecordArray<uint64_t>);

} // namespace UtilsPolygon::detail

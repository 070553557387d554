// Welding and the checks: small fixtures for each count, a literal reference on random meshes,
// and the same bits for every thread count.
#include "mesh/indexed_mesh.h"
#include "mesh/mesh_checks.h"
#include "test_support.h"
#include "utilspolygon/Mesh.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <map>
#include <numbers>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace
{

using testing_support::Bits;
using UtilsPolygon::_Triangle;
using UtilsPolygon::_Vector3;
using UtilsPolygon::AnalysisSummary;
using UtilsPolygon::AnalyzeOptions;
using UtilsPolygon::EdgeKind;

// A small indexed mesh: each face holds three positions in `points`. Tests edit it by index, then
// expand it with Triangles(), so that the weld has to find the shared corners again by their
// coordinates alone.
struct Fixture
{
    std::vector<_Vector3> points;
    std::vector<std::array<int, 3>> faces;

    // Each corner is copied out of `points`, so a point used by six faces appears six times in the
    // result. Facet f of the result is faces[f], which lets tests name facets by their place in
    // `faces`. The face indices are not checked and must lie within `points`.
    std::vector<_Triangle> Triangles() const
    {
        std::vector<_Triangle> out;
        // The first member, the normal, stays zero in each fixture triangle, so no expected count
        // can depend on it.
        for (const auto& f : faces)
            out.push_back(_Triangle{{0, 0, 0},
                                    points[static_cast<size_t>(f[0])],
                                    points[static_cast<size_t>(f[1])],
                                    points[static_cast<size_t>(f[2])]});
        return out;
    }
};

// The unit cube [0, 1]^3 shifted by `offset` along x, its facets facing outward.
Fixture Cube(float offset = 0.0f)
{
    Fixture c;
    // Bit 0 of i gives x, bit 1 gives y and bit 2 gives z: point 6 is (0 + offset, 1, 1). The
    // faces below rely on this numbering.
    for (int i = 0; i < 8; ++i)
        c.points.push_back(_Vector3{static_cast<float>(i & 1) + offset, static_cast<float>(i >> 1 & 1),
                                    static_cast<float>(i >> 2 & 1)});
    // The order matters to the tests: they erase entry 5, swap corners in entry 3 and expect facet
    // numbers in the results. The two facets at an edge run along it in opposite directions, which
    // is what makes the cube consistently oriented.
    c.faces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
               {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return c;
}

// Puts b's faces after a's, so in a joined mesh the facets of b start at a.faces.size(). The
// points are not merged here; two parts become connected only if the weld finds equal coordinates.
Fixture Join(Fixture a, const Fixture& b)
{
    // Must be read before b's points are appended, since it is the shift for b's indices: with two
    // cubes it is 8, and face {0, 2, 1} becomes {8, 10, 9}.
    const int base = static_cast<int>(a.points.size());
    a.points.insert(a.points.end(), b.points.begin(), b.points.end());
    for (auto f : b.faces)
        a.faces.push_back({f[0] + base, f[1] + base, f[2] + base});
    return a;
}

// An n x m grid on a torus (genus 1), every quad split in two, facing one way.
Fixture Torus(int n, int m)
{
    Fixture t;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
        {
            // u goes round the ring of radius 3 and v round the tube of radius 1. Point (i, j)
            // lands at index i * m + j, the same formula that `at` uses.
            const double u = 2 * std::numbers::pi * i / n, v = 2 * std::numbers::pi * j / m;
            t.points.push_back(_Vector3{static_cast<float>((3 + std::cos(v)) * std::cos(u)),
                                        static_cast<float>((3 + std::cos(v)) * std::sin(u)),
                                        static_cast<float>(std::sin(v))});
        }
    // The remainders close the grid: in a 6 x 5 torus, at(6, j) is at(0, j) and at(i, 5) is at(i,
    // 0), so no edge is left with a single facet.
    auto at = [&](int i, int j) { return (i % n) * m + (j % m); };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
        {
            // The two halves of a quad share the diagonal from (i, j) to (i + 1, j + 1). This one
            // runs it backward as its closing edge and the next one runs it forward, so their
            // directions agree.
            t.faces.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            t.faces.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return t;
}

// A strip of `n` quads whose ends are joined with a half twist.
Fixture Moebius(int n)
{
    Fixture s;
    for (int i = 0; i < n; ++i)
    {
        // The angle across the strip is u / 2, so after a full turn of u the strip has made half a
        // turn and its two sides have changed places.
        const double u = 2 * std::numbers::pi * i / n;
        // Side -1 is stored first, so quad i starts with points 2 * i and 2 * i + 1.
        for (int side = -1; side <= 1; side += 2)
        {
            const double w = 0.5 * side;
            s.points.push_back(_Vector3{static_cast<float>((2 + w * std::cos(u / 2)) * std::cos(u)),
                                        static_cast<float>((2 + w * std::cos(u / 2)) * std::sin(u)),
                                        static_cast<float>(w * std::sin(u / 2))});
        }
    }
    for (int i = 0; i < n; ++i)
    {
        // Neighbouring quads run their common edge in opposite directions, except at the join.
        // There the last quad goes c to d, which is 1 to 0, and the first quad goes b to a, also 1
        // to 0. That is the one same-direction edge the fixture test expects.
        const int a = 2 * i, b = 2 * i + 1;
        // the last quad meets the first with its sides swapped
        const int c = i + 1 < n ? 2 * i + 2 : 1, d = i + 1 < n ? 2 * i + 3 : 0;
        s.faces.push_back({a, c, b});
        s.faces.push_back({b, c, d});
    }
    return s;
}

// Welds and then analyzes with the same tolerance and thread count. The welded mesh is destroyed
// on return, so callers read an analysis that has outlived the mesh it was made from.
UtilsPolygon::Analysis Check(const std::vector<_Triangle>& triangles, AnalyzeOptions options = {})
{
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. A failure is recorded and the function carries on.
    UtilsPolygon::WeldResult weld = UtilsPolygon::Weld(triangles, {options.tolerance, options.threads});
    EXPECT_TRUE(weld.Ok()) << weld.error.message;
    UtilsPolygon::AnalysisResult result = UtilsPolygon::Analyze(weld.indexed, options);
    EXPECT_TRUE(result.Ok()) << result.error.message;
    // A member of a local variable is not moved implicitly on return, so the move has to be
    // spelled out.
    return std::move(result.analysis);
}

// Copies just the first example_count entries, so the unfilled rest of the array never enters a
// comparison.
std::vector<int64_t> Examples(const UtilsPolygon::CheckCount& c)
{
    return std::vector<int64_t>(c.examples, c.examples + c.example_count);
}

TEST(MeshChecks, FixturesGiveTheirCounts)
{
    Fixture holed = Cube();
    holed.faces.erase(holed.faces.begin() + 5); // facet {1, 5, 4}
    Fixture flipped = Cube();
    // Exchanging two corners reverses the facet. Each of its three edges still has two facets, so
    // the mesh stays watertight, but both now run the edge the same way, hence 3 same-direction
    // edges.
    std::swap(flipped.faces[3][1], flipped.faces[3][2]);
    Fixture tee;
    // Three facets meet at the edge between points 0 and 1, two running it from 0 to 1 and one
    // from 1 to 0. It counts once as non-manifold and once as same-direction. The other two edges
    // of each facet are boundary, which gives 6 boundary edges and 7 in all.
    tee.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
    tee.faces = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}};
    struct Case
    {
        const char* name;
        Fixture mesh;
        int64_t vertices, edges, shells, boundary, nonManifold, sameDirection;
        bool watertight, oriented;
        double volume;
        int64_t genus; // of shell 0
    };
    // The genus follows from vertices - edges + facets = 2 - 2 * genus. The cube has 8 - 18 + 12 =
    // 2, so genus 0; the torus has 30 - 90 + 60 = 0, so genus 1. A shell that is open or not
    // consistently oriented is expected to report -1. A NaN volume means that the volume is not
    // compared.
    const Case cases[] = {
        {"cube", Cube(), 8, 18, 1, 0, 0, 0, true, true, 1.0, 0},
        // the missing facet lies in the plane y = 0, through the origin: it held no volume
        {"cube with a hole", holed, 8, 18, 1, 3, 0, 0, false, true, 1.0, -1},
        {"two cubes", Join(Cube(), Cube(3.0f)), 16, 36, 2, 0, 0, 0, true, true, 2.0, 0},
        {"flipped facet", flipped, 8, 18, 1, 0, 0, 3, true, false, std::nan(""), -1},
        {"T-junction", tee, 5, 7, 1, 6, 1, 1, false, false, std::nan(""), -1},
        {"torus", Torus(6, 5), 30, 90, 1, 0, 0, 0, true, true, std::nan(""), 1},
        {"Moebius strip", Moebius(8), 16, 32, 1, 16, 0, 1, false, false, std::nan(""), -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const UtilsPolygon::Analysis a = Check(c.mesh.Triangles());
        const AnalysisSummary s = a.Summary();
        EXPECT_EQ(s.facet_count, static_cast<int64_t>(c.mesh.faces.size()));
        EXPECT_EQ(s.vertex_count, c.vertices);
        EXPECT_EQ(s.edge_count, c.edges);
        EXPECT_EQ(s.shell_count, c.shells);
        EXPECT_EQ(s.boundary_edges.count, c.boundary);
        EXPECT_EQ(s.non_manifold_edges.count, c.nonManifold);
        EXPECT_EQ(s.same_direction_edges.count, c.sameDirection);
        EXPECT_EQ(s.watertight, c.watertight);
        EXPECT_EQ(s.consistently_oriented, c.oriented);
        EXPECT_EQ(s.degenerate_facets.count, 0);
        EXPECT_EQ(s.duplicate_facets.count, 0);
        // NaN compares unequal to everything, itself included, so the marker has to be tested with
        // isnan.
        if (!std::isnan(c.volume))
        {
            EXPECT_DOUBLE_EQ(s.signed_volume, c.volume);
        }
        ASSERT_EQ(a.Shells().size(), static_cast<size_t>(c.shells));
        EXPECT_EQ(a.Shells()[0].genus, c.genus);
        // The shells must divide the facets among themselves: a facet counted twice or left out
        // would change this sum.
        int64_t shellFacets = 0;
        for (const UtilsPolygon::Shell& shell : a.Shells())
            shellFacets += shell.facet_count;
        EXPECT_EQ(shellFacets, s.facet_count);
    }
}

// The two cubes lie 2 apart and share no vertex, so each quantity can be checked for one shell
// without influence from the other.
TEST(MeshChecks, ShellsCarryTheirFacetsAreaVolumeBoundsAndTopology)
{
    const UtilsPolygon::Analysis a = Check(Join(Cube(), Cube(3.0f)).Triangles());
    ASSERT_EQ(a.Shells().size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        const UtilsPolygon::Shell& s = a.Shells()[static_cast<size_t>(i)];
        // Join places the second cube's facets after the first cube's 12, and shells come in order
        // of their lowest facet, so they start at 0 and 12.
        EXPECT_EQ(s.first_facet, 12 * i);
        EXPECT_EQ(s.facet_count, 12);
        EXPECT_EQ(s.vertex_count, 8);
        EXPECT_EQ(s.edge_count, 18);
        EXPECT_EQ(s.euler_characteristic, 2);
        EXPECT_EQ(s.closed, 1);
        EXPECT_EQ(s.oriented, 1);
        // Twelve facets of area 0.5 add up exactly in binary, so exact equality holds here. The
        // volume on the next line is built from sixths, which are not exact, so it is compared to
        // within a few units in the last place.
        EXPECT_EQ(s.area, 6.0);
        EXPECT_DOUBLE_EQ(s.signed_volume, 1.0);
        // The cubes start at x = 0 and x = 3, so shell i spans 3 * i to 3 * i + 1 along x.
        EXPECT_EQ(s.min[0], 3.0f * static_cast<float>(i));
        EXPECT_EQ(s.max[0], 3.0f * static_cast<float>(i) + 1.0f);
        EXPECT_EQ(s.min[2], 0.0f);
        EXPECT_EQ(s.max[2], 1.0f);
    }
    EXPECT_EQ(a.Summary().closed_shell_count, 2);
    EXPECT_EQ(a.Summary().area, 12.0);
}

TEST(MeshChecks, CountsNameTheLowestFacetsWhereTheyOccur)
{
    Fixture holed = Cube();
    // The facets after the erased one move down by one, so the expected numbers below are taken
    // from the shortened list.
    holed.faces.erase(holed.faces.begin() + 5);
    const AnalysisSummary s = Check(holed.Triangles()).Summary();
    // the hole's rim: facets 0 {0 2 1}, 1 {1 2 3}... those that shared an edge with {1 5 4}
    std::set<int64_t> rim;
    const std::array<int, 3> gone = {1, 5, 4};
    // A neighbour runs the shared edge against the removed facet, so the search looks for an edge
    // from gone[g] to the corner before it. The removed facet's edges 1-5, 5-4 and 4-1 are found
    // as 5-1 in facet 9, 4-5 in facet 2 and 1-4 in facet 4, so rim is {2, 4, 9}.
    for (size_t f = 0; f < holed.faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
        {
            const int a = holed.faces[f][static_cast<size_t>(k)],
                      b = holed.faces[f][static_cast<size_t>((k + 1) % 3)];
            for (int g = 0; g < 3; ++g)
                if ((a == gone[static_cast<size_t>(g)] && b == gone[static_cast<size_t>((g + 2) % 3)]))
                    rim.insert(static_cast<int64_t>(f));
        }
    // The set iterates in ascending order, which is also the order the examples must have.
    EXPECT_EQ(Examples(s.boundary_edges), std::vector<int64_t>(rim.begin(), rim.end()));

    // Degenerate and duplicate facets, found in a cube with both added.
    Fixture extra = Cube();
    extra.faces.push_back({0, 0, 1});     // 12: two corners at one vertex
    extra.faces.push_back({5, 4, 1});     // 13: facet 5 again, its corners rotated
    extra.faces.push_back({3, 1, 2});     // 14: facet 1 again, reversed
    extra.points.push_back({0.5f, 0, 0}); // 8: on the edge from 0 to 1
    // Its three vertices are distinct but lie on one line, so it can be found only by its area,
    // whereas facet 12 is degenerate by its vertex numbers alone.
    extra.faces.push_back({0, 8, 1});     // 15: zero area
    const AnalysisSummary d = Check(extra.Triangles()).Summary();
    EXPECT_EQ(Examples(d.degenerate_facets), (std::vector<int64_t>{12, 15}));
    // The later copy is the one reported: 13 and 14 are listed, not the facets 5 and 1 they
    // repeat.
    EXPECT_EQ(Examples(d.duplicate_facets), (std::vector<int64_t>{13, 14}));
    EXPECT_EQ(d.degenerate_facets.count, 2);
    EXPECT_EQ(d.duplicate_facets.count, 2);
    // The added facet 13 gives each of the edges 1-5, 5-4 and 4-1 a third use, so the surface can
    // no longer pass as watertight.
    EXPECT_FALSE(d.watertight);
}

TEST(MeshChecks, ExamplesStopAtEightAndCountsGoOn)
{
    Fixture soup;
    // Triangle i covers x from 2 * i to 2 * i + 1, so no two of them touch: 20 shells and 3 * 20 =
    // 60 boundary edges.
    for (int i = 0; i < 20; ++i)
    {
        const int base = static_cast<int>(soup.points.size());
        const float x = static_cast<float>(2 * i);
        soup.points.insert(soup.points.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
        soup.faces.push_back({base, base + 1, base + 2});
    }
    const AnalysisSummary s = Check(soup.Triangles()).Summary();
    EXPECT_EQ(s.shell_count, 20);
    EXPECT_EQ(s.boundary_edges.count, 60);
    // Each facet has three boundary edges but appears once, so the eight places go to eight
    // different facets.
    EXPECT_EQ(Examples(s.boundary_edges), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(MeshChecks, ListsGiveTheFaultyEdgesAndEachFacetsShell)
{
    Fixture holed = Join(Cube(), Cube(3.0f));
    // Index 5 lies in the first cube, which keeps 11 facets; the second keeps its 12, now numbered
    // 11 to 22.
    holed.faces.erase(holed.faces.begin() + 5);
    AnalyzeOptions options;
    // The edge lists and the shell of each facet are filled only on request, as the end of this
    // test checks.
    options.lists = true;
    const UtilsPolygon::Analysis a = Check(holed.Triangles(), options);
    const auto boundary = a.Edges(EdgeKind::Boundary);
    ASSERT_EQ(boundary.size(), 3u);
    // vertex numbers of the weld: 0, 1, 4 and 5 of the cube keep theirs in first appearance?
    for (const UtilsPolygon::Edge& e : boundary)
        EXPECT_LT(e.v1, e.v2);
    // Edges are ordered by the lower vertex number first, then by the higher one. is_sorted would
    // let equal neighbours pass; the size check above limits the list to three.
    EXPECT_TRUE(std::is_sorted(boundary.begin(), boundary.end(),
                               [](const auto& x, const auto& y)
                               { return std::pair(x.v1, x.v2) < std::pair(y.v1, y.v2); }));
    EXPECT_TRUE(a.Edges(EdgeKind::NonManifold).empty());
    const auto shells = a.FacetShells();
    ASSERT_EQ(shells.size(), 23u);
    EXPECT_EQ(std::count(shells.begin(), shells.end(), 0), 11);
    EXPECT_EQ(std::count(shells.begin(), shells.end(), 1), 12);
    // without lists, nothing is kept
    const UtilsPolygon::Analysis plain = Check(holed.Triangles());
    EXPECT_TRUE(plain.Edges(EdgeKind::Boundary).empty());
    EXPECT_TRUE(plain.FacetShells().empty());
}

TEST(Weld, ZerosAreOneVertexNanIsNone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<_Triangle> t = {
        {{0, 0, 0}, {0.0f, 1, 2}, {-0.0f, 1, 2}, {nan, 0, 0}},
        {{0, 0, 0}, {nan, 0, 0}, {0.0f, -0.0f, 2}, {1, 1, 1}},
    };
    const UtilsPolygon::WeldResult w = UtilsPolygon::Weld(t);
    ASSERT_TRUE(w.Ok());
    // 0: (0, 1, 2) [the -0 corner joins it], 1: NaN, 2: NaN again, its own, 3: (0, -0, 2), 4: (1, 1, 1)
    EXPECT_EQ(w.indexed.VertexCount(), 5);
    // Faces32() is for meshes whose vertex numbers take 4 bytes, so the width is asserted before
    // the numbers are read.
    ASSERT_EQ(w.indexed.IndexSize(), 4);
    const std::vector<uint32_t> faces(w.indexed.Faces32().begin(), w.indexed.Faces32().end());
    EXPECT_EQ(faces, (std::vector<uint32_t>{0, 0, 1, 2, 3, 4}));
    // a vertex keeps its first corner's bits
    EXPECT_EQ(Bits(w.indexed.Vertices()[0]), Bits(0.0f));
    // Element 10 is the y of vertex 3, since 3 * 3 + 1 = 10. The bits are compared because -0.0f
    // == 0.0f is true and would hide a lost sign.
    EXPECT_EQ(Bits(w.indexed.Vertices()[10]), Bits(-0.0f));
}

TEST(Weld, VerticesComeInOrderOfFirstAppearance)
{
    const Fixture cube = Cube();
    const UtilsPolygon::WeldResult w = UtilsPolygon::Weld(cube.Triangles());
    ASSERT_TRUE(w.Ok());
    ASSERT_EQ(w.indexed.VertexCount(), 8);
    // the literal rule: walk the corners, number each new point
    std::vector<int> number(8, -1);
    int next = 0;
    for (const auto& f : cube.faces)
        for (int v : f)
            if (number[static_cast<size_t>(v)] < 0)
                number[static_cast<size_t>(v)] = next++;
    for (size_t f = 0; f < cube.faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(
                w.indexed.VertexOf(static_cast<int64_t>(f), k),
                static_cast<uint64_t>(number[static_cast<size_t>(cube.faces[f][static_cast<size_t>(k)])]));
    // Each of the eight points is used by some face, so no entry is still -1 when it becomes an
    // index here.
    for (size_t v = 0; v < 8; ++v)
    {
        const size_t n = static_cast<size_t>(number[v]);
        EXPECT_EQ(w.indexed.Vertices()[3 * n], cube.points[v].x);
        EXPECT_EQ(w.indexed.Vertices()[3 * n + 1], cube.points[v].y);
        EXPECT_EQ(w.indexed.Vertices()[3 * n + 2], cube.points[v].z);
    }
}

TEST(Weld, ToleranceMergesWithinAGridCell)
{
    const std::vector<_Triangle> t = {
        {{0, 0, 0}, {0.01f, 0.01f, 0.01f}, {0.09f, 0.02f, 0.05f}, {0.11f, 0, 0}},
        {{0, 0, 0}, {-0.01f, 0, 0}, {1e30f, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}},
    };
    struct Case
    {
        double tolerance;
        std::vector<uint32_t> faces;
    };
    // The expected faces show a grid and not a distance. With 0.1, x = 0.01 and 0.09 merge
    // although 0.08 apart, while 0.09 and 0.11 stay apart at 0.02. With 1.0, -0.01 still keeps its
    // own vertex: cells are rounded down, so it falls in cell -1, where rounding toward zero would
    // merge it into cell 0.
    const Case cases[] = {
        {0.0, {0, 1, 2, 3, 4, 5}},
        // cells of 0.1: the first two share [0, 0.1)^3, 0.11 is in the next, -0.01 in the one before
        {0.1, {0, 0, 1, 2, 3, 4}},
        {1.0, {0, 0, 0, 1, 2, 3}},
        // the cell number of 1e30 does not fit: it keeps its exact key
        {1e-20, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tolerance);
        const UtilsPolygon::WeldResult w = UtilsPolygon::Weld(t, {c.tolerance, 1});
        ASSERT_TRUE(w.Ok());
        EXPECT_EQ(std::vector<uint32_t>(w.indexed.Faces32().begin(), w.indexed.Faces32().end()), c.faces);
    }
    // A negative, NaN or infinite tolerance has to be refused with an error and an empty mesh,
    // even though the triangles themselves are the ones welded above.
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()})
    {
        const UtilsPolygon::WeldResult w = UtilsPolygon::Weld(t, {bad, 1});
        EXPECT_EQ(w.error.code, UtilsPolygon::Status::InvalidArgument);
        EXPECT_FALSE(w.indexed);
    }
}

TEST(Weld, NullAndEmptyInputs)
{
    utilspolygon_indexed* indexed = nullptr;
    utilspolygon_error error;
    // A null array is an error when the count is not zero; the call with count 0 further down
    // shows that null is accepted for an empty mesh.
    EXPECT_EQ(utilspolygon_weld_in(nullptr, 3, nullptr, &indexed, &error), UTILSPOLYGON_INVALID_ARGUMENT);
    EXPECT_EQ(utilspolygon_weld_in(nullptr, -1, nullptr, &indexed, &error), UTILSPOLYGON_INVALID_ARGUMENT);
    EXPECT_EQ(utilspolygon_weld(nullptr, nullptr, &indexed, &error), UTILSPOLYGON_INVALID_ARGUMENT);
    EXPECT_EQ(utilspolygon_weld_in(nullptr, 0, nullptr, nullptr, &error), UTILSPOLYGON_INVALID_ARGUMENT);
    // ASSERT, because the rest of the test works on the handle this call creates.
    ASSERT_EQ(utilspolygon_weld_in(nullptr, 0, nullptr, &indexed, &error), UTILSPOLYGON_OK);
    EXPECT_EQ(utilspolygon_indexed_vertex_count(indexed), 0);
    EXPECT_EQ(utilspolygon_indexed_vertices(indexed), nullptr);
    utilspolygon_analysis* analysis = nullptr;
    ASSERT_EQ(utilspolygon_analyze_indexed(indexed, nullptr, &analysis, &error), UTILSPOLYGON_OK);
    utilspolygon_analysis_summary s;
    utilspolygon_analysis_get_summary(analysis, &s);
    EXPECT_EQ(s.facet_count, 0);
    EXPECT_EQ(s.shell_count, 0);
    // An empty mesh has no boundary edges, yet it must not be reported as watertight.
    EXPECT_EQ(s.watertight, 0);
    EXPECT_EQ(utilspolygon_analysis_shells(analysis), nullptr);
    utilspolygon_analysis_free(analysis);
    // `analysis` still holds the pointer freed just above, so the null check that follows shows
    // that the failing call itself clears its output.
    EXPECT_EQ(utilspolygon_analyze_indexed(nullptr, nullptr, &analysis, &error),
              UTILSPOLYGON_INVALID_ARGUMENT);
    EXPECT_EQ(analysis, nullptr);
    EXPECT_EQ(utilspolygon_analyze(nullptr, nullptr, &analysis, &error), UTILSPOLYGON_INVALID_ARGUMENT);
    utilspolygon_analysis_free(analysis);
    utilspolygon_indexed_free(indexed);
}

// ---- Random meshes against a literal reference, on every thread count ----

// Triangles whose corners are drawn from a small set of points (so that many coincide, edges are
// shared by one, two or more facets, in either direction), with -0 and NaN among them.
std::vector<_Triangle> RandomMesh(uint32_t seed, int facets, int points)
{
    std::mt19937 random(seed);
    std::vector<_Vector3> pool;
    // There are only 7 * 5 * 3 = 105 grid positions, so a large pool repeats them many times. Even
    // with 200000 points, a mesh is a dense tangle of shared edges and repeated facets.
    for (int i = 0; i < points; ++i)
        pool.push_back(_Vector3{static_cast<float>(random() % 7) - 3.0f, static_cast<float>(random() % 5),
                                static_cast<float>(random() % 3) * 0.5f});
    // The first two entries are the same point with the minus sign on different coordinates, so
    // the weld must join them and keep the bits of whichever comes first.
    pool[0] = {-0.0f, 0.0f, 0.0f};
    pool[1] = {0.0f, -0.0f, 0.0f};
    // A corner drawn from this entry equals nothing, itself included, so each use of it must
    // become a new vertex.
    if (points > 2)
        pool[2].y = std::numeric_limits<float>::quiet_NaN();
    std::vector<_Triangle> out;
    for (int f = 0; f < facets; ++f)
        out.push_back(_Triangle{{0, 0, 0},
                                pool[random() % pool.size()],
                                pool[random() % pool.size()],
                                pool[random() % pool.size()]});
    return out;
}

// The expected weld and counts, with three floats per vertex and three vertex numbers per facet.
// The counts are filled in by Literal.
struct Reference
{
    std::vector<float> vertices;
    std::vector<uint64_t> faces;
    int64_t edges = 0, boundary = 0, nonManifold = 0, sameDirection = 0, shells = 0, duplicates = 0;
};

// Computes weld, edges, shells and duplicates with ordered maps and plain loops on one thread,
// slowly but with each rule written out, so that it shares no method with what it checks.
Reference Literal(const std::vector<_Triangle>& triangles)
{
    Reference r;
    std::map<std::array<uint32_t, 3>, uint64_t> seen;
    // Both zeros get key 0, so they find the same map entry, while the vertex itself is stored
    // with its own bits.
    auto key = [](float f) { return f == 0.0f ? 0u : Bits(f); };
    for (const _Triangle& t : triangles)
        for (const _Vector3& v : {t.v1, t.v2, t.v3})
        {
            // `next` is the number a new vertex would get. A known point comes back from the map
            // with a smaller number, so number == next holds exactly for a new point, and also for
            // a NaN point, which skips the map.
            const uint64_t next = r.vertices.size() / 3;
            uint64_t number = next;
            if (v.x == v.x && v.y == v.y && v.z == v.z)
                number = seen.try_emplace({key(v.x), key(v.y), key(v.z)}, next).first->second;
            if (number == next)
                r.vertices.insert(r.vertices.end(), {v.x, v.y, v.z});
            r.faces.push_back(number);
        }
    const size_t n = triangles.size();
    // The key is the lower and the higher vertex number; each use records its facet and whether
    // the facet runs from lower to higher.
    std::map<std::pair<uint64_t, uint64_t>, std::vector<std::pair<size_t, bool>>> edges;
    for (size_t f = 0; f < n; ++f)
        for (size_t k = 0; k < 3; ++k)
        {
            const uint64_t a = r.faces[3 * f + k], b = r.faces[3 * f + (k + 1) % 3];
            // An edge between equal numbers is no edge. Facet {0, 0, 1} drops 0-0 but adds two
            // uses of edge 0-1, one in each direction, so on its own it leaves no boundary edge.
            if (a != b)
                edges[{std::min(a, b), std::max(a, b)}].push_back({f, a < b});
        }
    std::vector<size_t> parent(n);
    std::iota(parent.begin(), parent.end(), size_t{0});
    // Follows the links up to the root, which links to itself. Links lead only from a higher facet
    // to a lower one, so the walk ends at the lowest facet of the shell.
    auto find = [&](size_t x)
    {
        while (parent[x] != x)
            x = parent[x];
        return x;
    };
    for (const auto& [edge, uses] : edges)
    {
        ++r.edges;
        // Two uses in opposite directions give 1 and 1 and are fine. With three or more uses, one
        // direction must occur twice, so each non-manifold edge is a same-direction edge as well.
        const auto forward = std::count_if(uses.begin(), uses.end(), [](auto u) { return u.second; });
        r.boundary += uses.size() == 1;
        r.nonManifold += uses.size() > 2;
        r.sameDirection += forward > 1 || static_cast<int64_t>(uses.size()) - forward > 1;
        // Links the higher root to the lower one. When both uses already have the same root, the
        // assignment changes nothing.
        for (const auto& u : uses)
            parent[std::max(find(u.first), find(uses[0].first))] =
                std::min(find(u.first), find(uses[0].first));
    }
    // One root remains per shell. A facet that shares no edge, such as one with all corners at one
    // vertex, is its own root and counts as a shell.
    for (size_t f = 0; f < n; ++f)
        r.shells += find(f) == f;
    std::set<std::array<uint64_t, 3>> facets;
    for (size_t f = 0; f < n; ++f)
    {
        // Sorting makes the corner order irrelevant. The first copy goes into the set and each
        // later one counts, so three equal facets give 2 duplicates.
        std::array<uint64_t, 3> v = {r.faces[3 * f], r.faces[3 * f + 1], r.faces[3 * f + 2]};
        std::sort(v.begin(), v.end());
        r.duplicates += !facets.insert(v).second;
    }
    return r;
}

TEST(MeshChecks, RandomMeshesMatchTheLiteralReferenceOnEveryThreadCount)
{
    struct Shape
    {
        int facets, points;
    };
    // The sizes run from a single facet, fewer than the threads used, to 70000, so both tiny and
    // divided work are covered.
    for (const Shape shape :
         {Shape{1, 3}, Shape{50, 8}, Shape{3000, 40}, Shape{40000, 3000}, Shape{70000, 200000}})
        for (uint32_t seed = 1; seed <= 2; ++seed)
        {
            SCOPED_TRACE(testing::Message()
                         << shape.facets << " facets, " << shape.points << " points, seed " << seed);
            const std::vector<_Triangle> mesh = RandomMesh(seed, shape.facets, shape.points);
            const Reference ref = Literal(mesh);
            std::vector<uint32_t> firstFaces;
            std::vector<uint32_t> firstVertices;
            AnalysisSummary first{};
            std::vector<UtilsPolygon::Shell> firstShells;
            // One thread must come first: that pass stores the summary and shells that the later
            // passes are compared with.
            for (int threads : {1, 2, 3, 8})
            {
                SCOPED_TRACE(threads);
                const UtilsPolygon::WeldResult w = UtilsPolygon::Weld(mesh, {0.0, threads});
                ASSERT_TRUE(w.Ok());
                ASSERT_EQ(w.indexed.VertexCount(), static_cast<int64_t>(ref.vertices.size() / 3));
                ASSERT_TRUE(std::equal(ref.faces.begin(), ref.faces.end(), w.indexed.Faces32().begin()));
                ASSERT_TRUE(testing_support::SameFloats(ref.vertices.data(), w.indexed.Vertices().data(),
                                                        ref.vertices.size()));
                AnalyzeOptions options;
                options.threads = threads;
                const UtilsPolygon::AnalysisResult a = UtilsPolygon::Analyze(w.indexed, options);
                ASSERT_TRUE(a.Ok());
                const AnalysisSummary s = a.analysis.Summary();
                EXPECT_EQ(s.edge_count, ref.edges);
                EXPECT_EQ(s.boundary_edges.count, ref.boundary);
                EXPECT_EQ(s.non_manifold_edges.count, ref.nonManifold);
                EXPECT_EQ(s.same_direction_edges.count, ref.sameDirection);
                EXPECT_EQ(s.shell_count, ref.shells);
                EXPECT_EQ(s.duplicate_facets.count, ref.duplicates);
                if (threads == 1)
                {
                    first = s;
                    firstShells.assign(a.analysis.Shells().begin(), a.analysis.Shells().end());
                    continue;
                }
                // the same bits, summary and shells alike
                EXPECT_EQ(std::memcmp(&s, &first, sizeof s), 0);
                // The sizes must agree before memcmp reads firstShells.size() entries from both
                // arrays. Comparing bytes also holds the area and volume sums to the last bit, so
                // they may not depend on how facets are split among threads.
                ASSERT_EQ(a.analysis.Shells().size(), firstShells.size());
                EXPECT_EQ(std::memcmp(a.analysis.Shells().data(), firstShells.data(),
                                      firstShells.size() * sizeof(UtilsPolygon::Shell)),
                          0);
            }
        }
}

// Corners with little locality (so that most of them miss the cache of recent keys and more than
// half go through the buckets, which then take two passes), a third of them repeating an earlier
// corner far back, against a literal weld on every thread count.
TEST(Weld, ScatteredCornersMatchALiteralWeldOnEveryThreadCount)
{
    std::mt19937 random(5);
    std::vector<_Vector3> corners;
    const size_t count = 3 * 420000;
    // Repeats start only after 1000 corners, so there is something to draw from, and they reach
    // back to any earlier corner. Adding an element of a vector to that same vector is allowed,
    // even when it has to grow.
    for (size_t c = 0; c < count; ++c)
        if (c > 1000 && random() % 3 == 0)
            corners.push_back(corners[random() % c]);
        else
            corners.push_back(_Vector3{static_cast<float>(random() % 100000) * 0.25f,
                                       static_cast<float>(random() % 1000) - 500.0f,
                                       random() % 64 == 0 ? -0.0f : static_cast<float>(random() % 4096)});
    std::vector<_Triangle> mesh;
    for (size_t c = 0; c < count; c += 3)
        mesh.push_back(_Triangle{{0, 0, 0}, corners[c], corners[c + 1], corners[c + 2]});
    std::map<std::array<uint32_t, 3>, uint32_t> seen;
    std::vector<uint32_t> faces;
    std::vector<float> vertices;
    for (const _Vector3& v : corners)
    {
        const auto key = [](float f) { return f == 0.0f ? 0u : Bits(f); };
        // The offered number is used only if the key is new; otherwise `at` points to the entry
        // with the number given at first appearance.
        const auto [at, added] =
            seen.try_emplace({key(v.x), key(v.y), key(v.z)}, static_cast<uint32_t>(vertices.size() / 3));
        if (added)
            vertices.insert(vertices.end(), {v.x, v.y, v.z});
        faces.push_back(at->second);
    }
    // Guards the purpose of the test: about two thirds of the 1260000 corners are new points, some
    // 840000, and if changed constants lowered that to half, the scattered case would no longer be
    // exercised.
    ASSERT_GT(vertices.size() / 3, count / 2);
    for (int threads : {1, 2, 3, 7})
    {
        SCOPED_TRACE(threads);
        const UtilsPolygon::WeldResult w = UtilsPolygon::Weld(mesh, {0.0, threads});
        ASSERT_TRUE(w.Ok());
        ASSERT_EQ(w.indexed.VertexCount(), static_cast<int64_t>(vertices.size() / 3));
        EXPECT_TRUE(std::equal(faces.begin(), faces.end(), w.indexed.Faces32().begin()));
        EXPECT_TRUE(
            testing_support::SameFloats(vertices.data(), w.indexed.Vertices().data(), vertices.size()));
    }
}

TEST(Weld, WideNumbersAreTheNarrowOnes)
{
    const std::vector<_Triangle> mesh = RandomMesh(7, 20000, 5000);
    // 0.7 makes cells wider than the 0.5 step in z, so z = 0 and z = 0.5 fall together and the
    // grid keys are compared as well as the exact ones.
    for (double tolerance : {0.0, 0.7})
    {
        UtilsPolygon::detail::IndexedMesh narrow, wide;
        ASSERT_EQ(UtilsPolygon::detail::WeldTriangles(mesh.data(), static_cast<int64_t>(mesh.size()),
                                                      {tolerance, 3}, narrow)
                      .code,
                  UTILSPOLYGON_OK);
        ASSERT_EQ(UtilsPolygon::detail::WeldTrianglesWide(mesh.data(), static_cast<int64_t>(mesh.size()),
                                                          {tolerance, 2}, wide)
                      .code,
                  UTILSPOLYGON_OK);
        // Each mesh fills the array of its own width, so the widths are asserted before faces32
        // and faces64 are read below.
        ASSERT_FALSE(narrow.Wide());
        ASSERT_TRUE(wide.Wide());
        ASSERT_EQ(narrow.vertexCount, wide.vertexCount);
        EXPECT_TRUE(
            std::equal(narrow.faces32.get(), narrow.faces32.get() + 3 * mesh.size(), wide.faces64.get()));
        // The vertices contain NaN, which would fail a comparison by value, so their bytes are
        // compared.
        EXPECT_EQ(std::memcmp(narrow.vertices.get(), wide.vertices.get(),
                              3 * sizeof(float) * static_cast<size_t>(narrow.vertexCount)),
                  0);
    }
}

// The edges' uses of a mesh of 2^30 facets or more carry 64-bit facet numbers: forced on small
// meshes (faults of every kind, duplicates, shells), every result is the 32-bit one.
TEST(MeshChecks, WideEdgeTagsGiveTheNarrowResult)
{
    for (uint32_t seed : {3u, 4u})
    {
        const std::vector<_Triangle> mesh = RandomMesh(seed, 30000, 2000);
        UtilsPolygon::detail::IndexedMesh indexed;
        ASSERT_EQ(UtilsPolygon::detail::WeldTriangles(mesh.data(), static_cast<int64_t>(mesh.size()),
                                                      {0.0, 1}, indexed)
                      .code,
                  UTILSPOLYGON_OK);
        for (int threads : {1, 3})
        {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << threads << " threads");
            utilspolygon_analysis narrow, wide;
            // The two calls differ only in the last flag, which forces the 64-bit tags in the
            // second.
            ASSERT_EQ(UtilsPolygon::detail::CheckIndexedMesh(indexed, {threads, true, false}, narrow).code,
                      UTILSPOLYGON_OK);
            ASSERT_EQ(UtilsPolygon::detail::CheckIndexedMesh(indexed, {threads, true, true}, wide).code,
                      UTILSPOLYGON_OK);
            // Without duplicates and non-manifold edges in the mesh, equal results would prove
            // little, so their presence is checked first.
            EXPECT_GT(narrow.summary.duplicate_facets.count, 0);
            EXPECT_GT(narrow.summary.non_manifold_edges.count, 0);
            EXPECT_EQ(std::memcmp(&narrow.summary, &wide.summary, sizeof narrow.summary), 0);
            ASSERT_EQ(narrow.shells.size(), wide.shells.size());
            EXPECT_EQ(std::memcmp(narrow.shells.data(), wide.shells.data(),
                                  narrow.shells.size() * sizeof(utilspolygon_shell)),
                      0);
            EXPECT_EQ(narrow.facetShells, wide.facetShells);
            // The three lists are indexed by kind of edge. Their lengths are asserted first
            // because memcmp reads as many entries as the narrow list has.
            for (int kind = 0; kind < 3; ++kind)
            {
                ASSERT_EQ(narrow.edges[kind].size(), wide.edges[kind].size());
                EXPECT_EQ(std::memcmp(narrow.edges[kind].data(), wide.edges[kind].data(),
                                      narrow.edges[kind].size() * sizeof(utilspolygon_edge)),
                          0);
            }
        }
    }
}

} // namespace

namespace
{

// Run under ThreadSanitizer: the weld's buckets, the edge lists placed by many threads and the
// shells joined by many threads at once.
TEST(ConcurrencyMeshChecks, ManyThreadsGiveTheOneThreadResult)
{
    const std::vector<UtilsPolygon::_Triangle> mesh = RandomMesh(11, 60000, 20000);
    UtilsPolygon::AnalyzeOptions one;
    one.threads = 1;
    one.lists = true;
    const UtilsPolygon::Analysis serial = Check(mesh, one);
    // Copied from `one` so that only the thread count differs; the lists stay on and can be
    // compared below.
    UtilsPolygon::AnalyzeOptions many = one;
    many.threads = 8;
    const UtilsPolygon::Analysis parallel = Check(mesh, many);
    const UtilsPolygon::AnalysisSummary a = serial.Summary(), b = parallel.Summary();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    ASSERT_EQ(serial.Shells().size(), parallel.Shells().size());
    EXPECT_TRUE(
        std::equal(serial.FacetShells().begin(), serial.FacetShells().end(), parallel.FacetShells().begin()));
    for (auto kind : {UtilsPolygon::EdgeKind::Boundary, UtilsPolygon::EdgeKind::NonManifold,
                      UtilsPolygon::EdgeKind::SameDirection})
    {
        // Views into `serial` and `parallel`, which live to the end of the test. Equal bytes mean
        // the same edges in the same order, not merely the same set.
        const auto x = serial.Edges(kind), y = parallel.Edges(kind);
        ASSERT_EQ(x.size(), y.size());
        EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size_bytes()), 0);
    }
}

} // namespace

namespace
{

// Shells whose facets are spread over many blocks of facets, taken round-robin from four tori,
// and a facet that touches the first torus at one corner only (a shell of its own that shares a
// vertex). Every shell's sums add each block's facets in facet order, then the blocks in order.
TEST(MeshChecks, ShellSumsGoBlockByBlockOnEveryThreadCount)
{
    // The reference below has to cut the facets at the same places as the checks do, because
    // another block length would round the sums differently and the bits would not match.
    constexpr size_t kBlock = 32768;
    std::vector<std::vector<_Triangle>> parts;
    // The tori have 30000, 32000, 34000 and 36000 facets. With the extra facet that makes 132001,
    // so the sums run over four full blocks and a short one of 929.
    for (int k = 0; k < 4; ++k)
    {
        Fixture t = Torus(150 + 10 * k, 100);
        // The factors 0.37 and 1.3 give coordinates whose sums must round, so a different order of
        // adding would show. Each torus then reaches less than 1.5 from its centre in x, and with
        // centres 10 apart they never touch.
        for (_Vector3& p : t.points)
            p = _Vector3{p.x * 0.37f + 10.0f * static_cast<float>(k), p.y * 1.3f, p.z};
        parts.push_back(t.Triangles());
    }
    std::vector<_Triangle> mesh;
    std::vector<int> label;
    // The last torus is the largest, so its size covers all four; the smaller ones drop out of the
    // rotation when they run out.
    for (size_t i = 0; i < parts.back().size(); ++i)
        for (int k = 0; k < 4; ++k)
            if (i < parts[static_cast<size_t>(k)].size())
            {
                mesh.push_back(parts[static_cast<size_t>(k)][i]);
                label.push_back(k);
                // True exactly once: the mesh holds facets 0 to 50000 here, so the extra one
                // becomes facet 50001, and the size then moves past the tested value.
                if (mesh.size() == 50001)
                {
                    mesh.push_back(_Triangle{{0, 0, 0}, parts[0][0].v1, {-5, 0, 0}, {-5, 1, 0.5f}});
                    label.push_back(4);
                }
            }
    // the reference, literally: shells in order of their lowest facet
    std::vector<int> shellOfLabel(5, -1);
    int shells = 0;
    for (int l : label)
        if (shellOfLabel[static_cast<size_t>(l)] < 0)
            shellOfLabel[static_cast<size_t>(l)] = shells++;
    std::vector<double> area(5, 0.0), volume(5, 0.0), blockArea(5, 0.0), blockVolume(5, 0.0);
    std::vector<std::set<std::array<uint32_t, 3>>> points(5);
    std::vector<int64_t> facets(5, 0);
    for (size_t f = 0; f < mesh.size(); ++f)
    {
        const size_t s = static_cast<size_t>(shellOfLabel[static_cast<size_t>(label[f])]);
        const _Triangle& t = mesh[f];
        const double ax = t.v1.x, ay = t.v1.y, az = t.v1.z, bx = t.v2.x, by = t.v2.y, bz = t.v2.z,
                     cx = t.v3.x, cy = t.v3.y, cz = t.v3.z;
        // The floats are widened to double before any subtraction. The order of operations here is
        // part of the expected result, since the sums are compared bit for bit.
        const double ux = bx - ax, uy = by - ay, uz = bz - az, wx = cx - ax, wy = cy - ay, wz = cz - az;
        const double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        blockArea[s] += std::sqrt(nx * nx + ny * ny + nz * nz) / 2.0;
        // One sixth of the determinant of the three corners: the signed volume of the tetrahedron
        // between the facet and the origin.
        blockVolume[s] +=
            (ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx)) / 6.0;
        ++facets[s];
        // The corner where the extra facet touches the first torus goes into both shells' sets, so
        // it counts as a vertex of each.
        for (const _Vector3& v : {t.v1, t.v2, t.v3})
            points[s].insert({Bits(v.x), Bits(v.y), Bits(v.z)});
        // Closes a block after facet 32767, 65535 and so on, and after the last facet. Adding the
        // facets straight to the totals would round at other points and could give other last
        // bits.
        if ((f + 1) % kBlock == 0 || f + 1 == mesh.size())
            for (size_t i = 0; i < 5; ++i)
            {
                area[i] += blockArea[i];
                volume[i] += blockVolume[i];
                blockArea[i] = blockVolume[i] = 0.0;
            }
    }
    for (int threads : {1, 2, 3, 7})
    {
        SCOPED_TRACE(threads);
        AnalyzeOptions options;
        options.threads = threads;
        const UtilsPolygon::Analysis a = Check(mesh, options);
        ASSERT_EQ(a.Shells().size(), 5u);
        for (size_t s = 0; s < 5; ++s)
        {
            SCOPED_TRACE(s);
            const UtilsPolygon::Shell& shell = a.Shells()[s];
            EXPECT_EQ(shell.facet_count, facets[s]);
            EXPECT_EQ(shell.vertex_count, static_cast<int64_t>(points[s].size()));
            // Compared as integers, so that even a difference in the last bit fails, which a
            // comparison with a tolerance would let through.
            EXPECT_EQ(std::bit_cast<uint64_t>(shell.area), std::bit_cast<uint64_t>(area[s]));
            EXPECT_EQ(std::bit_cast<uint64_t>(shell.signed_volume), std::bit_cast<uint64_t>(volume[s]));
            EXPECT_EQ(shell.closed, s != 4);
        }
        EXPECT_EQ(a.Shells()[4].first_facet, 50001);
        EXPECT_EQ(a.Shells()[3].first_facet, 3);
    }
}

} // namespace

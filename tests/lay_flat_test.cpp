// Planes with an offset and laying a part flat: fixtures with known answers, a brute-force check of
// the supporting test, the flatness on every shared model, and the same bits on every thread count.
#include "layflat/lay_flat.h"
#include "planes/mass_center.h"
#include "planes/offset_planes.h"
#include "planes/offset_planes_grouping.h"
#include "planes/support_test.h"
#include "planes/support_tree.h"
#include "test_support.h"
#include "threads/task_pool.h"
#include "utilspolygon/Mesh.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

using UtilsPolygon::_Triangle;
using UtilsPolygon::detail::DVec3;
using UtilsPolygon::detail::OffsetPlaneSet;
namespace fs = std::filesystem;

namespace
{

using Corner = std::array<float, 3>;

_Triangle Facet(Corner a, Corner b, Corner c)
{
    return _Triangle{{0, 0, 0}, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}};
}

// A box with outward facets, two per face.
void AddBox(std::vector<_Triangle>& t, Corner lo, Corner hi)
{
    const auto p = [&](int i) {
        return Corner{i & 1 ? hi[0] : lo[0], i & 2 ? hi[1] : lo[1], i & 4 ? hi[2] : lo[2]};
    };
    // faces as corner numbers, counter-clockwise seen from outside
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
    {
        t.push_back(Facet(p(f[0]), p(f[1]), p(f[2])));
        t.push_back(Facet(p(f[0]), p(f[2]), p(f[3])));
    }
}

// A sphere of 60 x 90 latitude-longitude quads split in two: a plane per facet, more than are tested.
std::vector<_Triangle> Sphere()
{
    std::vector<_Triangle> sphere;
    const int rings = 60, sectors = 90;
    const auto point = [&](int ring, int sector)
    {
        const double theta = 3.14159265358979 * ring / rings, phi = 6.28318530717959 * sector / sectors;
        return Corner{static_cast<float>(20 * std::sin(theta) * std::cos(phi)),
                      static_cast<float>(20 * std::sin(theta) * std::sin(phi)),
                      static_cast<float>(20 * std::cos(theta))};
    };
    for (int ring = 0; ring < rings; ++ring)
        for (int sector = 0; sector < sectors; ++sector)
        {
            const Corner a = point(ring, sector), b = point(ring + 1, sector),
                         c = point(ring + 1, sector + 1), d = point(ring, sector + 1);
            if (ring + 1 < rings)
                sphere.push_back(Facet(a, b, c));
            if (ring > 0)
                sphere.push_back(Facet(a, c, d));
        }
    return sphere;
}

OffsetPlaneSet Planes(const std::vector<_Triangle>& t, int threads = 1)
{
    OffsetPlaneSet set;
    const auto found =
        UtilsPolygon::detail::FindOffsetPlanes(t.data(), static_cast<int64_t>(t.size()), threads, set);
    EXPECT_EQ(UTILSPOLYGON_OK, found.code) << found.message;
    return set;
}

// The plane whose normal is `normal` (to 1e-12) and whose offset is `offset` (to 1e-9), or null.
const utilspolygon_offset_plane* Find(const OffsetPlaneSet& set, DVec3 normal, double offset)
{
    for (const auto& p : set.planes)
        if (std::fabs(p.normal[0] - normal.x) < 1e-12 && std::fabs(p.normal[1] - normal.y) < 1e-12 &&
            std::fabs(p.normal[2] - normal.z) < 1e-12 && std::fabs(p.offset - offset) < 1e-9)
            return &p;
    return nullptr;
}

struct Laid
{
    utilspolygon_lay_flat_result result{};
    std::vector<_Triangle> moved;
};

Laid LayFlat(const std::vector<_Triangle>& t, const OffsetPlaneSet& set, size_t index, int threads = 1)
{
    Laid laid;
    laid.moved.resize(t.size());
    UtilsPolygon::_MinMax bounds{};
    UtilsPolygon::detail::LayFlat(t.data(), static_cast<int64_t>(t.size()), set, index, threads, laid.result,
                                  laid.moved.data(), &bounds);
    return laid;
}

size_t Choose(const OffsetPlaneSet& set, int32_t plane, DVec3 direction = {})
{
    utilspolygon_lay_flat_options options = utilspolygon_lay_flat_options_default();
    options.plane = plane;
    options.direction[0] = direction.x;
    options.direction[1] = direction.y;
    options.direction[2] = direction.z;
    size_t index = SIZE_MAX;
    const auto chosen = UtilsPolygon::detail::ChooseLayFlatPlane(set, options, index);
    EXPECT_EQ(UTILSPOLYGON_OK, chosen.code) << chosen.message;
    return index;
}

// The largest |z| of plane `index`'s vertices after the move.
float ContactHeight(const OffsetPlaneSet& set, size_t index, const std::vector<_Triangle>& moved)
{
    float worst = 0.0f;
    const auto& plane = set.planes[index];
    for (int64_t k = 0; k < plane.facet_count; ++k)
    {
        const _Triangle& m =
            moved[static_cast<size_t>(set.facets[static_cast<size_t>(plane.facet_offset + k)])];
        for (const float z : {m.v1.z, m.v2.z, m.v3.z})
            worst = std::max(worst, std::fabs(z));
    }
    return worst;
}

float LowestZ(const std::vector<_Triangle>& moved)
{
    float lowest = INFINITY;
    for (const _Triangle& m : moved)
        lowest = std::min({lowest, m.v1.z, m.v2.z, m.v3.z});
    return lowest;
}

TEST(OffsetPlanes, BoxOnEachOfItsFaces)
{
    std::vector<_Triangle> box;
    AddBox(box, {0, 0, 0}, {2, 3, 4});
    const OffsetPlaneSet set = Planes(box);
    ASSERT_EQ(6u, set.planes.size());
    // 3 x 4 faces first, then 2 x 4, then 2 x 3; each of two facets, supporting and stable
    const double areas[6] = {12, 12, 8, 8, 6, 6};
    for (size_t i = 0; i < 6; ++i)
    {
        const auto& p = set.planes[i];
        EXPECT_EQ(static_cast<int32_t>(i + 1), p.number);
        EXPECT_EQ(areas[i], p.area);
        EXPECT_EQ(areas[i], p.hull_area);
        EXPECT_EQ(2, p.facet_count);
        EXPECT_EQ(4, p.hull_count);
        EXPECT_TRUE(p.supporting && p.stable) << i;
    }
    EXPECT_TRUE(set.solid);
    EXPECT_EQ(1.0, set.massCenter.x);
    EXPECT_EQ(1.5, set.massCenter.y);
    EXPECT_EQ(2.0, set.massCenter.z);
    const auto* bottom = Find(set, {0, 0, -1}, 0.0);
    ASSERT_NE(nullptr, bottom);
    EXPECT_EQ(1.0, bottom->margin); // the center over the 2 x 3 face, 1 from its nearer edges
    EXPECT_EQ(2.0, bottom->centroid[2] + 2.0);

    for (size_t i = 0; i < 6; ++i)
    {
        const Laid laid = LayFlat(box, set, i);
        EXPECT_EQ(0.0f, ContactHeight(set, i, laid.moved)) << i;
        EXPECT_EQ(0.0f, LowestZ(laid.moved)) << i;
        EXPECT_EQ(0.0, laid.result.flatness);
        // the rotation turns the plane's normal to -Z, and is a rotation
        const double* r = laid.result.rotation;
        const double* n = set.planes[i].normal;
        for (int row = 0; row < 3; ++row)
        {
            const double turned = r[3 * row] * n[0] + r[3 * row + 1] * n[1] + r[3 * row + 2] * n[2];
            EXPECT_NEAR(row == 2 ? -1.0 : 0.0, turned, 1e-15);
            for (int other = 0; other < 3; ++other)
            {
                const double dot = r[3 * row] * r[3 * other] + r[3 * row + 1] * r[3 * other + 1] +
                                   r[3 * row + 2] * r[3 * other + 2];
                EXPECT_NEAR(row == other ? 1.0 : 0.0, dot, 1e-15);
            }
        }
        const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                           r[2] * (r[3] * r[7] - r[4] * r[6]);
        EXPECT_NEAR(1.0, det, 1e-15);
        EXPECT_EQ(set.planes[i].hull_area, laid.result.contact_area);
    }
    // standing on the bottom already: no turn, centered in x and y
    const size_t onBottom = static_cast<size_t>(bottom - set.planes.data());
    const Laid standing = LayFlat(box, set, onBottom);
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(identity[k], standing.result.rotation[k] + 0.0) << k;
    EXPECT_EQ(-1.0, standing.result.translation[0]);
    EXPECT_EQ(-1.5, standing.result.translation[1]);
    EXPECT_EQ(0.0, standing.result.translation[2]);
    EXPECT_EQ(0, Choose(set, 0)); // the best: the largest stable plane
}

// A chair: the four leg ends are one plane of eight facets that do not touch, whose contact hull is
// the whole square under the chair.
TEST(OffsetPlanes, ChairOnFourLegs)
{
    std::vector<_Triangle> chair;
    AddBox(chair, {0, 0, 10}, {10, 10, 11});
    for (const float x : {0.0f, 9.0f})
        for (const float y : {0.0f, 9.0f})
            AddBox(chair, {x, y, 0}, {x + 1, y + 1, 10});
    const OffsetPlaneSet set = Planes(chair);
    const auto* legs = Find(set, {0, 0, -1}, 0.0);
    ASSERT_NE(nullptr, legs);
    EXPECT_EQ(8, legs->facet_count);
    EXPECT_EQ(4.0, legs->area);
    EXPECT_EQ(100.0, legs->hull_area);
    EXPECT_EQ(4, legs->hull_count);
    EXPECT_TRUE(legs->supporting && legs->stable);
    EXPECT_NEAR(5.0, legs->margin, 1e-12);
    // the seat's underside faces the same way, 10 higher, and the legs reach below it
    const auto* under = Find(set, {0, 0, -1}, -10.0);
    ASSERT_NE(nullptr, under);
    EXPECT_EQ(legs->group, under->group);
    EXPECT_FALSE(under->supporting);

    const size_t index = Choose(set, -1, {0, 0, -1});
    EXPECT_EQ(legs, &set.planes[index]);
    const Laid laid = LayFlat(chair, set, index);
    EXPECT_EQ(0.0f, ContactHeight(set, index, laid.moved));
    EXPECT_EQ(0.0f, LowestZ(laid.moved));
    EXPECT_EQ(100.0, laid.result.contact_area);
    // the best plane is the largest stable one: the seat's top, the chair upside down
    const auto& best = set.planes[Choose(set, 0)];
    EXPECT_EQ(1.0, best.normal[2]);
    EXPECT_EQ(100.0, best.area);
}

// An L-bracket whose heavy arm reaches past its base: the largest face supports the part but does
// not hold it; the best plane is the side on which both arms stand.
TEST(OffsetPlanes, LBracketWhoseLargestFaceIsNotStable)
{
    std::vector<_Triangle> bracket;
    AddBox(bracket, {0, 0, 0}, {40, 20, 1});
    AddBox(bracket, {38, 0, 1}, {60, 10, 21});
    const OffsetPlaneSet set = Planes(bracket);
    const auto& largest = set.planes[0];
    EXPECT_EQ(800.0, largest.area);
    EXPECT_EQ(-1.0, largest.normal[2]);
    EXPECT_TRUE(largest.supporting);
    EXPECT_FALSE(largest.stable);
    EXPECT_LT(largest.margin, 0.0);
    EXPECT_TRUE(set.solid);
    EXPECT_NEAR((800 * 20.0 + 4400 * 49.0) / 5200, set.massCenter.x, 1e-12);
    const auto& best = set.planes[Choose(set, 0)];
    EXPECT_EQ(-1.0, best.normal[1]);
    EXPECT_EQ(40.0 + 440.0, best.area); // the two arms' sides in one plane
    EXPECT_TRUE(best.stable);
}

// A cube turned by an arbitrary rotation, its corners rounded to float: every face still lies flat
// to a few units in the last place, with nothing below the bed.
TEST(OffsetPlanes, TiltedCubeLiesFlat)
{
    const double angle = 0.7, c = std::cos(angle), s = std::sin(angle);
    const DVec3 k = UtilsPolygon::detail::Normalized(DVec3{1, 2, 3});
    const auto turn = [&](Corner p)
    {
        const DVec3 v{p[0] - 0.5, p[1] - 0.5, p[2] - 0.5};
        const DVec3 r =
            (c * v + s * UtilsPolygon::detail::Cross(k, v)) + ((1 - c) * UtilsPolygon::detail::Dot(k, v)) * k;
        return Corner{static_cast<float>(r.x * 30 + 100), static_cast<float>(r.y * 30 - 7),
                      static_cast<float>(r.z * 30 + 3)};
    };
    std::vector<_Triangle> box;
    AddBox(box, {0, 0, 0}, {1, 1, 1});
    for (_Triangle& t : box)
    {
        const Corner a = turn({t.v1.x, t.v1.y, t.v1.z}), b = turn({t.v2.x, t.v2.y, t.v2.z}),
                     d = turn({t.v3.x, t.v3.y, t.v3.z});
        t = Facet(a, b, d);
    }
    const OffsetPlaneSet set = Planes(box);
    ASSERT_EQ(6u, set.planes.size());
    const double ulp = set.tolerance / 4;
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_TRUE(set.planes[i].supporting && set.planes[i].stable) << i;
        EXPECT_NEAR(900.0, set.planes[i].area, 1e-3);
        const Laid laid = LayFlat(box, set, i);
        EXPECT_LE(ContactHeight(set, i, laid.moved), 4 * ulp) << i;
        EXPECT_EQ(0.0f, LowestZ(laid.moved)) << i;
    }
}

// A trough whose two walls face each other: each has the other's rim beyond it.
TEST(OffsetPlanes, NoSupportingPlane)
{
    std::vector<_Triangle> trough = {
        Facet({0, 0, 1}, {1, 0, 0}, {1, 1, 0}), Facet({0, 0, 1}, {1, 1, 0}, {0, 1, 1}),
        Facet({1, 0, 0}, {2, 0, 1}, {2, 1, 1}), Facet({1, 0, 0}, {2, 1, 1}, {1, 1, 0})};
    const OffsetPlaneSet set = Planes(trough);
    ASSERT_EQ(2u, set.planes.size());
    EXPECT_FALSE(set.planes[0].supporting || set.planes[1].supporting);
    EXPECT_FALSE(set.solid);
    utilspolygon_lay_flat_options options = utilspolygon_lay_flat_options_default();
    size_t index = 0;
    for (const int32_t plane : {0, -1})
    {
        options.plane = plane;
        const auto chosen = UtilsPolygon::detail::ChooseLayFlatPlane(set, options, index);
        EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, chosen.code);
    }
    options.plane = 3;
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT,
              UtilsPolygon::detail::ChooseLayFlatPlane(set, options, index).code);
    // a plane chosen by number lies at z = 0 even so; the other wall reaches below the bed
    const Laid laid = LayFlat(trough, set, Choose(set, 1));
    EXPECT_EQ(0, laid.result.supporting);
    EXPECT_LE(ContactHeight(set, 0, laid.moved), set.tolerance);
    EXPECT_LT(LowestZ(laid.moved), 0.0f);
}

// A sphere of more planes than the table tests: those beyond are marked -1, and laying the part on
// one of them tests it against every corner.
TEST(OffsetPlanes, PlanesBeyondTheTestedOnesAreTestedWhenChosen)
{
    const std::vector<_Triangle> sphere = Sphere();
    const OffsetPlaneSet set = Planes(sphere, 0);
    ASSERT_GT(set.planes.size(), static_cast<size_t>(UtilsPolygon::detail::kSupportTestedPlanes));
    EXPECT_EQ(1, set.planes[UtilsPolygon::detail::kSupportTestedPlanes - 1].supporting);
    const size_t beyond = set.planes.size() - 1;
    EXPECT_EQ(-1, set.planes[beyond].supporting);
    const Laid laid = LayFlat(sphere, set, beyond);
    EXPECT_EQ(1, laid.result.supporting); // a convex part rests on any of its facets
    // and balances on it: the center projects inside every facet of a sphere
    EXPECT_EQ(1, laid.result.stable);
    EXPECT_GT(laid.result.margin, set.tolerance);
    EXPECT_GE(LowestZ(laid.moved), -set.tolerance);
}

// The tree's answers against every corner, on random clouds of facets and every plane direction.
TEST(OffsetPlanes, SupportTreeAgreesWithEveryCorner)
{
    std::mt19937 rng(3);
    std::normal_distribution<float> coordinate(0.0f, 10.0f);
    for (const int facets : {1, 5, 40, 3000})
    {
        std::vector<_Triangle> t;
        for (int i = 0; i < facets; ++i)
            t.push_back(Facet({coordinate(rng), coordinate(rng), coordinate(rng)},
                              {coordinate(rng), coordinate(rng), coordinate(rng)},
                              {coordinate(rng), coordinate(rng), coordinate(rng)}));
        UtilsPolygon::detail::TaskPool pool(3);
        const UtilsPolygon::detail::SupportTree tree(t.data(), static_cast<int64_t>(t.size()), pool);
        // the scans first, then its own tree
        UtilsPolygon::detail::SupportTest test(t.data(), static_cast<int64_t>(t.size()), pool);
        for (int q = 0; q < 200; ++q)
        {
            const DVec3 d =
                UtilsPolygon::detail::Normalized(DVec3{coordinate(rng), coordinate(rng), coordinate(rng)});
            double highest = -INFINITY;
            for (const _Triangle& f : t)
                for (const auto* v : {&f.v1, &f.v2, &f.v3})
                    highest =
                        std::max(highest, UtilsPolygon::detail::Dot(d, UtilsPolygon::detail::ToDouble(*v)));
            EXPECT_EQ(highest, tree.Highest(d));
            EXPECT_FALSE(tree.AnyBeyond(d, highest));
            EXPECT_TRUE(tree.AnyBeyond(d, std::nextafter(highest, -INFINITY)));
            EXPECT_EQ(q % 2 == 0,
                      test.AnyBeyond(d, q % 2 == 0 ? std::nextafter(highest, -INFINITY) : highest))
                << q;
        }
    }
}

// A lay flat lists only the largest planes and tests them as its choice reaches them: every way of
// choosing gives the plane, the placement and the moved mesh that the whole table gives.
TEST(OffsetPlanes, ListingTheLargestPlanesChoosesAsTheWholeTable)
{
    std::vector<std::vector<_Triangle>> models(4);
    models[0] = Sphere();                      // more planes than are tested
    AddBox(models[1], {0, 0, 0}, {40, 20, 1}); // the L-bracket: its best plane is not the largest
    AddBox(models[1], {38, 0, 1}, {60, 10, 21});
    std::mt19937 rng(5);
    std::normal_distribution<float> coordinate(0.0f, 10.0f);
    for (int i = 0; i < 3000; ++i) // a cloud: many planes that do not support it, past the scans
        models[2].push_back(Facet({coordinate(rng), coordinate(rng), coordinate(rng)},
                                  {coordinate(rng), coordinate(rng), coordinate(rng)},
                                  {coordinate(rng), coordinate(rng), coordinate(rng)}));
    std::uniform_int_distribution<int> cell(0, 40);
    for (int i = 0; i < 2000; ++i)
    {
        const float x = static_cast<float>(cell(rng)), y = static_cast<float>(cell(rng));
        AddBox(models[3], {x, y, 0}, {x + 0.5f, y + 0.75f, 1.25f});
    }
    for (const std::vector<_Triangle>& t : models)
    {
        const OffsetPlaneSet whole = Planes(t, 1);
        const int32_t last = static_cast<int32_t>(whole.planes.size());
        const DVec3 none{0, 0, 0};
        const std::pair<int32_t, DVec3> choices[] = {
            {0, none},    {1, none},        {2, none},       {std::min(last, 5000), none},
            {last, none}, {-1, {0, 0, -1}}, {-1, {1, 0, 0}}, {-1, {0.3, -0.2, 0.9}}};
        for (const auto& [plane, direction] : choices)
            for (const int threads : {1, 0})
            {
                utilspolygon_lay_flat_options options = utilspolygon_lay_flat_options_default();
                options.plane = plane;
                options.direction[0] = direction.x;
                options.direction[1] = direction.y;
                options.direction[2] = direction.z;
                size_t wholeIndex = 0;
                const auto wholeChosen = UtilsPolygon::detail::ChooseLayFlatPlane(whole, options, wholeIndex);

                UtilsPolygon::detail::PlaneListing listing;
                listing.largest = UtilsPolygon::detail::kSupportTestedPlanes;
                listing.number = plane > 0 ? plane : 0;
                listing.test = false;
                OffsetPlaneSet listed;
                ASSERT_EQ(UTILSPOLYGON_OK,
                          UtilsPolygon::detail::FindOffsetPlanes(t.data(), static_cast<int64_t>(t.size()),
                                                                 threads, listed, listing)
                              .code);
                EXPECT_EQ(whole.planes.size(), static_cast<size_t>(listed.planeCount));
                UtilsPolygon::detail::TaskPool pool(threads);
                UtilsPolygon::detail::SupportTest test(t.data(), static_cast<int64_t>(t.size()), pool);
                size_t listedIndex = 0;
                const auto listedChosen =
                    UtilsPolygon::detail::ChooseLayFlatPlane(listed, options, listedIndex, test);
                ASSERT_EQ(wholeChosen.code, listedChosen.code) << plane;
                if (wholeChosen.code != UTILSPOLYGON_OK)
                    continue;
                EXPECT_EQ(whole.planes[wholeIndex].number, listed.planes[listedIndex].number) << plane;
                const Laid a = LayFlat(t, whole, wholeIndex, 1), b = LayFlat(t, listed, listedIndex, threads);
                EXPECT_EQ(0, std::memcmp(&a.result, &b.result, sizeof a.result)) << plane;
                EXPECT_EQ(0, std::memcmp(a.moved.data(), b.moved.data(), a.moved.size() * sizeof(_Triangle)));
            }
    }
}

// The parallel sort of the facets by group, digit by digit, gives the counting sort's arrays: group
// counts around the digits' edges (2^11, 2^22), facets in no group, more groups than facets.
TEST(OffsetPlanes, GroupingByDigitsIsTheCountingSort)
{
    std::mt19937 rng(17);
    const std::pair<int64_t, size_t> cases[] = {{200000, 1},       {200000, 3},       {300000, 2047},
                                                {300000, 2048},    {300000, 2049},    {131072, 5000},
                                                {250000, 4194303}, {250000, 4194304}, {400000, 3000000}};
    for (const auto& [count, groups] : cases)
    {
        std::uniform_int_distribution<int64_t> group(0, static_cast<int64_t>(groups));
        std::vector<int32_t> planeIndex(static_cast<size_t>(count));
        for (int32_t& p : planeIndex)
            p = static_cast<int32_t>(group(rng) % 10 == 0 ? 0 : group(rng)); // some in no group
        const UtilsPolygon::detail::GroupedFacets expected =
            UtilsPolygon::detail::GroupByPlaneNumberSerial(planeIndex.data(), count, groups);
        for (const int threads : {2, 7, 0})
        {
            UtilsPolygon::detail::TaskPool pool(threads);
            const UtilsPolygon::detail::GroupedFacets grouped =
                UtilsPolygon::detail::GroupByPlaneNumber(planeIndex.data(), count, groups, pool);
            EXPECT_TRUE(expected.begin == grouped.begin) << count << " facets, " << groups << " groups";
            EXPECT_TRUE(expected.facets == grouped.facets) << count << " facets, " << groups << " groups";
        }
    }
}

// The box that the tolerance's pass finds for the mass center is the mass center's own: the same
// center to the bit, with facets that are not finite and signed zeros among the corners.
TEST(OffsetPlanes, MassCenterFromTheTolerancePassIsItsOwn)
{
    std::vector<_Triangle> t = Sphere();
    for (_Triangle& f : t)
        f.v1.x += 1000.5f; // a part far from the origin, its box not symmetric
    const float nan = std::numeric_limits<float>::quiet_NaN();
    t.push_back(Facet({nan, 0, 0}, {1, 0, 0}, {0, 1, 0}));
    t.push_back(Facet({-0.0f, -0.0f, -30.0f}, {0.0f, 0.0f, -30.0f}, {-0.0f, 1, -30.0f}));
    for (const int threads : {1, 0})
    {
        const OffsetPlaneSet set = Planes(t, threads);
        UtilsPolygon::detail::TaskPool pool(threads);
        const UtilsPolygon::detail::MassCenter own =
            UtilsPolygon::detail::FindMassCenter(t.data(), static_cast<int64_t>(t.size()), pool);
        EXPECT_EQ(0, std::memcmp(&own.center, &set.massCenter, sizeof own.center)) << threads;
        EXPECT_EQ(own.solid, set.solid);
    }
}

// Every thread count gives the same planes, hulls and moved mesh, bit for bit.
TEST(OffsetPlanes, SameBitsOnEveryThreadCount)
{
    std::vector<_Triangle> t;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> cell(0, 40);
    for (int i = 0; i < 60000; ++i) // boxes on a grid: many planes, each of many facets
    {
        const float x = static_cast<float>(cell(rng)), y = static_cast<float>(cell(rng)),
                    z = static_cast<float>(cell(rng) % 4);
        AddBox(t, {x, y, z}, {x + 0.5f, y + 0.75f, z + 1.25f});
    }
    const OffsetPlaneSet one = Planes(t, 1);
    for (const int threads : {2, 7, 0})
    {
        const OffsetPlaneSet many = Planes(t, threads);
        ASSERT_EQ(one.planes.size(), many.planes.size());
        EXPECT_EQ(
            0, std::memcmp(one.planes.data(), many.planes.data(), one.planes.size() * sizeof one.planes[0]));
        EXPECT_EQ(one.facets, many.facets);
        EXPECT_EQ(0, std::memcmp(one.hull.data(), many.hull.data(), one.hull.size() * sizeof(double)));
        EXPECT_EQ(0, std::memcmp(&one.massCenter, &many.massCenter, sizeof one.massCenter));
        const Laid a = LayFlat(t, one, 3, 1), b = LayFlat(t, one, 3, threads);
        EXPECT_EQ(0, std::memcmp(a.moved.data(), b.moved.data(), a.moved.size() * sizeof(_Triangle)));
        EXPECT_EQ(0, std::memcmp(&a.result, &b.result, sizeof a.result));
    }
}

// Every shared model: its five largest supporting planes lie flat within 4 units in the last place
// of the model's size, with nothing below the bed by more than the supporting test's tolerance.
TEST(OffsetPlanes, EverySharedModelLiesFlat)
{
    SKIP_WITHOUT_MODELS();
    int laidFlat = 0;
    for (const auto& entry : fs::recursive_directory_iterator(testing_support::ModelsDir()))
    {
        if (!entry.is_regular_file() || entry.path().extension() == ".md")
            continue;
        UtilsPolygon::LoadOptions options;
        options.placement = UtilsPolygon::Placement::AsRead;
        const auto loaded = UtilsPolygon::LoadFromFile(entry.path().string(), options);
        if (!loaded.mesh || loaded.mesh.TriangleCount() == 0)
            continue;
        const auto span = loaded.mesh.Triangles();
        const std::vector<_Triangle> t(span.begin(), span.end());
        const OffsetPlaneSet set = Planes(t, 0);
        const double ulp = set.tolerance / 4;
        std::vector<size_t> chosen;
        for (size_t i = 0; i < set.planes.size() && chosen.size() < 5; ++i)
            if (set.planes[i].supporting == 1)
                chosen.push_back(i);
        for (const size_t i : chosen)
        {
            const Laid laid = LayFlat(t, set, i, 0);
            const float height = ContactHeight(set, i, laid.moved);
            EXPECT_LE(height, 4 * ulp)
                << entry.path() << " plane " << set.planes[i].number << ": " << height / ulp << " units";
            EXPECT_EQ(height, laid.result.flatness);
            bool finite = true;
            for (const _Triangle& f : t)
                finite = finite && std::isfinite(f.v1.x + f.v1.y + f.v1.z + f.v2.x + f.v2.y + f.v2.z +
                                                 f.v3.x + f.v3.y + f.v3.z);
            if (finite)
            {
                EXPECT_GE(LowestZ(laid.moved), -set.tolerance) << entry.path();
            }
            ++laidFlat;
        }
    }
    EXPECT_GT(laidFlat, 0);
}

} // namespace

namespace
{

// Through the C interface: the planes of a loaded box, the best plane laid flat as a new mesh that
// keeps its source file, and the direction and number choices.
TEST(LayFlatInterface, LoadLayFlatAndWrite)
{
    std::vector<_Triangle> box;
    AddBox(box, {10, 20, 30}, {12, 23, 34});
    std::vector<std::array<float, 9>> corners;
    for (const _Triangle& t : box)
        corners.push_back({t.v1.x, t.v1.y, t.v1.z, t.v2.x, t.v2.y, t.v2.z, t.v3.x, t.v3.y, t.v3.z});
    const std::string bytes = testing_support::BinaryStl(corners);
    utilspolygon_mesh* mesh = nullptr;
    ASSERT_EQ(UTILSPOLYGON_OK, utilspolygon_load_bytes(bytes.data(), static_cast<int64_t>(bytes.size()),
                                                       nullptr, &mesh, nullptr));

    utilspolygon_offset_planes* planes = nullptr;
    utilspolygon_error error;
    ASSERT_EQ(UTILSPOLYGON_OK, utilspolygon_find_offset_planes(utilspolygon_mesh_triangles(mesh), 12, nullptr,
                                                               &planes, &error));
    ASSERT_EQ(6, utilspolygon_offset_planes_count(planes));
    const utilspolygon_offset_plane* table = utilspolygon_offset_planes_table(planes);
    EXPECT_EQ(12.0, table[0].area);
    const int64_t* facets = utilspolygon_offset_planes_facets(planes) + table[0].facet_offset;
    EXPECT_LT(facets[0], facets[1]);
    EXPECT_EQ(4, table[0].hull_count);
    double center[3];
    int32_t solid = 0;
    utilspolygon_offset_planes_mass_center(planes, center, &solid);
    EXPECT_EQ(1, solid);
    EXPECT_EQ(21.5, center[1]);
    EXPECT_EQ(4 * std::ldexp(1.0, 5 - 23), utilspolygon_offset_planes_tolerance(planes)); // 34 in [2^5, 2^6)
    utilspolygon_offset_planes_free(planes);

    utilspolygon_lay_flat_result result;
    utilspolygon_mesh* moved = nullptr;
    ASSERT_EQ(UTILSPOLYGON_OK, utilspolygon_lay_flat(mesh, nullptr, &result, &moved, &error))
        << error.message;
    EXPECT_EQ(1, result.plane);
    EXPECT_EQ(1, result.stable);
    EXPECT_EQ(12.0, result.contact_area);
    const utilspolygon_bounds* b = utilspolygon_mesh_bounds(moved);
    EXPECT_EQ(0.0f, b->src_min_z);
    EXPECT_EQ(2.0f, b->src_max_z); // the 3 x 4 face down: the box stands 2 high
    EXPECT_EQ(-b->src_max_x, b->src_min_x);
    EXPECT_EQ(-b->src_max_y, b->src_min_y);
    utilspolygon_mesh_free(moved);

    utilspolygon_lay_flat_options options = utilspolygon_lay_flat_options_default();
    options.plane = -1;
    options.direction[0] = 0.1; // near -Z: the bottom, untouched but for the move
    ASSERT_EQ(UTILSPOLYGON_OK, utilspolygon_lay_flat(mesh, &options, &result, nullptr, &error))
        << error.message;
    EXPECT_EQ(1.0, result.rotation[0]);
    EXPECT_EQ(-30.0, result.translation[2] * -1.0 - 60.0); // z' = -(-z) + height: 30 - 30
    options.plane = 7;
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_lay_flat(mesh, &options, &result, nullptr, &error));
    EXPECT_STREQ("there is no plane 7: the mesh has 6", error.message);
    utilspolygon_mesh_free(mesh);
}

} // namespace

namespace
{

// Listing only the largest planes gives the first rows of the whole table, with the same facets and
// hulls, and says how many planes there are.
TEST(LayFlatInterface, ListingTheLargestPlanesGivesTheTablesFirstRows)
{
    const std::vector<_Triangle> sphere = Sphere();
    const auto* triangles = reinterpret_cast<const utilspolygon_triangle*>(sphere.data());
    const int64_t count = static_cast<int64_t>(sphere.size());
    utilspolygon_offset_planes* whole = nullptr;
    utilspolygon_offset_planes* largest = nullptr;
    const utilspolygon_offset_plane_options options{0, UTILSPOLYGON_TESTED_PLANES};
    ASSERT_EQ(UTILSPOLYGON_OK, utilspolygon_find_offset_planes(triangles, count, nullptr, &whole, nullptr));
    ASSERT_EQ(UTILSPOLYGON_OK,
              utilspolygon_find_offset_planes(triangles, count, &options, &largest, nullptr));
    const int64_t planes = utilspolygon_offset_planes_count(whole);
    ASSERT_GT(planes, UTILSPOLYGON_TESTED_PLANES);
    EXPECT_EQ(planes, utilspolygon_offset_planes_found(whole));
    EXPECT_EQ(planes, utilspolygon_offset_planes_found(largest));
    ASSERT_EQ(UTILSPOLYGON_TESTED_PLANES, utilspolygon_offset_planes_count(largest));
    const utilspolygon_offset_plane* a = utilspolygon_offset_planes_table(whole);
    const utilspolygon_offset_plane* b = utilspolygon_offset_planes_table(largest);
    EXPECT_EQ(0, std::memcmp(a, b, UTILSPOLYGON_TESTED_PLANES * sizeof *a));
    const utilspolygon_offset_plane& last = b[UTILSPOLYGON_TESTED_PLANES - 1];
    EXPECT_EQ(0, std::memcmp(utilspolygon_offset_planes_facets(whole),
                             utilspolygon_offset_planes_facets(largest),
                             static_cast<size_t>(last.facet_offset + last.facet_count) * sizeof(int64_t)));
    EXPECT_EQ(0, std::memcmp(utilspolygon_offset_planes_hull(whole), utilspolygon_offset_planes_hull(largest),
                             static_cast<size_t>(2 * (last.hull_offset + last.hull_count)) * sizeof(double)));
    utilspolygon_offset_planes_free(whole);
    utilspolygon_offset_planes_free(largest);
}

// Planes and lay flat on several threads each, from several threads at once (run under TSan).
TEST(ConcurrencyLayFlat, PlanesAndLayFlatOnManyThreadsAtOnce)
{
    std::vector<_Triangle> t;
    for (int i = 0; i < 3000; ++i)
    {
        const float x = static_cast<float>(i % 50), y = static_cast<float>(i / 50);
        AddBox(t, {x, y, 0}, {x + 0.5f, y + 0.5f, 1.0f + 0.01f * static_cast<float>(i % 7)});
    }
    const OffsetPlaneSet expected = Planes(t, 1);
    const Laid expectedLaid = LayFlat(t, expected, 0, 1);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int k = 0; k < 4; ++k)
        threads.emplace_back(
            [&]
            {
                OffsetPlaneSet set;
                UtilsPolygon::detail::FindOffsetPlanes(t.data(), static_cast<int64_t>(t.size()), 3, set);
                const Laid laid = LayFlat(t, set, 0, 3);
                if (set.planes.size() != expected.planes.size() ||
                    std::memcmp(set.planes.data(), expected.planes.data(),
                                set.planes.size() * sizeof set.planes[0]) != 0 ||
                    std::memcmp(laid.moved.data(), expectedLaid.moved.data(), t.size() * sizeof(_Triangle)) !=
                        0)
                    ++mismatches;
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, mismatches.load());
}

} // namespace

namespace
{

class LayFlatFiles : public testing_support::ScratchFolder
{
  protected:
    LayFlatFiles() : ScratchFolder("utilspolygon-lay-flat") {}

    // The lay flat written in one step and in two (LayFlat, then WriteToFile of the moved mesh)
    // give the same file and the same placement.
    void ExpectOneStepIsTwoSteps(const UtilsPolygon::Mesh& mesh, const UtilsPolygon::LayFlatOptions& options,
                                 UtilsPolygon::Format format, const std::string& what)
    {
        const char* extension = format == UtilsPolygon::Format::Obj ? ".obj" : ".stl";
        const std::string two = (dir_ / (std::string("two") + extension)).string();
        const std::string one = (dir_ / (std::string("one") + extension)).string();
        fs::remove(one);
        const UtilsPolygon::LayFlatResult laid = UtilsPolygon::LayFlat(mesh, options);
        UtilsPolygon::WriteOptions write;
        write.format = format;
        write.threads = options.threads;
        const UtilsPolygon::LayFlatWriteResult streamed =
            UtilsPolygon::LayFlatToFile(mesh, one, options, write);
        ASSERT_EQ(laid.Ok(), streamed.Ok()) << what << ": " << streamed.error.message;
        if (!laid.Ok())
        {
            EXPECT_EQ(laid.error.message, streamed.error.message) << what;
            EXPECT_FALSE(fs::exists(one)) << what;
            return;
        }
        ASSERT_TRUE(UtilsPolygon::WriteToFile(laid.moved, two, write).Ok()) << what;
        EXPECT_EQ(0, std::memcmp(&laid.placement, &streamed.placement, sizeof laid.placement)) << what;
        EXPECT_TRUE(testing_support::ReadFile(two) == testing_support::ReadFile(one)) << what;
    }
};

// Moving each block as it is written gives the file of the moved mesh, byte for byte: on a part of
// many blocks, on shared models, for each way of choosing the plane and on several thread counts.
TEST_F(LayFlatFiles, OneStepWritesTheFileOfTheMovedMesh)
{
    std::vector<UtilsPolygon::Mesh> meshes;
    std::vector<std::string> names;
    std::vector<_Triangle> grid; // two blocks and a part of one
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> cell(0, 60);
    for (int i = 0; i < 12000; ++i)
    {
        const float x = static_cast<float>(cell(rng)), y = static_cast<float>(cell(rng));
        AddBox(grid, {x, y, 0}, {x + 0.5f, y + 0.75f, 1.25f + 0.125f * static_cast<float>(i % 3)});
    }
    for (const auto& [name, t] : {std::pair<const char*, std::vector<_Triangle>>{"grid.stl", grid},
                                  std::pair<const char*, std::vector<_Triangle>>{"sphere.stl", Sphere()}})
    {
        ASSERT_TRUE(UtilsPolygon::WriteToFile(t, (dir_ / name).string()).Ok());
        meshes.push_back(UtilsPolygon::LoadFromFile((dir_ / name).string()).mesh);
        names.push_back(name);
    }
    if (!testing_support::ModelsDir().empty())
        for (const char* name : {"stl-binary/cura-UltimakerRobot_support.stl", "stl-binary/gmsh-lever.stl",
                                 "stl-binary/npm-stl-cube-20mm-with-hole.stl"})
            if (fs::exists(testing_support::ModelsDir() / name))
            {
                meshes.push_back(
                    UtilsPolygon::LoadFromFile((testing_support::ModelsDir() / name).string()).mesh);
                names.push_back(name);
            }
    // every choice on every thread count for the generated parts, the usual ones for the models;
    // a plane that is not there fails as the two steps fail
    const std::pair<int32_t, DVec3> choices[] = {{0, {}}, {-1, {1, 0, 0}}, {2, {}}, {100000000, {}}};
    for (size_t m = 0; m < meshes.size(); ++m)
    {
        ASSERT_TRUE(meshes[m]) << names[m];
        const bool generated = m < 2;
        for (size_t c = 0; c < (generated ? std::size(choices) : 2); ++c)
            for (const int threads : generated ? std::vector<int>{1, 3, 0} : std::vector<int>{0})
            {
                UtilsPolygon::LayFlatOptions options;
                options.plane = choices[c].first;
                options.threads = threads;
                options.direction[0] = choices[c].second.x;
                options.direction[1] = choices[c].second.y;
                options.direction[2] = choices[c].second.z;
                ExpectOneStepIsTwoSteps(meshes[m], options, UtilsPolygon::Format::BinaryStl,
                                        names[m] + " plane " + std::to_string(options.plane) + " on " +
                                            std::to_string(threads) + " threads");
            }
    }
    // the text formats are made whole, from the same moved facets
    for (const UtilsPolygon::Format format : {UtilsPolygon::Format::AsciiStl, UtilsPolygon::Format::Obj})
        ExpectOneStepIsTwoSteps(meshes[1], UtilsPolygon::LayFlatOptions{}, format, "sphere as text");
}

// The destination is checked before the planes: the model itself and a name of no format are
// refused with nothing written, and a plane that is not there writes nothing either.
TEST_F(LayFlatFiles, OneStepRefusesAsTheWriterDoes)
{
    std::vector<_Triangle> box;
    AddBox(box, {0, 0, 0}, {3, 4, 2});
    const std::string model = (dir_ / "box.stl").string();
    ASSERT_TRUE(UtilsPolygon::WriteToFile(box, model).Ok());
    const std::string before = testing_support::ReadFile(model);
    const auto loaded = UtilsPolygon::LoadFromFile(model);
    ASSERT_TRUE(loaded.Ok());

    const auto input = UtilsPolygon::LayFlatToFile(loaded.mesh, model);
    EXPECT_EQ(UtilsPolygon::Status::NotWritten, input.error.code);
    EXPECT_NE(std::string::npos, input.error.message.find("model file")) << input.error.message;
    EXPECT_EQ(0, input.placement.plane);
    EXPECT_EQ(before, testing_support::ReadFile(model));

    const auto unknown = UtilsPolygon::LayFlatToFile(loaded.mesh, (dir_ / "flat.ply").string());
    EXPECT_EQ(UtilsPolygon::Status::InvalidArgument, unknown.error.code);
    UtilsPolygon::LayFlatOptions seventh;
    seventh.plane = 7;
    const auto missing = UtilsPolygon::LayFlatToFile(loaded.mesh, (dir_ / "flat.stl").string(), seventh);
    EXPECT_EQ(UtilsPolygon::Status::InvalidArgument, missing.error.code);
    EXPECT_EQ("there is no plane 7: the mesh has 6", missing.error.message);
    EXPECT_EQ(0, missing.placement.plane);
    EXPECT_EQ(std::vector<std::string>{"box.stl"}, Files()); // no temporary file left either

    const auto laid = UtilsPolygon::LayFlatToFile(loaded.mesh, (dir_ / "flat.stl").string());
    ASSERT_TRUE(laid.Ok()) << laid.error.message;
    EXPECT_EQ(1, laid.placement.plane);
    EXPECT_EQ(12.0, laid.placement.contact_area);
    EXPECT_EQ(utilspolygon_lay_flat_write_path(nullptr, nullptr, "x.stl", nullptr, nullptr, nullptr),
              UTILSPOLYGON_INVALID_ARGUMENT);
}

} // namespace

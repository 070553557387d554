// Plane table: the rows the finder fills as it ranks, against a table built literally from its
// plane numbers, on one thread and on every split; the read-back of truncated normals from keys.
#include "api/plane_table.h"
#include "planes/orientation.h"
#include "planes/plane_finder.h"
#include "planes/plane_finder_read_back.h"
#include "planes/plane_finder_table.h"
#include "test_support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

using testing_support::Bits;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;
using UtilsPolygon::detail::FacetNormal;
using UtilsPolygon::detail::HeronArea;
using UtilsPolygon::detail::MakeOrientationKey;
using UtilsPolygon::detail::TruncateComponent;
using UtilsPolygon::detail::Vec3;

namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

Vec3 V1(const _Triangle& t) { return Vec3{t.v1.x, t.v1.y, t.v1.z}; }
Vec3 V2(const _Triangle& t) { return Vec3{t.v2.x, t.v2.y, t.v2.z}; }
Vec3 V3(const _Triangle& t) { return Vec3{t.v3.x, t.v3.y, t.v3.z}; }

_Triangle Facet(std::array<float, 9> c)
{
    _Triangle t{};
    t.normal = {99.0f, -99.0f, kNaN}; // never read
    std::memcpy(&t.v1, c.data(), sizeof c);
    return t;
}

struct LiteralTable
{
    int32_t groups = 0;
    float modelArea = 0.0f;
    std::vector<int32_t> planeIndex;
    std::vector<utilspolygon_plane> rows;
};

// The class's plane numbers, then every row from the facets that carry its number, in array order:
// the count, Heron's areas summed as the finder sums a group (area + total), the first facet's
// normal truncated, the share of all areas summed the same way.
LiteralTable Literal(const std::vector<_Triangle>& mesh, int32_t maxPlanes)
{
    LiteralTable out;
    out.planeIndex.assign(mesh.size(), 0);
    int32_t stage = 0;
    out.groups = LibraryOpenGL().FindPlanes(mesh.data(), static_cast<int32_t>(mesh.size()), nullptr,
                                            out.planeIndex.data(), nullptr, maxPlanes, &stage);
    int32_t planes = 0;
    for (const int32_t p : out.planeIndex)
        planes = std::max(planes, p);
    out.rows.assign(static_cast<size_t>(planes), utilspolygon_plane{});
    for (size_t i = 0; i < mesh.size(); ++i)
    {
        const float area = HeronArea(V1(mesh[i]), V2(mesh[i]), V3(mesh[i]));
        out.modelArea = area + out.modelArea;
        const int32_t p = out.planeIndex[i];
        if (p == 0)
            continue;
        utilspolygon_plane& row = out.rows[static_cast<size_t>(p - 1)];
        row.plane = p;
        if (row.facet_count++ == 0)
        {
            const Vec3 n = FacetNormal(V1(mesh[i]), V2(mesh[i]), V3(mesh[i]));
            row.normal[0] = TruncateComponent(n.x);
            row.normal[1] = TruncateComponent(n.y);
            row.normal[2] = TruncateComponent(n.z);
        }
        row.area = area + row.area;
    }
    const bool usable = out.modelArea > 0.0f && std::isfinite(out.modelArea);
    for (utilspolygon_plane& row : out.rows)
        row.share = usable ? static_cast<double>(row.area) / static_cast<double>(out.modelArea) : 0.0;
    return out;
}

void ExpectRows(const std::vector<utilspolygon_plane>& expected, const utilspolygon_plane* actual,
                size_t size)
{
    ASSERT_EQ(expected.size(), size);
    for (size_t r = 0; r < size; ++r)
    {
        SCOPED_TRACE("row " + std::to_string(r));
        ASSERT_EQ(expected[r].plane, actual[r].plane);
        ASSERT_EQ(0, actual[r].reserved);
        ASSERT_EQ(expected[r].facet_count, actual[r].facet_count);
        ASSERT_EQ(Bits(expected[r].area), Bits(actual[r].area));
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(Bits(expected[r].normal[k]), Bits(actual[r].normal[k])) << "normal " << k;
        ASSERT_EQ(std::bit_cast<uint64_t>(expected[r].share), std::bit_cast<uint64_t>(actual[r].share));
    }
}

// Noisy facets on a sphere: nearly every facet its own orientation, so that the rows are many and
// their counts are added by many tasks at once; about a third of the normals have a component
// whose field two truncated components share.
std::vector<_Triangle> Scattered(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> direction(0.0f, 1.0f);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    std::vector<_Triangle> mesh;
    for (size_t i = 0; i < count; ++i)
    {
        const float c[3] = {direction(rng), direction(rng), direction(rng)};
        std::array<float, 9> corners;
        for (int k = 0; k < 9; ++k)
            corners[static_cast<size_t>(k)] = 10.0f * c[k % 3] + noise(rng);
        mesh.push_back(Facet(corners));
    }
    return mesh;
}

// A few orientations, each shared by many facets lying apart: the first rows gather most facets.
std::vector<_Triangle> FewOrientations(size_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> small(-3, 3), shift(-50, 50);
    std::vector<std::array<float, 9>> prototypes(20);
    for (auto& p : prototypes)
        for (float& v : p)
            v = static_cast<float>(small(rng));
    std::uniform_int_distribution<size_t> pick(0, prototypes.size() - 1);
    std::vector<_Triangle> mesh;
    for (size_t i = 0; i < count; ++i)
    {
        std::array<float, 9> c = prototypes[pick(rng)];
        const float offset[3] = {static_cast<float>(shift(rng)), static_cast<float>(shift(rng)),
                                 static_cast<float>(shift(rng))};
        for (int k = 0; k < 9; ++k)
            c[static_cast<size_t>(k)] += offset[k % 3];
        mesh.push_back(Facet(c));
    }
    return mesh;
}

// Facets the rows must survive: zero and NaN areas, non-finite corners, a normal whose components
// lie on shared fields (0.7071 gives the field of 0.7070), equal totals.
std::vector<_Triangle> Awkward()
{
    return {
        Facet({0, 0, 0, 1, 0, 0, 0, 1, -1}),                          // (0, 0.7071, 0.7071)
        Facet({0, 0, 0, 1, 0, 0, 1, 0, 0}),                           // zero normal and area
        Facet({0, 0, 0, 1, kNaN, 0, 0, 1, 0}),                        // NaN
        Facet({0, 0, 0, kInf, 0, 0, 0, 1, 0}),                        // infinite
        Facet({0, 0, 0, 1, 0, 0, 0, 1, 0}),                           // F1
        Facet({0, 0, 0, 0, 1, 0, 1, 0, 0}),                           // F1 turned over: the same total
        Facet({0, 0, 0, 7, 1, 0, 0x1.56213cp+2f, 0x1.87016ap-1f, 0}), // Heron's product below 0
        Facet({1, 0, 0, 0, 1, 0, 0, 0, 1}),                           // 0.5773 on every axis
        Facet({0, 0, 0, 3e38f, 0, 0, 0, 3e38f, 0}),                   // the cross product overflows
        Facet({0, 0, 0, 2, 0, 0, 0, 2, -2}),                          // (0, 0.7071, 0.7071) again, apart
    };
}

} // namespace

// Every 15-bit field of every truncated component, negative ones included, reads back to the
// component's bits; the read-back bits are what tell 0.7070 from 0.7071.
TEST(PlaneTable, EveryTruncatedComponentReadsBackFromItsKey)
{
    for (int32_t k = -10000; k <= 10000; ++k)
    {
        // a component just past k / 10000 truncates to it
        const float q = static_cast<float>(k) / 10000.0f + (k < 0 ? -0.00002f : 0.00002f);
        const float t = TruncateComponent(q);
        ASSERT_EQ(Bits(static_cast<float>(k) / 10000.0f), Bits(t)) << k;
        const float other = TruncateComponent(-q * 0.5f);
        const uint8_t readBack = UtilsPolygon::detail::ReadBackOf(
            UtilsPolygon::detail::FieldShortfall(q), UtilsPolygon::detail::FieldShortfall(-q * 0.5f),
            UtilsPolygon::detail::FieldShortfall(0.0f));
        Vec3 back{};
        ASSERT_TRUE(
            UtilsPolygon::detail::TruncatedNormalOfKey(MakeOrientationKey({t, other, 0.0f}), readBack, &back))
            << k;
        ASSERT_EQ(Bits(t), Bits(back.x)) << k;
        ASSERT_EQ(Bits(other), Bits(back.y)) << k;
        ASSERT_EQ(Bits(0.0f), Bits(back.z)) << k;
    }
    // the table of magnitudes holds what the truncation divides at run time
    for (size_t k = 0; k < UtilsPolygon::detail::kTruncatedMagnitudes.size(); ++k)
    {
        volatile float dividend = static_cast<float>(k);
        ASSERT_EQ(Bits(dividend / 10000.0f), Bits(UtilsPolygon::detail::kTruncatedMagnitudes[k])) << k;
    }
    // components beyond the unit range cannot be read back; the facet decides them
    EXPECT_EQ(UtilsPolygon::detail::kNoReadBack,
              UtilsPolygon::detail::ReadBackOf(UtilsPolygon::detail::FieldShortfall(3e9f), 0, 0));
    Vec3 back{};
    EXPECT_FALSE(UtilsPolygon::detail::TruncatedNormalOfKey(0, UtilsPolygon::detail::kNoReadBack, &back));
    // 0.7070 and 0.7071 share a field: the bits alone tell them apart
    const uint64_t shared = MakeOrientationKey({0.7071f, 0.0f, 0.0f});
    ASSERT_EQ(shared, MakeOrientationKey({0.707f, 0.0f, 0.0f}));
    const uint8_t zeroShortfall = UtilsPolygon::detail::ReadBackOf(0, 0, 0);
    for (const float q : {0.70705f, 0.70715f})
    {
        const uint8_t readBack =
            UtilsPolygon::detail::ReadBackOf(UtilsPolygon::detail::FieldShortfall(q), 0, 0);
        ASSERT_TRUE(UtilsPolygon::detail::TruncatedNormalOfKey(shared, readBack, &back));
        EXPECT_EQ(Bits(TruncateComponent(q)), Bits(back.x)) << q;
        EXPECT_EQ(q > 0.7071f, readBack != zeroShortfall) << q;
    }
}

// The geometry pass gives every facet the read-back bits the one-facet rule gives, on the
// several-at-a-time path and the odd facets after it, and the areas' sum in array order.
TEST(PlaneTable, GeometryPassGivesTheOneFacetReadBackAndSum)
{
    std::vector<_Triangle> mesh = Scattered(4099, 3);
    const std::vector<_Triangle> awkward = Awkward();
    mesh.insert(mesh.begin() + 100, awkward.begin(), awkward.end());
    std::vector<uint64_t> keys(mesh.size());
    std::vector<float> areas(mesh.size());
    std::vector<uint8_t> readBack(mesh.size());
    // the areas are added in array order from where the sum stands (area + sum)
    const float start = 0.1f;
    float sum = start;
    UtilsPolygon::detail::ComputeKeysAndAreas(mesh.data(), mesh.size(), keys.data(), areas.data(),
                                              readBack.data(), &sum);
    float expectedSum = start;
    for (size_t i = 0; i < mesh.size(); ++i)
    {
        ASSERT_EQ(UtilsPolygon::detail::FacetReadBack(V1(mesh[i]), V2(mesh[i]), V3(mesh[i])), readBack[i])
            << i;
        ASSERT_EQ(UtilsPolygon::detail::FacetOrientationKey(V1(mesh[i]), V2(mesh[i]), V3(mesh[i])), keys[i])
            << i;
        expectedSum = HeronArea(V1(mesh[i]), V2(mesh[i]), V3(mesh[i])) + expectedSum;
    }
    EXPECT_EQ(Bits(expectedSum), Bits(sum));
}

// The block read-back gives what TruncatedNormalOfKey gives, bit for bit, for every 15-bit field
// of every axis with either read-back bit, beside the marks of keys that cannot be read back (the
// read-back mark, key bits from 45 up), at every place in a block and in blocks of every length.
TEST(PlaneTable, BlockReadBackIsTheOneKeyReadBack)
{
    using UtilsPolygon::detail::kNoReadBack;
    using UtilsPolygon::detail::kReadBackBlock;
    // fields of the other axes: 0, a shared one (0.7070 and 0.7071), a negative one, the largest
    const uint64_t others[] = {0, 7070, 0x4000 | 1234, 10000, 0x4000};
    std::vector<std::pair<uint64_t, uint8_t>> cases;
    for (int axis = 0; axis < 3; ++axis)
        for (uint64_t field = 0; field < 0x8000; ++field)
            for (uint8_t bits = 0; bits < 8; ++bits)
            {
                const uint64_t other = others[(field + bits) % std::size(others)];
                uint64_t key = 0;
                for (int a = 0; a < 3; ++a)
                    key |= (a == axis ? field : other) << (30 - 15 * a);
                cases.emplace_back(key, bits);
                if (field % 97 == 0)
                {
                    cases.emplace_back(key, static_cast<uint8_t>(bits | kNoReadBack));
                    cases.emplace_back(key | uint64_t{1} << 45, bits);
                    cases.emplace_back(key | uint64_t{1} << 61, bits);
                }
            }
    size_t checked = 0;
    for (size_t length = 1; checked < cases.size(); length = length % kReadBackBlock + 1)
    {
        UtilsPolygon::detail::ReadBackBlock block;
        const size_t count = std::min(length, cases.size() - checked);
        for (size_t j = 0; j < count; ++j)
        {
            block.keys[j] = cases[checked + j].first;
            block.readBack[j] = cases[checked + j].second;
        }
        UtilsPolygon::detail::ReadBackNormals(block, count);
        for (size_t j = 0; j < count; ++j)
        {
            Vec3 expected{};
            const bool readable = UtilsPolygon::detail::TruncatedNormalOfKey(
                block.keys[j], static_cast<uint8_t>(block.readBack[j]), &expected);
            ASSERT_EQ(readable, block.unreadable[j] == 0)
                << std::hex << block.keys[j] << " " << block.readBack[j];
            if (readable)
            {
                ASSERT_EQ(Bits(expected.x), Bits(block.x[j])) << std::hex << block.keys[j];
                ASSERT_EQ(Bits(expected.y), Bits(block.y[j])) << std::hex << block.keys[j];
                ASSERT_EQ(Bits(expected.z), Bits(block.z[j])) << std::hex << block.keys[j];
            }
        }
        checked += count;
    }
}

// The rows as the finder fills them against the literal table, on one thread and split at every
// size into tasks on several threads (named Concurrency* so that `make test-tsan` runs it).
TEST(ConcurrencyPlaneTable, SameAsTheLiteralTableAtEveryThreadCount)
{
    const struct
    {
        int threads;
        int64_t chunk;
    } splits[] = {{1, 0}, {1, 7}, {2, 1}, {3, 64}, {4, 1000}, {8, 17}, {16, 5}, {0, 0}};
    std::vector<_Triangle> mixed = Scattered(3000, 9);
    const std::vector<_Triangle> awkward = Awkward();
    const std::vector<_Triangle> few = FewOrientations(2000, 4);
    mixed.insert(mixed.end(), few.begin(), few.end());
    mixed.insert(mixed.begin() + 1500, awkward.begin(), awkward.end());
    const std::pair<const char*, std::vector<_Triangle>> meshes[] = {
        {"no facets", {}},
        {"awkward facets", awkward},
        {"few orientations", FewOrientations(5000, 2)},
        {"scattered and few", mixed},
    };
    for (const auto& [name, mesh] : meshes)
        for (const int32_t maxPlanes : {-1, 0, 1, 10, 1500})
        {
            const LiteralTable expected = Literal(mesh, maxPlanes);
            for (const auto& split : splits)
            {
                SCOPED_TRACE(std::string(name) + ", maxPlanes " + std::to_string(maxPlanes) + ", " +
                             std::to_string(split.threads) + " threads, tasks of " +
                             std::to_string(split.chunk));
                UtilsPolygon::detail::PlaneTable table;
                // every entry is written, 0 where a facet has no plane
                std::vector<int32_t> planeIndex(mesh.size(), 0x5EED5EED);
                int32_t stage = 0;
                ASSERT_EQ(expected.groups,
                          UtilsPolygon::detail::FindPlanesParallel(
                              mesh.data(), static_cast<int32_t>(mesh.size()), planeIndex.data(), maxPlanes,
                              UtilsPolygon::detail::StageSink{&stage}, {split.threads, split.chunk}, &table));
                ASSERT_EQ(7, stage);
                ASSERT_EQ(expected.planeIndex, planeIndex);
                ASSERT_EQ(Bits(expected.modelArea), Bits(table.modelArea));
                ExpectRows(expected.rows, table.rows.data(), table.rows.size());
            }
        }
}

// More numbered groups with further facets than the finder on one thread counts apart (2^18): the
// groups past those add their facets to their rows one by one, beside the ones counted apart.
TEST(PlaneTable, MoreGroupsThanCountedApart)
{
    std::vector<_Triangle> mesh = Scattered(300000, 31);
    const std::vector<_Triangle> again = mesh;
    mesh.insert(mesh.end(), again.begin(), again.end());
    const LiteralTable expected = Literal(mesh, -1);
    ASSERT_GT(expected.rows.size(), size_t{1} << 18);
    ASSERT_GT(expected.rows.back().facet_count, 1);
    for (const int threads : {1, 0})
    {
        SCOPED_TRACE("threads " + std::to_string(threads));
        std::unique_ptr<utilspolygon_planes> planes;
        ASSERT_EQ(UTILSPOLYGON_OK, UtilsPolygon::detail::FindPlaneTable(
                                       mesh.data(), static_cast<int64_t>(mesh.size()), -1, threads, planes)
                                       .code);
        ExpectRows(expected.rows, planes->table.data(), planes->table.size());
    }
}

// Through the C interface's own entry, on all cores and on one: the same table.
TEST(ConcurrencyPlaneTable, HighLevelTableOnEveryThreadCount)
{
    const std::vector<_Triangle> mesh = Scattered(40000, 12);
    for (const int32_t maxPlanes : {-1, 10})
    {
        const LiteralTable expected = Literal(mesh, maxPlanes);
        for (const int threads : {1, 2, 5, 0})
        {
            SCOPED_TRACE("maxPlanes " + std::to_string(maxPlanes) + ", threads " + std::to_string(threads));
            std::unique_ptr<utilspolygon_planes> planes;
            const UtilsPolygon::detail::ApiError error = UtilsPolygon::detail::FindPlaneTable(
                mesh.data(), static_cast<int64_t>(mesh.size()), maxPlanes, threads, planes);
            ASSERT_EQ(UTILSPOLYGON_OK, error.code);
            ASSERT_EQ(expected.groups, planes->groupCount);
            ASSERT_EQ(Bits(expected.modelArea), Bits(planes->modelArea));
            ASSERT_TRUE(std::equal(expected.planeIndex.begin(), expected.planeIndex.end(),
                                   planes->planeIndex.begin(), planes->planeIndex.end()));
            ExpectRows(expected.rows, planes->table.data(), planes->table.size());
        }
    }
}

// Several callers at once on all cores and on a few threads, each on its own mesh: each leases a
// pool of its own (pools that earlier calls left), and each gets its own literal table.
TEST(ConcurrencyPlaneTable, CallersOnSeveralThreadsAtOnce)
{
    struct Case
    {
        std::vector<_Triangle> mesh;
        int32_t maxPlanes;
        LiteralTable expected;
    };
    std::vector<Case> cases;
    for (uint32_t seed = 0; seed < 4; ++seed)
    {
        std::vector<_Triangle> mesh =
            seed % 2 == 0 ? Scattered(30000, 20 + seed) : FewOrientations(30000, seed);
        const int32_t maxPlanes = seed < 2 ? -1 : 7;
        LiteralTable expected = Literal(mesh, maxPlanes);
        cases.push_back(Case{std::move(mesh), maxPlanes, std::move(expected)});
    }
    std::vector<std::thread> callers;
    for (size_t c = 0; c < cases.size(); ++c)
        callers.emplace_back(
            [&, c]
            {
                const Case& job = cases[c];
                for (const int threads : {0, 3, 0, 2, 0})
                {
                    SCOPED_TRACE("mesh " + std::to_string(c) + ", threads " + std::to_string(threads));
                    std::unique_ptr<utilspolygon_planes> planes;
                    const UtilsPolygon::detail::ApiError error = UtilsPolygon::detail::FindPlaneTable(
                        job.mesh.data(), static_cast<int64_t>(job.mesh.size()), job.maxPlanes, threads,
                        planes);
                    ASSERT_EQ(UTILSPOLYGON_OK, error.code);
                    EXPECT_EQ(job.expected.groups, planes->groupCount);
                    EXPECT_EQ(Bits(job.expected.modelArea), Bits(planes->modelArea));
                    EXPECT_TRUE(std::equal(job.expected.planeIndex.begin(), job.expected.planeIndex.end(),
                                           planes->planeIndex.begin(), planes->planeIndex.end()));
                    ExpectRows(job.expected.rows, planes->table.data(), planes->table.size());
                }
            });
    for (std::thread& caller : callers)
        caller.join();
}

// Plane finder: orientation keys, areas, ranking and numbering, against a literal reference.
#include "planes/grouping.h"
#include "planes/orientation.h"
#include "planes/plane_finder.h"
#include "reference_plane_finder.h"
#include "test_support.h"
#include "threads/task_pool.h"

#include <map>
#include <random>
#include <unordered_set>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define UTILSPOLYGON_TEST_GUARD_PAGES 1
#endif

using testing_support::Bits;
using testing_support::kInf;
using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;
using UtilsPolygon::detail::FacetOrientationKey;
using UtilsPolygon::detail::HeronArea;
using UtilsPolygon::detail::KeyField;
using UtilsPolygon::detail::MakeOrientationKey;
using UtilsPolygon::detail::TruncateComponent;
using UtilsPolygon::detail::Vec3;

namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kUntouched = 0x5EED5EED;

using Corners = std::array<float, 9>;

const Corners kF1 = {0, 0, 0, 1, 0, 0, 0, 1, 0};
const Corners kF2 = {0, 0, 5, 2, 0, 5, 0, 2, 5};
const Corners kF3 = {0, 0, 5, 0, 2, 5, 2, 0, 5};
const Corners kF4 = {0, 0, 0, 0, 1, 0, 1, 0, 0};
const Corners kDegenerate = {0, 0, 0, 1, 0, 0, 1, 0, 0};
// Nearly collinear corners whose normal is (0, 0, 1) but whose Heron product rounds below zero.
const Corners kNearlyCollinear = {0, 0, 0, 7, 1, 0, 0x1.56213cp+2f, 0x1.87016ap-1f, 0};
const Corners kWithNaN = {0, 0, 0, 1, kNaN, 0, 0, 1, 0};
const Corners kWithInf = {0, 0, 0, kInf, 0, 0, 0, 1, 0};

Vec3 Corner(const Corners& c, int i) { return Vec3{c[3 * i], c[3 * i + 1], c[3 * i + 2]}; }

uint64_t KeyOf(const Corners& c) { return FacetOrientationKey(Corner(c, 0), Corner(c, 1), Corner(c, 2)); }

uint64_t ReferenceKeyOf(const Corners& c)
{
    float normal[3], truncated[3];
    reference::Normal(&c[0], &c[3], &c[6], normal);
    for (int i = 0; i < 3; ++i)
        truncated[i] = reference::TruncatedComponent(normal[i]);
    return reference::Key(truncated);
}

float AreaOf(const Corners& c) { return HeronArea(Corner(c, 0), Corner(c, 1), Corner(c, 2)); }

// Records with a stored normal that must never be read.
std::vector<_Triangle> Mesh(const std::vector<Corners>& facets)
{
    std::vector<_Triangle> mesh(facets.size());
    for (size_t i = 0; i < facets.size(); ++i)
    {
        mesh[i].normal = {99.0f, -99.0f, kNaN};
        std::memcpy(&mesh[i].v1, facets[i].data(), sizeof(Corners));
    }
    return mesh;
}

TEST(OrientationKey, MatchesTableOfFacets)
{
    const struct
    {
        const char* name;
        Corners corners;
        uint64_t key;
    } cases[] = {
        {"unit right triangle, normal (0, -0, 1)", kF1, 0x2710},
        {"reversed winding, normal (0, 0, -1)", kF4, 0x6710},
        // unit normal (0, 0.70710677, 0.70710677) truncates to 0.7071, whose field is 7070
        {"45 degrees", {0, 0, 0, 1, 0, 0, 0, 1, -1}, 0xDCF1B9E},
        {"diagonal, every field 5773", {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0x5A34B46968D},
        {"two equal corners", kDegenerate, 0},
        {"NaN coordinate: NaN components count as 0", kWithNaN, 0},
        {"infinite coordinate: NaN components count as 0", kWithInf, 0},
        {"nearly collinear", kNearlyCollinear, 0x2710},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.key, KeyOf(c.corners)) << std::hex << KeyOf(c.corners);
        EXPECT_EQ(c.key, ReferenceKeyOf(c.corners));
    }
}

TEST(OrientationKey, TruncationToFourDecimals)
{
    const struct
    {
        float q;
        float t;
    } cases[] = {
        {0.70710677f, 0.7071f},
        {-0.57735026f, -0.5773f},
        {1.0f, 1.0f},
        {-1.0f, -1.0f},
        // a zero k gives +0, so a tiny negative component loses its sign
        {-0.00005f, 0.0f},
        {-0.0f, 0.0f},
        {kNaN, 0.0f},
        // beyond the 32-bit range the product clamps
        {kInf, 2147483647.0f / 10000.0f},
        {-kInf, -2147483648.0f / 10000.0f},
        {1e30f, 2147483647.0f / 10000.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing_support::Describe(c.q));
        EXPECT_SAME_FLOAT(c.t, TruncateComponent(c.q));
    }
    EXPECT_EQ(MakeOrientationKey({TruncateComponent(-0.00005f), 0.0f, 1.0f}),
              MakeOrientationKey({TruncateComponent(0.00005f), 0.0f, 1.0f}));
    EXPECT_EQ(MakeOrientationKey({0.0f, 0.0f, -1.0f}), MakeOrientationKey({0.0f, 0.0f, 1.0f}) + 0x4000);
}

TEST(OrientationKey, MagnitudesSharingTheirField)
{
    // The field multiplies the stored float k / 10000 by 10000 again; when that float lies just below
    // k / 10000 the field is k - 1. Both signs behave alike, the negative one flagged.
    int shared = 0;
    for (int32_t k = 0; k <= 10000; ++k)
    {
        const float t = static_cast<float>(k) / 10000.0f;
        const uint64_t field = KeyField(t);
        ASSERT_TRUE(field == static_cast<uint64_t>(k) || field + 1 == static_cast<uint64_t>(k)) << k;
        shared += field + 1 == static_cast<uint64_t>(k);
        if (k > 0)
        {
            EXPECT_EQ(field + 0x4000, KeyField(-t)) << k;
        }
    }
    EXPECT_EQ(570, shared);
    EXPECT_EQ(6u, KeyField(0.0007f));
    EXPECT_EQ(7070u, KeyField(0.7071f));
    EXPECT_EQ(7070u, KeyField(0.7070f));
}

TEST(FacetArea, HeronToTheBit)
{
    const struct
    {
        const char* name;
        Corners corners;
        float area;
    } cases[] = {
        {"unit right triangle: 0.5 + 2^-23", kF1, 0x1.000004p-1f},
        {"same corners reversed", kF4, 0x1.000004p-1f},
        {"twice as large, lifted: 2 + 2^-21", kF2, 0x1.000004p+1f},
        {"two equal corners", kDegenerate, 0.0f},
        {"nearly collinear: a negative product gives +0", kNearlyCollinear, 0.0f},
        {"NaN coordinate gives +0", kWithNaN, 0.0f},
        {"infinite coordinate gives +0", kWithInf, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_SAME_FLOAT(c.area, AreaOf(c.corners));
        EXPECT_SAME_FLOAT(c.area, reference::Area(&c.corners[0], &c.corners[3], &c.corners[6]));
    }
}

TEST(FacetArea, GeometryPassMatchesPerFacetRules)
{
    // The pass works on several facets at once; every lane must give what the one-facet rules give,
    // also for coordinates whose products overflow or underflow, and for the odd facets at the end.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> mantissa(-2.0f, 2.0f);
    std::uniform_int_distribution<int> exponent(-80, 70), special(0, 40);
    const float specials[] = {0.0f, -0.0f, kNaN, kInf, -kInf, 3.4028235e38f, 1e-45f, 1.0f};
    std::vector<Corners> facets(4099);
    for (Corners& c : facets)
    {
        const int e = exponent(rng);
        for (float& v : c)
        {
            const int k = special(rng);
            v = k < 8 ? specials[k] : std::ldexp(mantissa(rng), e);
        }
    }
    for (size_t i = 0; i < 64; ++i)
        facets[i] = i % 2 ? kNearlyCollinear : kF1;
    const std::vector<_Triangle> mesh = Mesh(facets);
    std::vector<uint64_t> keys(mesh.size());
    std::vector<float> areas(mesh.size());
    UtilsPolygon::detail::ComputeKeysAndAreas(mesh.data(), mesh.size(), keys.data(), areas.data());
    for (size_t i = 0; i < mesh.size(); ++i)
    {
        SCOPED_TRACE("facet " + std::to_string(i));
        ASSERT_EQ(KeyOf(facets[i]), keys[i]);
        ASSERT_TRUE(testing_support::SameFloat(AreaOf(facets[i]), areas[i]))
            << testing_support::Describe(AreaOf(facets[i])) << " " << testing_support::Describe(areas[i]);
    }
}

struct PlanesCase
{
    const char* name;
    std::vector<Corners> facets;
    int32_t maxPlanes;
    int32_t result;
    std::vector<int32_t> planeIndex; // kUntouched where nothing may be written
};

void ExpectPlanes(const PlanesCase& c)
{
    SCOPED_TRACE(std::string(c.name) + ", maxPlanes " + std::to_string(c.maxPlanes));
    const std::vector<_Triangle> mesh = Mesh(c.facets);
    std::vector<_Triangle> copy = mesh;
    const int32_t count = static_cast<int32_t>(mesh.size());
    // whatever bounds and reserved hold, null included, gives the same output
    _MinMax bounds = testing_support::SentinelBounds();
    float reserved[4] = {kNaN, kNaN, kNaN, kNaN};
    // a null stage asks for no progress and changes nothing else
    for (bool nullArguments : {false, true})
    {
        std::vector<int32_t> planeIndex(mesh.size() + 1, kUntouched);
        int32_t stage = -7;
        const int32_t result = LibraryOpenGL().FindPlanes(
            copy.data(), count, nullArguments ? nullptr : &bounds, planeIndex.data(),
            nullArguments ? nullptr : reserved, c.maxPlanes, nullArguments ? nullptr : &stage);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(nullArguments ? -7 : 7, stage);
        planeIndex.pop_back();
        EXPECT_EQ(c.planeIndex, planeIndex);
    }
    EXPECT_TRUE(mesh.empty() || std::memcmp(mesh.data(), copy.data(), mesh.size() * sizeof(_Triangle)) == 0)
        << "records written";
    const _MinMax sentinel = testing_support::SentinelBounds();
    EXPECT_TRUE(testing_support::SameFloats(&sentinel.maxX, &bounds.maxX, 12)) << "bounds written";
}

TEST(FindPlanes, MatchesTableOfCases)
{
    const int32_t U = kUntouched;
    const PlanesCase cases[] = {
        {"no facets", {}, -1, 0, {}},
        {"one facet", {kF1}, -1, 1, {1}},
        // F1 and F2 lie 5 apart but share the key 0x2710: 2.5000005 against F3's 2.0000005
        {"parallel faces group", {kF1, kF2, kF3}, -1, 2, {1, 1, 2}},
        {"parallel faces group", {kF1, kF2, kF3}, 2, 2, {1, 1, 2}},
        {"parallel faces group", {kF1, kF2, kF3}, 3, 2, {1, 1, 2}},
        {"parallel faces group", {kF1, kF2, kF3}, 1000, 2, {1, 1, 2}},
        {"parallel faces group", {kF1, kF2, kF3}, 1, 2, {1, 1, U}},
        {"parallel faces group", {kF1, kF2, kF3}, 0, 2, {U, U, U}},
        {"parallel faces group", {kF1, kF2, kF3}, INT32_MIN, 2, {1, 1, 2}},
        // equal totals: the group whose first facet comes later ranks first
        {"equal totals", {kF1, kF4}, -1, 2, {2, 1}},
        {"equal totals", {kF1, kF4}, 1, 2, {U, 1}},
        {"equal totals, three groups", {kF4, kF1, {0, 0, 0, 1, 0, 0, 0, 0, 1}}, -1, 3, {3, 2, 1}},
        {"zero-area group counts but is never numbered", {kF1, kDegenerate, kDegenerate}, -1, 2, {1, U, U}},
        {"only zero-area facets", {kDegenerate, kWithNaN, kWithInf}, -1, 1, {U, U, U}},
        // without the +0 area the nearly collinear facet would make its group's total NaN
        {"nearly collinear representative", {kNearlyCollinear, kF1, kF4}, -1, 2, {2, 2, 1}},
        {"nearly collinear alone", {kNearlyCollinear}, -1, 1, {U}},
    };
    for (const PlanesCase& c : cases)
        ExpectPlanes(c);
}

TEST(FindPlanes, NegativeCountWritesNothing)
{
    const std::vector<_Triangle> mesh = Mesh({kF1});
    int32_t planeIndex[1] = {kUntouched};
    int32_t stage = -7;
    EXPECT_EQ(-1, LibraryOpenGL().FindPlanes(mesh.data(), -1, nullptr, planeIndex, nullptr, -1, &stage));
    EXPECT_EQ(-1,
              LibraryOpenGL().FindPlanes(mesh.data(), INT32_MIN, nullptr, planeIndex, nullptr, -1, &stage));
    EXPECT_EQ(-7, stage);
    EXPECT_EQ(kUntouched, planeIndex[0]);
}

// Random meshes for the differential test. Facets built from small integers, scaled by powers of two
// and moved by integers, keep their normal and their area exactly, so many share a group and many
// totals tie; a copy turned 180 degrees about the x axis has the same area and another key.
class MeshGenerator
{
  public:
    explicit MeshGenerator(uint32_t seed) : rng_(seed) {}

    std::vector<_Triangle> FewOrientations(size_t count, int prototypeCount)
    {
        std::vector<Corners> prototypes;
        std::uniform_int_distribution<int> small(-3, 3);
        for (int p = 0; p < prototypeCount; ++p)
        {
            Corners c;
            for (float& v : c)
                v = static_cast<float>(small(rng_));
            prototypes.push_back(c);
        }
        std::uniform_int_distribution<size_t> pick(0, prototypes.size() - 1);
        std::uniform_int_distribution<int> scale(0, 3), shift(-64, 64), kind(0, 9);
        std::vector<Corners> facets;
        while (facets.size() < count)
        {
            Corners c = prototypes[pick(rng_)];
            const float factor = static_cast<float>(1 << scale(rng_));
            const float offset[3] = {static_cast<float>(shift(rng_)), static_cast<float>(shift(rng_)),
                                     static_cast<float>(shift(rng_))};
            for (int i = 0; i < 9; ++i)
                c[i] = c[i] * factor + offset[i % 3];
            facets.push_back(c);
            if (kind(rng_) == 0)
                facets.push_back(TurnedAboutX(c));
        }
        facets.resize(count);
        return Finish(facets);
    }

    std::vector<_Triangle> ManyOrientations(size_t count)
    {
        std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
        std::vector<Corners> facets(count);
        for (Corners& c : facets)
            for (float& v : c)
                v = coordinate(rng_);
        return Finish(facets);
    }

    // Corners on one line through float rounding: zero normals or normals of rounding noise, and
    // Heron products that often come out negative.
    std::vector<_Triangle> NearlyCollinear(size_t count)
    {
        std::uniform_real_distribution<float> coordinate(-8.0f, 8.0f), along(-2.0f, 2.0f);
        std::vector<Corners> facets(count);
        for (Corners& c : facets)
        {
            const float t = along(rng_);
            for (int a = 0; a < 3; ++a)
            {
                c[a] = coordinate(rng_);
                c[3 + a] = coordinate(rng_);
                c[6 + a] = c[a] + t * (c[3 + a] - c[a]);
            }
        }
        return Finish(facets);
    }

  private:
    static Corners TurnedAboutX(Corners c)
    {
        for (int v = 0; v < 3; ++v)
        {
            c[3 * v + 1] = -c[3 * v + 1];
            c[3 * v + 2] = -c[3 * v + 2];
        }
        return c;
    }

    // Sprinkles degenerate facets and non-finite coordinates over a few facets.
    std::vector<_Triangle> Finish(std::vector<Corners>& facets)
    {
        std::uniform_int_distribution<int> kind(0, 63);
        std::uniform_int_distribution<int> position(0, 8);
        const float oddValues[] = {kNaN, kInf, -kInf, 3e38f, -3e38f, 1e-30f};
        for (Corners& c : facets)
        {
            const int k = kind(rng_);
            if (k == 0)
                std::memcpy(&c[6], &c[3], 3 * sizeof(float));
            else if (k == 1)
                c[position(rng_)] = oddValues[static_cast<size_t>(position(rng_)) % std::size(oddValues)];
        }
        return Mesh(facets);
    }

    std::mt19937 rng_;
};

void ExpectSameAsReference(const std::vector<_Triangle>& mesh, int32_t maxPlanes)
{
    SCOPED_TRACE("maxPlanes " + std::to_string(maxPlanes));
    const int32_t count = static_cast<int32_t>(mesh.size());
    std::vector<int32_t> expected(mesh.size(), kUntouched), actual(mesh.size(), kUntouched);
    int32_t expectedStage = -7, actualStage = -7;
    const int32_t expectedResult =
        reference::FindPlanes(mesh.data(), count, expected.data(), maxPlanes, &expectedStage);
    const int32_t actualResult = LibraryOpenGL().FindPlanes(mesh.data(), count, nullptr, actual.data(),
                                                            nullptr, maxPlanes, &actualStage);
    ASSERT_EQ(expectedResult, actualResult);
    ASSERT_EQ(expectedStage, actualStage);
    for (size_t i = 0; i < mesh.size(); ++i)
        ASSERT_EQ(expected[i], actual[i]) << "facet " << i;
}

void ExpectSameAsReferenceForLimits(const std::vector<_Triangle>& mesh, std::mt19937& rng)
{
    std::uniform_int_distribution<int32_t> some(2, 40);
    for (int32_t maxPlanes : {-1, 0, 1, some(rng), static_cast<int32_t>(mesh.size()) + 5})
        ExpectSameAsReference(mesh, maxPlanes);
}

TEST(FindPlanes, SameAsLiteralOnRandomMeshes)
{
    std::mt19937 rng(20240611);
    MeshGenerator generator(7);
    std::uniform_int_distribution<size_t> size(1, 3000);
    std::uniform_int_distribution<int> prototypes(1, 40);
    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            SCOPED_TRACE("few orientations");
            ExpectSameAsReferenceForLimits(generator.FewOrientations(size(rng), prototypes(rng)), rng);
        }
        {
            SCOPED_TRACE("many orientations");
            ExpectSameAsReferenceForLimits(generator.ManyOrientations(size(rng)), rng);
        }
        {
            SCOPED_TRACE("nearly collinear");
            ExpectSameAsReferenceForLimits(generator.NearlyCollinear(size(rng) / 8 + 1), rng);
        }
    }
}

TEST(FindPlanes, SameAsLiteralOnLargeMeshes)
{
    // large enough for a table with long probe runs and for every byte of the totals to vary
    std::mt19937 rng(99);
    MeshGenerator generator(11);
    ExpectSameAsReferenceForLimits(generator.FewOrientations(60000, 300), rng);
    ExpectSameAsReferenceForLimits(generator.ManyOrientations(60000), rng);
    // new orientations that start only after a long run of old ones make the grouping table grow
    // when its groups are a small share of the facets seen so far
    std::vector<_Triangle> lateNewOrientations = generator.FewOrientations(40000, 5);
    const std::vector<_Triangle> many = generator.ManyOrientations(5000);
    lateNewOrientations.insert(lateNewOrientations.end(), many.begin(), many.end());
    ExpectSameAsReferenceForLimits(lateNewOrientations, rng);
}

#if UTILSPOLYGON_TEST_GUARD_PAGES
// Pages mapped between two inaccessible ones, so that a read just before or just after them faults.
class GuardedPages
{
  public:
    explicit GuardedPages(size_t size)
        : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))), size_((size + page_ - 1) / page_ * page_)
    {
        void* map =
            mmap(nullptr, size_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            return;
        map_ = static_cast<char*>(map);
        mprotect(map_, page_, PROT_NONE);
        mprotect(map_ + page_ + size_, page_, PROT_NONE);
    }
    ~GuardedPages()
    {
        if (map_)
            munmap(map_, size_ + 2 * page_);
    }
    char* Begin() const { return map_ ? map_ + page_ : nullptr; }
    char* End() const { return map_ ? map_ + page_ + size_ : nullptr; }

  private:
    size_t page_;
    size_t size_;
    char* map_ = nullptr;
};
#endif

// Only v1, v2 and v3 are read: the records are laid so that the stored normal of record 0 lies on an
// inaccessible page, and again so that the last record's v3 ends where the mapping ends. Every count
// from 1 to 13 takes the four-at-a-time pass, the one-at-a-time tail, or both.
TEST(FindPlanes, ReadsNoStoredNormalAndNothingPastTheLastVertex)
{
#if UTILSPOLYGON_TEST_GUARD_PAGES
    MeshGenerator generator(5);
    const std::vector<_Triangle> mesh = generator.FewOrientations(13, 3);
    for (size_t count = 1; count <= mesh.size(); ++count)
    {
        const size_t readBytes = 48 * count - 12; // v1 of record 0 to v3 of the last record
        GuardedPages pages(readBytes);
        ASSERT_NE(nullptr, pages.Begin());
        for (bool atTheEnd : {false, true})
        {
            SCOPED_TRACE(std::to_string(count) + (atTheEnd ? " records ending at a page end"
                                                           : " records after an inaccessible page"));
            char* v1 = atTheEnd ? pages.End() - readBytes : pages.Begin();
            // the records themselves start 12 bytes before v1, on the inaccessible page when v1
            // starts the mapping; only their vertices are stored
            for (size_t t = 0; t < count; ++t)
                std::memcpy(v1 + 48 * t, &mesh[t].v1, 36);
            const auto* records = reinterpret_cast<const _Triangle*>(v1 - 12);
            std::vector<int32_t> actual(count, kUntouched), expected(count, kUntouched);
            int32_t stage = 0, expectedStage = 0;
            const int32_t result = LibraryOpenGL().FindPlanes(records, static_cast<int32_t>(count), nullptr,
                                                              actual.data(), nullptr, -1, &stage);
            const std::vector<_Triangle> copy(mesh.begin(), mesh.begin() + static_cast<ptrdiff_t>(count));
            EXPECT_EQ(reference::FindPlanes(copy.data(), static_cast<int32_t>(count), expected.data(), -1,
                                            &expectedStage),
                      result);
            EXPECT_EQ(expected, actual);
        }
    }
#else
    GTEST_SKIP() << "needs mmap and mprotect";
#endif
}

// Keys whose products with the table's multiplier share their top 8 bits share a home slot at every
// table size up to 256 slots and crowd one window of the table beyond, so each new key walks the whole
// probe run: the way to make a hash grouping quadratic, found by reading it.
template <class Candidate> std::vector<uint64_t> KeysChosenAgainstTheHash(size_t count, Candidate next)
{
    std::vector<uint64_t> keys;
    std::unordered_set<uint64_t> seen;
    while (keys.size() < count)
    {
        const uint64_t key = next();
        if ((key * UtilsPolygon::detail::kGroupingHashMultiplier) >> 56 == 0 && seen.insert(key).second)
            keys.push_back(key);
    }
    return keys;
}

// Groups as a map from key to (representative, total) gives them, for the grouping tests.
void ExpectGroupedLiterally(const std::vector<uint64_t>& keys, const std::vector<float>& areas,
                            const std::vector<uint64_t>& groupedKeys, const std::vector<float>& totals,
                            int32_t groupCount)
{
    std::map<uint64_t, std::pair<size_t, float>> groups;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        auto [it, isNew] = groups.try_emplace(keys[i], i, 0.0f);
        it->second.second = areas[i] + it->second.second;
    }
    ASSERT_EQ(groups.size(), static_cast<size_t>(groupCount));
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const auto& [representative, total] = groups.at(keys[i]);
        const uint64_t marked = UtilsPolygon::detail::kGroupMark | representative;
        ASSERT_EQ(representative == i ? keys[i] : marked, groupedKeys[i]) << "facet " << i;
        ASSERT_TRUE(testing_support::SameFloat(representative == i ? total : 0.0f, totals[i]))
            << "facet " << i;
    }
}

TEST(Grouping, HashingAndSortingAgreeWithALiteralMap)
{
    std::mt19937_64 rng(31);
    const float areaValues[] = {-0.0f, 0.0f, 1.0f, 0.5000001f, 3e38f, 1e-40f, 0.1f};
    // few keys, many keys, keys that use the clamped fields' high bits, and keys against the hash
    const std::vector<std::pair<const char*, std::vector<uint64_t>>> keySets = {
        {"few",
         [&]
         {
             std::vector<uint64_t> k(5000);
             for (auto& x : k)
                 x = rng() % 37 * 0x10001;
             return k;
         }()},
        {"many",
         [&]
         {
             std::vector<uint64_t> k(20000);
             for (auto& x : k)
                 x = rng() & 0x1FFFFFFFFFFF;
             return k;
         }()},
        {"high bits",
         [&]
         {
             std::vector<uint64_t> k(3000);
             for (auto& x : k)
                 x = (rng() % 5) << 59 | (rng() % 3);
             return k;
         }()},
        {"one key", std::vector<uint64_t>(100, 0x2710)},
        {"none", {}},
        {"against the hash", KeysChosenAgainstTheHash(20000, [&] { return rng() & 0x1FFFFFFFFFFF; })},
    };
    for (const auto& [name, keys] : keySets)
    {
        SCOPED_TRACE(name);
        std::vector<float> areas(keys.size());
        for (float& a : areas)
            a = rng() % 4 == 0 ? areaValues[rng() % std::size(areaValues)]
                               : static_cast<float>(rng() % 1000) * 0.37f;
        for (bool bySorting : {false, true})
        {
            SCOPED_TRACE(bySorting ? "sorting" : "hash, sorting when crowded");
            std::vector<uint64_t> grouped = keys;
            std::vector<float> totals = areas;
            int32_t groupCount = 0;
            if (bySorting)
                groupCount =
                    UtilsPolygon::detail::GroupFacetsBySorting(grouped.data(), totals.data(), keys.size());
            else
            {
                const auto result =
                    UtilsPolygon::detail::GroupFacets(grouped.data(), totals.data(), keys.size());
                groupCount = result.groupCount;
                // the keys chosen against the hash must exhaust the probe budget; no other set does
                EXPECT_EQ(std::string(name) == "against the hash", result.sorted);
            }
            ExpectGroupedLiterally(keys, areas, grouped, totals, groupCount);
        }
    }
}

TEST(FindPlanes, SameAsLiteralOnOrientationsChosenAgainstTheHash)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::vector<Corners> chosen;
    std::unordered_set<uint64_t> seen;
    while (chosen.size() < 4000)
    {
        Corners c;
        for (float& v : c)
            v = coordinate(rng);
        const uint64_t key = KeyOf(c);
        if ((key * UtilsPolygon::detail::kGroupingHashMultiplier) >> 56 == 0 && seen.insert(key).second)
            chosen.push_back(c);
    }
    // the first thousand again, so that groups have members
    chosen.insert(chosen.end(), chosen.begin(), chosen.begin() + 1000);
    ExpectSameAsReferenceForLimits(Mesh(chosen), rng);
}

// The parallel finder against the serial one on the meshes above, at many thread counts and with work
// split into runs small enough that their borders fall inside groups, candidate lists and outputs.
// Named Concurrency* so that `make test-tsan` runs them under ThreadSanitizer.
void ExpectSameAsSerialInParallel(const std::vector<_Triangle>& mesh)
{
    const struct
    {
        int threads;
        size_t chunkFacets;
    } splits[] = {{1, 1}, {2, 3}, {3, 64}, {4, 1000}, {8, 17}, {16, 5}, {0, 0}, {2, 0}};
    const int32_t count = static_cast<int32_t>(mesh.size());
    for (int32_t maxPlanes : {-1, 0, 1, 3, 40, count + 5})
    {
        std::vector<int32_t> expected(mesh.size(), kUntouched);
        int32_t expectedStage = -7;
        const int32_t expectedResult = LibraryOpenGL().FindPlanes(
            mesh.data(), count, nullptr, expected.data(), nullptr, maxPlanes, &expectedStage);
        for (const auto& split : splits)
        {
            SCOPED_TRACE("maxPlanes " + std::to_string(maxPlanes) + ", " + std::to_string(split.threads) +
                         " threads, runs of " + std::to_string(split.chunkFacets));
            std::vector<int32_t> actual(mesh.size(), kUntouched);
            int32_t stage = -7;
            ASSERT_EQ(expectedResult, UtilsPolygon::detail::FindPlanesParallel(
                                          mesh.data(), count, actual.data(), maxPlanes, &stage,
                                          {split.threads, static_cast<int64_t>(split.chunkFacets)}));
            ASSERT_EQ(expectedStage, stage);
            ASSERT_EQ(expected, actual);
        }
    }
}

TEST(ConcurrencyPlaneFinder, SameAsSerialAtEveryThreadCount)
{
    MeshGenerator generator(21);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::vector<Corners> againstTheHash;
    while (againstTheHash.size() < 1500)
    {
        Corners c;
        for (float& v : c)
            v = coordinate(rng);
        if ((KeyOf(c) * UtilsPolygon::detail::kGroupingHashMultiplier) >> 56 == 0)
            againstTheHash.push_back(c);
    }
    const std::pair<const char*, std::vector<_Triangle>> meshes[] = {
        {"no facets", {}},
        {"one facet", Mesh({kF1})},
        {"equal totals", Mesh({kF1, kF4, kF1, kF4, kDegenerate})},
        {"few orientations", generator.FewOrientations(2500, 12)},
        {"many orientations", generator.ManyOrientations(2500)},
        {"nearly collinear", generator.NearlyCollinear(400)},
        {"orientations against the hash", Mesh(againstTheHash)},
    };
    for (const auto& [name, mesh] : meshes)
    {
        SCOPED_TRACE(name);
        ExpectSameAsSerialInParallel(mesh);
    }
    // a negative count and a null stage
    int32_t stage = -7;
    int32_t planeIndex[1] = {kUntouched};
    const std::vector<_Triangle> one = Mesh({kF1});
    EXPECT_EQ(-1, UtilsPolygon::detail::FindPlanesParallel(one.data(), -1, planeIndex, -1, &stage, {4, 1}));
    EXPECT_EQ(-7, stage);
    EXPECT_EQ(1, UtilsPolygon::detail::FindPlanesParallel(one.data(), 1, planeIndex, -1, nullptr, {4, 1}));
    EXPECT_EQ(1, planeIndex[0]);
}

// Keys that crowd one partition's table as well as the serial table's window: that partition falls
// back to sorting while the others hash.
TEST(ConcurrencyGrouping, PartitionsGroupAsTheSerialGrouping)
{
    std::mt19937_64 rng(12);
    std::vector<uint64_t> keys = KeysChosenAgainstTheHash(
        1500,
        [&]
        {
            for (;;)
            {
                const uint64_t key = rng() & 0x1FFFFFFFFFFF;
                if (((key * UtilsPolygon::detail::kGroupingHashMultiplier) >> 32 & 0xFF) == 0x5A)
                    return key;
            }
        });
    for (size_t i = 0; i < 4000; ++i)
        keys.push_back(i % 3 == 0 ? keys[rng() % keys.size()] : rng() & 0x1FFFFFFFFFFF);
    std::vector<float> areas(keys.size());
    for (float& a : areas)
        a = static_cast<float>(rng() % 1000) * 0.37f;
    std::vector<uint64_t> expectedKeys = keys;
    std::vector<float> expectedTotals = areas;
    const auto expected =
        UtilsPolygon::detail::GroupFacets(expectedKeys.data(), expectedTotals.data(), keys.size());
    for (int threads : {1, 3, 8})
        for (size_t chunk : {size_t{1}, size_t{100}, keys.size()})
        {
            SCOPED_TRACE(std::to_string(threads) + " threads, runs of " + std::to_string(chunk));
            std::vector<uint64_t> grouped = keys;
            std::vector<float> totals = areas;
            UtilsPolygon::detail::TaskPool pool(threads);
            EXPECT_EQ(expected.groupCount, UtilsPolygon::detail::GroupFacetsInParallel(
                                               grouped.data(), totals.data(), keys.size(), chunk, pool));
            EXPECT_EQ(expectedKeys, grouped);
            EXPECT_TRUE(testing_support::SameFloats(expectedTotals.data(), totals.data(), totals.size()));
        }
}

} // namespace

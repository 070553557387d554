// The binary STL decoder's fast passes against its one-record-at-a-time forms, bit for bit.
#include "geometry/facet_passes.h"
#include "readers/stl_binary/stl_binary.h"
#include "test_support.h"

#include <random>

using testing_support::kInf;
using testing_support::kMax;
using UtilsPolygon::detail::GatherStlBounds;
using UtilsPolygon::detail::GatherStlBoundsScalar;
using UtilsPolygon::detail::kStlRecordSize;
using UtilsPolygon::detail::Placement;
using UtilsPolygon::detail::RunningBounds;
using UtilsPolygon::detail::WriteFacets;
using UtilsPolygon::detail::WriteFacetsScalar;

namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// `count` records at byte `offset` of an exactly sized heap block that ends with the last
// record's 48 data bytes, so that a read of its attribute bytes or beyond is an ASan error.
struct Records
{
    Records(const std::vector<float>& vertices, size_t offset)
        : count(static_cast<int64_t>(vertices.size() / 9)),
          buffer(Bytes(vertices, offset), count == 0 ? offset : offset + 50 * static_cast<size_t>(count) - 2),
          data(buffer.data + offset)
    {
    }

    static std::string Bytes(const std::vector<float>& vertices, size_t offset)
    {
        std::string bytes(offset + 50 * (vertices.size() / 9), '\x5A');
        for (size_t t = 0; t < vertices.size() / 9; ++t)
        {
            const float storedNormal[3] = {kNaN, -0.0f, kInf};
            std::memcpy(&bytes[offset + 50 * t], storedNormal, 12);
            std::memcpy(&bytes[offset + 50 * t + 12], &vertices[9 * t], 36);
        }
        return bytes;
    }

    int64_t count;
    testing_support::ExactBuffer buffer;
    const char* data;
};

const float* Floats(const RunningBounds& bounds) { return &bounds.minX; }

void ExpectSameBounds(const Records& records)
{
    const RunningBounds expected = GatherStlBoundsScalar(records.data, records.count);
    const RunningBounds actual = GatherStlBounds(records.data, records.count);
    testing_support::ExpectSameFloats(Floats(expected), Floats(actual), 6);
}

void ExpectSameFacets(const Records& records, const RunningBounds& bounds)
{
    const size_t floats = 12 * static_cast<size_t>(records.count);
    std::vector<float> expected(floats + 12, 42.0f), actual(floats + 12, 42.0f);
    WriteFacetsScalar(records.data, kStlRecordSize, records.count, bounds, Placement::Centered,
                      expected.data());
    WriteFacets(records.data, kStlRecordSize, records.count, bounds, Placement::Centered, actual.data());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_TRUE(testing_support::SameFloat(expected[i], actual[i]))
            << "float " << i << ": expected " << testing_support::Describe(expected[i]) << ", got "
            << testing_support::Describe(actual[i]);
}

// Values that the lanes could get wrong: signed zeros, subnormals, infinities, NaNs, the extremes
// of the range, small integers that make degenerate facets, and arbitrary bit patterns.
class SpecialFloats
{
  public:
    explicit SpecialFloats(uint32_t seed) : rng(seed) {}

    float Next(int specialPercent)
    {
        static const float specials[] = {0.0f, -0.0f, 0x1p-149f, -0x1p-149f, 0x1p-127f, -0x1.8p-140f,
                                         kMax, -kMax, kInf,      -kInf,      kNaN,      -kNaN,
                                         1.0f, -1.0f, 1e-30f,    1e30f};
        const int p = static_cast<int>(rng() % 100);
        if (p < specialPercent)
            return specials[rng() % std::size(specials)];
        if (p < specialPercent + 10)
            return std::bit_cast<float>(static_cast<uint32_t>(rng()));
        if (p < specialPercent + 25)
            return static_cast<float>(static_cast<int>(rng() % 5) - 2);
        return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
    }

    // `sign` > 0 (< 0) makes every value but the zeros and NaNs positive (negative), so that the
    // smallest (largest) bound of such a model is a zero whenever it holds one.
    std::vector<float> Vertices(size_t recordCount, int specialPercent, int sign = 0)
    {
        std::vector<float> vertices(9 * recordCount);
        for (float& f : vertices)
        {
            f = Next(specialPercent);
            if (sign != 0 && f != 0.0f && f == f)
                f = sign > 0 ? std::fabs(f) : -std::fabs(f);
        }
        return vertices;
    }

    std::mt19937 rng;
};

TEST(BinaryStlFastPasses, BoundsMatchOnRandomAndSpecialInputs)
{
    SpecialFloats values(99);
    for (int model = 0; model < 3000; ++model)
    {
        const size_t recordCount = static_cast<size_t>(model % 37);
        // some models are mostly special values, and two in three have one sign apart from their
        // zeros, so that zero bounds of either sign are common
        const int specialPercent = model % 5 == 0 ? 90 : model % 5 == 1 ? 5 : 30;
        const int sign = model % 3 - 1;
        const Records records(values.Vertices(recordCount, specialPercent, sign),
                              static_cast<size_t>(model % 4));
        SCOPED_TRACE("model " + std::to_string(model));
        ExpectSameBounds(records);
        if (HasFailure())
            return;
    }
}

// Each case sets one axis of three records; the first zero in file order is not the one that the
// lane holding that axis's smallest lane value would pick.
TEST(BinaryStlFastPasses, FirstZeroInFileOrderStays)
{
    struct Case
    {
        const char* name;
        float x[9]; // x of vertices 1..3 of three records
    } cases[] = {
        {"-0 in vertex 3 before +0 in the next vertex 1", {1, 2, -0.0f, 0.0f, 3, 4, 5, 6, 7}},
        {"+0 in vertex 2 before -0 in vertex 1 later", {5, 0.0f, 5, -0.0f, 5, 5, -0.0f, 5, 5}},
        {"only zeros, -0 first", {-0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"only zeros, -0 last", {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -0.0f}},
        {"NaN around the zeros", {kNaN, -0.0f, kNaN, 0.0f, kNaN, kNaN, -kNaN, 0.0f, kNaN}},
        {"negatives and positives: no zero bound", {-0.0f, -1, 0.0f, 1, -0.0f, 0.0f, 2, -3, 0.0f}},
    };
    for (const Case& c : cases)
        for (size_t offset = 0; offset < 4; ++offset)
        {
            SCOPED_TRACE(std::string(c.name) + ", offset " + std::to_string(offset));
            // the same coordinates on every axis, and once rotated onto y and z alone
            std::vector<float> same(27), rotated(27, 8.0f);
            for (size_t v = 0; v < 9; ++v)
            {
                same[3 * v] = same[3 * v + 1] = same[3 * v + 2] = c.x[v];
                rotated[3 * v + 1] = c.x[v];
                rotated[3 * v + 2] = -c.x[8 - v];
            }
            ExpectSameBounds(Records(same, offset));
            ExpectSameBounds(Records(rotated, offset));
        }
}

// Long models whose x are positive and whose y are negative apart from a few zeros of random sign
// at random places, so that the smallest x and the largest y are zeros found anywhere in the file;
// sometimes a value beyond zero follows them.
TEST(BinaryStlFastPasses, ZeroBoundsOfLongModels)
{
    std::mt19937 rng(5);
    SpecialFloats values(6);
    const size_t recordCount = 1500;
    std::vector<float> base(9 * recordCount);
    for (size_t i = 0; i < base.size(); ++i)
    {
        const float f = std::fabs(values.Next(0)) + 1.0f;
        base[i] = i % 3 == 0 ? f : i % 3 == 1 ? -f : f - 500.0f;
    }
    for (int trial = 0; trial < 300; ++trial)
    {
        std::vector<float> vertices = base;
        const size_t zeros = 1 + rng() % 3;
        for (size_t z = 0; z < zeros; ++z)
        {
            const size_t vertex = rng() % (3 * recordCount);
            vertices[3 * vertex] = rng() % 2 ? -0.0f : 0.0f;
            vertices[3 * vertex + 1] = rng() % 2 ? -0.0f : 0.0f;
        }
        if (trial % 4 == 0)
        {
            const size_t vertex = rng() % (3 * recordCount);
            vertices[3 * vertex] = -1.0f;
            vertices[3 * vertex + 1] = 1.0f;
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        ExpectSameBounds(Records(vertices, static_cast<size_t>(trial % 3)));
        if (HasFailure())
            return;
    }
}

TEST(BinaryStlFastPasses, FacetsMatchOnRandomAndSpecialInputs)
{
    SpecialFloats values(7);
    for (int model = 0; model < 3000; ++model)
    {
        const size_t recordCount = static_cast<size_t>(model % 23);
        const int specialPercent = model % 3 == 0 ? 40 : 3;
        const Records records(values.Vertices(recordCount, specialPercent), static_cast<size_t>(model % 5));
        SCOPED_TRACE("model " + std::to_string(model) + ", " + std::to_string(recordCount) + " records");
        // centered on the model's own bounds, and on arbitrary ones with special values
        ExpectSameFacets(records, GatherStlBoundsScalar(records.data, records.count));
        RunningBounds odd;
        float* oddFloats = &odd.minX;
        for (int i = 0; i < 6; ++i)
            oddFloats[i] = values.Next(50);
        ExpectSameFacets(records, odd);
        if (HasFailure())
            return;
    }
}

} // namespace

// Facet normals, running bounds and centering, bit for bit.
#include "geometry/geometry.h"
#include "reference_geometry.h"
#include "test_support.h"

#include <random>

using testing_support::kInf;
using UtilsPolygon::_MinMax;
using UtilsPolygon::detail::CenterModel;
using UtilsPolygon::detail::ComputeNormal;
using UtilsPolygon::detail::ExtendBounds;
using UtilsPolygon::detail::FacetNormal;
using UtilsPolygon::detail::RunningBounds;
using UtilsPolygon::detail::Vec3;

namespace
{

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The corners come in winding order as x, y, z and fill floats 3 to 11 of a facet. The expected
// normal is compared bit for bit, so the sign of each zero in the table matters.
struct NormalCase
{
    const char* name;
    float vertices[9];
    float normal[3];
};

TEST(FacetNormal, MatchesTableOfCases)
{
    // For the general triangle the edges from the first corner are (3, 4, 0) and (0, 4, 5). Their
    // cross product is (20, -15, 12) with length sqrt(769), about 27.73, and 20 / 27.73 gives
    // 0.7212.
    const NormalCase cases[] = {
        // the y component is 0 * -1 - 0 = -0
        {"unit right triangle", {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0.0f, -0.0f, 1.0f}},
        {"reversed winding", {0, 0, 0, 0, 1, 0, 1, 0, 0}, {0.0f, 0.0f, -1.0f}},
        {"general triangle, n = (20, -15, 12)",
         {1, 2, 3, 4, 6, 3, 1, 6, 8},
         {0.72121847f, -0.5409139f, 0.4327311f}},
        {"two equal corners", {0, 0, 0, 1, 0, 0, 1, 0, 0}, {0.0f, 0.0f, 0.0f}},
        {"collinear corners", {0, 0, 0, 1, 1, 1, 2, 2, 2}, {0.0f, 0.0f, 0.0f}},
        // every cross-product component is at most 2^-75, so the squares underflow to zero
        {"squares underflow", {0, 0, 0, 0x1p-38f, 0, 0, 0, 0x1p-38f, 0}, {0.0f, 0.0f, 0.0f}},
        {"negative zero edges give +0", {-0.0f, -0.0f, -0.0f, 0, 0, 0, -0.0f, 0, -0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const NormalCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The 7s occupy the normal, so a degenerate facet passes only if zeros are really written
        // over them.
        float facet[12] = {7, 7, 7};
        std::memcpy(facet + 3, c.vertices, sizeof c.vertices);
        ComputeNormal(facet);
        testing_support::ExpectSameFloats(c.normal, facet, 3);
        // ComputeNormal works in place on the twelve floats, so the corners behind the normal must
        // come through unchanged.
        testing_support::ExpectSameFloats(c.vertices, facet + 3, 9);
    }
}

TEST(FacetNormal, NonFiniteCoordinates)
{
    // The y of a normal is built from x and z differences alone, so the NaN in a y coordinate does
    // not reach it through the cross product. It becomes NaN through the division by a NaN length.
    const Vec3 withNaN = FacetNormal({0, 0, 0}, {1, kNaN, 0}, {0, 1, 0});
    EXPECT_TRUE(std::isnan(withNaN.x) && std::isnan(withNaN.y) && std::isnan(withNaN.z));
    // inf - inf in the edges makes the length NaN, which divides rather than giving zero
    const Vec3 withInf = FacetNormal({0, 0, 0}, {kInf, 0, 0}, {0, 1, 0});
    EXPECT_TRUE(std::isnan(withInf.x) || std::isnan(withInf.y) || std::isnan(withInf.z));
}

// Random vertices mixed with special values: the stored and the returned form agree with the
// literal rule on every bit.
TEST(FacetNormal, AgreesWithLiteralRuleOnRandomAndSpecialInputs)
{
    // The fixed seed repeats the same inputs on every run with a given standard library, so a
    // reported case number can be reproduced. The distributions may draw other values under
    // another library.
    std::mt19937 rng(12345);
    const float specials[] = {0.0f,       -0.0f,     1.0f,          -1.0f,          0x1p-149f,
                              -0x1p-149f, 0x1p-126f, 3.4028235e38f, -3.4028235e38f, kInf,
                              -kInf,      kNaN,      1e-20f,        1e20f,          0.1f};
    std::uniform_real_distribution<float> uniform(-1000.0f, 1000.0f);
    std::uniform_int_distribution<int> pick(0, 99);
    // Without arguments the distribution spans all of uint32_t, so the bit cast can give any
    // float, NaN payloads and subnormals included.
    std::uniform_int_distribution<uint32_t> anyBits;
    for (int i = 0; i < 200000; ++i)
    {
        float facet[12] = {};
        for (int k = 3; k < 12; ++k)
        {
            // Draws 20 to 29 copy the same axis of the previous corner, as k = 7 takes facet[4].
            // The first corner has none before it, and k - 3 would land in the normal, so it falls
            // through to a uniform value.
            const int p = pick(rng);
            if (p < 10)
                facet[k] = specials[static_cast<size_t>(p) % std::size(specials)];
            else if (p < 20)
                facet[k] = std::bit_cast<float>(anyBits(rng));
            else if (p < 30 && k > 5)
                facet[k] = facet[k - 3]; // repeated coordinates make degenerate facets
            else
                facet[k] = uniform(rng);
        }
        // The reference and the returned form both read the corners before ComputeNormal runs in
        // place, so nothing it writes can leak into the values it is compared with.
        float expected[3];
        reference::Normal(facet + 3, facet + 6, facet + 9, expected);
        const Vec3 returned = FacetNormal({facet[3], facet[4], facet[5]}, {facet[6], facet[7], facet[8]},
                                          {facet[9], facet[10], facet[11]});
        ComputeNormal(facet);
        const float returnedFloats[3] = {returned.x, returned.y, returned.z};
        ASSERT_TRUE(testing_support::SameFloats(expected, facet, 3)) << "case " << i;
        ASSERT_TRUE(testing_support::SameFloats(expected, returnedFloats, 3)) << "case " << i;
    }
}

TEST(RunningBounds, StartValuesAreFiniteAndNaNNeverEnters)
{
    RunningBounds bounds;
    ExtendBounds(bounds, kNaN, kNaN, kNaN);
    EXPECT_SAME_FLOAT(3.4028235e38f, bounds.minX);
    EXPECT_SAME_FLOAT(-3.4028235e38f, bounds.maxZ);
    // infinities do enter, and of +0 and -0 the first one seen stays
    ExtendBounds(bounds, -kInf, -0.0f, 0.0f);
    // The two calls give y and z their zeros in opposite order, so a rule that preferred one sign
    // of zero would fail on one of the axes.
    ExtendBounds(bounds, kInf, 0.0f, -0.0f);
    EXPECT_SAME_FLOAT(-kInf, bounds.minX);
    EXPECT_SAME_FLOAT(kInf, bounds.maxX);
    EXPECT_SAME_FLOAT(-0.0f, bounds.minY);
    EXPECT_SAME_FLOAT(-0.0f, bounds.maxY);
    EXPECT_SAME_FLOAT(0.0f, bounds.minZ);
    EXPECT_SAME_FLOAT(0.0f, bounds.maxZ);
}

struct CenterCase
{
    const char* name;
    std::vector<float> vertices; // nine per facet
    std::vector<float> centered;
    // Six centered values come first, as max and min for x, y and z, then the six source extremes
    // in the same order.
    _MinMax bounds;
};

TEST(CenterModel, MatchesTableOfCases)
{
    // In the general triangle x runs from 1 to 4, so the middle is 2.5 and the half extent 1.5,
    // and the corners 1, 4, 1 move to -1.5, 1.5, -1.5.
    const CenterCase cases[] = {
        {"unit right triangle",
         {0, 0, 0, 1, 0, 0, 0, 1, 0},
         {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0},
         {0.5f, -0.5f, 0.5f, -0.5f, 0, -0.0f, 1, 0, 1, 0, 0, 0}},
        {"general triangle",
         {1, 2, 3, 4, 6, 3, 1, 6, 8},
         {-1.5f, -2, -2.5f, 1.5f, 2, -2.5f, -1.5f, 2, 2.5f},
         {1.5f, -1.5f, 2, -2, 2.5f, -2.5f, 4, 1, 6, 2, 8, 3}},
        // a flat model: every z becomes +0, maxZ +0 and minZ -0
        {"flat at z = 7",
         {0, 0, 7, 2, 0, 7, 0, 2, 7, 2, 2, 7, 0, 2, 7, 2, 0, 7},
         {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0, -1, 1, 0, 1, -1, 0},
         {1, -1, 1, -1, 0, -0.0f, 2, 0, 2, 0, 7, 7}},
    };
    for (const CenterCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const size_t facetCount = c.vertices.size() / 9;
        // Every float starts at 5, which the corners then overwrite, so the 5s left in the normals
        // show whether centering wrote there.
        std::vector<float> facets(12 * facetCount, 5.0f);
        RunningBounds running;
        for (size_t t = 0; t < facetCount; ++t)
            for (size_t v = 0; v < 3; ++v)
            {
                // Nine packed floats per facet spread out to twelve: corner 2 of facet 1 goes from
                // floats 15 to 17 to floats 21 to 23.
                const float* p = &c.vertices[9 * t + 3 * v];
                std::memcpy(&facets[12 * t + 3 + 3 * v], p, 12);
                // The extremes must be gathered from the source coordinates, before CenterModel
                // moves them.
                ExtendBounds(running, p[0], p[1], p[2]);
            }
        _MinMax bounds = testing_support::SentinelBounds();
        CenterModel(facets.data(), static_cast<int64_t>(facetCount), running, &bounds);
        for (size_t t = 0; t < facetCount; ++t)
        {
            testing_support::ExpectSameFloats(&c.centered[9 * t], &facets[12 * t + 3], 9);
            EXPECT_SAME_FLOAT(5.0f, facets[12 * t]); // normals are not touched
        }
        testing_support::ExpectSameFloats(testing_support::Floats(c.bounds), testing_support::Floats(bounds),
                                          12);
    }
}

TEST(CenterModel, EmptyModelTouchesNothingAndWritesStartBounds)
{
    float untouched[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    _MinMax bounds = testing_support::SentinelBounds();
    CenterModel(untouched, 0, RunningBounds{}, &bounds);
    // A negative count is treated as an empty model and must not be used as a size or an index.
    CenterModel(untouched, -5, RunningBounds{}, &bounds);
    // Float 3 is the x of the first corner, the first value that centering would move.
    EXPECT_EQ(4.0f, untouched[3]);
    const _MinMax expected = testing_support::EmptyModelBounds();
    testing_support::ExpectSameFloats(testing_support::Floats(expected), testing_support::Floats(bounds), 12);
}

// Random models, centered by the library and by the literal rule: the same bits, including
// extreme vertices landing exactly on the reported half extents.
TEST(CenterModel, AgreesWithLiteralRuleOnRandomModels)
{
    std::mt19937 rng(777);
    for (int model = 0; model < 300; ++model)
    {
        // Scale and size cycle with different periods: model 45 draws from -32 to 32 (2^5) and has
        // 12 facets.
        std::uniform_real_distribution<float> uniform(-std::ldexp(1.0f, model % 40),
                                                      std::ldexp(1.0f, model % 40));
        const int facetCount = 1 + model % 17;
        std::vector<float> facets(12 * static_cast<size_t>(facetCount));
        // About one float in eight is a zero of either sign, which exercises the rule that the
        // first zero seen stays.
        for (float& f : facets)
            f = (rng() % 8 == 0) ? (rng() % 2 ? 0.0f : -0.0f) : uniform(rng);
        // Both centerings work in place, so the reference needs its own copy of the source.
        std::vector<float> expected = facets;
        reference::Bounds referenceBounds;
        RunningBounds running;
        for (int t = 0; t < facetCount; ++t)
            for (int v = 0; v < 3; ++v)
            {
                const float* p = &facets[12 * static_cast<size_t>(t) + 3 + 3 * static_cast<size_t>(v)];
                // Both bounds see the vertices in the same order, because the order decides which
                // sign of zero an extreme keeps.
                referenceBounds.Extend(p);
                ExtendBounds(running, p[0], p[1], p[2]);
            }
        float expectedBounds[12];
        reference::Center(expected.data(), facetCount, referenceBounds, expectedBounds);
        _MinMax bounds;
        CenterModel(facets.data(), facetCount, running, &bounds);
        // The bytes are compared because == would accept -0 for +0.
        ASSERT_EQ(0, std::memcmp(expected.data(), facets.data(), facets.size() * sizeof(float))) << model;
        ASSERT_EQ(0, std::memcmp(expectedBounds, &bounds, sizeof bounds)) << model;
        // After the last corner float of a facet the step of 4 jumps over the next normal, so i
        // goes from 11 to 15.
        for (size_t i = 3; i < facets.size(); i += (i % 12 == 11) ? 4 : 1)
        {
            // For i = 19 this is (7 - 3) % 3 = 1, the y axis, whose max and min are floats 2 and 3
            // of the bounds.
            const size_t axis = (i % 12 - 3) % 3;
            ASSERT_LE(facets[i], testing_support::Floats(bounds)[2 * axis]);
            ASSERT_GE(facets[i], testing_support::Floats(bounds)[2 * axis + 1]);
        }
    }
}

} // namespace

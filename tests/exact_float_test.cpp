// Every float operation rounds on its own, in the library and in the tests' references: compilers
// for AArch64 (and x86 ones targeting FMA) otherwise fuse a * b - c into one rounding, unless
// the target is built with -ffp-contract=off. These fixtures give a different result when fused.
#include "geometry/geometry.h"
#include "reference_geometry.h"
#include "test_support.h"

#include <cstring>

namespace
{

using UtilsPolygon::_MinMax;
using UtilsPolygon::LibraryOpenGL;

// (1 + 2^-13)^2 = 1 + 2^-12 + 2^-26: the product rounds to 1 + 2^-12, so the difference below is
// +0; a fused multiply-subtract keeps the 2^-26.
constexpr float kSide = 1.0f + 0x1p-13f;
constexpr float kSquareRounded = 1.0f + 0x1p-12f;

TEST(ExactFloat, ProductsRoundBeforeTheDifference)
{
    volatile float a = kSide, c = kSquareRounded; // loaded at run time: no constant folding
    const float side = a, square = c;
    EXPECT_SAME_FLOAT(0.0f, side * side - square);
}

// A facet whose edges are u = (0, 1 + 2^-13, 1 + 2^-12) and w = (0, 1, 1 + 2^-13): the normal's x
// is u.y * w.z - u.z * w.y, +0 when each product rounds, 2^-26 when fused, and the other two
// components are 0. So the normal is (0, 0, 0) by the rule, (1, 0, 0) under contraction.
constexpr float kFacet[9] = {
    0.0f, 0.0f, 0.0f, 0.0f, kSide, kSquareRounded, 0.0f, 2.0f + 0x1p-13f, 2.0f + 0x1p-12f + 0x1p-13f};

TEST(ExactFloat, FacetNormalOfAlmostParallelEdges)
{
    float referenceNormal[3];
    reference::Normal(kFacet, kFacet + 3, kFacet + 6, referenceNormal);
    for (const float component : referenceNormal)
        EXPECT_SAME_FLOAT(0.0f, component);

    float facet[12] = {9.0f, 9.0f, 9.0f};
    std::memcpy(facet + 3, kFacet, sizeof kFacet);
    UtilsPolygon::detail::ComputeNormal(facet); // inline: compiled with the test's own flags
    for (int i = 0; i < 3; ++i)
        EXPECT_SAME_FLOAT(0.0f, facet[i]);

    // and in the library's own objects, through a binary STL
    const std::string file =
        testing_support::BinaryStl({{kFacet[0], kFacet[1], kFacet[2], kFacet[3], kFacet[4], kFacet[5],
                                     kFacet[6], kFacet[7], kFacet[8]}});
    float records[12];
    _MinMax bounds;
    ASSERT_EQ(1, LibraryOpenGL().GetArray(file.data(), static_cast<int64_t>(file.size()), records, &bounds));
    for (int i = 0; i < 3; ++i)
        EXPECT_SAME_FLOAT(0.0f, records[i]);
}

} // namespace

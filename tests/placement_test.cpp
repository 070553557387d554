// As-read placement: the readers' own scan without the final move, against the file's own floats.
#include "geometry/geometry.h"
#include "readers/obj/obj.h"
#include "readers/stl_ascii/stl_ascii.h"
#include "readers/stl_binary/stl_binary.h"
#include "test_support.h"

#include <clocale>
#include <cstdlib>

using testing_support::Bits;
using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;
using UtilsPolygon::detail::Placement;

namespace
{

// Both placements of one buffer.
struct TwoPlacements
{
    // Triangles written by the centered run; a negative value means the reader rejected the input,
    // and then neither buffer holds a model to compare.
    int64_t result = 0;
    std::vector<_Triangle> centered, asRead;
    _MinMax centeredBounds{}, asReadBounds{};
};

// Reads the same bytes twice into separate buffers and keeps the centered run's result. The
// buffers stay at their allocated size, so callers must index up to result, not size(). The runs
// are compared with EXPECT because ASSERT cannot be used in a function that returns a value.
TwoPlacements FillBinary(const std::string& file)
{
    TwoPlacements r;
    const int64_t length = static_cast<int64_t>(file.size());
    // One record more than the whole 50-byte records after the 84-byte prefix: 434 bytes give 350
    // / 50 + 1 = 8 for seven triangles. The size test comes first because the unsigned subtraction
    // would wrap on a shorter file.
    const size_t room = file.size() >= 84 ? (file.size() - 84) / 50 + 1 : 0;
    r.centered.resize(room);
    r.asRead.resize(room);
    r.result =
        UtilsPolygon::detail::FillStlBinary(file.data(), length, reinterpret_cast<float*>(r.centered.data()),
                                            &r.centeredBounds, Placement::Centered);
    const int64_t asReadResult = UtilsPolygon::detail::FillStlBinary(
        file.data(), length, reinterpret_cast<float*>(r.asRead.data()), &r.asReadBounds, Placement::AsRead);
    EXPECT_EQ(r.result, asReadResult);
    return r;
}

TwoPlacements FillAscii(const std::string& text)
{
    TwoPlacements r;
    const int64_t length = static_cast<int64_t>(text.size());
    const int32_t count = LibraryOpenGL().GetCountTriangles_ASCII(text.data(), length);
    // zeroed, as a host allocates: records the scan opens without vertices keep what they hold
    r.centered.assign(static_cast<size_t>(count), _Triangle{});
    r.asRead.assign(static_cast<size_t>(count), _Triangle{});
    r.result = UtilsPolygon::detail::FillStlAscii(text.data(), length, r.centered.data(), &r.centeredBounds,
                                                  Placement::Centered, nullptr);
    EXPECT_EQ(r.result, UtilsPolygon::detail::FillStlAscii(text.data(), length, r.asRead.data(),
                                                           &r.asReadBounds, Placement::AsRead, nullptr));
    return r;
}

// The counting pass sizes both buffers exactly, and the same count is handed to the fill as its
// capacity. ExpectVertices relies on that exact size.
TwoPlacements FillObj(const std::string& text)
{
    TwoPlacements r;
    const int64_t length = static_cast<int64_t>(text.size());
    const int64_t count = UtilsPolygon::detail::CountObjTriangles(text.data(), length);
    r.centered.resize(static_cast<size_t>(count));
    r.asRead.resize(static_cast<size_t>(count));
    r.result = UtilsPolygon::detail::FillObj(text.data(), length, r.centered.data(), count, &r.centeredBounds,
                                             Placement::Centered);
    EXPECT_EQ(r.result, UtilsPolygon::detail::FillObj(text.data(), length, r.asRead.data(), count,
                                                      &r.asReadBounds, Placement::AsRead));
    return r;
}

// What ties the two placements together, for any reader: the same _MinMax and normals, and each
// centered coordinate is the as-read one moved by the centering rule.
void ExpectSameModelApartFromTheMove(const TwoPlacements& r)
{
    testing_support::ExpectSameFloats(testing_support::Floats(r.centeredBounds),
                                      testing_support::Floats(r.asReadBounds), 12);
    const _MinMax& b = r.asReadBounds;
    // The bounds are the same for both placements, so even the as-read run supplies the source
    // minimum and, in maxX, maxY and maxZ, the half extents that CenterCoordinate takes.
    const float smallest[3] = {b.srcMinX, b.srcMinY, b.srcMinZ};
    const float half[3] = {b.maxX, b.maxY, b.maxZ};
    // Stops at result because a binary buffer has a spare record at its end; a negative result
    // compares nothing.
    for (int64_t t = 0; t < r.result; ++t)
    {
        const float* centered = testing_support::Floats(r.centered[static_cast<size_t>(t)]);
        const float* asRead = testing_support::Floats(r.asRead[static_cast<size_t>(t)]);
        ASSERT_TRUE(testing_support::SameFloats(centered, asRead, 3)) << "normal of triangle " << t;
        // Floats 0 to 2 are the normal and 3 to 11 the three vertices, so i % 3 is the axis: i = 5
        // is float 8, the z of v2, and uses smallest[2] and half[2].
        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE(testing_support::SameFloat(
                centered[3 + i],
                UtilsPolygon::detail::CenterCoordinate(asRead[3 + i], smallest[i % 3], half[i % 3])))
                << "triangle " << t << " float " << 3 + i;
    }
}

// Expected values hold nine floats per triangle, without normals, hence the shift by 3 on the
// actual side only. Comparing bits tells -0 from +0, which == would not. The size check needs a
// buffer with no spare records, so this does not suit FillBinary's output.
void ExpectVertices(const std::vector<float>& expected, const std::vector<_Triangle>& triangles)
{
    ASSERT_EQ(expected.size(), 9 * triangles.size());
    for (size_t t = 0; t < triangles.size(); ++t)
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(Bits(expected[9 * t + static_cast<size_t>(i)]),
                      Bits(testing_support::Floats(triangles[t])[3 + i]))
                << "triangle " << t << " float " << 3 + i;
}

// Rounds twice, first to double and then to float. The text 1.00000005960464477539 becomes the
// double 1 + 2^-24, halfway between 1 and the next float, and round-to-nearest-even narrows it to
// 1. strtod follows the C locale, so these texts need one whose decimal point is a dot.
float Narrowed(const char* text) { return static_cast<float>(std::strtod(text, nullptr)); }

// Coordinates where a conversion can go wrong: a double that rounds to a float tie, one below the
// smallest subnormal, an overflow after narrowing, signed zeros, an explicit plus, no leading digit.
const char* const kTrickyCoordinates[12] = {
    "0.1", "-0",    "1e-46",   "3.4028236e38", "1.00000005960464477539", "-2.5e-3", "+.25e1", ".5",
    "7",   "-1e30", "1.4e-45", "-inf",
};

} // namespace

TEST(AsReadPlacement, BinaryStlKeepsTheStoredBitsOfEveryVertex)
{
    // random bit patterns: signalling and quiet NaNs, infinities, subnormals, -0; seven records so
    // that both the four-at-a-time pass and the one-at-a-time tail run
    std::mt19937 rng(12);
    // 80 header bytes, a 4-byte count and seven 50-byte records, 434 bytes in all.
    std::string file(84 + 50 * 7, '\0');
    const int32_t count = 7;
    std::memcpy(file.data() + 80, &count, sizeof count);
    for (size_t i = 84; i < file.size(); ++i)
        file[i] = static_cast<char>(rng());
    // Planted after the random fill, which would overwrite them: v1.x of record 0, v1.y of record
    // 1 and v1.z of record 2, each 12 bytes or more into its record to pass the stored normal.
    // They are kept as integers and copied as bytes, so no float operation can quiet the
    // signalling NaN.
    const uint32_t signalling = 0x7f800001u, negativeZero = 0x80000000u, subnormal = 0x00000003u;
    std::memcpy(file.data() + 84 + 12, &signalling, 4);
    std::memcpy(file.data() + 84 + 50 + 16, &negativeZero, 4);
    std::memcpy(file.data() + 84 + 100 + 20, &subnormal, 4);

    const TwoPlacements r = FillBinary(file);
    ASSERT_EQ(7, r.result);
    // The 36 bytes are three vertices of three floats, after the record's 12-byte normal. A byte
    // comparison is needed because a NaN never equals itself.
    for (size_t t = 0; t < 7; ++t)
        EXPECT_EQ(0, std::memcmp(file.data() + 84 + 50 * t + 12, &r.asRead[t].v1, 36)) << "triangle " << t;
    ExpectSameModelApartFromTheMove(r);
}

// The first facet's edges (3,4,0) and (0,4,5) have the cross product (20,-15,12), of length
// sqrt(769), about 27.731, so its normal x is 20 / 27.731, about 0.7212.
TEST(AsReadPlacement, BinaryStlFiniteModel)
{
    const std::string file = testing_support::BinaryStl({{1, 2, 3, 4, 6, 3, 1, 6, 8},
                                                         {0.1f, -0.0f, 1e-40f, 5, 5, 5, -3, 2, 1},
                                                         {0, 0, 0, 1, 0, 0, 0, 1, 0},
                                                         {7, 7, 7, 7, 8, 7, 8, 7, 7},
                                                         {1e30f, -1e30f, 0, 1, 1, 1, 2, 2, 2}});
    const TwoPlacements r = FillBinary(file);
    ASSERT_EQ(5, r.result);
    for (size_t t = 0; t < 5; ++t)
        EXPECT_EQ(0, std::memcmp(file.data() + 84 + 50 * t + 12, &r.asRead[t].v1, 36)) << "triangle " << t;
    ExpectSameModelApartFromTheMove(r);
    // the normal of (1,2,3) (4,6,3) (1,6,8) and the source bounds, unchanged by the placement
    EXPECT_EQ(Bits(0.72121847f), Bits(r.asRead[0].normal.x));
    // The smallest x is the -3 in the last corner of the second facet; the -1e30 in the fifth
    // facet is a y.
    EXPECT_EQ(Bits(-3.0f), Bits(r.asReadBounds.srcMinX));
}

TEST(AsReadPlacement, AsciiStlKeepsTheNarrowedStrtodValue)
{
    std::string text = "solid t\n";
    std::vector<float> expected;
    for (int facet = 0; facet < 4; ++facet)
    {
        text += " facet normal 0 0 0\n  outer loop\n";
        for (int v = 0; v < 3; ++v)
        {
            text += "   vertex";
            for (int axis = 0; axis < 3; ++axis)
            {
                // Each facet takes nine consecutive entries starting at its own number, so facet 3
                // takes 3 to 11. The shift by one moves an entry to another axis from facet to
                // facet, and the four facets together cover the whole table.
                const char* coordinate = kTrickyCoordinates[(facet + 3 * v + axis) % 12];
                text += std::string(" ") + coordinate;
                expected.push_back(Narrowed(coordinate));
            }
            text += "\n";
        }
        text += "  endloop\n endfacet\n";
    }
    text += "endsolid t\n";

    const TwoPlacements r = FillAscii(text);
    ASSERT_EQ(4, r.result);
    ExpectVertices(expected, r.asRead);
    ExpectSameModelApartFromTheMove(r);
}

TEST(AsReadPlacement, ObjKeepsTheNarrowedStrtodValue)
{
    std::string text;
    // Vertex v takes entries 3v to 3v + 2, so four vertices use each of the twelve coordinates
    // once.
    for (int v = 0; v < 4; ++v)
        text += std::string("v ") + kTrickyCoordinates[3 * v] + " " + kTrickyCoordinates[3 * v + 1] + " " +
                kTrickyCoordinates[3 * v + 2] + "\n";
    // Negative indices count back from the last vertex read: with four vertices, -1 -2 -3 are
    // vertices 4, 3 and 2.
    text += "f 1 2 3 4\nf -1 -2 -3\n";
    auto vertex = [](int v)
    {
        return std::vector<float>{Narrowed(kTrickyCoordinates[3 * v]),
                                  Narrowed(kTrickyCoordinates[3 * v + 1]),
                                  Narrowed(kTrickyCoordinates[3 * v + 2])};
    };
    // a quad splits into c1 c2 c3 and c4 c1 c3
    std::vector<float> expected;
    // Zero-based vertex numbers, three per triangle: 0 1 2 and 3 0 2 from the quad, then 3 2 1
    // from the face with negative indices.
    for (int v : {0, 1, 2, 3, 0, 2, 3, 2, 1})
        for (float f : vertex(v))
            expected.push_back(f);

    const TwoPlacements r = FillObj(text);
    ASSERT_EQ(3, r.result);
    ExpectVertices(expected, r.asRead);
    ExpectSameModelApartFromTheMove(r);
}

TEST(AsReadPlacement, RejectedAsciiStlReportsItsCause)
{
    using Cause = UtilsPolygon::detail::StlAsciiRejection::Cause;
    struct Case
    {
        const char* name;
        std::string text;
        Cause cause;
        // Byte at which the faulty loop closes, or -1 for a cause without a position. In "two
        // vertices" 68 bytes precede the endloop line, and its space, "e" and "n" put the "d" at
        // 71; in "solid cloud" the closing "d" is byte 10.
        int64_t offset;
        int64_t vertexCount;
    } cases[] = {
        {"empty", "", Cause::Empty, -1, 0},
        {"capitals", "solid a\n FACET NORMAL 0 0 1\n", Cause::NoFacetKeyword, -1, 0},
        {"two vertices",
         "solid a\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n endloop\n",
         Cause::LoopVertices, 71, 2},
        // the "ou" of the name opens a loop that its own "d" closes
        {"cloud", "solid cloud\n facet normal 0 0 1\n", Cause::LoopVertices, 10, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<_Triangle> triangles(4);
        // Filled with known values so that a rejected file can be shown to leave the caller's
        // bounds alone; maxX is the field checked below.
        _MinMax bounds = testing_support::SentinelBounds();
        UtilsPolygon::detail::StlAsciiRejection why;
        EXPECT_EQ(-1, UtilsPolygon::detail::FillStlAscii(c.text.data(), static_cast<int64_t>(c.text.size()),
                                                         triangles.data(), &bounds, Placement::AsRead, &why));
        EXPECT_EQ(c.cause, why.cause);
        EXPECT_EQ(c.offset, why.offset);
        EXPECT_EQ(c.vertexCount, why.vertexCount);
        EXPECT_EQ(Bits(testing_support::SentinelBounds().maxX), Bits(bounds.maxX));
    }
}

// Every real model, both placements: the as-read model moved by the centering rule is the centered
// one, bit for bit, and a binary STL keeps its stored vertex bytes.
TEST(AsReadPlacement, RealModels)
{
    SKIP_WITHOUT_MODELS();
    int loaded = 0;
    // Rows are told apart by the exact text of their format; a row with any other text is skipped
    // and not counted.
    for (const testing_support::ManifestRow& row : testing_support::ManifestRows())
    {
        SCOPED_TRACE(row.file);
        const std::string bytes = testing_support::ReadFile(testing_support::ModelsDir() / row.file);
        TwoPlacements r;
        if (row.format == "binary STL")
        {
            r = FillBinary(bytes);
            for (int64_t t = 0; t < r.result; ++t)
                ASSERT_EQ(
                    0, std::memcmp(bytes.data() + 84 + 50 * t + 12, &r.asRead[static_cast<size_t>(t)].v1, 36))
                    << "triangle " << t;
        }
        else if (row.format == "ASCII STL")
            r = FillAscii(bytes);
        else if (row.format == "OBJ")
            r = FillObj(bytes);
        else
            continue;
        // A rejected model has nothing to compare here, but the fill helper has already checked
        // that both placements gave the same result.
        if (r.result >= 0)
            ExpectSameModelApartFromTheMove(r);
        ++loaded;
    }
    // Guards against passing on almost no work, as when the manifest is short or its format names
    // stop matching. Rejected models count too.
    EXPECT_GT(loaded, 50);
}

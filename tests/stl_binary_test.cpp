// Binary STL reader: the header count, bounded reads, recomputed normals and centering.
#include "planes/plane_finder.h"
#include "readers/stl_binary/stl_binary.h"
#include "reference_geometry.h"
#include "test_support.h"

#include <random>

using testing_support::BinaryStl;
using testing_support::ExactBuffer;
using UtilsPolygon::_MinMax;
using UtilsPolygon::LibraryOpenGL;

namespace
{

// Three vertices in a row: (0,0,0), (1,0,0) and (0,1,0). Their box runs from 0 to 1 in x and y and
// is flat at z = 0, so its centre is (0.5, 0.5, 0).
const std::array<float, 9> kUnitTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};
// The recomputed normal comes first, then each vertex less the centre: (1,0,0) becomes (0.5, -0.5,
// 0). The minus on the normal's zero y is part of the expected value.
const float kUnitTriangleFacet[12] = {0, -0.0f, 1, -0.5f, -0.5f, 0, 0.5f, -0.5f, 0, -0.5f, 0.5f, 0};
// Max and min pairs for x, y and z: the first six floats describe the centred triangle, the last
// six the coordinates as read.
const _MinMax kUnitTriangleBounds = {0.5f, -0.5f, 0.5f, -0.5f, 0, -0.0f, 1, 0, 1, 0, 0, 0};

// What the reader must give for a buffer: the literal rule applied to the records in order.
struct Expected
{
    // Kept apart from the facets because the two can disagree: a negative header count is returned
    // as it is, with no facets.
    int32_t result;
    std::vector<float> facets;
    _MinMax bounds;
};

// Works without any length check, so the caller must pass a count that is not negative and a
// buffer that holds that many records. The result is only handed through.
Expected LiteralRead(const char* buffer, int64_t recordCount, int32_t result)
{
    Expected e{result, std::vector<float>(12 * static_cast<size_t>(recordCount)), {}};
    reference::Bounds bounds;
    for (int64_t t = 0; t < recordCount; ++t)
    {
        float* facet = &e.facets[12 * static_cast<size_t>(t)];
        // Records start at byte 84 and are 50 bytes apart. The copy takes 48 of them, the stored
        // normal and three vertices, and leaves out the two attribute bytes.
        std::memcpy(facet, buffer + 84 + 50 * t, 48);
        for (int v = 1; v <= 3; ++v)
            bounds.Extend(facet + 3 * v);
        // Overwrites the stored normal just copied. It is worked out from the vertices as read,
        // before centering can round them.
        reference::Normal(facet + 3, facet + 6, facet + 9, facet);
    }
    // Centering has to wait until the loop is over, since the centre depends on the vertices of
    // all records. The address of maxX stands for the whole run of bounds floats.
    reference::Center(e.facets.data(), recordCount, bounds, &e.bounds.maxX);
    return e;
}

// Runs the reader into an array with a spare record of sentinels behind the expected output.
void ExpectRead(const char* buffer, int64_t length, const Expected& expected)
{
    const size_t expectedFloats = expected.facets.size();
    // The 12 spare floats keep their 42 unless the reader writes too far. When no facets are
    // expected, they are the whole array, so a single stray facet shows up.
    std::vector<float> facets(expectedFloats + 12, 42.0f);
    // Starts from sentinels rather than zeros, so a bound that the reader forgets to set is not
    // mistaken for a real zero.
    _MinMax bounds = testing_support::SentinelBounds();
    EXPECT_EQ(expected.result, LibraryOpenGL().GetArray(buffer, length, facets.data(), &bounds));
    testing_support::ExpectSameFloats(expected.facets.data(), facets.data(), expectedFloats);
    // The assertion leaves this helper at the first overwritten sentinel, so the bounds are then
    // not compared.
    for (size_t i = expectedFloats; i < facets.size(); ++i)
        ASSERT_EQ(42.0f, facets[i]) << "float " << i << " written past the records read";
    testing_support::ExpectSameFloats(testing_support::Floats(expected.bounds),
                                      testing_support::Floats(bounds), 12);
}

TEST(BinaryStl, OneRecordWithWrongStoredNormal)
{
    const std::string file = BinaryStl({kUnitTriangle});
    Expected expected{1, std::vector<float>(std::begin(kUnitTriangleFacet), std::end(kUnitTriangleFacet)),
                      kUnitTriangleBounds};
    ExpectRead(file.data(), static_cast<int64_t>(file.size()), expected);
    // the stored normal, the header text and the attribute bytes play no part
    std::string other = BinaryStl({kUnitTriangle}, 1, {0, 0, -1});
    // These 29 characters stay inside the 80 header bytes, so the count at byte 80 is unchanged.
    // The text looks like an ASCII STL, which must not matter here.
    std::memcpy(other.data(), "solid facet normal outer loop", 29);
    // Byte 132 is 84 + 48, the first attribute byte of the only record.
    other[132] = 'x';
    ExpectRead(other.data(), static_cast<int64_t>(other.size()), expected);
}

TEST(BinaryStl, EmptyAndNegativeCounts)
{
    const Expected empty{0, {}, testing_support::EmptyModelBounds()};
    const std::string zero = BinaryStl({}, 0);
    ExpectRead(zero.data(), 84, empty);
    // a negative count comes back as read, with nothing written
    const std::string negative = BinaryStl({kUnitTriangle}, -1);
    // One complete record is present, yet none may be read: the sign of the count decides, not the
    // data available. The bounds must be those of an empty model.
    ExpectRead(negative.data(), static_cast<int64_t>(negative.size()), Expected{-1, {}, empty.bounds});
    ExpectRead(negative.data(), 0, Expected{-1, {}, empty.bounds});
}

TEST(BinaryStl, LengthOfZeroOrLessTrustsTheHeader)
{
    const std::string file = BinaryStl({kUnitTriangle, {1, 2, 3, 4, 6, 3, 1, 6, 8}});
    const Expected expected = LiteralRead(file.data(), 2, 2);
    // With no usable length the reader takes the count of 2 from the header, so the buffer really
    // has to hold both records.
    ExpectRead(file.data(), 0, expected);
    ExpectRead(file.data(), -1, expected);
    ExpectRead(file.data(), static_cast<int64_t>(file.size()), expected);
}

// A positive length bounds every read: each buffer here is exactly sized on the heap.
TEST(BinaryStl, ShortAndTruncatedBuffersReadOnlyCompleteRecords)
{
    std::vector<std::array<float, 9>> triangles;
    // Each triangle is moved one further along x, so a skipped, repeated or misplaced record
    // changes the output.
    for (int t = 0; t < 5; ++t)
        triangles.push_back({float(t), 0, 0, float(t) + 1, 0, 1, float(t), 2, 0});
    const std::string file = BinaryStl(triangles);
    struct Case
    {
        const char* name;
        int64_t length;
        // A record counts once its 48 data bytes are there, which gives (length - 84 + 2) / 50
        // rounded down. For 84 + 50 * 4 + 48 bytes that is 250 / 50 = 5, and for 84 + 47 it is 49
        // / 50 = 0.
        int64_t records;
    } cases[] = {
        {"one byte", 1, 0},
        {"header without count", 80, 0},
        {"83 bytes", 83, 0},
        {"header and count only", 84, 0},
        {"first record one byte short", 84 + 47, 0},
        {"first record without attribute bytes", 84 + 48, 1},
        {"three records and a half", 84 + 50 * 3 + 20, 3},
        {"last record without attribute bytes", 84 + 50 * 4 + 48, 5},
        {"complete", 84 + 50 * 5, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExactBuffer buffer(file, static_cast<size_t>(c.length));
        // Below 84 bytes the count itself is incomplete, so the model is expected to be empty.
        // From 84 bytes on the literal rule applies, and the result is the number of complete
        // records, not the header's 5.
        const Expected expected = c.length < 84
                                      ? Expected{0, {}, testing_support::EmptyModelBounds()}
                                      : LiteralRead(buffer.data, c.records, static_cast<int32_t>(c.records));
        ExpectRead(buffer.data, buffer.length, expected);
    }
}

TEST(BinaryStl, HugeCountWithShortBuffer)
{
    // The header claims 2147483647 records, whose size in bytes does not fit in 32 bits. The two
    // records really present must set both the result and the output.
    std::string file = BinaryStl({kUnitTriangle, kUnitTriangle}, INT32_MAX);
    ExactBuffer buffer(file);
    ExpectRead(buffer.data, buffer.length, LiteralRead(buffer.data, 2, 2));
}

TEST(BinaryStl, RecordsAtOddOffsets)
{
    const std::string file =
        BinaryStl({kUnitTriangle, {1, 2, 3, 4, 6, 3, 1, 6, 8}, {-1, -2, -3, 5, 5, 5, 0, 9, 1}});
    const Expected expected = LiteralRead(file.data(), 3, 3);
    // As a record is 50 bytes long, neighbouring records also differ by 2 in their alignment to 4
    // bytes. The shifts from 1 to 7 add the odd positions.
    for (size_t offset = 1; offset < 8; ++offset)
    {
        SCOPED_TRACE("offset " + std::to_string(offset));
        std::string shifted = std::string(offset, '\x55') + file;
        // The length passed is that of the file without the prefix, since the reader starts after
        // it.
        ExpectRead(shifted.data() + offset, static_cast<int64_t>(file.size()), expected);
    }
}

// Random models with special values: the two-pass reader agrees bit for bit with the literal
// one-pass rule (copy, extend the bounds, recompute the normal, then center in place).
TEST(BinaryStl, AgreesWithLiteralRuleOnRandomModels)
{
    // The fixed seed makes a failing model number reproducible.
    std::mt19937 rng(2024);
    const float specials[] = {0.0f,
                              -0.0f,
                              0x1p-149f,
                              -0x1p-130f,
                              3.4028235e38f,
                              -3.4028235e38f,
                              std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    for (int model = 0; model < 400; ++model)
    {
        // Runs through 0 to 49 records eight times, so empty models and odd tails are covered.
        const int count = model % 50;
        // The range grows from ±1 at model 0 to ±2^29 at model 29, then starts again, so that
        // rounding is tried at many magnitudes.
        std::uniform_real_distribution<float> uniform(-std::ldexp(1.0f, model % 30),
                                                      std::ldexp(1.0f, model % 30));
        std::vector<std::array<float, 9>> triangles(static_cast<size_t>(count));
        for (auto& triangle : triangles)
            for (float& f : triangle)
            {
                const uint32_t p = rng() % 100;
                // Special values appear only in every fourth model; in the others a p below 3
                // falls through to the small integers. Those, from -2 to 2, often repeat and so
                // give degenerate triangles and tied bounds.
                f = p < 3 && model % 4 == 0 ? specials[rng() % std::size(specials)]
                    : p < 20                ? float(int(rng() % 5) - 2)
                                            : uniform(rng);
            }
        const std::string file = BinaryStl(triangles);
        ExactBuffer buffer(file);
        ExpectRead(buffer.data, buffer.length, LiteralRead(buffer.data, count, count));
        // Stops at the first bad model, as the helper's own failures do not end this loop.
        if (HasFatalFailure() || HasFailure())
            FAIL() << "model " << model;
    }
}

// Every real binary STL loads its header count, with the literal rule's exact output.
TEST(BinaryStl, RealModels)
{
    SKIP_WITHOUT_MODELS();
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing_support::ModelsDir() / "stl-binary"))
    {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = testing_support::ReadFile(entry.path());
        // Must come before the count is copied, which needs bytes 80 to 83.
        ASSERT_GE(bytes.size(), 84u);
        int32_t count;
        std::memcpy(&count, bytes.data() + 80, 4);
        // The literal rule reads as many records as the header says, so they have to be in the
        // file.
        ASSERT_GE(bytes.size(), 84u + 50u * static_cast<size_t>(count));
        ExactBuffer buffer(bytes);
        ExpectRead(buffer.data, buffer.length, LiteralRead(buffer.data, count, count));
        ++files;
    }
    // Without this, an empty directory would pass with nothing checked.
    EXPECT_GT(files, 0);
}

// The fill on several threads against the serial one, bit for bit: facets, bounds (the sign of a zero
// bound included) and result, with runs of records small enough that their borders fall everywhere,
// on models whose first zero on an axis has either sign and lies in any run. Named Concurrency* so
// that `make test-tsan` runs it under ThreadSanitizer.
TEST(ConcurrencyBinaryStl, SameBitsAsTheSerialFill)
{
    using UtilsPolygon::detail::Placement;
    std::mt19937 rng(77);
    const float specials[] = {0.0f,
                              -0.0f,
                              0x1p-149f,
                              3.4028235e38f,
                              -3.4028235e38f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
    // From single-record runs to runs of 64, with fewer and more threads than some models have
    // records. The zero entries must give the same bits too.
    const struct
    {
        int threads;
        int64_t chunkRecords;
    } splits[] = {{1, 1}, {2, 1}, {3, 7}, {4, 3}, {8, 64}, {16, 5}, {0, 0}, {4, 0}};
    for (int model = 0; model < 60; ++model)
    {
        // The first four models have 0, 1, 2 and 3 records, where there can be fewer records than
        // threads.
        const int count = model < 4 ? model : static_cast<int>(rng() % 700);
        // positive values (or negative ones) around zeros of both signs make the bounds zeros
        const int sign = model % 3 - 1;
        std::vector<std::array<float, 9>> triangles(static_cast<size_t>(count));
        for (auto& triangle : triangles)
            for (float& f : triangle)
            {
                const uint32_t p = rng() % 100;
                f = p < 5    ? specials[rng() % std::size(specials)]
                    : p < 30 ? float(int(rng() % 5) - 2)
                             : std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng);
                // NaN fails f == f and keeps its bits, and zeros keep their sign; flipping them
                // would remove the mixed zeros this test depends on.
                if (sign != 0 && f == f && f != 0.0f)
                    f = sign > 0 ? std::fabs(f) : -std::fabs(f);
            }
        std::string file = BinaryStl(triangles);
        // a negative count, and a buffer cut inside a record
        if (model == 5)
        {
            const int32_t negative = -3;
            std::memcpy(&file[80], &negative, 4);
        }
        const int64_t length =
            model == 6 ? static_cast<int64_t>(file.size()) - 60 : static_cast<int64_t>(file.size());
        // Cutting 60 bytes drops the last record and leaves 40 bytes of the one before, too few to
        // count, so n records become n - 2. The floor of 84 keeps header and count whole if model
        // 6 draws 0 or 1 records.
        ExactBuffer buffer(file, static_cast<size_t>(std::max<int64_t>(length, 84)));
        for (Placement placement : {Placement::Centered, Placement::AsRead})
        {
            // Sized for all triangles even when fewer are read. The untouched 42s are compared as
            // well, so the parallel fill must leave the same floats alone as the serial one.
            std::vector<float> expected(12 * triangles.size() + 12, 42.0f);
            _MinMax expectedBounds = testing_support::SentinelBounds();
            // One serial fill per placement is the reference for all the splits below.
            const int32_t expectedResult = UtilsPolygon::detail::FillStlBinary(
                buffer.data, buffer.length, expected.data(), &expectedBounds, placement);
            for (const auto& split : splits)
            {
                SCOPED_TRACE("model " + std::to_string(model) + ", " + std::to_string(split.threads) +
                             " threads, runs of " + std::to_string(split.chunkRecords));
                // a 16-byte aligned array takes streaming stores, one a float further on cached ones
                const size_t shift = model % 2;
                std::vector<float> actual(expected.size() + shift, 42.0f);
                _MinMax actualBounds = testing_support::SentinelBounds();
                ASSERT_EQ(expectedResult, UtilsPolygon::detail::FillStlBinaryParallel(
                                              buffer.data, buffer.length, actual.data() + shift,
                                              &actualBounds, placement, {split.threads, split.chunkRecords}));
                ASSERT_TRUE(
                    testing_support::SameFloats(expected.data(), actual.data() + shift, expected.size()));
                ASSERT_TRUE(testing_support::SameFloats(testing_support::Floats(expectedBounds),
                                                        testing_support::Floats(actualBounds), 12));
            }
        }
    }
}

// Every real binary STL, filled and then searched for planes on several threads with short runs,
// against the serial fill and the serial plane finder.
TEST(ConcurrencyBinaryStl, RealModelsAndTheirPlanes)
{
    SKIP_WITHOUT_MODELS();
    for (const auto& entry : std::filesystem::directory_iterator(testing_support::ModelsDir() / "stl-binary"))
    {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string bytes = testing_support::ReadFile(entry.path());
        ExactBuffer buffer(bytes);
        int32_t count = 0;
        std::memcpy(&count, bytes.data() + 80, 4);
        // A negative count would turn into a huge size, so it gives empty arrays instead.
        std::vector<UtilsPolygon::_Triangle> expected(static_cast<size_t>(std::max(count, 0)));
        std::vector<UtilsPolygon::_Triangle> actual(expected.size());
        _MinMax expectedBounds{}, actualBounds{};
        ASSERT_EQ(
            LibraryOpenGL().GetArray(buffer.data, buffer.length, &expected.data()->normal.x, &expectedBounds),
            UtilsPolygon::detail::FillStlBinaryParallel(buffer.data, buffer.length, &actual.data()->normal.x,
                                                        &actualBounds,
                                                        UtilsPolygon::detail::Placement::Centered, {4, 64}));
        // A triangle is compared as 12 floats starting at normal.x: the normal and three vertices.
        ASSERT_TRUE(testing_support::SameFloats(&expected.data()->normal.x, &actual.data()->normal.x,
                                                12 * expected.size()));
        ASSERT_TRUE(testing_support::SameFloats(testing_support::Floats(expectedBounds),
                                                testing_support::Floats(actualBounds), 12));
        for (int32_t maxPlanes : {-1, 10})
        {
            // Fresh zeroed arrays for each limit, so that plane numbers from the first search
            // cannot hide a gap in the second.
            std::vector<int32_t> serialPlanes(expected.size(), 0), parallelPlanes(expected.size(), 0);
            int32_t serialStage = 0, parallelStage = 0;
            // Each search works on the output of its own fill. Those were just found equal, so a
            // difference here comes from the plane search.
            ASSERT_EQ(LibraryOpenGL().FindPlanes(expected.data(), count, nullptr, serialPlanes.data(),
                                                 nullptr, maxPlanes, &serialStage),
                      UtilsPolygon::detail::FindPlanesParallel(actual.data(), count, parallelPlanes.data(),
                                                               maxPlanes, &parallelStage, {4, 100}));
            ASSERT_EQ(serialStage, parallelStage);
            ASSERT_EQ(serialPlanes, parallelPlanes);
        }
    }
}

} // namespace

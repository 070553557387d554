// A load into the caller's array gives the bits of the ordinary load for every format, placement,
// thread count and source (bytes or path), writes nothing past its count, refuses an array that is
// too small without writing it and answers a request for the count alone. (A file that changes
// while it is read into an array: path_load_test.cpp.)
#include "binary_stl_files.h"
#include "captured_load.h"
#include "test_support.h"

#include <random>
#include <utilspolygon/Mesh.h>
#include <utilspolygon/utilspolygon.h>

namespace
{

// The checks compare these bits as integers, not as floats, so a stray write shows up whatever
// value it holds, unless it stores this very pattern.
constexpr uint32_t kUntouched = 0xA5A5A5A5u; // the bits every float of the array starts with

// A caller's array of `capacity` triangles, `offset` bytes (a multiple of 4) past a 16-byte boundary,
// every float set to kUntouched.
struct CallerArray
{
    // A triangle takes 48 bytes, 12 floats of 4. The 64 spare bytes must cover up to 15 bytes of
    // alignment plus the offset, so an offset above 48 could push the last triangle past the
    // storage.
    CallerArray(int64_t capacity, size_t offset)
        : storage(static_cast<size_t>(capacity) * 48 + 64), capacity(capacity), offset(offset)
    {
        // The outer remainder turns 16 into 0 when the storage is already aligned. An address that
        // ends in 8 gives 16 - 8 = 8 bytes to skip, and one that ends in 0 gives 0.
        const size_t aligned = (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16;
        first = storage.data() + aligned + offset;
        for (int64_t i = 0; i < 12 * capacity; ++i)
            std::memcpy(first + 4 * i, &kUntouched, 4);
    }
    utilspolygon_triangle* Triangles()
    {
        // An empty array becomes null, so that together with capacity 0 it has the form of a
        // request for the count alone.
        return capacity == 0 ? nullptr : reinterpret_cast<utilspolygon_triangle*>(first);
    }
    // Takes triangle indexes, with `to` excluded, and returns 12 words for each triangle: Bits(1,
    // 3) copies 96 bytes starting 48 bytes into the array. Both indexes must lie within the
    // capacity.
    std::vector<uint32_t> Bits(int64_t from, int64_t to) const
    {
        std::vector<uint32_t> bits(static_cast<size_t>(12 * (to - from)));
        // The data pointer of an empty vector may be null, which memcpy does not accept even for a
        // length of 0.
        if (!bits.empty())
            std::memcpy(bits.data(), first + 48 * from, bits.size() * 4);
        return bits;
    }

    std::vector<char> storage;
    int64_t capacity;
    size_t offset;
    // Points into `storage`, so a copy of the struct would still point at the buffer of the
    // original. Build each array in place.
    char* first = nullptr;
};

// The ordinary load of the same source, to compare with.
using Ordinary = testing_support::CapturedLoad;

// An empty path selects the load from bytes; otherwise the file is read and `bytes` is ignored.
// The mesh goes to CaptureLoad together with the status and the error, and nothing here frees it.
Ordinary LoadOrdinary(const std::string& bytes, const std::string& path,
                      const utilspolygon_load_options& options)
{
    utilspolygon_mesh* mesh = nullptr;
    utilspolygon_error error;
    const utilspolygon_status status =
        path.empty() ? utilspolygon_load_bytes(bytes.data(), static_cast<int64_t>(bytes.size()), &options,
                                               &mesh, &error)
                     : utilspolygon_load_path(path.c_str(), &options, &mesh, &error);
    return testing_support::CaptureLoad(status, error, mesh);
}

// Chooses between bytes and path by the same rule as LoadOrdinary, so that one pair of arguments
// means the same source for both. Null triangles with capacity 0 ask for the count alone.
utilspolygon_status LoadInto(const std::string& bytes, const std::string& path,
                             const utilspolygon_load_options& options, utilspolygon_triangle* triangles,
                             int64_t capacity, utilspolygon_load_result& result, utilspolygon_error& error)
{
    return path.empty()
               ? utilspolygon_load_bytes_into(bytes.data(), static_cast<int64_t>(bytes.size()), &options,
                                              triangles, capacity, &result, &error)
               : utilspolygon_load_path_into(path.c_str(), &options, triangles, capacity, &result, &error);
}

struct Source
{
    const char* name;
    std::string bytes;
    utilspolygon_grammar grammar = UTILSPOLYGON_GRAMMAR_STANDARD;
};

std::vector<Source> Sources()
{
    const std::string large = testing_support::OddRecords(200003, 3); // several chunks and runs, and a tail
    std::string promisesMore = testing_support::OddRecords(2000, 4);
    const int32_t promised = 3000;
    // In a binary STL the record count is the 4 bytes after the 80-byte header. Here it promises
    // 3000 where 2000 records follow.
    std::memcpy(&promisesMore[80], &promised, 4);
    std::string negative = testing_support::OddRecords(5, 5);
    // All 32 bits are set, which read as unsigned would be 4294967295 records for a file that
    // holds 5.
    const int32_t minusOne = -1;
    std::memcpy(&negative[80], &minusOne, 4);
    const std::string ascii =
        "solid a\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
        "   vertex 0 1 0\n  endloop\n endfacet\n facet normal 0 0 1\n  outer loop\n"
        "   vertex 1e30 2 3\n   vertex -4.5 0.1 7\n   vertex 0 1 0\n  endloop\n endfacet\n"
        "endsolid a\n";
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0.5\nf 1 2 3 4\nf 4 3 2\n";
    // A binary record is 50 bytes long, so cutting 30 off the large source leaves 20 bytes of its
    // last record while the header keeps the full count. The rejected text closes its loop after a
    // single vertex. Rows without a grammar get the standard one.
    return {
        {"large binary", large},
        {"header count beyond the records", promisesMore},
        {"cut inside a record", large.substr(0, large.size() - 30)},
        {"header count 0", testing_support::OddRecords(0, 6)},
        {"negative count", negative},
        {"ascii standard", ascii},
        {"ascii specified", ascii, UTILSPOLYGON_GRAMMAR_SPECIFIED},
        {"obj standard", obj},
        {"obj specified", obj, UTILSPOLYGON_GRAMMAR_SPECIFIED},
        {"ascii rejected",
         "solid a\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n  endloop\n endfacet\n",
         UTILSPOLYGON_GRAMMAR_SPECIFIED},
        {"unknown", std::string("\x01\x02\x03", 3)},
        {"empty", ""},
    };
}

} // namespace

// Each combination of source, origin, thread count and placement goes through three loads: the
// ordinary one as the reference, a query for the count, and a fill of an array sized from that
// count. The fill depends on the query, so the order matters.
TEST(LoadInto, GivesTheBitsOfTheOrdinaryLoadAndWritesNothingPastThem)
{
    const std::filesystem::path file = testing_support::TempPath("into-same.stl");
    for (const Source& source : Sources())
    {
        SCOPED_TRACE(source.name);
        testing_support::WriteFile(file, source.bytes);
        for (const bool fromPath : {false, true})
            for (const int32_t threads : {1, 3, 16})
                for (const utilspolygon_placement placement :
                     {UTILSPOLYGON_PLACEMENT_AS_READ, UTILSPOLYGON_PLACEMENT_CENTERED})
                {
                    SCOPED_TRACE(std::string(fromPath ? "path" : "bytes") + ", threads " +
                                 std::to_string(threads) + ", placement " + std::to_string(placement));
                    utilspolygon_load_options options = utilspolygon_load_options_default();
                    options.threads = threads;
                    options.placement = placement;
                    options.grammar = source.grammar;
                    // The OBJ and broken sources carry this hint too. Both kinds of load get the
                    // same options, so the hint is no difference between them.
                    options.name_hint = "model.stl";
                    const std::string path = fromPath ? file.string() : std::string();
                    // The reference is loaded again with the same options, so results are compared
                    // at equal settings and not between one thread count and another.
                    const Ordinary expected = LoadOrdinary(source.bytes, path, options);

                    utilspolygon_load_result asked;
                    utilspolygon_error error;
                    const utilspolygon_status queried =
                        LoadInto(source.bytes, path, options, nullptr, 0, asked, error);
                    // A truncated load still counts as one that delivers triangles, so its array
                    // is compared like that of a complete load.
                    const bool loads =
                        expected.status == UTILSPOLYGON_OK || expected.status == UTILSPOLYGON_TRUNCATED;
                    // A source that does not load may be refused at the query, which ends the case
                    // here, or only at the fill, which is checked further down.
                    if (!loads && queried != UTILSPOLYGON_OK)
                    {
                        // the same refusal, and no count
                        EXPECT_EQ(expected.status, queried);
                        EXPECT_EQ(expected.message, error.message);
                        EXPECT_EQ(-1, asked.needed);
                        continue;
                    }
                    // a count, without a load (a text the fill will reject has one too)
                    ASSERT_EQ(UTILSPOLYGON_OK, queried) << error.message;
                    // The query must be OK even where the load itself ends as truncated. It
                    // reports its count in `needed`, while `info` stays at 0 because nothing was
                    // loaded.
                    EXPECT_EQ(0, asked.info.triangle_count);
                    const int64_t n = static_cast<int64_t>(expected.triangleBits.size() / 12);
                    // The count is an upper bound, not a promise: a load may deliver fewer
                    // triangles than it asked room for.
                    EXPECT_GE(asked.needed, n);

                    // room for the count and two records more, the array off a 16-byte boundary
                    CallerArray array(asked.needed + 2, threads == 3 ? 4 : 0);
                    utilspolygon_load_result result;
                    const utilspolygon_status status = LoadInto(
                        source.bytes, path, options, array.Triangles(), array.capacity, result, error);
                    EXPECT_EQ(expected.status, status);
                    EXPECT_EQ(expected.status, error.code);
                    EXPECT_EQ(expected.message, error.message);
                    EXPECT_EQ(asked.needed, result.needed);
                    if (!loads)
                    {
                        EXPECT_EQ(0, result.info.triangle_count);
                        continue;
                    }
                    // This compares whole structs, any padding included, so both loads must leave
                    // the same bytes throughout.
                    EXPECT_EQ(0, std::memcmp(&expected.info, &result.info, sizeof result.info));
                    EXPECT_EQ(expected.triangleBits, array.Bits(0, n));
                    std::vector<uint32_t> bounds(12);
                    std::memcpy(bounds.data(), &result.bounds, 48);
                    EXPECT_EQ(expected.boundsBits, bounds);
                    // The check starts at the triangles delivered, not at the count asked for.
                    // With 5 needed and 3 loaded, the capacity is 7 and triangles 3 to 6, 48
                    // words, must be untouched.
                    EXPECT_EQ(
                        std::vector<uint32_t>(static_cast<size_t>(12 * (array.capacity - n)), kUntouched),
                        array.Bits(n, array.capacity));
                }
    }
    std::filesystem::remove(file);
}

TEST(LoadInto, RefusesAnArrayTooSmallWithoutWritingIt)
{
    const std::string bytes = testing_support::OddRecords(1000, 7);
    const std::string ascii = []
    {
        std::string text = "solid a\n";
        for (int i = 0; i < 3; ++i)
            text += "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 "
                    "0\nendloop\nendfacet\n";
        return text + "endsolid a\n";
    }();
    const std::filesystem::path file = testing_support::TempPath("into-small.stl");
    // Pointers are used so that the address comparison below can tell which source is in hand and
    // choose its expected count.
    for (const std::string* source : {&bytes, &ascii})
    {
        testing_support::WriteFile(file, *source);
        const int64_t needed = source == &bytes ? 1000 : 3;
        // The capacities are 1 and 999 for the binary source, 1 and 2 for the text, so one case is
        // short by exactly one triangle. The braces on int64_t give both list elements one type,
        // which the loop needs to deduce the list.
        for (const bool fromPath : {false, true})
            for (const int64_t capacity : {int64_t{1}, needed - 1})
            {
                CallerArray array(capacity, 0);
                utilspolygon_load_result result;
                utilspolygon_error error;
                const utilspolygon_status status =
                    LoadInto(*source, fromPath ? file.string() : std::string(),
                             utilspolygon_load_options_default(), array.Triangles(), capacity, result, error);
                EXPECT_EQ(UTILSPOLYGON_BUFFER_TOO_SMALL, status);
                EXPECT_EQ(UTILSPOLYGON_BUFFER_TOO_SMALL, error.code);
                EXPECT_STREQ("buffer_too_small", utilspolygon_status_name(status));
                EXPECT_EQ(needed, result.needed);
                EXPECT_EQ(0, result.info.triangle_count);
                // The message must contain the needed count in decimal, so that a caller who sees
                // only the text learns the size.
                EXPECT_NE(nullptr, std::strstr(error.message, std::to_string(needed).c_str()))
                    << error.message;
                EXPECT_EQ(std::vector<uint32_t>(static_cast<size_t>(12 * capacity), kUntouched),
                          array.Bits(0, capacity));
            }
    }
    std::filesystem::remove(file);

    // arguments no load can take
    utilspolygon_triangle one[1];
    utilspolygon_load_result result;
    utilspolygon_error error;
    const int64_t length = static_cast<int64_t>(bytes.size());
    // A null array is accepted only with capacity 0; here it claims room for 5. No count is
    // reached, so `needed` must come back as -1.
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT,
              utilspolygon_load_bytes_into(bytes.data(), length, nullptr, nullptr, 5, &result, &error));
    EXPECT_EQ(-1, result.needed);
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT,
              utilspolygon_load_bytes_into(bytes.data(), length, nullptr, one, -1, &result, &error));
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT,
              utilspolygon_load_bytes_into(bytes.data(), length, nullptr, one, 1, nullptr, &error));
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT,
              utilspolygon_load_path_into(nullptr, nullptr, one, 1, &result, &error));
    // Starting from the defaults leaves placement as the only option changed. The source has 1000
    // records and the array room for one, so the expected status also shows that arguments are
    // judged before the size.
    utilspolygon_load_options badPlacement = utilspolygon_load_options_default();
    badPlacement.placement = 7;
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT,
              utilspolygon_load_bytes_into(bytes.data(), length, &badPlacement, one, 1, &result, &error));
}

TEST(LoadInto, TheCppLayerTakesASpan)
{
    const std::string bytes = testing_support::OddRecords(300, 8);
    const std::filesystem::path file = testing_support::TempPath("into-span.stl");
    testing_support::WriteFile(file, bytes);
    const UtilsPolygon::LoadResult ordinary = UtilsPolygon::LoadFromFile(file.string());
    ASSERT_TRUE(ordinary.Ok());

    // The empty span is the C++ form of the request for the count, and it succeeds instead of
    // reporting an array too small.
    const UtilsPolygon::LoadIntoResult asked = UtilsPolygon::LoadFromFileInto(file.string(), {});
    ASSERT_TRUE(asked.Ok()) << asked.error.message;
    EXPECT_EQ(300, asked.needed);
    std::vector<UtilsPolygon::_Triangle> triangles(static_cast<size_t>(asked.needed));
    // the same array twice: the second load finds it warm and gives the same bits
    for (int round = 0; round < 2; ++round)
    {
        const UtilsPolygon::LoadIntoResult loaded = UtilsPolygon::LoadFromFileInto(file.string(), triangles);
        ASSERT_TRUE(loaded.Ok()) << loaded.error.message;
        EXPECT_EQ(300, loaded.triangleCount);
        EXPECT_EQ(UtilsPolygon::Format::BinaryStl, loaded.format);
        // Compares 300 * 48 = 14400 bytes, which relies on _Triangle being 48 bytes without
        // padding.
        EXPECT_EQ(0, std::memcmp(triangles.data(), ordinary.mesh.Triangles().data(), 300 * 48));
        const UtilsPolygon::_MinMax bounds = ordinary.mesh.Bounds();
        EXPECT_EQ(0, std::memcmp(&bounds, &loaded.bounds, sizeof bounds));
    }
    // The vector holds 300 triangles but the span shows 299, so the refusal must come from the
    // length of the span.
    const UtilsPolygon::LoadIntoResult small = UtilsPolygon::LoadFromMemoryInto(
        bytes.data(), static_cast<int64_t>(bytes.size()), std::span(triangles).first(299));
    EXPECT_EQ(UtilsPolygon::Status::BufferTooSmall, small.error.code);
    EXPECT_EQ(300, small.needed);
    std::filesystem::remove(file);
}

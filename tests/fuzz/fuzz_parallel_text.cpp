// Fuzz target: the parallel OBJ and ASCII STL fills against the serial ones, bit for bit, in tasks
// of a few bytes, on every input as both formats. The first byte picks the thread count (1 to 3),
// the task size (1 to 32 bytes) and, for ASCII STL, whether tasks start at "o" "u" pairs or at
// exact multiples of the task size. The standard ASCII STL and OBJ reads on threads against their
// serial reads.
#include "fuzz_checks.h"
#include "readers/obj/obj.h"
#include "readers/obj/obj_parallel.h"
#include "readers/stl_ascii/stl_ascii_parallel.h"
#include "standard_grammar_diff.h"

namespace
{

using UtilsPolygon::_MinMax;
using UtilsPolygon::detail::ParallelOptions;
using UtilsPolygon::detail::Placement;

bool SameBits(fuzzing::SentinelRecords& a, fuzzing::SentinelRecords& b, const _MinMax& boundsA,
              const _MinMax& boundsB)
{
    return a.count() == b.count() &&
           (a.count() == 0 ||
            std::memcmp(a.floats(), b.floats(), static_cast<size_t>(a.count()) * 48) == 0) &&
           std::memcmp(&boundsA, &boundsB, sizeof boundsA) == 0;
}

void CheckObj(const fuzzing::ExactCopy& buffer, const ParallelOptions& options, Placement placement)
{
    const int64_t count = UtilsPolygon::detail::CountObjTriangles(buffer.data, buffer.length);
    FUZZ_CHECK(UtilsPolygon::detail::CountObjParallel(buffer.data, buffer.length, options) == count);
    for (const int64_t capacity : {count, count / 2})
    {
        fuzzing::SentinelRecords serial(count), parallel(count);
        _MinMax serialBounds = fuzzing::SentinelBounds(), parallelBounds = fuzzing::SentinelBounds();
        const int64_t expected = UtilsPolygon::detail::FillObj(buffer.data, buffer.length, serial.data(),
                                                               capacity, &serialBounds, placement);
        const int64_t got = UtilsPolygon::detail::FillObjParallel(
            buffer.data, buffer.length, parallel.data(), capacity, &parallelBounds, placement, options);
        FUZZ_CHECK(expected == got);
        FUZZ_CHECK(SameBits(serial, parallel, serialBounds, parallelBounds));
    }
}

void CheckStlAscii(const fuzzing::ExactCopy& buffer, const ParallelOptions& options, Placement placement)
{
    const int64_t count = UtilsPolygon::LibraryOpenGL().GetCountTriangles_ASCII(buffer.data, buffer.length);
    FUZZ_CHECK(UtilsPolygon::detail::CountStlAsciiParallel(buffer.data, buffer.length, options) == count);
    fuzzing::SentinelRecords serial(count), parallel(count);
    _MinMax serialBounds = fuzzing::SentinelBounds(), parallelBounds = fuzzing::SentinelBounds();
    UtilsPolygon::detail::StlAsciiRejection serialWhy, parallelWhy;
    const int64_t expected = UtilsPolygon::detail::FillStlAscii(buffer.data, buffer.length, serial.data(),
                                                                &serialBounds, placement, &serialWhy);
    const int64_t got = UtilsPolygon::detail::FillStlAsciiParallel(
        buffer.data, buffer.length, parallel.data(), &parallelBounds, placement, &parallelWhy, options);
    FUZZ_CHECK(expected == got);
    FUZZ_CHECK(SameBits(serial, parallel, serialBounds, parallelBounds));
    FUZZ_CHECK(serialWhy.cause == parallelWhy.cause && serialWhy.offset == parallelWhy.offset &&
               serialWhy.vertexCount == parallelWhy.vertexCount);
    // the same read through copies of windows of a few bytes, as a file is read
    testing_support::CopyingTextSource windows(buffer.data, buffer.length, 1 + options.chunk % 7);
    fuzzing::SentinelRecords windowed(count);
    _MinMax windowedBounds = fuzzing::SentinelBounds();
    UtilsPolygon::detail::StlAsciiRejection windowedWhy;
    FUZZ_CHECK(UtilsPolygon::detail::FillStlAsciiParallel(windows, windowed.data(), &windowedBounds,
                                                          placement, &windowedWhy, options) == expected);
    FUZZ_CHECK(SameBits(serial, windowed, serialBounds, windowedBounds));
    FUZZ_CHECK(serialWhy.cause == windowedWhy.cause && serialWhy.offset == windowedWhy.offset &&
               serialWhy.vertexCount == windowedWhy.vertexCount);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzzing::ExactCopy buffer(data, size);
    const uint8_t knob = size > 0 ? data[0] : 0;
    const ParallelOptions options{1 + knob % 3, 1 + (knob / 3) % 32, (knob & 0x80) != 0};
    const Placement placement = (knob & 0x40) != 0 ? Placement::AsRead : Placement::Centered;
    CheckObj(buffer, options, placement);
    CheckStlAscii(buffer, options, placement);
    FUZZ_CHECK(testing_support::StandardStlDifference(buffer, options).empty());
    FUZZ_CHECK(testing_support::StandardObjDifference(buffer, options).empty());
    return 0;
}

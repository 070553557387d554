// Fuzz target: Wavefront OBJ, count then fill on the same bytes, then a fill into a smaller array.
#include "api_checks.h"
#include "plane_checks.h"

#include <cmath>

namespace
{

// One fill into exactly `capacity` records: at most `capacity` written, none beyond the result.
int32_t Fill(const fuzzing::ExactCopy& buffer, int32_t capacity, fuzzing::SentinelRecords& records,
             UtilsPolygon::_MinMax& bounds)
{
    bounds = fuzzing::SentinelBounds();
    const float result = UtilsPolygon::LibraryOpenGL().GetArray_OBJ(buffer.data, buffer.length,
                                                                    records.data(), capacity, &bounds);
    FUZZ_CHECK(result >= 0.0f && result <= static_cast<float>(capacity) && std::trunc(result) == result);
    const int32_t written = static_cast<int32_t>(result);
    fuzzing::CheckFilledBounds(bounds);
    FUZZ_CHECK(records.UntouchedFrom(written));
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzzing::ExactCopy buffer(data, size);

    const int32_t count = UtilsPolygon::LibraryOpenGL().GetCountTriangles_OBJ(buffer.data, buffer.length);
    FUZZ_CHECK(count >= 0);
    fuzzing::SentinelRecords records(count);
    UtilsPolygon::_MinMax bounds;
    const int32_t written = Fill(buffer, count, records, bounds);
    fuzzing::CheckPlanes(records.data(), written, static_cast<int32_t>(size % 4));
    fuzzing::CheckApiLoad(UTILSPOLYGON_FORMAT_OBJ, buffer, records.data(), written, bounds);

    // a host that allocated less than the count: the fill must stop at the array's end
    fuzzing::SentinelRecords fewer(count / 2);
    Fill(buffer, count / 2, fewer, bounds);
    return 0;
}

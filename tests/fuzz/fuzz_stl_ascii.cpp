// Fuzz target: ASCII STL, count then fill on the same bytes.
#include "api_checks.h"
#include "plane_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzzing::ExactCopy buffer(data, size);
    UtilsPolygon::LibraryOpenGL library;

    const int32_t count = library.GetCountTriangles_ASCII(buffer.data, buffer.length);
    FUZZ_CHECK(count >= 0);
    fuzzing::SentinelRecords records(count);
    UtilsPolygon::_MinMax bounds = fuzzing::SentinelBounds();
    const int32_t result = library.GetArray_ASCII(buffer.data, buffer.length, records.data(), &bounds);

    FUZZ_CHECK(result >= -1 && result <= count);
    if (result == -1)
    {
        FUZZ_CHECK(fuzzing::BoundsUntouched(bounds));
        // a rejected buffer leaves whatever it wrote; the plane finder must cope with that too
        fuzzing::CheckPlanes(records.data(), count, static_cast<int32_t>(size % 4));
        fuzzing::CheckApiLoad(UTILSPOLYGON_FORMAT_ASCII_STL, buffer, records.data(), -1, bounds);
        return 0;
    }
    fuzzing::CheckFilledBounds(bounds);
    FUZZ_CHECK(records.UntouchedFrom(result));
    fuzzing::CheckPlanes(records.data(), result, static_cast<int32_t>(size % 4));
    fuzzing::CheckApiLoad(UTILSPOLYGON_FORMAT_ASCII_STL, buffer, records.data(), result, bounds);
    return 0;
}

// Dispatch to the readers and the plane finder, each on the threads the option gives.
#include "api/reader_dispatch.h"

#include "api/format_detect.h"
#include "planes/plane_finder.h"
#include "readers/obj/obj_parallel.h"
#include "readers/stl_ascii/stl_ascii_parallel.h"
#include "readers/stl_binary/stl_binary.h"

#include <algorithm>

namespace UtilsPolygon::detail
{

int64_t BinaryStlRecordsToRead(int32_t headerCount, int64_t length)
{
    return std::min<int64_t>(std::max(headerCount, 0), StlRecordsPresent(length));
}

int64_t CountRecords(utilspolygon_format format, const char* bytes, int64_t length, int threads)
{
    switch (format)
    {
    case UTILSPOLYGON_FORMAT_BINARY_STL:
        return BinaryStlRecordsToRead(BinaryStlHeaderCount(bytes, length), length);
    case UTILSPOLYGON_FORMAT_ASCII_STL: return CountStlAsciiParallel(bytes, length, {threads});
    case UTILSPOLYGON_FORMAT_OBJ: return CountObjParallel(bytes, length, {threads});
    default: return 0;
    }
}

FillResult FillRecords(utilspolygon_format format, const char* bytes, int64_t length, _Triangle* triangles,
                       int64_t capacity, _MinMax* bounds, Placement placement, int threads)
{
    FillResult result;
    switch (format)
    {
    case UTILSPOLYGON_FORMAT_BINARY_STL:
        // the records the caller sized the array for, not a second reading of the header
        FillStlBinaryRecords(capacity > 0 ? bytes + kStlHeaderSize : bytes, std::max<int64_t>(capacity, 0),
                             reinterpret_cast<float*>(triangles), bounds, placement, threads);
        result.records = std::max<int64_t>(capacity, 0);
        break;
    case UTILSPOLYGON_FORMAT_ASCII_STL:
        result.records = FillStlAsciiParallel(bytes, length, triangles, bounds, placement, &result.rejection,
                                              {threads}, capacity, &result.bytesChanged);
        break;
    case UTILSPOLYGON_FORMAT_OBJ:
        result.records = FillObjParallel(bytes, length, triangles, capacity, bounds, placement, {threads},
                                         &result.bytesChanged);
        break;
    default: break;
    }
    return result;
}

int32_t FindPlanesWithThreads(const _Triangle* triangles, int32_t triangleCount, int32_t* planeIndex,
                              int32_t maxPlanes, int32_t* stage, int threads)
{
    return FindPlanesParallel(triangles, triangleCount, planeIndex, maxPlanes, stage, threads);
}

} // namespace UtilsPolygon::detail

// Dispatch to the readers, each split as the options say.
#include "api/reader_dispatch.h"

#include "api/format_detect.h"
#include "readers/obj/obj_parallel.h"
#include "readers/stl_ascii/stl_ascii_parallel.h"
#include "readers/stl_binary/stl_binary.h"

#include <algorithm>

namespace UtilsPolygon::detail
{

// Clamps from both sides: with 7 records present, a header count of 10 gives 7 and one of -1 gives
// 0.
int64_t BinaryStlRecordsToRead(int32_t headerCount, int64_t length)
{
    return std::min<int64_t>(std::max(headerCount, 0), StlRecordsPresent(length));
}

int64_t CountRecords(utilspolygon_format format, const char* bytes, int64_t length,
                     const ParallelOptions& parallel)
{
    // A format without a reader here counts as 0 records and is not an error; FillRecords likewise
    // returns an empty result for it.
    switch (format)
    {
    case UTILSPOLYGON_FORMAT_BINARY_STL:
        return BinaryStlRecordsToRead(BinaryStlHeaderCount(bytes, length), length);
    case UTILSPOLYGON_FORMAT_ASCII_STL: return CountStlAsciiParallel(bytes, length, parallel);
    case UTILSPOLYGON_FORMAT_OBJ: return CountObjParallel(bytes, length, parallel);
    default: return 0;
    }
}

FillResult FillRecords(utilspolygon_format format, const char* bytes, int64_t length, _Triangle* triangles,
                       int64_t capacity, _MinMax* bounds, Placement placement,
                       const ParallelOptions& parallel)
{
    FillResult result;
    switch (format)
    {
    // With capacity 0 the input may be shorter than a header, so the pointer moves past the header
    // only when there are records to read. This fill cannot reject, so the record count is simply
    // the capacity, with a negative one taken as 0.
    case UTILSPOLYGON_FORMAT_BINARY_STL:
        // the records the caller sized the array for, not a second reading of the header
        FillStlBinaryRecords(capacity > 0 ? bytes + kStlHeaderSize : bytes, std::max<int64_t>(capacity, 0),
                             reinterpret_cast<float*>(triangles), bounds, placement, parallel);
        result.records = std::max<int64_t>(capacity, 0);
        break;
    case UTILSPOLYGON_FORMAT_ASCII_STL:
        // The capacity goes along because the bytes may now hold more facets than were counted;
        // bytesChanged tells the caller so, and rejection says why records is -1.
        result.records = FillStlAsciiParallel(bytes, length, triangles, bounds, placement, &result.rejection,
                                              parallel, capacity, &result.bytesChanged);
        break;
    case UTILSPOLYGON_FORMAT_OBJ:
        result.records = FillObjParallel(bytes, length, triangles, capacity, bounds, placement, parallel,
                                         &result.bytesChanged);
        break;
    default: break;
    }
    return result;
}

} // namespace UtilsPolygon::detail

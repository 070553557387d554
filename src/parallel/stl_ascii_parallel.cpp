/*
 * Hands the whole buffer to GetArray_ASCII in one call; the unnamed int64_t and the options go
 * unused.
 */
#include "parallel/parallel_text.h"
namespace UtilsPolygon::detail
{
int64_t FillStlAsciiParallel(const char* buffer, int64_t length, _Triangle* triangles, int64_t,
                             _MinMax* bounds, const ParallelTextOptions&)
{
    return LibraryOpenGL().GetArray_ASCII(buffer, length, triangles, bounds);
}
} // namespace UtilsPolygon::detail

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

// The file's own vertex table and faces: every number in range and the soup the standard load's.
void CheckIndexedRead(const fuzzing::ExactCopy& buffer)
{
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.format = UTILSPOLYGON_FORMAT_OBJ;
    utilspolygon_indexed* indexed = nullptr;
    const utilspolygon_status status =
        utilspolygon_load_indexed_obj_bytes(buffer.data, buffer.length, &options, &indexed, nullptr);
    FUZZ_CHECK(status == (buffer.length == 0 ? UTILSPOLYGON_EMPTY : UTILSPOLYGON_OK));
    utilspolygon_mesh* mesh = nullptr;
    if (buffer.length > 0)
        FUZZ_CHECK(utilspolygon_load_bytes(buffer.data, buffer.length, &options, &mesh, nullptr) ==
                   UTILSPOLYGON_OK);
    const int64_t n = utilspolygon_indexed_face_count(indexed);
    const int64_t vertices = utilspolygon_indexed_vertex_count(indexed);
    FUZZ_CHECK(n == utilspolygon_mesh_triangle_count(mesh));
    const uint32_t* faces = utilspolygon_indexed_faces32(indexed);
    const float* table = utilspolygon_indexed_vertices(indexed);
    const float* corners = reinterpret_cast<const float*>(utilspolygon_mesh_triangles(mesh));
    for (int64_t c = 0; c < 3 * n; ++c)
    {
        FUZZ_CHECK(faces[c] < vertices);
        for (int axis = 0; axis < 3; ++axis)
            FUZZ_CHECK(fuzzing::Bits(table[3 * faces[c] + axis]) ==
                       fuzzing::Bits(corners[12 * (c / 3) + 3 + 3 * (c % 3) + axis]));
    }
    utilspolygon_mesh_free(mesh);
    utilspolygon_indexed_free(indexed);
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
    CheckIndexedRead(buffer);

    // a host that allocated less than the count: the fill must stop at the array's end
    fuzzing::SentinelRecords fewer(count / 2);
    Fill(buffer, count / 2, fewer, bounds);
    return 0;
}

// The C interface on the fuzzer's bytes, held against what the class gave for the same bytes.
#pragma once

#include "fuzz_checks.h"
#include "utilspolygon/utilspolygon.h"

namespace fuzzing
{

inline bool SameOrBothNaN(float a, float b) { return Bits(a) == Bits(b) || (a != a && b != b); }

// Loads `buffer` forced to `format`: centered, the class's records (`classRecords` of them, -1 for
// bytes the class rejects) and bounds bit for bit; as read, the same bounds and normals, and the
// vertices that the centering rule moves onto the centered ones. Then a plane table of the mesh,
// detection under a few names and an auto-detected load, which must simply not fail badly.
inline void CheckApiLoad(utilspolygon_format format, const ExactCopy& buffer,
                         const UtilsPolygon::_Triangle* classTriangles, int64_t classRecords,
                         const UtilsPolygon::_MinMax& classBounds)
{
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.format = format;
    options.placement = UTILSPOLYGON_PLACEMENT_CENTERED;
    utilspolygon_mesh* centered = nullptr;
    utilspolygon_error error;
    const utilspolygon_status status =
        utilspolygon_load_bytes(buffer.data, buffer.length, &options, &centered, &error);
    FUZZ_CHECK(error.code == status && error.message[UTILSPOLYGON_MESSAGE_SIZE - 1] == 0);
    if (buffer.length == 0 || classRecords < 0)
    {
        FUZZ_CHECK(centered == nullptr && error.message[0] != 0);
        FUZZ_CHECK(status == (buffer.length == 0 ? UTILSPOLYGON_EMPTY : UTILSPOLYGON_REJECTED));
    }
    else
    {
        FUZZ_CHECK(centered != nullptr && (status == UTILSPOLYGON_OK || status == UTILSPOLYGON_TRUNCATED));
        const int64_t n = utilspolygon_mesh_triangle_count(centered);
        FUZZ_CHECK(n == classRecords);
        const float* mine = reinterpret_cast<const float*>(utilspolygon_mesh_triangles(centered));
        const float* theirs = reinterpret_cast<const float*>(classTriangles);
        for (int64_t i = 0; i < 12 * n; ++i)
            FUZZ_CHECK(SameOrBothNaN(mine[i], theirs[i]));
        FUZZ_CHECK(std::memcmp(utilspolygon_mesh_bounds(centered), &classBounds, sizeof classBounds) == 0);

        options.placement = UTILSPOLYGON_PLACEMENT_AS_READ;
        utilspolygon_mesh* asRead = nullptr;
        FUZZ_CHECK(utilspolygon_load_bytes(buffer.data, buffer.length, &options, &asRead, nullptr) == status);
        FUZZ_CHECK(utilspolygon_mesh_triangle_count(asRead) == n);
        FUZZ_CHECK(std::memcmp(utilspolygon_mesh_bounds(asRead), &classBounds, sizeof classBounds) == 0);
        const float* raw = reinterpret_cast<const float*>(utilspolygon_mesh_triangles(asRead));
        const float smallest[3] = {classBounds.srcMinX, classBounds.srcMinY, classBounds.srcMinZ};
        const float half[3] = {classBounds.maxX, classBounds.maxY, classBounds.maxZ};
        for (int64_t t = 0; t < n; ++t)
            for (int i = 0; i < 12; ++i)
            {
                const float expected =
                    i < 3 ? raw[12 * t + i] : (raw[12 * t + i] - smallest[i % 3]) - half[i % 3];
                FUZZ_CHECK(SameOrBothNaN(mine[12 * t + i], expected));
            }
        utilspolygon_mesh_free(asRead);

        utilspolygon_plane_options planeOptions = utilspolygon_plane_options_default();
        planeOptions.max_planes = static_cast<int32_t>(buffer.length % 5) - 1;
        utilspolygon_planes* planes = nullptr;
        FUZZ_CHECK(utilspolygon_find_planes(centered, &planeOptions, &planes, nullptr) == UTILSPOLYGON_OK);
        int64_t numbered = 0;
        for (int64_t r = 0; r < utilspolygon_planes_count(planes); ++r)
        {
            FUZZ_CHECK(utilspolygon_planes_table(planes)[r].plane == r + 1);
            numbered += utilspolygon_planes_table(planes)[r].facet_count;
        }
        for (int64_t t = 0; t < n; ++t)
            numbered -= utilspolygon_planes_index(planes)[t] != 0;
        FUZZ_CHECK(numbered == 0);
        utilspolygon_planes_free(planes);
    }
    utilspolygon_mesh_free(centered);

    for (const char* name : {"model.obj", "model.STL", ""})
        FUZZ_CHECK(utilspolygon_detect(buffer.data, buffer.length, name, nullptr) <= UTILSPOLYGON_FORMAT_OBJ);
    utilspolygon_mesh* detected = nullptr;
    const utilspolygon_status any =
        utilspolygon_load_bytes(buffer.data, buffer.length, nullptr, &detected, nullptr);
    FUZZ_CHECK((detected != nullptr) == (any == UTILSPOLYGON_OK || any == UTILSPOLYGON_TRUNCATED));
    utilspolygon_mesh_free(detected);
}

} // namespace fuzzing

// The C interface on the fuzzer's bytes, held against what the class gave for the same bytes.
#pragma once

#include "fuzz_checks.h"
#include "utilspolygon/utilspolygon.h"

namespace fuzzing
{

inline bool SameOrBothNaN(float a, float b) { return Bits(a) == Bits(b) || (a != a && b != b); }

// Welds the mesh (exactly, or on a grid the bytes choose) and checks it on one thread and on three:
// every vertex number in range, every vertex one of its corners, every facet in one shell, and the
// same summary and shells bit for bit.
inline void CheckWeldAndAnalysis(const utilspolygon_mesh* mesh, int64_t length)
{
    const int64_t n = utilspolygon_mesh_triangle_count(mesh);
    utilspolygon_weld_options weld = utilspolygon_weld_options_default();
    weld.tolerance = length % 3 == 0 ? 0.0 : 0.25 * static_cast<double>(length % 7);
    weld.threads = 1;
    utilspolygon_indexed* indexed = nullptr;
    FUZZ_CHECK(utilspolygon_weld(mesh, &weld, &indexed, nullptr) == UTILSPOLYGON_OK);
    const int64_t vertices = utilspolygon_indexed_vertex_count(indexed);
    FUZZ_CHECK(utilspolygon_indexed_face_count(indexed) == n && vertices <= 3 * n);
    FUZZ_CHECK(utilspolygon_indexed_index_size(indexed) == 4);
    const uint32_t* faces = utilspolygon_indexed_faces32(indexed);
    const float* table = utilspolygon_indexed_vertices(indexed);
    const float* corners = reinterpret_cast<const float*>(utilspolygon_mesh_triangles(mesh));
    for (int64_t c = 0; c < 3 * n; ++c)
    {
        FUZZ_CHECK(faces[c] < vertices);
        if (weld.tolerance == 0.0)
            for (int axis = 0; axis < 3; ++axis)
            {
                // equal as floats: the two zeros are one, NaN is a vertex of its own
                const float corner = corners[12 * (c / 3) + 3 + 3 * (c % 3) + axis];
                FUZZ_CHECK(table[3 * faces[c] + axis] == corner ||
                           SameOrBothNaN(table[3 * faces[c] + axis], corner));
            }
    }
    utilspolygon_analyze_options options = utilspolygon_analyze_options_default();
    options.threads = 1;
    options.lists = 1;
    utilspolygon_analysis* one = nullptr;
    utilspolygon_analysis* three = nullptr;
    FUZZ_CHECK(utilspolygon_analyze_indexed(indexed, &options, &one, nullptr) == UTILSPOLYGON_OK);
    options.threads = 3;
    FUZZ_CHECK(utilspolygon_analyze_indexed(indexed, &options, &three, nullptr) == UTILSPOLYGON_OK);
    utilspolygon_analysis_summary a, b;
    utilspolygon_analysis_get_summary(one, &a);
    utilspolygon_analysis_get_summary(three, &b);
    FUZZ_CHECK(std::memcmp(&a, &b, sizeof a) == 0 && a.facet_count == n && a.vertex_count == vertices);
    const int64_t shells = utilspolygon_analysis_shell_count(one);
    FUZZ_CHECK(shells == a.shell_count && shells == utilspolygon_analysis_shell_count(three));
    int64_t facets = 0;
    for (int64_t s = 0; s < shells; ++s)
        facets += utilspolygon_analysis_shells(one)[s].facet_count;
    FUZZ_CHECK(facets == n);
    if (shells > 0)
        FUZZ_CHECK(std::memcmp(utilspolygon_analysis_shells(one), utilspolygon_analysis_shells(three),
                               static_cast<size_t>(shells) * sizeof(utilspolygon_shell)) == 0);
    for (int64_t f = 0; f < n; ++f)
        FUZZ_CHECK(utilspolygon_analysis_facet_shells(one)[f] < shells);
    FUZZ_CHECK(utilspolygon_analysis_edge_count(one, UTILSPOLYGON_EDGES_BOUNDARY) == a.boundary_edges.count);
    utilspolygon_analysis_free(one);
    utilspolygon_analysis_free(three);
    utilspolygon_indexed_free(indexed);
}

// The standard grammar on the same bytes: a mesh exactly for OK, every part inside it, in order.
inline void CheckStandardLoad(utilspolygon_format format, const ExactCopy& buffer)
{
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.format = format;
    utilspolygon_mesh* mesh = nullptr;
    utilspolygon_error error;
    const utilspolygon_status status =
        utilspolygon_load_bytes(buffer.data, buffer.length, &options, &mesh, &error);
    FUZZ_CHECK(error.code == status &&
               (mesh != nullptr) == (status == UTILSPOLYGON_OK || status == UTILSPOLYGON_TRUNCATED));
    FUZZ_CHECK(format == UTILSPOLYGON_FORMAT_BINARY_STL || status != UTILSPOLYGON_TRUNCATED);
    const int64_t n = utilspolygon_mesh_triangle_count(mesh);
    int64_t next = 0;
    utilspolygon_part part;
    for (int64_t i = 0; utilspolygon_mesh_part(mesh, i, &part) != 0; ++i)
    {
        FUZZ_CHECK(part.first >= next && part.count >= 0 && part.first + part.count <= n);
        FUZZ_CHECK(part.name != nullptr && part.name[part.name_size] == 0);
        next = part.first + part.count;
    }
    utilspolygon_mesh_free(mesh);
}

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
    options.grammar = UTILSPOLYGON_GRAMMAR_SPECIFIED;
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
        CheckWeldAndAnalysis(asRead, buffer.length);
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
    CheckStandardLoad(format, buffer);
}

} // namespace fuzzing

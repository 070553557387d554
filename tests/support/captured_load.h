// Everything a C load hands back, by bit pattern, for comparing two ways of loading the same file
// (from memory and from a path, into the library's array and into the caller's).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utilspolygon/utilspolygon.h>
#include <vector>

namespace testing_support
{

struct CapturedLoad
{
    utilspolygon_status status = UTILSPOLYGON_OK;
    std::string message;
    std::vector<uint32_t> triangleBits;
    std::vector<uint32_t> boundsBits;
    utilspolygon_mesh_info info{};
    std::vector<std::string> notes;
    std::string detectedBy;
};

// Takes what one load answered, and frees its mesh.
inline CapturedLoad CaptureLoad(utilspolygon_status status, const utilspolygon_error& error,
                                utilspolygon_mesh* mesh)
{
    CapturedLoad o;
    o.status = status;
    o.message = error.message;
    if (mesh != nullptr)
    {
        const int64_t n = utilspolygon_mesh_triangle_count(mesh);
        o.triangleBits.resize(static_cast<size_t>(12 * n));
        if (n > 0)
            std::memcpy(o.triangleBits.data(), utilspolygon_mesh_triangles(mesh), o.triangleBits.size() * 4);
        o.boundsBits.resize(12);
        std::memcpy(o.boundsBits.data(), utilspolygon_mesh_bounds(mesh), 48);
        utilspolygon_mesh_get_info(mesh, &o.info);
        for (int64_t i = 0; i < utilspolygon_mesh_note_count(mesh); ++i)
            o.notes.emplace_back(utilspolygon_mesh_note(mesh, i));
        o.detectedBy = utilspolygon_mesh_detected_by(mesh);
    }
    utilspolygon_mesh_free(mesh);
    return o;
}

} // namespace testing_support

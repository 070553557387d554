// The triangles of one model as the page carries them: binary, little-endian, for typed arrays.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utilspolygon/LibraryOpenGL.h>
#include <vector>

namespace meshinfo
{

struct MeshPayload
{
    // The shown triangles' corners v1, v2, v3 as 9 IEEE single floats each, then one plane number
    // per shown triangle in planeBytes bytes (0: in no numbered plane), all little-endian.
    std::vector<uint8_t> bytes;
    int64_t shown = 0; // triangles in the payload
    int64_t stride =
        1; // the payload holds facets 0, stride, 2 x stride, ...: 1 unless the model was too large
    int planeBytes = 1; // 1, 2 or 4
};

// Bytes of one triangle in a payload whose plane numbers take planeBytes.
constexpr int64_t PayloadBytesPerTriangle(int planeBytes) { return 9 * 4 + planeBytes; }

// The narrowest width that holds every plane number up to maxPlane.
int PlaneNumberBytes(int32_t maxPlane);

// The model's triangles with their plane numbers (planeIndex, one per triangle, or empty); when
// they would take more than maxBytes, every stride-th facet only, with the smallest stride that fits.
MeshPayload BuildMeshPayload(std::span<const UtilsPolygon::_Triangle> triangles,
                             std::span<const int32_t> planeIndex, int32_t maxPlane, int64_t maxBytes);

} // namespace meshinfo

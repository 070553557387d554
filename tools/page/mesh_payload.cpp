// Payload layout: floats first so that a Float32Array views them in place, plane numbers after.
#include "page/mesh_payload.h"

#include <bit>
#include <cstring>

namespace meshinfo
{
namespace
{

// Packs a model's triangles into one byte buffer: a block of corner floats, then a block of plane
// numbers, both indexed by shown triangle. BuildMeshPayload first fixes the number width, then the
// stride that meets the byte limit, then sizes the buffer once and fills both blocks in one loop.
// Shifting out the low byte first makes the result independent of the host's byte order.
void PutLittleEndian(uint8_t* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

int PlaneNumberBytes(int32_t maxPlane) { return maxPlane <= 0xFF ? 1 : maxPlane <= 0xFFFF ? 2 : 4; }

MeshPayload BuildMeshPayload(std::span<const UtilsPolygon::_Triangle> triangles,
                             std::span<const int32_t> planeIndex, int32_t maxPlane, int64_t maxBytes)
{
    MeshPayload payload;
    payload.planeBytes = PlaneNumberBytes(maxPlane);
    const int64_t perTriangle = PayloadBytesPerTriangle(payload.planeBytes);
    const int64_t count = static_cast<int64_t>(triangles.size());
    // At least 1, so the division below is never by zero, even when maxBytes is smaller than one
    // triangle.
    const int64_t fitting = std::max<int64_t>(1, maxBytes / perTriangle);
    // Rounded up: 10 triangles with room for 4 give stride 3, and facets 0, 3, 6 and 9 are shown.
    payload.stride = count <= fitting ? 1 : (count + fitting - 1) / fitting;
    payload.shown = count == 0 ? 0 : (count - 1) / payload.stride + 1;
    payload.bytes.resize(static_cast<size_t>(payload.shown * perTriangle));

    uint8_t* corners = payload.bytes.data();
    uint8_t* planes = corners + payload.shown * 36;
    for (int64_t k = 0; k < payload.shown; ++k)
    {
        const size_t i = static_cast<size_t>(k * payload.stride);
        const float* f = &triangles[i].v1.x; // v1, v2, v3: nine consecutive floats
        for (int c = 0; c < 9; ++c)
            PutLittleEndian(corners + k * 36 + c * 4, std::bit_cast<uint32_t>(f[c]), 4);
        // A facet without an entry, or with a negative one, gets 0.
        const int32_t plane = i < planeIndex.size() ? planeIndex[i] : 0;
        PutLittleEndian(planes + k * payload.planeBytes, static_cast<uint32_t>(plane > 0 ? plane : 0),
                        payload.planeBytes);
    }
    return payload;
}

} // namespace meshinfo

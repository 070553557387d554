// Fuzz target: the plane finder on arbitrary vertices.
//
// Input: byte 0 is the plane limit (negative: none), byte 1 picks the coordinate encoding, the
// rest are vertices. Raw floats reach NaN, infinities and overflowing cross products; small
// integer coordinates make many facets share an orientation, so grouping and ranking get work.
#include "plane_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int8_t limitByte = static_cast<int8_t>(data[0]);
    const int32_t limit = limitByte < 0 ? -1 : limitByte % 16;
    const bool smallIntegers = (data[1] & 1) != 0;
    data += 2;
    size -= 2;

    const size_t vertexBytes = smallIntegers ? 9 : 36;
    fuzzing::SentinelRecords records(static_cast<int64_t>(size / vertexBytes));
    for (int64_t t = 0; t < records.count(); ++t)
    {
        float* v = &records.data()[t].v1.x;
        const uint8_t* in = data + vertexBytes * static_cast<size_t>(t);
        if (smallIntegers)
            for (int i = 0; i < 9; ++i)
                v[i] = static_cast<float>(static_cast<int8_t>(in[i]));
        else
            std::memcpy(v, in, 36);
    }
    fuzzing::CheckPlanes(records.data(), static_cast<int32_t>(records.count()), limit);
    return 0;
}

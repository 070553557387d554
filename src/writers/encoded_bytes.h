// The bytes of a written file, owned by the library until the caller frees them.
#pragma once

#include "api/api_types.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

struct EncodedBytes
{
    RecordArray<char> data;
    int64_t size = 0;
};

// `size` bytes that the encoder fills; false when the memory cannot be had.
inline bool AllocateBytes(EncodedBytes& bytes, int64_t size)
{
    bytes.size = size;
    bytes.data = size > 0 ? AllocateRecords<char>(size) : RecordArray<char>(nullptr);
    return size == 0 || bytes.data != nullptr;
}

} // namespace UtilsPolygon::detail

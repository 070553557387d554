// Reads a whole file into memory, refusing without blocking what is not a regular file.
#pragma once

#include "api/api_types.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

struct FileBytes
{
    RecordArray<char> data;
    int64_t size = 0;
};

// Fills `bytes` and returns an OK error, or returns why not: UNREADABLE (cannot be opened, not a
// regular file, a read error, a size of 0 with content), EMPTY, OUT_OF_MEMORY or CHANGED_WHILE_READ
// (the size changed between the open and the end of the read).
ApiError ReadWholeFile(const char* path, FileBytes& bytes);

} // namespace UtilsPolygon::detail

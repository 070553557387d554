// Reads a whole model file into memory, refusing what is not a regular file before it can block.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace meshinfo
{

enum class ReadError
{
    None,
    CannotOpen,  // missing, no permission, ...
    NotAFile,    // a directory, FIFO, device or socket
    Empty,       // 0 bytes
    Changed,     // shrank while it was read
    OutOfMemory, // no room for a copy of it
    ReadFailed,  // an I/O error
};

struct FileBytes
{
    std::unique_ptr<char[]> data;
    int64_t size = 0;
    ReadError error = ReadError::None;
    std::string message; // a sentence for a person when error is not None
};

// Opens `path` without blocking (a FIFO without a writer would otherwise hang the open), refuses
// anything but a regular file, and copies the bytes into memory: unlike a mapping, a copy cannot
// be pulled away by another process truncating the file. Files that report a size of 0 but have
// content (those of /proc) are read to their end.
FileBytes ReadModelFile(const std::string& path);

} // namespace meshinfo

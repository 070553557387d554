// Internal types of the C and C++ interfaces: an error as a value, and the mesh and planes handles.
#pragma once

#include "planes/plane_finder_table.h"
#include "utilspolygon/LibraryOpenGL.h"
#include "utilspolygon/utilspolygon.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace UtilsPolygon::detail
{

struct ApiError
{
    utilspolygon_status code = UTILSPOLYGON_OK;
    int64_t line = 0;
    std::string message;
    int32_t systemError = 0; // errno behind an UNREADABLE file
};

inline ApiError Failure(utilspolygon_status code, std::string message, int64_t line = 0)
{
    return ApiError{code, line, std::move(message), 0};
}

// A file the system would not let the library read, with the system's error number.
inline ApiError SystemFailure(int systemError, std::string message)
{
    return ApiError{UTILSPOLYGON_UNREADABLE, 0, std::move(message), static_cast<int32_t>(systemError)};
}

// Who writes a fresh large block first, which decides the pages it asks for.
enum class FirstWriters
{
    One,     // one thread (a load on one thread)
    Several, // the threads of a parallel pass, each its own part
};

// Uninitialised memory for large arrays, released with ReleaseLarge. Where the system offers
// transparent huge pages, a large block that several threads write first is aligned to them and
// asks for them: the writes then fault once per 2 MiB instead of once per 4 KiB, which measured
// several times faster right after another load and about as fast after the machine was idle.
// A block that one thread writes first keeps 4 KiB pages: one thread faulting huge pages after
// idle measured up to several times slower than with small pages, which cost about the same in
// both states (docs/performance-loading.md). Null when the memory cannot be had.
void* AllocateLarge(size_t size, FirstWriters writers = FirstWriters::Several);
void ReleaseLarge(void* block);
// The first `size` bytes of a block from AllocateLarge, the rest given back: a table that follows
// another in one call can take its pages, already in memory, in place of fresh ones. Another
// address for the same bytes, or the block itself when it cannot be shrunk (still valid).
void* ShrinkLarge(void* block, size_t size);

// Faults in the whole pages inside [begin, begin + size) for writing, in one call, just before the
// calling thread writes them: one system call for a range in place of a page fault for each of its
// 4 KiB pages (about 10-15 % of a one-thread load into fresh memory). Only advice: where the system
// cannot do it, or refuses, the writes fault the pages in as they would have.
void FaultInForWriting(void* begin, size_t size);

// Storage of n records, allocated without initialising them: every reader writes each record
// it returns, so a zeroing pass would only add page faults and time.
template <class T> struct LargeDeleter
{
    void operator()(T* p) const { ReleaseLarge(p); }
};
template <class T> using RecordArray = std::unique_ptr<T[], LargeDeleter<T>>;

// Null when `count` records cannot be had (or their size overflows).
template <class T> RecordArray<T> AllocateRecords(int64_t count, FirstWriters writers = FirstWriters::Several)
{
    if (count <= 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(T))
        return RecordArray<T>(nullptr);
    return RecordArray<T>(static_cast<T*>(AllocateLarge(static_cast<size_t>(count) * sizeof(T), writers)));
}

} // namespace UtilsPolygon::detail

struct utilspolygon_mesh
{
    UtilsPolygon::detail::RecordArray<UtilsPolygon::_Triangle> triangles;
    UtilsPolygon::_MinMax bounds{};
    utilspolygon_mesh_info info{};
    std::string detectedBy;
    std::vector<std::string> notes;
    std::string sourcePath; // the file it was loaded from, if any
    struct Part
    {
        std::string name;
        int64_t first = 0, count = 0;
    };
    std::vector<Part> parts; // solids, groups, objects (standard grammar)
};

struct utilspolygon_planes
{
    int64_t groupCount = 0;
    int64_t triangleCount = 0;
    float modelArea = 0.0f;
    UtilsPolygon::detail::PlaneRows table;
    UtilsPolygon::detail::PlaneNumbers planeIndex;
};

// A whole load: detection, the count, an owned array, the fill, the error and the notes.
#pragma once

#include "api/api_types.h"
#include "api/progress.h"
#include "geometry/geometry.h"
#include "threads/work_split.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace UtilsPolygon::detail
{

// The interface's placement option (checked: 0 or 1) as the readers take it, and back for the
// mesh's information.
inline Placement PlacementOf(utilspolygon_placement placement)
{
    return placement == UTILSPOLYGON_PLACEMENT_CENTERED ? Placement::Centered : Placement::AsRead;
}
inline utilspolygon_placement PublicPlacement(Placement placement)
{
    return placement == Placement::Centered ? UTILSPOLYGON_PLACEMENT_CENTERED
                                            : UTILSPOLYGON_PLACEMENT_AS_READ;
}

// The caller's array of a load into it: `capacity` records at `triangles` (null with capacity 0 when
// the caller asks for the count alone). The load sets `needed` once it knows its count.
struct CallerArray
{
    _Triangle* triangles = nullptr;
    int64_t capacity = 0;
    int64_t needed = -1;
};

// Options already checked: format 0 to 3, grammar 0 or 1; the placement converted once, where the
// request is built.
struct LoadRequest
{
    utilspolygon_format format = UTILSPOLYGON_FORMAT_UNKNOWN;
    Placement placement = Placement::AsRead;
    ParallelOptions parallel; // the caller's thread option; the readers split their work by it
    std::string_view nameHint;
    utilspolygon_grammar grammar = UTILSPOLYGON_GRAMMAR_STANDARD;
    Progress* progress = nullptr; // the caller's callback, or null
    CallerArray* into = nullptr;  // the caller's array, or null for an array of the load's own
    int64_t readWindow = 0;       // bytes a text reader reads from a file at a time; 0 for the default
};

// What a load into the caller's array says when it needs `needed` records: OK where they fit, else
// BUFFER_TOO_SMALL; `into.needed` set either way.
ApiError ArrayTooSmall(CallerArray& into, int64_t needed);

// Sets `mesh` for OK and TRUNCATED and leaves it null otherwise. With `request.into` the triangles go
// to the caller's array (BUFFER_TOO_SMALL, the array not written, when it is too small) and the mesh
// holds none, only what the load found out. Throws std::bad_alloc only for
// the small bookkeeping (notes, the handle); the large arrays report OUT_OF_MEMORY.
ApiError LoadMesh(const char* bytes, int64_t length, const LoadRequest& request,
                  std::unique_ptr<utilspolygon_mesh>& mesh);

// The same for the file at `path`: a binary STL goes from the file into the mesh in chunks, and an
// ASCII STL (by either grammar) or a standard OBJ is read by each thread a window at a time (no copy
// of the file is made); an OBJ by the specified grammar, and a text whose rejection or notes quote
// it, are read whole on the load's threads, then loaded as bytes. A file that shrinks or grows
// while it is read gives CHANGED_WHILE_READ.
ApiError LoadMeshFromFile(const char* path, const LoadRequest& request,
                          std::unique_ptr<utilspolygon_mesh>& mesh);

} // namespace UtilsPolygon::detail

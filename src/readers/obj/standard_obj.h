// OBJ read as its writers mean it: statements of white space separated tokens, "\" continuation
// lines, faces whose corners name no vertex left out.
#pragma once

#include "geometry/geometry.h"
#include "readers/text/text_source.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace UtilsPolygon::detail
{

// A "g" or "o" statement: its name (the rest of its line, trimmed, as byte offsets, and copied
// out of the bytes) and the triangles written from it up to the next one.
struct ObjPart
{
    int64_t nameBegin = 0, nameEnd = 0;
    int64_t firstRecord = 0, recordCount = 0;
    std::string name;
};

// Storage that grows: grow(n, keep) returns room for at least n records holding the first `keep`
// records of the storage before (or throws).
using RecordGrower = std::function<_Triangle*(int64_t n, int64_t keep)>;

struct StandardObjResult
{
    int64_t records = 0;
    int64_t count = 0;               // what CountStandardObj counts
    int64_t skippedFaces = 0;        // faces left out for a corner that names no vertex
    int64_t firstSkippedOffset = -1; // the statement of the first of them
    std::vector<ObjPart> parts;
    bool overflowed = false; // a face found no room: the bytes changed since they were counted
    bool unreadable = false; // a window of the text could not be read (its source says why)
};

// The triangles that the standard fill writes at most: k - 2 per face statement of k corners.
int64_t CountStandardObj(const char* buffer, int64_t length);

// The standard fill into `triangles` (room for `capacity`), `bounds` written, the normals computed
// and the vertices placed as `placement` says. Polygons are split as the specified reader splits
// them (c1 c2 c3, c4 c1 c3, c5 c4 c3, ...). Throws std::bad_alloc when the vertex table cannot grow.
StandardObjResult FillStandardObj(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                                  _MinMax* bounds, Placement placement);

// The same without a count pass: the storage starts at a size guessed from the length and grows
// as the faces need it; the result's count is what CountStandardObj would have counted.
StandardObjResult FillStandardObjGrowing(const char* buffer, int64_t length, const RecordGrower& grow,
                                         _MinMax* bounds, Placement placement);

// The same, its statements taken from `source` a window at a time.
StandardObjResult FillStandardObjGrowing(TextSource& source, const RecordGrower& grow, _MinMax* bounds,
                                         Placement placement);

} // namespace UtilsPolygon::detail

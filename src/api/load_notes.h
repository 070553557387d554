// Sentences that explain what a reader made of a file: rejections, count and fill differences.
#pragma once

#include "geometry/geometry.h"
#include "readers/stl_ascii/stl_ascii.h"
#include "readers/text/text_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UtilsPolygon::detail
{

// Why the ASCII STL reader returned -1, with the 1-based line of the byte where it gave up
// (0 when the cause has no place).
std::string AsciiRejectionMessage(const char* data, int64_t size, const StlAsciiRejection& rejection,
                                  int64_t& line);

// The "o" "u" pairs of a text (what the ASCII STL count operation counts) and those among them
// that do not start "outer loop" (what the notes look for), in one pass.
struct FacetPairs
{
    int64_t total = 0;
    int64_t stray = 0;
};
FacetPairs CountFacetPairs(const char* data, int64_t size);
// The same for the pairs that start in [0, starts) of `size` readable bytes (starts < size): a
// stretch of a text that holds the bytes its pairs are compared with.
FacetPairs CountFacetPairs(const char* data, int64_t size, int64_t starts);
// The bytes after a pair's start that it is compared with ("outer loop"): what a stretch holds
// beyond the pairs it counts.
constexpr int64_t kFacetPairLookahead = 10;

// Notes on an accepted ASCII STL: records opened by an "ou" outside "outer loop", a count above
// the fill, an empty model. `strayPairs` is CountFacetPairs(data, size).stray where the count
// already found it, or -1 to have it counted here.
void AddAsciiNotes(const char* data, int64_t size, int64_t count, int64_t fill, int64_t strayPairs,
                   std::vector<std::string>& notes);
// The same for a text read from `source` a window at a time, `strayPairs` counted; false where it
// cannot be read (the source says why).
bool AddAsciiNotes(TextSource& source, int64_t count, int64_t fill, int64_t strayPairs,
                   std::vector<std::string>& notes);

// Notes on an OBJ: a count above the fill, an empty model.
void AddObjNotes(int64_t count, int64_t fill, std::vector<std::string>& notes);

// Notes on any model: bounds that are not finite, no facet with an area. Placement::Centered: the
// records were moved (as the bounds' non-finite axes then spoil every coordinate on them).
void AddGeometryNotes(const _Triangle* triangles, int64_t count, const _MinMax& bounds, Placement placement,
                      std::vector<std::string>& notes);

std::string Plural(int64_t n, const char* one, const char* many);

} // namespace UtilsPolygon::detail

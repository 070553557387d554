// The ASCII STL scan as a resumable token reader: it starts at any byte with a given state, stops
// at a chosen byte and leaves the state it reached, so a pass may be cut into pieces.
#pragma once

#include "geometry/geometry.h"
#include "readers/text/text_source.h"

#include <cstdint>
#include <limits>

namespace UtilsPolygon::detail
{

// The scan does not match keywords: it reacts to single bytes taken from them.
constexpr char kStlFacetByte = 'o';     // "outer loop": an "o" directly followed by
constexpr char kStlFacetNextByte = 'u'; // a "u" opens a record
constexpr char kStlVertexByte = 'x';    // "vertex ": opens a vertex inside a loop
constexpr char kStlLoopEndByte = 'd';   // "endloop": closes the loop
constexpr char kStlNumberArm = ' ';     // inside a vertex only a space arms a number

// Everything the scan knows between two bytes. A record's vertex slot is not kept: the numbers of
// vertex k (1 to 3) go to v1, v2 or v3, and those of any later vertex of the same loop to v3.
struct StlScanState
{
    int64_t facetIndex = -1;  // the record being filled; -1 before the first facet trigger
    int64_t vertexNumber = 0; // vertex triggers since the record was opened
    int32_t coordNumber = 0;  // numbers read for the current vertex; only a third one resets it
    bool inLoop = false;      // a record is open and its loop not closed
    bool inVertex = false;    // a vertex is open and has not received its third number
    bool afterSpace = false;  // inside a vertex, a space was seen since the last number began
    RunningBounds running;    // the vertices of every completed record, in scan order
    // the count saturates at INT32_MAX records, so the fill opens no record beyond that
    int64_t lastFacetIndex = std::numeric_limits<int32_t>::max() - 1;
    // "o" "u" pairs met at the limit, which opened nothing
    int64_t refusedOpenings = 0;
};

struct StlScanResult
{
    const char* resume; // where the next piece starts: at or after `stop`, or at the rejecting byte
    bool rejected;      // a loop closed without exactly three vertices
};

// Examines the bytes in [p, stop) with the scan's rules, numbers read up to `end` at the latest
// (a number that starts before `stop` may run past it), writing records into `facets` (12 floats
// each, numbered by state.facetIndex). Requires stop <= end - 1: the second byte of a facet
// trigger is read at stop at most. Each record is zeroed when the scan opens it.
StlScanResult ScanStlText(const char* p, const char* stop, const char* end, float* facets,
                          StlScanState& state);

struct StlSourceScan
{
    int64_t resume; // as StlScanResult's, an offset in the text
    bool rejected;
    bool readable; // false where a window could not be read (the source says why)
};

// ScanStlText over [begin, stop) of the text of `source` (stop at most its size - 1), numbers read
// up to the text's end, a window at a time into `buffer` (the calling thread's). A window's scan
// stops just before a white space byte that follows another byte: a number that starts before it
// ends there at the latest (no number's text holds white space after its first other byte), so
// every number is read whole.
StlSourceScan ScanStlSource(TextSource& source, WindowBuffer& buffer, int64_t begin, int64_t stop,
                            float* facets, StlScanState& state);

// Is "facet normal " anywhere directly after a CR, LF, TAB or space? The fill's one keyword check.
bool HasFacetKeyword(const char* buffer, int64_t length);
// The same over the text of `source`; `readable` false (and the answer no) where it cannot be read.
bool HasFacetKeyword(TextSource& source, WindowBuffer& buffer, bool& readable);

// The number of facet triggers ("o" then "u") starting in [p, last); reads the byte at last.
int64_t CountFacetTriggers(const char* p, const char* last);
// The same for [begin, last) of the text of `source`; -1 where it cannot be read.
int64_t CountFacetTriggers(TextSource& source, WindowBuffer& buffer, int64_t begin, int64_t last);

} // namespace UtilsPolygon::detail

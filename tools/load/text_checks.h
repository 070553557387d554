// Checks on text models that explain a reader's result to a person.
#pragma once

#include <cstdint>
#include <string>

namespace meshinfo
{

// Whether "facet normal " occurs directly after a CR, LF, TAB or space: the ASCII STL reader
// rejects a buffer without one.
bool HasAcceptedFacetNormal(const char* data, int64_t size);

// Occurrences of "facet normal" in any case, the number of facets a person sees in the file.
int64_t CountFacetNormalKeywords(const char* data, int64_t size);

// Whether the keyword appears in capitals ("FACET NORMAL"), which the reader does not read.
bool HasUpperCaseFacetNormal(const char* data, int64_t size);

// An "o" followed by "u" that is not the start of "outer loop": the ASCII STL reader opens a
// record at every such pair, so a solid named "outlet" or "mouse" adds records without vertices.
struct StrayRecordOpeners
{
    int64_t total = 0;
    int64_t firstLine = 0; // 1-based line of the first one
    std::string firstText; // that line, trimmed and shortened
};
StrayRecordOpeners FindStrayRecordOpeners(const char* data, int64_t size);

} // namespace meshinfo

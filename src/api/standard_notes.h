// Sentences about what the standard grammar made of a text: rejections with their place, notes.
#pragma once

#include "readers/stl_ascii/standard_stl_ascii.h"

#include <cstdint>
#include <string>
#include <vector>

namespace UtilsPolygon::detail
{

// Where a byte offset stands: 1-based line (LF, CR LF and a lone CR each end one) and column (in
// characters: UTF-8 continuation bytes do not count).
struct TextPlace
{
    int64_t line = 1, column = 1;
};
TextPlace PlaceOf(const char* data, int64_t offset);

// Why the standard ASCII STL grammar gave up, with the line and the column; names the byte when it
// is a control byte or not UTF-8.
std::string StandardStlRejectionMessage(const char* data, int64_t size, const StandardStlRejection& rejection,
                                        int64_t& line);

// Notes on an accepted standard ASCII STL: a missing last "endsolid", empty solids, an empty model.
void AddStandardStlNotes(const std::vector<StlSolid>& solids, int64_t records,
                         std::vector<std::string>& notes);

} // namespace UtilsPolygon::detail

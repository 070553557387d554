// Floats as text that reads back as the same float: the shortest decimal that strtod rounds to it.
#pragma once

#include <charconv>

namespace UtilsPolygon::detail
{

// Room for any float: "-1.17549435e-38" is 15 characters.
constexpr size_t kFloatTextSize = 16;

// Writes `value` at `out` and returns the end. std::to_chars gives the shortest digits that round
// back to the same float (read as double and then narrowed, or read as float: both round to it), in
// the "C" locale always, and "inf", "-inf", "nan" for the values that have no digits.
inline char* WriteFloatText(char* out, float value)
{
    return std::to_chars(out, out + kFloatTextSize, value).ptr;
}

} // namespace UtilsPolygon::detail

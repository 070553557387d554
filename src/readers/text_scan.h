// Bounded byte classification and number conversion for the text readers.
#pragma once

#include <cstdint>

namespace UtilsPolygon::detail
{

// White space as the "C" locale's isspace sees it, independent of the host's locale.
inline bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Converts the text at [first, last) exactly as C strtod does in the "C" locale, whatever locale
// the process has set: leading white space, an optional sign, a decimal or hexadecimal number,
// inf/infinity/nan/nan(chars) in any case; +-infinity on overflow and the correctly rounded value
// (possibly 0) on underflow. The text ends at `last` at the latest: no byte at or past it is read.
// Returns the end of the number, or `first` with value 0 where no prefix forms a number.
const char* ScanDouble(const char* first, const char* last, double& value);

// The readers' coordinate: the double that ScanDouble gives, narrowed to the nearest float.
inline float ScanFloat(const char* first, const char* last)
{
    double value;
    ScanDouble(first, last, value);
    return static_cast<float>(value);
}

// Converts the text at [first, last) as C atol does on a 64-bit platform: leading white space, an
// optional sign, decimal digits up to the first other byte; 0 where no digit stands. Values beyond
// the 64-bit range saturate at INT64_MIN or INT64_MAX. Returns the end of the digits, or `first`.
const char* ScanLong(const char* first, const char* last, int64_t& value);

} // namespace UtilsPolygon::detail

// strtod- and atol-compatible conversions over a bounded range, independent of the locale.
#include "readers/text/text_scan.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace UtilsPolygon::detail
{
namespace
{

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsHexDigit(char c)
{
    const char l = Lower(c);
    return IsDigit(c) || (l >= 'a' && l <= 'f');
}

int HexValue(char c) { return IsDigit(c) ? c - '0' : Lower(c) - 'a' + 10; }

// Case-insensitive match of a lower-case word at p, bounded by last.
bool MatchWord(const char* p, const char* last, const char* word)
{
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(last - p) < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(p[i]) != word[i])
            return false;
    return true;
}

// Exponent value after 'e' or 'p' in [p, end), saturated well beyond any double's range.
int64_t ExponentValue(const char* p, const char* end)
{
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    int64_t e = 0;
    for (; p != end && IsDigit(*p); ++p)
        if (e < 100000000)
            e = e * 10 + (*p - '0');
    return negative ? -e : e;
}

// from_chars reports a decimal result beyond the double range without a value. The text of such
// a number has a nonzero digit, and its magnitude is either above 1e308 or below 1e-323: the sign
// of the decimal position of its leading digit, exponent included, tells which.
bool Overflows(const char* p, const char* end)
{
    bool seenDigit = false, inFraction = false;
    int64_t integerDigits = 0, leadingFractionZeros = 0;
    for (; p != end; ++p)
    {
        const char c = *p;
        if (c == '.')
        {
            inFraction = true;
            continue;
        }
        if (!IsDigit(c))
            break;
        if (!inFraction)
        {
            if (seenDigit || c != '0')
            {
                seenDigit = true;
                ++integerDigits;
            }
        }
        else if (!seenDigit)
        {
            if (c == '0')
                ++leadingFractionZeros;
            else
                seenDigit = true;
        }
    }
    int64_t position = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
    if (p != end && Lower(*p) == 'e')
        position += ExponentValue(p + 1, end);
    return position > 0;
}

// The exponent of a hexadecimal float: "p" or "P", at most one sign, then at least one decimal
// digit. Anything else is no exponent, and the number ends before the "p".
const char* ScanBinaryExponent(const char* p, const char* last, int64_t& exponent)
{
    exponent = 0;
    if (p == last || Lower(*p) != 'p')
        return p;
    const char* q = p + 1;
    const bool negative = q != last && *q == '-';
    if (q != last && (*q == '+' || *q == '-'))
        ++q;
    if (q == last || !IsDigit(*q))
        return p;
    int64_t e = 0;
    for (; q != last && IsDigit(*q); ++q)
        if (e < 100000000) // far beyond any double's range; saturating keeps it from overflowing
            e = e * 10 + (*q - '0');
    exponent = negative ? -e : e;
    return q;
}

// The hexadecimal digits at p, after the "0x": hexadecimal digits with at most one point, at least
// one digit among them (the caller checked), then an optional binary exponent. The value is
// m * 2^e with the first 16 significant digits in m and a sticky bit for any nonzero digit beyond
// them, rounded once to the nearest double, ties to even, as strtod rounds: subnormal results keep
// the bits they have room for, and results beyond the largest double become infinity.
const char* ScanHexadecimal(const char* p, const char* last, double& value)
{
    uint64_t mantissa = 0;
    int64_t exponent = 0;
    bool sticky = false, inFraction = false;
    for (; p != last; ++p)
    {
        if (*p == '.')
        {
            if (inFraction)
                break;
            inFraction = true;
            continue;
        }
        if (!IsHexDigit(*p))
            break;
        const uint64_t digit = static_cast<uint64_t>(HexValue(*p));
        if (mantissa >> 60 == 0)
        {
            mantissa = mantissa << 4 | digit;
            exponent -= inFraction ? 4 : 0;
        }
        else
        {
            sticky = sticky || digit != 0;
            exponent += inFraction ? 0 : 4;
        }
    }
    int64_t binaryExponent;
    p = ScanBinaryExponent(p, last, binaryExponent);
    if (mantissa == 0)
    {
        value = 0.0;
        return p;
    }
    // normalise: the value is m * 2^(top - 63) with the top bit of m set, so it lies in [2^top, 2^(top+1))
    const int shift = std::countl_zero(mantissa);
    const uint64_t m = mantissa << shift;
    const int64_t top = exponent + binaryExponent - shift + 63;
    if (top > 1023)
    {
        value = std::numeric_limits<double>::infinity();
        return p;
    }
    // 53 bits for a normal double; a subnormal keeps fewer, down to none below 2^-1075
    const int64_t keep = top >= -1022 ? 53 : top + 1075;
    if (keep < 0)
    {
        value = 0.0;
        return p;
    }
    const int drop = static_cast<int>(64 - keep); // 11 to 64
    uint64_t kept = drop == 64 ? 0 : m >> drop;
    const uint64_t roundBit = uint64_t{1} << (drop - 1);
    const bool above = (m & (roundBit - 1)) != 0 || sticky;
    if ((m & roundBit) != 0 && (above || (kept & 1) != 0))
        ++kept; // may carry into the next power of two, which ldexp takes as it comes
    // kept has at most 54 significant bits and the scaling by a power of two is exact, or
    // overflows to infinity when rounding carried past the largest double
    value = std::ldexp(static_cast<double>(kept), static_cast<int>(top - keep + 1));
    return p;
}

// glibc reads the characters of nan(chars) as an unsigned integer in base 0 (0x hex, 0 octal,
// else decimal) and, when the integer spans all of them, puts its low 51 bits into the mantissa of
// the quiet NaN.
double NanWithPayload(const char* p, const char* end)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    int base = 10;
    if (end - p >= 2 && p[0] == '0' && Lower(p[1]) == 'x')
    {
        // "0x" without a hex digit reads as the number 0 followed by other characters
        if (end - p == 2 || !IsHexDigit(p[2]))
            return nan;
        base = 16;
        p += 2;
    }
    else if (p != end && p[0] == '0')
        base = 8;
    uint64_t mantissa = 0;
    bool saturated = false;
    for (; p != end; ++p)
    {
        const int d = IsDigit(*p) ? *p - '0' : (IsHexDigit(*p) ? HexValue(*p) : base);
        if (d >= base)
            return nan;
        const uint64_t b = static_cast<uint64_t>(base), digit = static_cast<uint64_t>(d);
        if (saturated || mantissa > (std::numeric_limits<uint64_t>::max() - digit) / b)
            saturated = true;
        else
            mantissa = mantissa * b + digit;
    }
    if (saturated)
        mantissa = std::numeric_limits<uint64_t>::max();
    uint64_t bits;
    std::memcpy(&bits, &nan, sizeof bits);
    bits = (bits & ~((uint64_t{1} << 51) - 1)) | (mantissa & ((uint64_t{1} << 51) - 1));
    std::memcpy(&nan, &bits, sizeof nan);
    return nan;
}

bool IsNanChar(char c)
{
    const char l = Lower(c);
    return IsDigit(c) || (l >= 'a' && l <= 'z') || c == '_';
}

// The unsigned part of a number at p (after the sign), or nullptr where none forms.
const char* ScanUnsigned(const char* p, const char* last, double& value)
{
    const char c = *p;
    if (IsDigit(c) || c == '.')
    {
        // "0x" without a hexadecimal digit behind it (or behind its point) is the number 0
        if (c == '0' && last - p > 2 && Lower(p[1]) == 'x' &&
            (IsHexDigit(p[2]) || (p[2] == '.' && last - p > 3 && IsHexDigit(p[3]))))
            return ScanHexadecimal(p + 2, last, value);
        // std::from_chars reads strtod's decimal form exactly (it is correctly rounded, and its
        // grammar is strtod's without the sign, white space and hexadecimal forms handled here)
        const std::from_chars_result r = std::from_chars(p, last, value, std::chars_format::general);
        if (r.ec == std::errc::invalid_argument)
            return nullptr;
        if (r.ec == std::errc::result_out_of_range)
            value = Overflows(p, r.ptr) ? std::numeric_limits<double>::infinity() : 0.0;
        return r.ptr;
    }
    if (MatchWord(p, last, "inf"))
    {
        value = std::numeric_limits<double>::infinity();
        return MatchWord(p + 3, last, "inity") ? p + 8 : p + 3;
    }
    if (MatchWord(p, last, "nan"))
    {
        value = std::numeric_limits<double>::quiet_NaN();
        const char* q = p + 3;
        if (q == last || *q != '(')
            return q;
        const char* chars = q + 1;
        const char* close = chars;
        while (close != last && IsNanChar(*close))
            ++close;
        if (close == last || *close != ')')
            return q;
        value = NanWithPayload(chars, close);
        return close + 1;
    }
    return nullptr;
}

} // namespace

const char* ScanDoubleText(const char* first, const char* last, double& value)
{
    bool negative;
    const char* p = SkipSpaceAndSign(first, last, negative);
    double magnitude = 0.0;
    const char* end = p != last ? ScanUnsigned(p, last, magnitude) : nullptr;
    if (end == nullptr)
    {
        value = 0.0;
        return first;
    }
    value = negative ? -magnitude : magnitude;
    return end;
}

} // namespace UtilsPolygon::detail

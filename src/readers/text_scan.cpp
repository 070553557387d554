// strtod- and atol-compatible conversions over a bounded range, independent of the locale.
#include "readers/text_scan.h"

#include <charconv>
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

// from_chars reports a result beyond the double range without a value. The text of such a number
// has a nonzero digit, and its magnitude is either above 1e308 or below 1e-323: the sign of the
// position of its leading digit (in decimal or binary places), exponent included, tells which.
// `digitBits` is 0 for decimal (places are powers of ten) or 4 for hexadecimal digits.
bool Overflows(const char* p, const char* end, int digitBits)
{
    const int step = digitBits == 0 ? 1 : digitBits;
    int64_t position = 0;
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
        const bool digit = digitBits == 0 ? IsDigit(c) : IsHexDigit(c);
        if (!digit)
            break;
        const bool zero = digitBits == 0 ? c == '0' : HexValue(c) == 0;
        if (!inFraction)
        {
            if (seenDigit || !zero)
            {
                seenDigit = true;
                ++integerDigits;
            }
        }
        else if (!seenDigit)
        {
            if (zero)
                ++leadingFractionZeros;
            else
                seenDigit = true;
        }
    }
    position = integerDigits > 0 ? (integerDigits - 1) * step : -(leadingFractionZeros + 1) * step;
    if (p != end && (Lower(*p) == 'e' || Lower(*p) == 'p'))
        position += ExponentValue(p + 1, end);
    return position > 0;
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
        if (c == '0' && last - p > 2 && Lower(p[1]) == 'x' &&
            (IsHexDigit(p[2]) || (p[2] == '.' && last - p > 3 && IsHexDigit(p[3]))))
        {
            const std::from_chars_result r = std::from_chars(p + 2, last, value, std::chars_format::hex);
            if (r.ec == std::errc::result_out_of_range)
                value = Overflows(p + 2, r.ptr, 4) ? std::numeric_limits<double>::infinity() : 0.0;
            return r.ptr;
        }
        const std::from_chars_result r = std::from_chars(p, last, value, std::chars_format::general);
        if (r.ec == std::errc::invalid_argument)
            return nullptr;
        if (r.ec == std::errc::result_out_of_range)
            value = Overflows(p, r.ptr, 0) ? std::numeric_limits<double>::infinity() : 0.0;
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

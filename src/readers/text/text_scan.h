// Bounded byte classification and number conversion for the text readers.
#pragma once

#include "readers/text/byte_search.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>

namespace UtilsPolygon::detail
{

// White space as the "C" locale's isspace sees it, independent of the host's locale.
inline bool IsCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The part that strtod and atol share: leading white space, then an optional sign.
inline const char* SkipSpaceAndSign(const char* p, const char* last, bool& negative)
{
    while (p != last && IsCSpace(*p))
        ++p;
    negative = p != last && *p == '-';
    if (p != last && (*p == '+' || *p == '-'))
        ++p;
    return p;
}

// The general conversion behind ScanDouble: every form that strtod reads.
const char* ScanDoubleText(const char* first, const char* last, double& value);

// The number of leading decimal digits among the eight bytes of `word`, first byte lowest.
inline int LeadingDigits(uint64_t word)
{
    const uint64_t x = word ^ 0x3030303030303030u; // digit bytes become 0 to 9
    // a byte is not a digit when its high nibble is set or its value reaches 10; the +6 may
    // carry out of a byte that is not a digit, which only disturbs the bytes after it
    const uint64_t notDigit = (x | (x + 0x0606060606060606u)) & 0xF0F0F0F0F0F0F0F0u;
    return notDigit == 0 ? 8 : std::countr_zero(notDigit) / 8;
}

// The value of the first `digits` (0 to 8) bytes of `word`, all decimal digits.
inline uint64_t EightDigitsValue(uint64_t word, int digits)
{
    if (digits == 0)
        return 0;
    // move the digits to the top so that the bytes below them read as leading zeros
    uint64_t x = ((word ^ 0x3030303030303030u) << (8 * (8 - digits))) & 0x0F0F0F0F0F0F0F0Fu;
    // pairs of digits in bytes 0, 2, 4, 6; then the four pairs weighted 10^6, 10^4, 10^2, 1 by
    // two multiplications whose high halves add up (the eight-digit step of fast_float)
    x = x * 10 + (x >> 8);
    constexpr uint64_t kPairs = 0x000000FF000000FFu;
    return ((x & kPairs) * (100 + (uint64_t{1000000} << 32)) +
            ((x >> 16) & kPairs) * (1 + (uint64_t{10000} << 32))) >>
           32;
}

// The eight-digit step: the leading decimal digits among the eight bytes at p (all readable) and
// their value. Each digit byte is turned into 0 to 9 and the bytes below the run into leading zeros;
// two multiplications then weigh the eight at once. The count is exact because a byte is taken as
// a digit only when it is one, and the value is the run's decimal value because the weights are
// exact in 64 bits (at most 10^8 - 1). On a big-endian machine the first byte is not the lowest,
// so callers take their byte loop there instead.
inline int ReadEightDigits(const char* p, uint64_t& value)
{
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const int digits = LeadingDigits(word);
    value = EightDigitsValue(word, digits);
    return digits;
}

// The common coordinate, [sign] digits [. digits] [e [sign] digits] with 1 to 7 integer digits,
// up to 15 fraction digits and up to 3 exponent digits, the digits before the exponent read eight
// at a time. Where its digits form m <= 2^53 and its power of ten e has |e| <= 22, both are exact
// as doubles, so one correctly rounded multiply or divide gives what strtod gives (Clinger's rule).
// Returns nullptr, having set nothing, for any other text, for a text followed by an "x", and
// where fewer than eight bytes are left to read a word from; std::from_chars then reads it.
inline const char* ScanPlainDecimal(const char* first, const char* last, double& value)
{
#if FLT_EVAL_METHOD == 0
    if constexpr (std::endian::native == std::endian::little)
    {
        static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        static constexpr uint64_t kScales[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        const char* p = first;
        if (last - p < 9)
            return nullptr;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        uint64_t mantissa;
        const int integerDigits = ReadEightDigits(p, mantissa);
        if (integerDigits == 0 || integerDigits == 8)
            return nullptr;
        p += integerDigits; // still inside the eight bytes just read
        int fractionDigits = 0;
        if (*p == '.')
        {
            ++p;
            for (int words = 0;; ++words)
            {
                if (words == 2 || last - p < 8)
                    return nullptr;
                uint64_t digitsValue;
                const int digits = ReadEightDigits(p, digitsValue);
                mantissa = mantissa * kScales[digits] + digitsValue;
                fractionDigits += digits;
                p += digits;
                if (digits < 8)
                    break; // p is inside the eight bytes just read
            }
        }
        int exponent = -fractionDigits;
        if (*p == 'e' || *p == 'E')
        {
            // "%e" output; an "e" without digits behind it is left to the general conversion
            const char* q = p + 1;
            const bool negativeExponent = q != last && *q == '-';
            if (q != last && (*q == '+' || *q == '-'))
                ++q;
            int value10 = 0, exponentDigits = 0;
            for (; q != last && IsDigit(*q) && exponentDigits < 4; ++q, ++exponentDigits)
                value10 = value10 * 10 + (*q - '0');
            if (exponentDigits == 0 || exponentDigits == 4)
                return nullptr;
            exponent += negativeExponent ? -value10 : value10;
            p = q;
        }
        else if (*p == 'x' || *p == 'X')
            return nullptr;
        // beyond 19 digits the mantissa may have wrapped
        if (integerDigits + fractionDigits > 19 || mantissa > (uint64_t{1} << 53) || exponent < -22 ||
            exponent > 22)
            return nullptr;
        const double m = static_cast<double>(mantissa);
        const double magnitude = exponent < 0 ? m / kPowersOfTen[-exponent] : m * kPowersOfTen[exponent];
        value = negative ? -magnitude : magnitude;
        return p;
    }
#endif
    (void)first;
    (void)last;
    (void)value;
    return nullptr;
}

// Converts the text at [first, last) exactly as C strtod does in the "C" locale, whatever locale
// the process has set: leading white space, an optional sign, a decimal or hexadecimal number,
// inf/infinity/nan/nan(chars) in any case; +-infinity on overflow and the correctly rounded value
// (possibly 0) on underflow. The text ends at `last` at the latest: no byte at or past it is read.
// Returns the end of the number, or `first` with value 0 where no prefix forms a number.
// Inline: the readers call it once per coordinate, and most coordinates take the short path.
inline const char* ScanDouble(const char* first, const char* last, double& value)
{
    if (const char* end = ScanPlainDecimal(first, last, value))
        return end;
    return ScanDoubleText(first, last, value);
}

// The readers' coordinate: the double that ScanDouble gives, narrowed to the nearest float (two
// roundings, as strtod and then a conversion to float give). Returns what ScanDouble returns.
inline const char* ScanFloat(const char* first, const char* last, float& value)
{
    double wide;
    const char* end = ScanDouble(first, last, wide);
    value = static_cast<float>(wide);
    return end;
}

// Where a byte scan may resume after the number that it read at p, whose text ends at numberEnd
// (what ScanDouble returned). A reader scans the bytes of a number after its first like any other
// bytes, so it must still see each of them that has a role in its format (`Roles`); the others it
// may jump. A decimal number, [sign] digits [. digits] [e [sign] digits], holds only bytes without
// a role and is jumped whole. Other text (hexadecimal digits, inf, nan payloads, white space that
// the conversion skipped) resumes at its first role byte. Where nothing was converted the scan
// resumes at the next byte.
template <char... Roles> const char* ResumeAfterNumber(const char* p, const char* numberEnd)
{
    static_assert(
        !((IsDigit(Roles) || Roles == '.' || Roles == '+' || Roles == '-' || Roles == 'e' || Roles == 'E') ||
          ...),
        "a role byte inside a decimal number");
    if (numberEnd <= p)
        return p + 1;
    const char* q = p + (*p == '+' || *p == '-' ? 1 : 0);
    const bool hexadecimal = q + 1 < numberEnd && q[0] == '0' && (q[1] == 'x' || q[1] == 'X');
    if ((IsDigit(*q) || *q == '.') && !hexadecimal)
        return numberEnd;
    return FindAny<Roles...>(p + 1, numberEnd);
}

// Converts the text at [first, last) as C atol does on a 64-bit platform: leading white space, an
// optional sign, decimal digits up to the first other byte; 0 where no digit stands. Values beyond
// the 64-bit range saturate at INT64_MIN or INT64_MAX. Returns the end of the digits, or `first`.
// Inline: the OBJ reader calls it once per face corner.
inline const char* ScanLong(const char* first, const char* last, int64_t& value)
{
    bool negative;
    const char* p = SkipSpaceAndSign(first, last, negative);
    if (p == last || !IsDigit(*p))
    {
        value = 0;
        return first;
    }
    // magnitudes up to 2^63 are exact; anything beyond saturates just above it
    constexpr uint64_t kLimit = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    if (std::endian::native == std::endian::little && last - p >= 8)
    {
        // up to eight leading digits at once, when eight bytes remain (a loop for the rest)
        p += ReadEightDigits(p, magnitude);
    }
    for (; p != last && IsDigit(*p); ++p)
        if (magnitude <= kLimit / 10)
            magnitude = magnitude * 10 + static_cast<uint64_t>(*p - '0');
        else
            magnitude = kLimit + 1;
    if (negative)
        value = magnitude >= kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    else
        value = magnitude >= kLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
    return p;
}

} // namespace UtilsPolygon::detail

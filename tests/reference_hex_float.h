// A slow, literal hexadecimal-float conversion: the digits as a string of bits, rounded once to the
// nearest double, ties to even, as C requires of strtod for hexadecimal input. glibc 2.36 rounds
// twice (to 53 bits, then to the subnormal's width) for subnormal results of more than 53
// significant bits, so the tests hold the library to this instead of to the C library there.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace reference
{

// The value of a text that strtod reads as a hexadecimal float, or nothing for any other text.
inline std::optional<double> HexFloatValue(const std::string& text)
{
    auto isHex = [](char c)
    { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto hexValue = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i + 2 > text.size() || text[i] != '0' || (text[i + 1] | 0x20) != 'x')
        return std::nullopt;
    i += 2;
    std::vector<int> bits; // most significant first
    int64_t integerBits = -1;
    size_t digits = 0;
    for (; i < text.size(); ++i)
    {
        if (text[i] == '.' && integerBits < 0)
        {
            integerBits = static_cast<int64_t>(bits.size());
            continue;
        }
        if (!isHex(text[i]))
            break;
        ++digits;
        for (int b = 3; b >= 0; --b)
            bits.push_back((hexValue(text[i]) >> b) & 1);
    }
    if (digits == 0)
        return std::nullopt;
    if (integerBits < 0)
        integerBits = static_cast<int64_t>(bits.size());
    int64_t exponent = 0;
    if (i < text.size() && (text[i] | 0x20) == 'p')
    {
        size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            negativeExponent = text[j++] == '-';
        if (j < text.size() && text[j] >= '0' && text[j] <= '9')
        {
            for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j)
                exponent = std::min<int64_t>(exponent * 10 + (text[j] - '0'), 100000000);
            exponent = negativeExponent ? -exponent : exponent;
        }
    }
    // bit k weighs 2^(integerBits - 1 - k + exponent)
    size_t first = 0;
    while (first < bits.size() && bits[first] == 0)
        ++first;
    const double sign = negative ? -1.0 : 1.0;
    if (first == bits.size())
        return sign * 0.0;
    auto weight = [&](size_t k) { return integerBits - 1 - static_cast<int64_t>(k) + exponent; };
    if (weight(first) > 1023)
        return sign * std::numeric_limits<double>::infinity();
    // the lowest weight kept: 53 bits from the first, never below the smallest subnormal's
    const int64_t lowest = std::max<int64_t>(weight(first) - 52, -1074);
    uint64_t kept = 0;
    size_t k = first;
    for (; k < bits.size() && weight(k) >= lowest; ++k)
        kept = kept << 1 | static_cast<uint64_t>(bits[k]);
    // the digits may end above the lowest weight: the missing bits are zeros
    if (k == bits.size())
        kept <<= weight(bits.size() - 1) - lowest;
    // the bit just below the lowest kept, and whether any bit below it is set
    const bool half = k < bits.size() && weight(k) == lowest - 1 && bits[k] == 1;
    bool beyond = false;
    for (size_t r = k + 1; r < bits.size(); ++r)
        beyond = beyond || bits[r] == 1;
    if (half && (beyond || (kept & 1) != 0))
        ++kept;
    return sign * std::ldexp(static_cast<double>(kept), static_cast<int>(lowest));
}

} // namespace reference

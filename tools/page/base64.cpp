// Three bytes to four characters; the last group padded with '='.
#include "page/base64.h"

namespace meshinfo
{

// Grows `out` once to its final length, then fills the new part in place: whole groups of three
// bytes first, then a remainder of one or two. What `out` already held stays in front.
void AppendBase64(std::string& out, std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const size_t start = out.size();
    // Rounds up to whole groups: 3 bytes need 4 characters, 4 bytes need 8, none need none.
    out.resize(start + (bytes.size() + 2) / 3 * 4);
    char* p = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, p += 4)
    {
        // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46, giving "TWFu".
        const uint32_t group = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        p[0] = kDigits[group >> 18];
        p[1] = kDigits[(group >> 12) & 63];
        p[2] = kDigits[(group >> 6) & 63];
        p[3] = kDigits[group & 63];
    }
    if (i < bytes.size())
    {
        // One leftover byte ends in "==", two in a single '='.
        const bool two = i + 1 < bytes.size();
        const uint32_t group = uint32_t{bytes[i]} << 16 | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
        p[0] = kDigits[group >> 18];
        p[1] = kDigits[(group >> 12) & 63];
        p[2] = two ? kDigits[(group >> 6) & 63] : '=';
        p[3] = '=';
    }
}

} // namespace meshinfo

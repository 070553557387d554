// UTF-8 checks by the standard's table of well-formed sequences (no overlongs, no surrogates).
#include "report/escape.h"

#include <cstdint>
#include <cstdio>

namespace meshinfo
{
namespace
{

// Length of the well-formed UTF-8 character at the start of `text`, or 0 when there is none.
size_t Utf8Length(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

void AppendHex(std::string& out, const char* format, unsigned value)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

} // namespace

std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
    {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        const size_t length = Utf8Length(text.substr(i));
        if (c == '\n' || c == '\t' || c == '\r')
            out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
        else if (length == 0 || c < 0x20 || c == 0x7F)
            AppendHex(out, "\\x%02X", c);
        else
            out.append(text.substr(i, length));
        i += length == 0 ? 1 : length;
    }
    return out;
}

std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        const size_t length = Utf8Length(text.substr(i));
        if (c == '"' || c == '\\')
            out += {'\\', c};
        else if (c == '\n' || c == '\t' || c == '\r')
            out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
        else if (length == 0)
            out += "\xEF\xBF\xBD"; // U+FFFD
        else if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
            AppendHex(out, "\\u%04x", static_cast<uint8_t>(c));
        else
            out.append(text.substr(i, length));
        i += length == 0 ? 1 : length;
    }
    return out + "\"";
}

std::string_view Utf8Prefix(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    // step back over continuation bytes to the start of the character the limit cuts (at most three:
    // further back they belong to no character)
    for (int steps = 0; steps < 3 && end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80; ++steps)
        --end;
    return text.substr(0, end);
}

} // namespace meshinfo

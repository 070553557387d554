// UTF-8 checks by the standard's table of well-formed sequences (no overlongs, no surrogates).
#include "report/escape.h"

#include <cstdint>
#include <cstdio>

namespace meshinfo
{
namespace
{

struct Utf8Unit
{
    size_t length; // bytes of the character, or of the ill-formed sequence to replace as one
    bool valid;
};

// The character at the start of `text`, or the "maximal subpart" of an ill-formed one: its lead
// byte and the continuation bytes that fit it, which the Unicode standard recommends replacing by
// one U+FFFD (so does Python's decoder).
Utf8Unit NextUnit(std::string_view text)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(0);
    if (lead < 0x80)
        return {1, true};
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
    if (length == 0 || text.size() < 2 || byte(1) < low || byte(1) > high)
        return {1, false};
    for (size_t i = 2; i < length; ++i)
        if (i >= text.size() || byte(i) < 0x80 || byte(i) > 0xBF)
            return {i, false};
    return {length, true};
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
        const Utf8Unit unit = NextUnit(text.substr(i));
        if (c == '\n' || c == '\t' || c == '\r')
            out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
        else if (!unit.valid || c < 0x20 || c == 0x7F)
            for (size_t k = 0; k < unit.length; ++k)
                AppendHex(out, "\\x%02X", static_cast<uint8_t>(text[i + k]));
        else
            out.append(text.substr(i, unit.length));
        i += unit.length;
    }
    return out;
}

std::string HtmlText(std::string_view text)
{
    const std::string printable = Printable(text);
    std::string out;
    out.reserve(printable.size());
    for (const char c : printable)
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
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
        const Utf8Unit unit = NextUnit(text.substr(i));
        if (c == '"' || c == '\\')
            out += {'\\', c};
        else if (c == '\n' || c == '\t' || c == '\r')
            out += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
        else if (!unit.valid)
            out += "\xEF\xBF\xBD"; // U+FFFD
        else if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
            AppendHex(out, "\\u%04x", static_cast<uint8_t>(c));
        else
            out.append(text.substr(i, unit.length));
        i += unit.length;
    }
    return out + "\"";
}

} // namespace meshinfo

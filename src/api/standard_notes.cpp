// What the standard grammar tells a person: where and why it gave up, what it accepted with a note.
#include "api/standard_notes.h"

#include "api/load_notes.h"

#include <algorithm>
#include <cstdio>

namespace UtilsPolygon::detail
{
namespace
{

using Cause = StandardStlRejection::Cause;

// The length of the UTF-8 sequence at p, or 0 where the bytes are not UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included).
int Utf8Length(const unsigned char* p, const unsigned char* end)
{
    // Reads p[0] without a bounds check, so the caller passes p < end.
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // A lead byte from 0x80 to 0xC1 yields 0: up to 0xBF it is a continuation byte, and 0xC0 or
    // 0xC1 could only start an overlong form. The check of end - p rejects a sequence cut off by
    // the end of the text before its later bytes are read.
    int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4 || end - p < n)
        return 0;
    for (int i = 1; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    // The second byte settles what the lead byte leaves open. E0 9F BF would decode to U+07FF,
    // which fits in two bytes, so E0 needs 0xA0 or more. ED A0 starts the surrogates and F4 90 the
    // values past U+10FFFF. Each of these leads has n of 3 or 4, so p[1] was checked above.
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) || (c == 0xF0 && p[1] < 0x90) ||
        (c == 0xF4 && p[1] >= 0x90))
        return 0;
    return n;
}

// The whitespace of the grammar is exempt, since it separates tokens; 0x7F is the one control byte
// above 0x1F.
bool IsControl(unsigned char c) { return (c < 0x20 && !IsStlSpace(static_cast<char>(c))) || c == 0x7F; }

std::string Hex(unsigned char c)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", c);
    return text;
}

// The token at offset, quoted in printable ASCII and shortened.
std::string TokenText(const char* data, int64_t size, int64_t offset)
{
    int64_t end = offset;
    // The scan runs to the token's true end, even past 40 bytes, because that length decides below
    // whether the quote ends in dots.
    while (end < size && !IsStlSpace(data[end]))
        ++end;
    std::string text(data + offset, static_cast<size_t>(std::min<int64_t>(end - offset, 40)));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return "\"" + text + (end - offset > 40 ? "...\"" : "\"");
}

// The first byte of the token at offset that is a control byte or not UTF-8, or -1.
int64_t FirstStrayByte(const char* data, int64_t size, int64_t offset)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    for (int64_t i = offset; i < size && !IsStlSpace(data[i]);)
    {
        // Control bytes are tested first, since Utf8Length accepts them as one-byte sequences. The
        // index moves by whole sequences, so a result is where the bad one starts: for E2 28 it is
        // the place of E2.
        const int n = IsControl(p[i]) ? 0 : Utf8Length(p + i, p + size);
        if (n == 0)
            return i;
        i += n;
    }
    return -1;
}

// The phrases must read well both after "expected" and before "should follow". An enumerator
// without a case here would leave a gap in the sentence.
const char* Expected(StlExpect expect)
{
    switch (expect)
    {
    case StlExpect::Solid: return "\"solid\"";
    case StlExpect::FacetOrEnd: return "\"facet\" or \"endsolid\"";
    case StlExpect::Normal: return "\"normal\"";
    case StlExpect::NormalValue: return "a value of the normal";
    case StlExpect::Outer: return "\"outer\"";
    case StlExpect::Loop: return "\"loop\"";
    case StlExpect::Vertex: return "\"vertex\"";
    case StlExpect::Coordinate: return "a coordinate";
    case StlExpect::EndLoop: return "\"endloop\"";
    case StlExpect::EndFacet: return "\"endfacet\"";
    }
    return "";
}

std::string At(const char* data, int64_t offset)
{
    const TextPlace place = PlaceOf(data, offset);
    return "line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
}

} // namespace

TextPlace PlaceOf(const char* data, int64_t offset)
{
    TextPlace place;
    for (int64_t i = 0; i < offset; ++i)
    {
        const char c = data[i];
        // Testing i + 1 == offset first keeps the look-ahead from reading data[offset], which is
        // past the end when offset equals the size.
        if (c == '\n' || (c == '\r' && (i + 1 == offset || data[i + 1] != '\n')))
        {
            ++place.line;
            place.column = 1;
        }
        else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++place.column;
    }
    return place;
}

std::string StandardStlRejectionMessage(const char* data, int64_t size, const StandardStlRejection& rejection,
                                        int64_t& line)
{
    const int64_t offset = rejection.offset;
    line = PlaceOf(data, offset).line;
    std::string why;
    switch (rejection.cause)
    {
    case Cause::None:
    case Cause::UnexpectedToken:
        why = std::string("expected ") + Expected(rejection.expected) + ", found " +
              TokenText(data, size, offset);
        break;
    case Cause::UnexpectedEnd:
        why = std::string("the text ends where ") + Expected(rejection.expected) + " should follow";
        // Replaces the general sentence: an end while "solid" is still awaited means that none was
        // found.
        if (rejection.expected == StlExpect::Solid)
            why = "the text holds no \"solid\"";
        break;
    case Cause::NotANumber:
        why = "the coordinate " + TokenText(data, size, offset) + " is not a number";
        break;
    case Cause::ShortLoop:
        why = "a loop closed with " + Plural(rejection.vertexCount, "vertex", "vertices") + " instead of 3";
        break;
    case Cause::LongLoop: why = "a fourth \"vertex\" in one loop (a facet has exactly three)"; break;
    case Cause::SolidInSolid: why = "a \"solid\" before the \"endsolid\" of the solid before it"; break;
    case Cause::Full:
    case Cause::Unreadable: why = "the text changed while it was read"; break;
    }
    std::string message = "the ASCII STL reader rejected the text: " + why + ", at " + At(data, offset);
    // At offset == size there is no token left to search for a stray byte.
    if (offset < size)
    {
        const int64_t stray = FirstStrayByte(data, size, offset);
        if (stray >= 0)
        {
            // For a malformed sequence this is its first byte, even if a later byte broke it.
            const auto byte = static_cast<unsigned char>(data[stray]);
            message += IsControl(byte) ? "; it holds the control byte " + Hex(byte)
                                       : "; it holds the byte " + Hex(byte) + ", which is not UTF-8";
            message += " at " + At(data, stray);
            // The caller's line now follows the stray byte, the last place the message names.
            line = PlaceOf(data, stray).line;
        }
    }
    return message;
}

void AddStandardStlNotes(const std::vector<StlSolid>& solids, int64_t records,
                         std::vector<std::string>& notes)
{
    // Looks at the last solid only.
    if (!solids.empty() && !solids.back().closed)
        notes.push_back("the last solid has no \"endsolid\"; the text ends after its last facet");
    const auto empty =
        std::count_if(solids.begin(), solids.end(), [](const StlSolid& s) { return s.recordCount == 0; });
    // With no records at all, one note covers the whole model and the count of empty solids is
    // left out, as it would repeat the same fact.
    if (records == 0)
        notes.push_back(solids.size() == 1 ? "the solid holds no facet: the model is empty"
                                           : "the " + std::to_string(solids.size()) +
                                                 " solids hold no facet: the model is empty");
    else if (empty > 0)
        notes.push_back(Plural(empty, "solid holds", "solids hold") + " no facet");
}

} // namespace UtilsPolygon::detail
